// edge [--home DIR] [JOBFILE]: enhances one exposure as the enhancement run's job file
// says (see EdgeJob.h). Without JOBFILE it reads "edge.def" in the program folder. The
// program folder (where the export copies lie, and the only place a result may go) is
// DIR; without --home it is the folder of the job file, which the workstation writes
// into its own program folder, else the folder of this executable. Exits 0 when the
// result was written; otherwise non-zero with one line on stderr.
#include "enhance/EdgeJob.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>

int main(int argc, char *argv[]) {
  QCoreApplication app(argc, argv);
  QStringList args = QCoreApplication::arguments().mid(1);
  QString home;
  const int homeAt = args.indexOf(QStringLiteral("--home"));
  if (homeAt >= 0) {
    if (homeAt + 1 >= args.size()) {
      std::fputs("edge: --home needs a folder\n", stderr);
      return quendril::enhance::kEdgeBadJob;
    }
    home = args[homeAt + 1];
    args.remove(homeAt, 2);
  }
  if (args.size() > 1) {
    std::fputs("usage: edge [--home DIR] [JOBFILE]\n", stderr);
    return quendril::enhance::kEdgeBadJob;
  }
  if (home.isEmpty())
    home = args.isEmpty() ? QCoreApplication::applicationDirPath()
                          : QFileInfo(args.first()).absolutePath();
  const QString jobFile =
      args.isEmpty() ? QDir(home).filePath(QStringLiteral("edge.def")) : args.first();
  const auto outcome = quendril::enhance::EdgeJob(home).run(jobFile);
  if (outcome.exitCode != quendril::enhance::kEdgeDone) {
    std::fprintf(stderr, "edge: %s\n", outcome.message.toLocal8Bit().constData());
    return outcome.exitCode;
  }
  return 0;
}
