// The camera's snapshot in the running main window (offscreen), with the test pattern
// as the camera at 704 x 576: from the press of the snapshot button to the picture
// shown in the viewer (JPEG written and renamed into the scan folder, taken in by the
// intake, built into a DICOM image of the current patient, stored, registered, tile
// and viewer). Set against the floor of only writing the frame as JPEG and reading it
// back. Usage: bench_snapshot [runs]
#include "BenchData.h"

#include "config/FileOps.h"
#include "config/Settings.h"
#include "config/SettingsStore.h"

#include "app/RunningStation.h"
#include "app/Workspace.h"
#include "lang/MessageService.h"
#include "log/Log.h"
#include "measure/CameraDevices.h"
#include "measure/CameraRun.h"
#include "records/PatientContext.h"
#include "records/Registration.h"

#include <QApplication>
#include <QBuffer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace quendril;

namespace {

/// Runs the event loop until `done` holds or `ms` passed; false on time-out.
bool waitFor(const std::function<bool()> &done, int ms) {
  QEventLoop loop;
  QTimer poll, limit;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (done())
      loop.quit();
  });
  QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
  poll.start(1);
  limit.start(ms);
  if (!done())
    loop.exec();
  return done();
}

} // namespace

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir work;
  qputenv("XDG_CONFIG_HOME", (work.path() + QStringLiteral("/xdg")).toUtf8());
  QApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 15;

  const QString home = work.path() + QStringLiteral("/station");
  copyFolderTree(bench::shippedData(), home);
  log::setProgramFolder(home);
  {
    SettingsStore store(home);
    store.setValue(kAppQuendril, QStringLiteral("Video"), QStringLiteral("Device"),
                   kTestPatternDevice);
  }
  ScriptedMessageService messages;
  RunningStation running(home, messages);
  MainWindow &window = running.window;
  Workspace &ws = window.workspace();

  PatientRecord patient;
  patient.PATID = QStringLiteral("4711");
  patient.LastName = QStringLiteral("4711");
  patient.FirstName = QStringLiteral("4711");
  patient.Birthdate = QStringLiteral("01.01.2000");
  patient.Sex = QStringLiteral("M");
  ws.panel().makeCurrent(patient);
  ws.registration().AddPatient2Database(ws.panel());

  auto *run = window.findChild<CameraRun *>(QStringLiteral("CameraRun"));
  QString why;
  if (!run || !run->grabber().start(run->video(), &why)) {
    std::fprintf(stderr, "the test pattern does not start: %s\n", qPrintable(why));
    return 1;
  }
  if (!waitFor([run] { return run->grabber().frameCount() > 0; }, 10000)) {
    std::fprintf(stderr, "no picture from the test pattern\n");
    return 1;
  }

  bool shown = false;
  QObject::connect(run, &CameraRun::snapshotDone, [&shown](bool arrived) { shown = arrived; });
  std::vector<double> snapshot;
  int lost = 0;
  for (int i = 0; i < runs + 1; ++i) {
    shown = false;
    const auto ms = bench::timeRuns(1, [&] {
      run->cmdClick_Click();
      if (!waitFor([&] { return shown; }, 10000))
        ++lost;
    });
    if (i > 0) // the first snapshot also loads the JPEG reader and warms the caches
      snapshot.push_back(ms.front());
  }
  run->stopVideo();

  const QImage frame = run->grabber().latestFrame();
  const std::vector<double> floor = bench::timeRuns(runs, [&frame] {
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    frame.save(&buffer, "JPEG", 95);
    QImage back;
    back.loadFromData(buffer.data(), "JPEG");
  });

  bench::report(QStringLiteral("snapshot 704x576 (test pattern) to image on screen"), snapshot,
                300);
  bench::report(QStringLiteral("  floor: frame to JPEG and back"), floor, 0);
  std::printf("  ratio to floor %.1f; snapshots that did not arrive: %d\n",
              bench::median(snapshot) / std::max(0.001, bench::median(floor)), lost);
  window.mnuExit_Click();
  return lost == 0 ? 0 : 1;
}
