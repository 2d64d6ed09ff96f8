// The clean-up of old studies: 10,000 sent images (DICOM file, thumbnail and raw file
// each, and their rows) deleted through the clean-up wizard of a running main window
// (offscreen), choice "sent images", Run, until "Status5". Per round: the total time
// (target at most 20 s), the longest gap a 10 ms timer on the interface thread sees
// (target at most 100 ms), and how many distinct values the progress bar showed. The
// reference in the same round: the same files unlinked and the same rows deleted in one
// transaction, with no journal, no steps and no window.
//
//   bench_cleanup [images] [rounds]
#include "BenchData.h"
#include "LoopWatch.h"

#include "app/MainFormLoad.h"
#include "app/MainWindow.h"
#include "app/RunningStation.h"
#include "app/Station.h"
#include "app/WorkstationParts.h"
#include "config/FileOps.h"
#include "lang/MessageService.h"
#include "log/Log.h"
#include "records/LocalDatabase.h"
#include "records/LocalRecords.h"
#include "workday/CleanUpForm.h"
#include "workday/CleanUpService.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace quendril;

namespace {

[[noreturn]] void fail(const QString &why) {
  std::fprintf(stderr, "bench_cleanup: %s\n", qPrintable(why));
  std::exit(1); // NOLINT(concurrency-mt-unsafe): a benchmark that cannot set up ends at once
}

void writeFile(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
    fail(QStringLiteral("cannot write ") + path);
}

// `count` old sent images of 500 patients, each with its three files and its row.
QStringList storeImages(Station &station, int count, int round) {
  const QString store = station.settings.ImageStorageDir;
  const QString raw = station.folder.path(QStringLiteral("RAW"));
  const QByteArray dicom(4096, '\x01');
  const QDateTime old = QDateTime::currentDateTime().addDays(-400);
  QStringList uids;
  LocalRecords &rec = *station.records;
  station.database->inTransaction([&] {
    for (int p = 0; p < 500; ++p) {
      const QString id = QStringLiteral("B%1-%2").arg(round).arg(p);
      rec.insertPatient(PatientRow{id, QStringLiteral("Berg"), QStringLiteral("Eva"),
                                   QDate(1970, 1, 1), QStringLiteral("F")});
    }
    for (int i = 0; i < count; ++i) {
      const QString uid = QStringLiteral("1.2.826.0.1.77.%1.%2").arg(round).arg(i);
      writeFile(store + uid + QStringLiteral(".dcm"), dicom);
      writeFile(store + uid + QStringLiteral(".jpg"), QByteArray(512, 'j'));
      writeFile(raw + QLatin1Char('/') + uid + QStringLiteral(".raw"), QByteArray(512, 'r'));
      ImageRecord r;
      r.FKeyPatID1 = QStringLiteral("B%1-%2").arg(round).arg(i % 500);
      r.AccessionNumber = QStringLiteral("000000000|000");
      r.Bodypart = QStringLiteral("Chest");
      r.InstanceUID = uid;
      r.StudyUID = QStringLiteral("1.2.826.0.1.78.%1.%2").arg(round).arg(i / 20);
      r.StudyDate = old;
      r.ImageTime = old.time();
      r.Archived = true;
      rec.insertImage(r);
      uids << uid;
    }
  });
  station.database->CloseDatabase();
  return uids;
}

// The same work with nothing around it.
double plainDeletion(Station &station, const QStringList &uids) {
  const QString store = station.settings.ImageStorageDir;
  const QString raw = station.folder.path(QStringLiteral("RAW"));
  QElapsedTimer t;
  t.start();
  for (const QString &uid : uids) {
    QFile::remove(store + uid + QStringLiteral(".dcm"));
    QFile::remove(store + uid + QStringLiteral(".jpg"));
    QFile::remove(raw + QLatin1Char('/') + uid + QStringLiteral(".raw"));
  }
  station.database->inTransaction([&] {
    for (const QString &uid : uids)
      station.records->deleteImage(uid);
  });
  station.database->CloseDatabase();
  return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir work;
  qputenv("XDG_CONFIG_HOME", (work.path() + QStringLiteral("/xdg")).toUtf8());
  QApplication app(argc, argv);
  const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;
  const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;

  const QString home = work.path() + QStringLiteral("/station");
  copyFolderTree(bench::shippedData(), home);
  log::setProgramFolder(home);
  ScriptedMessageService messages;
  RunningStation run(home, messages);
  Station &station = run.station;
  MainWindow &window = run.window;
  CleanUpService *service = window.findChild<CleanUpService *>();
  if (!service)
    fail(QStringLiteral("the window has no clean-up"));

  std::vector<double> totals, gaps, steps, reference;
  for (int round = 0; round < rounds; ++round) {
    reference.push_back(plainDeletion(station, storeImages(station, count, 1000 + round)));
    storeImages(station, count, round);

    double total = 0, gap = 0;
    QSet<int> values;
    int deleted = 0;
    service->setDialogRunner([&](QDialog &dialog) {
      auto &form = static_cast<CleanUpForm &>(dialog);
      form.show();
      QObject::connect(form.findChild<QProgressBar *>(QStringLiteral("vbprog")),
                       &QProgressBar::valueChanged, [&](int v) { values.insert(v); });
      form.findChild<QComboBox *>(QStringLiteral("cboAction"))
          ->setCurrentIndex(int(CleanUpAction::Sent));
      QEventLoop loop;
      QObject::connect(&form.run(), &CleanUpRun::finished, &loop, &QEventLoop::quit);
      QTimer::singleShot(600000, &loop, &QEventLoop::quit);
      bench::LoopWatch watch;
      QElapsedTimer t;
      t.start();
      watch.start();
      form.findChild<QPushButton *>(QStringLiteral("cmdRun"))->click();
      loop.exec();
      total = t.nsecsElapsed() / 1e6;
      gap = watch.stop();
      deleted = form.run().deletedCount();
      return 0;
    });
    window.ui().mnuViewCleanUp->trigger();
    if (deleted != count || station.records->countAllImages() != 0)
      fail(QStringLiteral("the clean-up deleted %1 of %2 images").arg(deleted).arg(count));
    station.database->CloseDatabase();
    totals.push_back(total);
    gaps.push_back(gap);
    steps.push_back(values.size());
  }

  bench::report(QStringLiteral("clean-up of %1 sent images through the wizard").arg(count), totals,
                20000);
  bench::report(QStringLiteral("  reference: the same files and rows deleted in one go"), reference,
                0);
  std::printf("  ratio wizard/reference: %.2f\n",
              bench::median(totals) / std::max(0.001, bench::median(reference)));
  bench::report(QStringLiteral("  longest interface-thread gap while deleting"), gaps, 100);
  std::printf("  progress bar: median %.0f distinct values (moving: %s)\n", bench::median(steps),
              bench::median(steps) > 2 ? "yes" : "NO");
  window.mnuExit_Click();
  return 0;
}
