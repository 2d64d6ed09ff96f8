// The patient search and the image browser on a busy department's database: 20,000
// patients with 200,000 images over five years, in a real SQLite file.
//
// (a) Every statement form of the search (patients or studies, with or without an ID,
//     with each period), each as the search panel runs it: the statement, every row
//     read, the connection closed. Medians of several runs, target 5 ms each, and the
//     ratio to SQLite's own plain range query over the same images (the last 7 days by
//     study date, through the C interface), measured in the same run.
// (b) Opening a study of 20 images from the image browser in a running main window
//     (offscreen), until every tile is shown. Target 300 ms.
//
//   bench_search [runs] [database file: made once, kept and used again]
#include "BenchData.h"

#include "app/MainFormLoad.h"
#include "app/MainWindow.h"
#include "app/RunningStation.h"
#include "app/Station.h"
#include "app/StudyController.h"
#include "app/Workspace.h"
#include "app/WorkstationParts.h"
#include "config/DateText.h"
#include "config/FileOps.h"
#include "dicom/DicomObject.h"
#include "imaging/PixelImage.h"
#include "lang/MessageService.h"
#include "log/Log.h"
#include "records/DatabaseFile.h"
#include "records/LocalDatabase.h"
#include "records/LocalRecords.h"
#include "records/PatientSearch.h"
#include "workday/ImagesForm.h"
#include "workday/SearchController.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <sqlite3.h>

using namespace quendril;

namespace {

[[noreturn]] void fail(const QString &what) {
  std::fprintf(stderr, "%s\n", qPrintable(what));
  // A benchmark that cannot set up ends at once; none of its threads holds work to keep.
  std::exit(1); // NOLINT(concurrency-mt-unsafe)
}

// SQLite's own range query: the images of the last 7 days by study date, every row
// stepped through and its columns read, on a connection opened for it.
double engineRangeQuery(const QString &path, const QDate &today, int *rows) {
  QElapsedTimer t;
  t.start();
  sqlite3 *db = nullptr;
  if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    fail(QStringLiteral("sqlite3_open_v2 failed"));
  sqlite3_stmt *st = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT InstanceUID, StudyUID, FKeyPatID1, StudyDate FROM Images "
                     "WHERE StudyDate BETWEEN ?1 AND ?2",
                     -1, &st, nullptr);
  const QByteArray from = (isoDate(today.addDays(-7)) + QStringLiteral(" 00:00:00")).toUtf8();
  const QByteArray to = (isoDate(today.addDays(1)) + QStringLiteral(" 00:00:00")).toUtf8();
  sqlite3_bind_text(st, 1, from.constData(), int(from.size()), SQLITE_STATIC);
  sqlite3_bind_text(st, 2, to.constData(), int(to.size()), SQLITE_STATIC);
  int n = 0;
  size_t bytes = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    for (int c = 0; c < 4; ++c)
      bytes += size_t(sqlite3_column_bytes(st, c)) + (sqlite3_column_text(st, c) ? 1 : 0);
    ++n;
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  *rows = n + int(bytes == 0);
  return t.nsecsElapsed() / 1e6;
}

struct Form {
  const char *name;
  const char *nameText;
  const char *idText;
  SearchMode mode;
  int period;
};

void searchForms(const QString &path, int runs) {
  const QDate today = QDate::currentDate();
  LocalDatabase db(path);
  LocalRecords rec(db);
  int refRows = 0;
  engineRangeQuery(path, today, &refRows); // the file into the page cache
  std::vector<double> reference;
  for (int i = 0; i < runs; ++i)
    reference.push_back(engineRangeQuery(path, today, &refRows));
  const double ref = bench::median(reference);
  bench::report(QStringLiteral("reference: SQLite's range query, 7 days of images"), reference, 0);
  std::printf("  (%d images)\n", refRows);

  const Form forms[] = {
      {"patients, name prefix \"Sch\"", "Sch", "", SearchMode::Patient, 0},
      {"patients, name \"M*er\"", "M*er", "", SearchMode::Patient, 0},
      {"patients, name prefix and ID prefix", "Sch", "P001", SearchMode::Patient, 0},
      {"patients, any name, ID prefix \"P0123\"", "", "P0123", SearchMode::Patient, 0},
      {"patients, any name, ID containing \"*4567\"", "", "*4567", SearchMode::Patient, 0},
      {"patients, name with a quote \"O'B\"", "O'B", "", SearchMode::Patient, 0},
      {"studies, name prefix \"Sch\", all dates", "Sch", "", SearchMode::Study, 0},
      {"studies, name prefix and ID prefix, all dates", "Sch", "P001", SearchMode::Study, 0},
      {"studies, any name, ID prefix \"P0123\", all dates", "", "P0123", SearchMode::Study, 0},
      {"studies, any name, today", "", "", SearchMode::Study, 1},
      {"studies, any name, yesterday", "", "", SearchMode::Study, 2},
      {"studies, any name, last 7 days", "", "", SearchMode::Study, 3},
      {"studies, any name, last 23 days", "", "", SearchMode::Study, 4},
      {"studies, name prefix \"Mü\", last 7 days", "Mü", "", SearchMode::Study, 3},
      {"studies, name prefix \"Sch\", last 23 days", "Sch", "", SearchMode::Study, 4},
      {"studies, any name, ID containing \"*45\", last 23 days", "", "*45", SearchMode::Study, 4},
      {"studies, name and ID prefix, last 7 days", "Sch", "P001", SearchMode::Study, 3},
  };
  double worst = 0;
  for (const Form &f : forms) {
    const SearchQuery q = searchQuery(QString::fromUtf8(f.nameText), QString::fromUtf8(f.idText),
                                      f.mode, f.period, today);
    int found = 0;
    auto once = [&] {
      found = int(runSearch(rec, q, 1).size());
      db.CloseDatabase();
    };
    once();
    const std::vector<double> ms = bench::timeRuns(runs, once);
    bench::report(QString::fromUtf8(f.name), ms, 5);
    const double med = bench::median(ms);
    worst = std::max(worst, med);
    std::printf("  (%d found; %.1f x the reference)\n", found, med / ref);
  }
  // Every patient (empty boxes) lists the whole database: shown for scale, no target.
  for (SearchMode mode : {SearchMode::Patient, SearchMode::Study}) {
    const SearchQuery q = searchQuery(QString(), QString(), mode, 0, today);
    int found = 0;
    auto once = [&] {
      found = int(runSearch(rec, q, 1).size());
      db.CloseDatabase();
    };
    once();
    bench::report(mode == SearchMode::Patient ? QStringLiteral("every patient (no target)")
                                              : QStringLiteral("every study (no target)"),
                  bench::timeRuns(std::max(3, runs / 3), once), 0);
    std::printf("  (%d found)\n", found);
  }
  const auto patient = rec.searchPatients(QStringLiteral("Sch%"), std::nullopt);
  if (!patient.isEmpty()) {
    const PatientRow &p = patient.first();
    bench::report(QStringLiteral("image browser: images of one patient"),
                  bench::timeRuns(runs,
                                  [&] {
                                    rec.imagesOfPatient(p.PATID, p.LastName, p.FirstName);
                                    db.CloseDatabase();
                                  }),
                  5);
  }
  std::printf("slowest statement form: %.2f ms, %.1f x the reference  target 5 ms  %s\n", worst,
              worst / ref, worst <= 5 ? "PASS" : "OVER");
}

// (b) A study of 20 images of 1024 x 1024 x 16 bits in the image store of a running
// station, found by the search and opened from the image browser; timed from Open to
// every tile shown (the study is closed again between the runs).
void browserOpen(const QString &work, int runs) {
  const QString home = work + QStringLiteral("/station");
  copyFolderTree(bench::shippedData(), home);
  log::setProgramFolder(home);
  ScriptedMessageService messages;
  RunningStation run(home, messages);
  Station &station = run.station;
  MainWindow &window = run.window;
  station.records->insertPatient(PatientRow{QStringLiteral("B-20"), QStringLiteral("Bench"),
                                            QStringLiteral("Nils"), QDate(1960, 2, 3),
                                            QStringLiteral("M")});
  const QString study = dicom::newUid();
  const QDateTime when(QDate::currentDate(), QTime(8, 15, 0));
  constexpr int kSide = 1024;
  for (int i = 0; i < 20; ++i) {
    imaging::PixelImage p = bench::patternPixels(kSide, i * 97);
    dicom::DicomObject o;
    o.setText({0x0008, 0x0016}, QStringLiteral("1.2.840.10008.5.1.4.1.1.1"));
    o.setText({0x0008, 0x0018}, dicom::newUid());
    o.setText({0x0008, 0x0020}, when.date().toString(QStringLiteral("yyyyMMdd")));
    o.setText({0x0008, 0x0030}, QStringLiteral("081500"));
    o.setText({0x0008, 0x0060}, QStringLiteral("CR"));
    o.setText({0x0010, 0x0010}, QStringLiteral("Bench^Nils"));
    o.setText({0x0010, 0x0020}, QStringLiteral("B-20"));
    o.setText({0x0020, 0x000D}, study);
    o.setText({0x0020, 0x000E}, study + QStringLiteral(".1"));
    o.setText({0x0019, 0x0019}, QStringLiteral("Chest"));
    o.setPixels(p);
    o.write(station.settings.ImageStorageDir + o.sopInstanceUid() + QStringLiteral(".dcm"));
    ImageRecord r{QStringLiteral("B-20"),
                  QStringLiteral("A1"),
                  QStringLiteral("Chest"),
                  o.sopInstanceUid(),
                  study,
                  when,
                  when.time().addSecs(i),
                  false,
                  IdentityMark::None,
                  {}};
    station.records->insertImage(r);
  }
  station.database->CloseDatabase();

  MainFormUi &ui = window.ui();
  ui.txtSearch[0]->setText(QStringLiteral("Bench"));
  ui.optSearchBy[1]->click();
  ui.cboPeriod->setCurrentIndex(1);
  auto *search = window.findChild<SearchController *>(QStringLiteral("SearchController"));
  if (!search)
    fail(QStringLiteral("no search controller"));
  QEventLoop wait;
  QObject::connect(search, &SearchController::searchFinished, &wait, &QEventLoop::quit);
  ui.cmdSearch->click();
  QTimer::singleShot(30000, &wait, &QEventLoop::quit);
  wait.exec();
  if (ui.lvDatabase->topLevelItemCount() != 1)
    fail(QStringLiteral("the study was not found"));
  ui.lvDatabase->setCurrentItem(ui.lvDatabase->topLevelItem(0));
  ui.PopDBImages->trigger();
  auto *form = window.findChild<ImagesForm *>();
  if (!form || form->grid()->topLevelItemCount() != 20)
    fail(QStringLiteral("the image browser does not list the study's 20 images"));
  StudyController &strip = window.workspace().study();
  std::vector<double> ms;
  for (int run = 0; run < runs; ++run) {
    strip.ClearStudy();
    window.workspace().panel().clear();
    QApplication::processEvents();
    form->grid()->selectAll();
    QElapsedTimer t;
    t.start();
    form->cmdOpen_Click();
    QApplication::processEvents();
    ms.push_back(t.nsecsElapsed() / 1e6);
    if (strip.strip().visibleCount() != 20)
      fail(QStringLiteral("%1 tiles instead of 20").arg(strip.strip().visibleCount()));
  }
  bench::report(QStringLiteral("image browser: a study of 20 images opened, all tiles shown"), ms,
                300);
  form->close();
  window.mnuExit_Click();
}

} // namespace

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir work;
  qputenv("XDG_CONFIG_HOME", (work.path() + QStringLiteral("/xdg")).toUtf8());
  QApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(3, atoi(argv[1])) : 15;
  const QString path =
      argc > 2 ? QString::fromLocal8Bit(argv[2]) : work.path() + QStringLiteral("/local.mdb");
  if (!QFileInfo::exists(path)) {
    QElapsedTimer build;
    build.start();
    bench::makeBusyDatabase(path, 20000, 10);
    std::printf("database of 20000 patients and 200000 images made in %.1f s\n",
                build.elapsed() / 1000.0);
  }
  // As start-up does: an older database gets the search's indexes.
  ensureLocalDatabase(path, bench::shippedData() + QStringLiteral("/defaultlocal.mdb"));
  searchForms(path, runs);
  browserOpen(work.path(), std::max(3, runs / 3));
  return 0;
}
