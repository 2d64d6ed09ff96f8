// Start-up of the real workstation to its ready main window (offscreen, before the
// patient dialog), on a fresh station and on one with a busy department's database;
// and the filling of all main window captions from the language tables.
#include "BenchData.h"

#include "config/FileOps.h"

#include "app/MainWindow.h"
#include "app/Station.h"
#include "app/StationParts.h"
#include "lang/MessageService.h"
#include "log/Log.h"

#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

using namespace quendril;

namespace {

// Runs the workstation once; returns the time it reports from entry to ready, and the
// whole process's time in `wall`.
double startOnce(const QString &home, const QString &config, double *wall) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
  p.setProcessEnvironment(env);
  QElapsedTimer t;
  t.start();
  p.start(QStringLiteral(QUENDRIL_EXECUTABLE),
          {QStringLiteral("--home"), home, QStringLiteral("--exit-when-ready")});
  p.waitForFinished(60000);
  *wall = t.nsecsElapsed() / 1e6;
  const QString out = QString::fromUtf8(p.readAllStandardOutput());
  const int at = out.indexOf(QStringLiteral("ready_ms "));
  return at < 0 ? -1 : out.mid(at + 9).trimmed().toDouble();
}

} // namespace

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir work;
  const int runs = 7;

  // Fresh station: a new program folder every run.
  std::vector<double> fresh, freshWall;
  for (int i = 0; i < runs; ++i) {
    const QString home = work.path() + QStringLiteral("/fresh%1").arg(i);
    copyFolderTree(bench::shippedData(), home);
    double wall = 0;
    fresh.push_back(startOnce(home, work.path() + QStringLiteral("/xdg"), &wall));
    freshWall.push_back(wall);
  }
  bench::report(QStringLiteral("start-up to ready window, fresh station"), fresh, 300);
  bench::report(QStringLiteral("  whole process (start, ready, orderly exit)"), freshWall, 0);

  // Busy station: 20,000 patients and 200,000 images in local.mdb.
  const QString busy = work.path() + QStringLiteral("/busy");
  copyFolderTree(bench::shippedData(), busy);
  bench::makeBusyDatabase(busy + QStringLiteral("/local.mdb"), 20000, 10);
  std::vector<double> loaded, loadedWall;
  for (int i = 0; i < runs; ++i) {
    double wall = 0;
    loaded.push_back(startOnce(busy, work.path() + QStringLiteral("/xdg"), &wall));
    loadedWall.push_back(wall);
  }
  bench::report(QStringLiteral("start-up to ready window, 20000 patients/200000 images"), loaded,
                400);
  bench::report(QStringLiteral("  whole process (start, ready, orderly exit)"), loadedWall, 0);

  // All main window captions, in each language.
  for (int language : {0, 1, 2}) {
    const QString home = work.path() + QStringLiteral("/captions%1").arg(language);
    copyFolderTree(bench::shippedData(), home);
    log::setProgramFolder(home);
    Station station(home);
    station.language = std::make_unique<Language>(station.folder.languageDatabase(), language);
    ScriptedMessageService messages;
    station.messages = &messages;
    StationParts parts;
    MainWindow window(station, parts);
    window.InitFormControls(); // warm the file cache
    bench::report(
        QStringLiteral("all main window captions, %1").arg(station.language->languageName()),
        bench::timeRuns(15, [&] { window.InitFormControls(); }), 20);
  }
  return 0;
}
