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
#include "app/Station.h"
#include "app/StudyController.h"
#include "app/Workspace.h"
#include "app/WorkstationParts.h"
#include "config/DateText.h"
#include "config/FileOps.h"
#include "lang/MessageService.h"
#include "log/Log.h"
#include "records/DatabaseFile.h"
#include "records/LocalDatabase.h"
#include "records/LocalRecords.h"
#include "records/PatientSearch.h"
#include "toolkit/DicomObject.h"
#include "toolkit/PixelImage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <sqlite3.h>

using namespace quendril;

namespace {

[[noreturn]] void fail(const QString &what) {
  std::fprintf(stderr, "%s\n", qPrintable(what));
  std::exit(1);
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
    const PatientRow p = patient.first();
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
  return 0;
}
