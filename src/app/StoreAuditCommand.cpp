/*
 * Runs the image-store audit from the command line, without a window. It loads the station's
 * settings to find the image store, then prints each finding on standard output. The exit code is
 * 0 when nothing is found, 1 when something is, and 2 when an exception ends the run.
 */
#include "app/StoreAuditCommand.h"

#include "config/ProgramFolder.h"
#include "config/Settings.h"
#include "config/SettingsStore.h"
#include "records/StoreAudit.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>
#include <cstring>

namespace quendril {

// Every argument after the program name is checked and must match exactly.
bool wantsStoreAudit(int argc, char **argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--verify-store") == 0)
      return true;
  return false;
}

int runStoreAudit(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  // The program folder comes from the arguments together with the executable's folder, as in a
  // windowed start.
  const QString root =
      resolveProgramFolder(QCoreApplication::arguments(), QCoreApplication::applicationDirPath());
  try {
    // The station's own settings name its image store.
    SettingsStore store(root);
    Settings settings = defaultSettings(root);
    LoadSettings(store, root, settings);
    const QStringList findings =
        auditStore(ProgramFolder(root).localDatabase(), settings.ImageStorageDir);
    for (const QString &line : findings)
      std::fprintf(stdout, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
    // Any finding makes the exit code 1.
    return findings.isEmpty() ? 0 : 1;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "quendril --verify-store: %s\n", e.what());
    return 2;
  }
}

} // namespace quendril
