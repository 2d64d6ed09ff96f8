/*
 * Benchmark helpers for timing runs and building test data. timeRuns records wall-clock
 * milliseconds per call, median sorts a copy of them, and report prints one line of median, min
 * and max, plus PASS or OVER when a target is given. makeBusyDatabase copies the shipped empty
 * database and fills it with seeded patients and images in one transaction. patternPixels builds a
 * square 14-bit grey image whose values depend on position and seed.
 */
#include "BenchData.h"

#include "records/LocalDatabase.h"
#include "records/LocalRecords.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>

namespace quendril::bench {

// The data folder comes from the compile-time macro QUENDRIL_DATA_DIR; the database template and
// the benchmarks' LUT and GUI paths are built beneath it.
QString shippedData() {
  return QStringLiteral(QUENDRIL_DATA_DIR);
}

std::vector<double> timeRuns(int runs, const std::function<void()> &work) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    QElapsedTimer t;
    t.start();
    work();
    // Nanoseconds divided by 1e6 give milliseconds below one millisecond too, e.g. 2,500,000 ns
    // becomes 2.5.
    ms.push_back(t.nsecsElapsed() / 1e6);
  }
  return ms;
}

// Taken by value so the caller's order stays unsorted; empty input gives 0. {4,1,3} sorts to
// {1,3,4}, odd n=3 gives 3; {4,1,3,2} gives (2+3)/2 = 2.5.
double median(std::vector<double> values) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void report(const QString &name, const std::vector<double> &ms, double targetMs) {
  const double med = median(ms);
  const auto [mn, mx] = std::minmax_element(ms.begin(), ms.end());
  std::printf("%-58s median %8.2f ms  (min %.2f, max %.2f, %zu runs)", name.toUtf8().constData(),
              med, *mn, *mx, ms.size());
  // A target of zero or less prints no verdict; median 240 against target 250 prints PASS.
  if (targetMs > 0)
    std::printf("  target %.0f ms  %s", targetMs, med <= targetMs ? "PASS" : "OVER");
  std::printf("\n");
  // Flushed so each line appears at once even when stdout is piped and the next benchmark runs
  // long.
  std::fflush(stdout);
}

void makeBusyDatabase(const QString &path, int patients, int imagesPerPatient) {
  // QFile::copy does not overwrite an existing file, so any earlier database is removed first.
  QFile::remove(path);
  QFile::copy(shippedData() + QStringLiteral("/defaultlocal.mdb"), path);
  // The copy keeps the shipped file's permissions, which may be read-only; owner write is added so
  // the database can be filled.
  QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteOwner);
  static const char *lastNames[] = {
      "Müller",    "Schmidt",   "Schneider", "Fischer", "Weber",    "Meyer",   "Wagner", "Becker",
      "Andersson", "Johansson", "Karlsson",  "Nilsson", "Eriksson", "Larsson", "Smith",  "Jones",
      "Brown",     "Taylor",    "Wilson",    "Davies",  "O'Brien",  "Nyström"};
  static const char *firstNames[] = {"Anna", "Eva",   "Lena", "Maria", "Karl", "Lars",
                                     "Erik", "Peter", "John", "Sara",  "Åsa",  "Jürgen"};
  static const char *parts[] = {"Chest", "Hand", "Knee", "Pelvis", "Skull", "Lumbar Spine"};
  // A fixed seed gives the same names, dates and body parts on every run, so figures compare
  // across runs.
  QRandomGenerator rng(42);
  LocalDatabase db(path);
  LocalRecords rec(db);
  const QDate today = QDate::currentDate();
  db.inTransaction([&] {
    for (int p = 0; p < patients; ++p) {
      // Zero-padded to six digits: p=42 gives "P000042".
      const QString id = QStringLiteral("P%1").arg(p, 6, 10, QLatin1Char('0'));
      const QString last = QString::fromUtf8(lastNames[rng.bounded(int(std::size(lastNames)))]) +
                           QString::number(rng.bounded(100));
      rec.insertPatient(PatientRow{
          id, last, QString::fromUtf8(firstNames[rng.bounded(int(std::size(firstNames)))]),
          QDate(1930 + rng.bounded(90), 1 + rng.bounded(12), 1 + rng.bounded(28)),
          rng.bounded(2) ? QStringLiteral("F") : QStringLiteral("M")});
      QString study;
      QDateTime when;
      for (int i = 0; i < imagesPerPatient; ++i) {
        // Images 0-2, 3-5 and so on share one study UID and start time.
        if (i % 3 == 0) { // a new study every three images
          study = QStringLiteral("1.2.826.0.1.3680043.10.1.%1.%2").arg(p).arg(i);
          // A date within the last 5*365 days, at a time from 07:00 to 18:59.
          when = QDateTime(today.addDays(-rng.bounded(5 * 365)),
                           QTime(7 + rng.bounded(12), rng.bounded(60), 0));
        }
        ImageRecord r;
        r.FKeyPatID1 = id;
        // p=2, i=4 gives "A21": one accession number per study.
        r.AccessionNumber = QStringLiteral("A%1").arg(p * 10 + i / 3);
        r.Bodypart = QString::fromLatin1(parts[rng.bounded(int(std::size(parts)))]);
        r.InstanceUID = study + QStringLiteral(".%1").arg(i);
        r.StudyUID = study;
        r.StudyDate = when;
        // 40 s per image counted from the patient's first image, so i=5 lies 200 s after the study
        // time.
        r.ImageTime = when.time().addSecs(i * 40);
        // bounded(4) is nonzero for 1, 2 and 3, so about three images in four are archived.
        r.Archived = rng.bounded(4) != 0;
        rec.insertImage(r);
      }
    }
  });
  // Closed so the file is complete before a benchmark opens it.
  db.CloseDatabase();
}

imaging::PixelImage patternPixels(int side, int seed) {
  imaging::PixelImage p;
  p.width = side;
  p.height = side;
  // Every value stays below 16000, within the 16384 that 14 bits hold.
  p.bitsStored = 14;
  // size_t before multiplying keeps large sides from overflowing int.
  p.grey.resize(size_t(side) * side);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      p.grey[size_t(y) * side + x] = uint16_t((x * 3 + y * 5 + seed) % 16000);
  return p;
}

} // namespace quendril::bench
