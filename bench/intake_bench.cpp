// Detector exposures through the scan folder to the screen, in the running main window
// (offscreen): one settled 3000 x 3000 16-bit TIFF to image on screen (DICOM written and
// flushed, thumbnail, tile, database row, viewer), set against the floor of only
// reading the TIFF and writing the same DICOM Part 10 file; and a burst of 50 exposures
// dropped at once, taken in by the intake timer while the window keeps answering.
#include "BenchData.h"
#include "LoopWatch.h"

#include "config/FileOps.h"

#include "app/RunningStation.h"
#include "app/StudyController.h"
#include "app/Workspace.h"
#include "dicom/DicomObject.h"
#include "imaging/RasterImport.h"
#include "intake/ScanFolder.h"
#include "lang/Language.h"
#include "lang/MessageService.h"
#include "log/Log.h"
#include "records/PatientContext.h"
#include "records/Registration.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace quendril;

namespace {

constexpr int kSide = 3000;
constexpr int kBurst = 50;

// An uncompressed 16-bit grey TIFF as the detector program writes it: a smooth field
// with some structure, its values spread over 14 bits like a flat-panel exposure.
bool writeExposure(const QString &path, int seed) {
  TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
  if (!tif)
    return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(kSide));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(kSide));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(16));
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(64));
  std::vector<uint16_t> row(kSide);
  bool ok = true;
  for (int y = 0; y < kSide && ok; ++y) {
    for (int x = 0; x < kSide; ++x)
      row[size_t(x)] = uint16_t((x * 3 + y * 2 + seed * 97 + ((x ^ y) & 255)) % 16000 + 200);
    ok = TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) == 1;
  }
  TIFFClose(tif);
  return ok;
}

// The detector program's way: written under a hidden name, renamed when complete. The
// pixels come from one of a few exposures written once (a hard link costs no time), so
// that only the intake is timed.
class Detector {
public:
  explicit Detector(const QString &folder) {
    for (int i = 0; i < 4; ++i) {
      templates_ << folder + QStringLiteral("/exposure%1.tif").arg(i);
      if (!writeExposure(templates_.back(), i))
        fail(templates_.back());
    }
  }
  void drop(const QString &scans, const QString &name) {
    const QString from = templates_[next_++ % templates_.size()];
    const QString hidden = scans + QStringLiteral("/.") + name;
    if (::link(QFile::encodeName(from).constData(), QFile::encodeName(hidden).constData()) != 0 &&
        !QFile::copy(from, hidden))
      fail(hidden);
    if (!QFile::rename(hidden, scans + QLatin1Char('/') + name))
      fail(name);
  }
  const QString &source(int i) const { return templates_[i % templates_.size()]; }

private:
  [[noreturn]] static void fail(const QString &what) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(what));
    std::exit(1); // NOLINT(concurrency-mt-unsafe): a benchmark that cannot set up ends at once
  }
  QStringList templates_;
  int next_ = 0;
};

int waitingFiles(const QString &scans) {
  return int(QDir(scans).entryList(QDir::Files).size());
}

} // namespace

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir work;
  qputenv("XDG_CONFIG_HOME", (work.path() + QStringLiteral("/xdg")).toUtf8());
  QApplication app(argc, argv);

  const QString home = work.path() + QStringLiteral("/station");
  copyFolderTree(bench::shippedData(), home);
  log::setProgramFolder(home);
  ScriptedMessageService messages;
  RunningStation running(home, messages);
  Station &station = running.station;
  MainWindow &window = running.window;
  Workspace &ws = window.workspace();
  ScanFolder &intake = ws.scanFolder();

  PatientRecord patient;
  patient.PATID = QStringLiteral("B-1");
  patient.LastName = QStringLiteral("Bench");
  patient.FirstName = QStringLiteral("Eva");
  patient.Birthdate = QStringLiteral("05.06.1970");
  patient.Sex = QStringLiteral("F");
  ws.panel().makeCurrent(patient);
  ws.registration().AddPatient2Database(ws.panel());

  const QString scans = station.folder.scans();
  const QString store = station.settings.ImageStorageDir;
  Detector detector(work.path());
  int dropped = 0;
  const auto dropName = [&](const char *kind) {
    return QStringLiteral("%1%2.tif")
        .arg(QLatin1String(kind))
        .arg(dropped++, 5, 10, QLatin1Char('0'));
  };

  // One settled exposure to image on screen: the pass that takes it, then the event
  // loop turn that paints the viewer and the strip. The first exposure of a study has
  // nothing on screen; every later one first writes the shown image back.
  const auto importOne = [&]() -> double {
    const QString name = dropName("single");
    detector.drop(scans, name);
    ::sync();      // the detector wrote it well before; its dirty pages are not ours to flush
    intake.pass(); // sees it
    QThread::msleep(ScanFolder::kSettleQuiet.count()); // it stays the same meanwhile
    QElapsedTimer t;
    t.start();
    intake.pass(); // takes it: written on the worker, then shown and registered here
    while (intake.inFlight() > 0)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QCoreApplication::processEvents();
    const double ms = t.nsecsElapsed() / 1e6;
    if (QFileInfo::exists(scans + QLatin1Char('/') + name)) {
      std::fprintf(stderr, "%s was not taken\n", qPrintable(name));
      std::exit(1); // NOLINT(concurrency-mt-unsafe): a benchmark that cannot set up ends at once
    }
    return ms;
  };

  const int runs = 7;
  std::vector<double> first, next, floor;
  for (int i = 0; i < runs; ++i) {
    ws.study().ClearStudy();
    QCoreApplication::processEvents();
    first.push_back(importOne());
    next.push_back(importOne());
    // The floor: the TIFF read and the same DICOM file written and flushed, nothing else.
    const QString target = store + QStringLiteral("floor.dcm");
    ::sync();
    floor.push_back(bench::timeRuns(1, [&] {
                      dicom::DicomObject o;
                      o.setText({0x0008, 0x0016}, QStringLiteral("1.2.840.10008.5.1.4.1.1.1"));
                      o.setText({0x0008, 0x0018}, dicom::newUid());
                      o.setText({0x0020, 0x000D}, dicom::newUid());
                      o.setText({0x0020, 0x000E}, dicom::newUid());
                      o.setPixels(imaging::importRaster(detector.source(i)));
                      o.write(target, dicom::TransferSyntax::ImplicitLittle);
                    }).front());
    QFile::remove(target);
  }
  bench::report(QStringLiteral("settled 3000x3000 TIFF to screen, next exposure"), next, 250);
  bench::report(QStringLiteral("  first exposure of a study (nothing shown)"), first, 250);
  bench::report(QStringLiteral("  floor: read TIFF, write DICOM file (flushed)"), floor, 0);
  const double floorMs = bench::median(floor);
  std::printf("  ratio to floor: next exposure %.2f, first exposure %.2f  target <= 2  %s\n",
              bench::median(next) / floorMs, bench::median(first) / floorMs,
              bench::median(next) / floorMs <= 2 ? "PASS" : "OVER");

  // A burst of 50 exposures dropped at once. The clock starts at the pass that first
  // sees them, so one settle interval is in the time, once.
  const auto burst = [&](double *longestGap) -> double {
    for (int i = 0; i < kBurst; ++i)
      detector.drop(scans, dropName("burst"));
    ::sync();
    intake.pass();
    bench::LoopWatch watch;
    QElapsedTimer t;
    t.start();
    watch.start();
    // As in service: Timer1 runs the passes, the event loop runs between them.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (waitingFiles(scans) == 0 && intake.inFlight() == 0)
        loop.quit();
    });
    poll.start(10);
    loop.exec();
    const double ms = t.nsecsElapsed() / 1e6;
    *longestGap = watch.stop();
    return ms;
  };

  // Each round sets its bursts against single imports of the same round, so that a
  // busy machine weighs on both sides alike.
  const int rounds = 3;
  std::vector<double> timerMs, timerRatio, timerGap;
  for (int round = 0; round < rounds; ++round) {
    std::vector<double> singles;
    for (int i = 0; i < 5; ++i)
      singles.push_back(importOne());
    const double expected = kBurst * bench::median(singles);
    double gap = 0;
    timerMs.push_back(burst(&gap));
    timerRatio.push_back(timerMs.back() / expected);
    timerGap.push_back(gap);
  }
  const auto ratioLine = [](const std::vector<double> &ratios) {
    std::printf("  ratio to 50 x single import of its round: median %.2f (min %.2f, max %.2f)  "
                "target <= 1.1  %s\n",
                bench::median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()),
                bench::median(ratios) <= 1.1 ? "PASS" : "OVER");
  };
  bench::report(QStringLiteral("50 TIFFs dropped at once, all in (Timer1 passes)"), timerMs, 0);
  ratioLine(timerRatio);
  bench::report(QStringLiteral("  longest event loop gap meanwhile"), timerGap, 200);

  // Figures of exposures that did not arrive would mean nothing.
  const int refused = int(QDir(station.folder.scansFailed()).entryList(QDir::Files).size());
  window.mnuExit_Click();
  if (refused > 0) {
    std::fprintf(stderr, "%d exposures were refused (scans/failed); figures are void\n", refused);
    return 1;
  }
  return 0;
}
