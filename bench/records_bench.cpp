// Local database on a busy department's data: 20,000 patients, 200,000 images.
// Times the patient search by name prefix, the study search over the last week, and
// 1,000 image registrations done as the registration does them (count, insert, close).
#include "BenchData.h"

#include "records/LocalDatabase.h"
#include "records/LocalRecords.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

using namespace quendril;

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/local.mdb");
  QElapsedTimer build;
  build.start();
  bench::makeBusyDatabase(path, 20000, 10);
  std::printf("database of 20000 patients and 200000 images made in %.1f s\n",
              build.elapsed() / 1000.0);

  LocalDatabase db(path);
  LocalRecords rec(db);
  const QDate today = QDate::currentDate();
  int found = 0;
  // Each search opens the connection and closes it when done, as the search panel does.
  auto patientSearch = [&] {
    found = int(rec.searchPatients(QStringLiteral("Sch%"), std::nullopt).size());
    db.CloseDatabase();
  };
  auto studySearchWeek = [&] {
    found = int(
        rec.searchStudies(QStringLiteral("%"), std::nullopt, today.addDays(-7), today.addDays(1))
            .size());
    db.CloseDatabase();
  };
  auto studySearchNameWeek = [&] {
    found = int(
        rec.searchStudies(QStringLiteral("Mü%"), std::nullopt, today.addDays(-7), today.addDays(1))
            .size());
    db.CloseDatabase();
  };
  patientSearch(); // the first query reads the file into the page cache
  bench::report(QStringLiteral("patient search, name prefix \"Sch%\""),
                bench::timeRuns(15, patientSearch), 10);
  std::printf("  (%d patients found)\n", found);
  studySearchWeek();
  bench::report(QStringLiteral("study search, any name, last 7 days"),
                bench::timeRuns(15, studySearchWeek), 10);
  std::printf("  (%d studies found)\n", found);
  bench::report(QStringLiteral("study search, name prefix \"Mü%\", last 7 days"),
                bench::timeRuns(15, studySearchNameWeek), 10);

  int batch = 0;
  auto register1000 = [&] {
    ++batch;
    for (int i = 0; i < 1000; ++i) {
      const QString uid = QStringLiteral("1.2.826.0.1.3680043.10.9.%1.%2").arg(batch).arg(i);
      if (rec.countImage(uid) == 0) {
        ImageRecord r;
        r.FKeyPatID1 = QStringLiteral("P000001");
        r.AccessionNumber = QStringLiteral("000000000|000");
        r.Bodypart = QStringLiteral("Chest");
        r.InstanceUID = uid;
        r.StudyUID = QStringLiteral("1.2.826.0.1.3680043.10.9.%1").arg(batch);
        r.StudyDate = QDateTime::currentDateTime();
        r.ImageTime = QTime::currentTime();
        rec.insertImage(r);
      }
      db.CloseDatabase();
    }
  };
  bench::report(QStringLiteral("1000 image registrations (count, insert, close)"),
                bench::timeRuns(3, register1000), 1000);
  return 0;
}
