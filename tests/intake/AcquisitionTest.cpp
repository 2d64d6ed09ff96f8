// Acquisition from an image source into the intake folder, against SANE's "test"
// backend: the bitmap file a scanner's picture becomes, the ends without a picture, the
// options dialog, the X-ray command's readiness and messages, and the detector modes.
//
// SANE reads its configuration folder once per process, at the first sane_init. Every
// test that reaches SANE calls saneTestBackend() first, which (once) points
// SANE_CONFIG_DIR at a folder of its own whose dll.conf names only "test", so no other
// backend, network ones included, is ever loaded. The test backend reads test.conf
// at every session start, so each test writes the device behaviour it needs there.
#include "intake/Acquisition.h"
#include "config/Settings.h"
#include "dicom/DicomObject.h"
#include "intake/AcquisitionBitmap.h"
#include "intake/AcquisitionControl.h"
#include "intake/AcquisitionModes.h"
#include "intake/ScannerOptionsDialog.h"
#include "lang/Language.h"
#include "lang/MessageService.h"
#include "support/TempStation.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>

using namespace quendril;

namespace {

// --- SANE test backend -------------------------------------------------------------

QString saneConfigFolder() {
  // The folder is a function-local static, so it is created once and lives until the process ends;
  // SANE may read it at any later sane_init, so it must outlive every test.
  static QTemporaryDir dir;
  // The lambda runs only at the first call. The environment must point at this folder before any
  // test reaches sane_init, because SANE reads its configuration folder once per process. dll.conf
  // lists a single backend, so the device list holds only "test" devices.
  static const bool ready = [] {
    QFile dll(dir.path() + QStringLiteral("/dll.conf"));
    dll.open(QIODevice::WriteOnly);
    dll.write("test\n");
    // qputenv replaces any SANE_CONFIG_DIR inherited from the shell, so a developer's own SANE
    // setup never leaks into a run.
    qputenv("SANE_CONFIG_DIR", dir.path().toLocal8Bit());
    // Removing SANE_DEFAULT_DEVICE keeps an inherited default from choosing the device when a
    // request leaves it empty.
    qunsetenv("SANE_DEFAULT_DEVICE");
    return true;
  }();
  // The flag is kept only to force the one-time initialisation. Q_UNUSED silences the
  // unused-variable warning.
  Q_UNUSED(ready);
  return dir.path();
}

/// Points SANE at the test backend and sets its behaviour for the next session
/// (test.conf lines such as `test-picture "Solid white"`).
void saneTestBackend(const QStringList &behaviour = {}) {
  // Truncate drops the previous test's behaviour lines. Each call therefore starts the test
  // backend from its defaults plus exactly the lines given here.
  QFile conf(saneConfigFolder() + QStringLiteral("/test.conf"));
  ASSERT_TRUE(conf.open(QIODevice::WriteOnly | QIODevice::Truncate));
  // Two devices are declared, so rows that name "test:9" ask for a device beyond that count and
  // must end with no device opened.
  conf.write("number_of_devices 2\n");
  for (const QString &line : behaviour)
    conf.write(line.toUtf8() + '\n');
}

// --- reading a bitmap file back, independently of the writer ------------------------

quint32 u32(const QByteArray &b, int at) {
  // Reads four bytes little-endian by shifting from the highest byte down. For example, bytes 36
  // 00 00 00 at the position give 54. There is no bounds check, so a short file makes the
  // accessors read past the data.
  quint32 v = 0;
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | quint8(b[at + i]);
  return v;
}
quint16 u16(const QByteArray &b, int at) {
  // Same little-endian rule for two bytes: low byte first, then the high byte shifted by 8.
  return quint16(quint8(b[at]) | quint8(b[at + 1]) << 8);
}

// Reads the fixed header fields of a bitmap file by their byte positions: a 14-byte file header
// followed by the 40-byte info header. The parsing is separate from writeBitmapFile, so a fault in
// the writer cannot hide itself.
struct Bmp {
  QByteArray bytes;
  quint16 signature() const { return u16(bytes, 0); }
  quint32 fileSize() const { return u32(bytes, 2); }
  quint32 offset() const { return u32(bytes, 10); }
  int width() const { return int(u32(bytes, 18)); }
  int height() const { return int(u32(bytes, 22)); }
  int bits() const { return u16(bytes, 28); }
  quint32 pelsPerMetre() const { return u32(bytes, 38); }
  quint32 coloursUsed() const { return u32(bytes, 46); }
  // Rows are padded to whole 32-bit words. For example, 1 bit × 33 pixels gives (33+31)/32 = 2
  // words = 8 bytes, and 24 bits × 3 pixels gives 72 bits = 12 bytes.
  int rowBytes() const { return ((bits() * width() + 31) / 32) * 4; }
  /// Palette entry i as 0x00RRGGBB.
  quint32 palette(int i) const { return u32(bytes, 54 + 4 * i); }
  /// Row y of the file (0 = the bottom row of the picture).
  QByteArray row(int y) const { return bytes.mid(int(offset()) + y * rowBytes(), rowBytes()); }
};

// A missing file yields an empty Bmp; every accessor on it then reads out of range. The tests that
// use this either asserted success first or expect the file to exist.
Bmp readBmp(const QString &path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return {f.readAll()};
}

// A DIB as a driver hands it over, made by hand: header, palette, pixel rows.
QByteArray handDib(int width, int height, int bits, quint32 coloursUsed, int paletteBytes,
                   int rowBytes, quint32 compression = 0) {
  // The caller gives the palette and row sizes instead of having them derived from width and bits.
  // This lets a row build a DIB whose header promises more than the bytes hold.
  QByteArray d(40 + paletteBytes + rowBytes * height, '\0');
  auto put32 = [&](int at, quint32 v) {
    for (int i = 0; i < 4; ++i)
      d[at + i] = char(v >> (8 * i));
  };
  // Only the header size, width, height, planes, bit count, compression and colours-used fields
  // are set; the other header fields stay zero.
  put32(0, 40);
  put32(4, quint32(width));
  put32(8, quint32(height));
  d[12] = 1;
  d[14] = char(bits);
  put32(16, compression);
  put32(32, coloursUsed);
  // Palette and pixel bytes get a changing i*7 pattern instead of zeros, so a dropped, shifted or
  // rewritten byte shows up when the file is compared with the DIB.
  for (int i = 40; i < d.size(); ++i)
    d[i] = char(i * 7);
  return d;
}

// Hidden files are listed too, so a leftover temporary or partial file still fails the "only this
// file" checks.
QStringList filesIn(const QString &folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden);
}

} // namespace

// --- the bitmap file -----------------------------------------------------------------

TEST(AcquisitionBitmap, FileHeaderFollowsTheTransferredDib) {
  // Palette sizes are 4 bytes per entry. With colours used 0, 8 bits means 256 entries (1024
  // bytes) and 1 bit means 2 entries (8 bytes); 16 used colours mean 64 bytes.
  struct Row {
    const char *what;
    int width, bits;
    quint32 used;
    int palette, row;
  } rows[] = {
      {"8-bit grey, colours used 0: full 256-entry palette", 3, 8, 0, 1024, 4},
      {"8-bit with 16 colours used", 5, 8, 16, 64, 8},
      {"24-bit of width 3: 12-byte rows, no palette", 3, 24, 0, 0, 12},
      {"1-bit line art of width 33: two entries, 8-byte rows", 33, 1, 0, 8, 8},
  };
  test::TempStation st(false);
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    const QByteArray dib = handDib(r.width, 2, r.bits, r.used, r.palette, r.row);
    // Every row writes to the same path, so each write must replace the last. The final folder
    // check shows nothing else was left behind.
    const QString path = st.path(QStringLiteral("scans/a.bmp"));
    ASSERT_TRUE(writeBitmapFile(path, dib));
    const Bmp bmp = readBmp(path);
    // 19778 is the fixed file signature; it is compared as a number through the little-endian
    // reader.
    EXPECT_EQ(bmp.signature(), 19778);
    EXPECT_EQ(bmp.fileSize(), quint32(dib.size() + 14));
    EXPECT_EQ(bmp.bytes.size(), dib.size() + 14);
    EXPECT_EQ(u16(bmp.bytes, 6), 0);
    EXPECT_EQ(u16(bmp.bytes, 8), 0);
    // The pixel offset is the 14-byte file header, the 40-byte info header and the palette. For
    // the 16-colour row that is 14+40+64 = 118.
    EXPECT_EQ(bmp.offset(), quint32(14 + 40 + r.palette));
    // Beyond the 14-byte prefix the file must equal the DIB byte for byte, palette filler and
    // padding included.
    EXPECT_EQ(bmp.bytes.mid(14), dib) << "the DIB follows the file header unchanged";
  }
  EXPECT_EQ(filesIn(st.path(QStringLiteral("scans"))), QStringList{QStringLiteral("a.bmp")});
}

TEST(AcquisitionBitmap, DibThatPromisesMoreThanItHoldsIsRefused) {
  struct Row {
    const char *what;
    QByteArray dib;
  } rows[] = {
      {"colours used beyond what 8 bits index", handDib(4, 2, 8, 1000, 1024, 4)},
      {"pixel rows cut short", handDib(4, 2, 8, 0, 1024, 4).left(40 + 1024 + 4)},
      {"compressed pixels", handDib(4, 2, 8, 0, 1024, 4, 1)},
      {"no header", QByteArray(20, '\0')},
  };
  // A file already at the target path must survive every refused write unchanged.
  test::TempStation st(false);
  const QString path = st.write(QStringLiteral("scans/kept.bmp"), "earlier picture");
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    QString error;
    // Each refused DIB must return false and also fill the error text. Row two keeps one of its
    // two 4-byte rows (40+1024+4 bytes). Row four is shorter than the 40-byte header itself.
    EXPECT_FALSE(writeBitmapFile(path, r.dib, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(st.read(QStringLiteral("scans/kept.bmp")), QByteArray("earlier picture"));
    // Only kept.bmp may remain, so a refused write leaves neither a replacement nor a temporary
    // file.
    EXPECT_EQ(filesIn(st.path(QStringLiteral("scans"))), QStringList{QStringLiteral("kept.bmp")});
  }
}

TEST(AcquisitionBitmap, PictureLinesBecomeBottomUpDibRows) {
  // memcpy places the 16-bit samples in host byte order, the same layout a scan line of that depth
  // would arrive in.
  const quint16 grey16[3] = {0x1234, 0xFF00, 0x00FF};
  QByteArray grey16Line(6, '\0');
  std::memcpy(grey16Line.data(), grey16, 6);
  struct Row {
    const char *what;
    ScannedImage image;
    int bits;
    QByteArray firstFileRow; ///< the picture's bottom line
  } rows[] = {
      {"colour: blue-green-red, padded to 4 bytes",
       {2, 2, 3, 8, 6, QByteArray("\x0a\x14\x1e\x28\x32\x3c\x46\x50\x5a\x64\x6e\x78", 12)},
       24,
       QByteArray("\x5a\x50\x46\x78\x6e\x64\x00\x00", 8)},
      {"16-bit grey keeps the upper byte",
       {3, 1, 1, 16, 6, grey16Line},
       8,
       QByteArray("\x12\xff\x00\x00", 4)},
      {"line art: bits unchanged, bits past the width cleared",
       {10, 1, 1, 1, 2, QByteArray("\xb0\xff", 2)},
       1,
       QByteArray("\xb0\xc0\x00\x00", 4)},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    const QByteArray dib = dibFromScan(r.image);
    ASSERT_FALSE(dib.isEmpty());
    // Fourteen zero bytes stand in front so Bmp's header positions line up with the DIB. offset()
    // is then zero, so pixel rows are read with dib.mid below instead of row().
    const Bmp bmp{QByteArray(14, '\0') + dib};
    EXPECT_EQ(bmp.bits(), r.bits);
    EXPECT_EQ(bmp.coloursUsed(), 0u);
    // The expected palette size follows the output depth: 256 grey entries for 8 bits, two entries
    // for line art, none for 24-bit.
    const int palette = r.bits == 8 ? 1024 : r.bits == 1 ? 8 : 0;
    // Only the first file row is checked, which is the picture's last line. In the colour row, the
    // second line's pixels 46 50 5a and 64 6e 78 are reversed into 5a 50 46 and 78 6e 64, then
    // padded with two zero bytes to 8.
    EXPECT_EQ(dib.mid(40 + palette, r.firstFileRow.size()), r.firstFileRow);
    if (r.bits == 1) {
      EXPECT_EQ(bmp.palette(0), 0x00FFFFFFu) << "index 0 is white";
      EXPECT_EQ(bmp.palette(1), 0u) << "index 1 is black";
    }
  }
}

// --- acquisitions from the test backend ----------------------------------------------

class AcquisitionSane : public ::testing::Test {
protected:
  // Every request writes to the same fixed output name in the station's scans folder; tests remove
  // the file between rows.
  AcquireRequest request(PixelType type, int dpi, ScanFrame frame = {}) const {
    AcquireRequest r;
    r.pixelType = type;
    r.dpi = dpi;
    r.frame = frame;
    r.outputPath = st.path(QStringLiteral("scans/1.2.3.bmp"));
    return r;
  }
  QString errorLog() const { return QString::fromUtf8(st.read(QStringLiteral("Logs/Error.log"))); }
  QStringList scans() const { return filesIn(st.path(QStringLiteral("scans"))); }

  test::TempStation st{false};
};

TEST_F(AcquisitionSane, PictureSizeFollowsScanAreaAndResolution) {
  struct Row {
    const char *what;
    PixelType type;
    int dpi;
    ScanFrame frame;
    int width, height, bits;
  } rows[] = {
      {"grey 8 bit", PixelType::Grey, 30, {0, 0, 127, 50}, 150, 59, 8},
      {"colour, area away from the corner", PixelType::Rgb, 20, {10, 10, 137, 61}, 100, 40, 24},
      {"colour, zero frame: the whole 200 mm bed", PixelType::Rgb, 10, {}, 78, 78, 24},
      {"line art", PixelType::BlackWhite, 20, {0, 0, 127, 51}, 100, 40, 1},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    // The solid white picture makes every pixel's value known whatever the depth, so the content
    // checks below can compare whole rows.
    saneTestBackend({QStringLiteral("test-picture \"Solid white\"")});
    AcquisitionJob job(request(r.type, r.dpi, r.frame));
    ASSERT_EQ(runAcquisition(job), AcquireOutcome::Written) << errorLog().toStdString();
    EXPECT_EQ(resultCode(job.outcome()), 0);
    const Bmp bmp = readBmp(job.request().outputPath);
    EXPECT_EQ(bmp.signature(), 19778);
    EXPECT_EQ(bmp.width(), r.width);
    EXPECT_EQ(bmp.height(), r.height);
    EXPECT_EQ(bmp.bits(), r.bits);
    // The expected offset is 54 plus the palette. With 14+40 header bytes, the file size check on
    // the next lines leaves no room for extra bytes.
    const int palette = r.bits == 8 ? 1024 : r.bits == 1 ? 8 : 0;
    EXPECT_EQ(bmp.offset(), quint32(54 + palette));
    EXPECT_EQ(bmp.fileSize(), quint32(bmp.bytes.size()));
    EXPECT_EQ(qint64(bmp.bytes.size()), 54 + palette + qint64(bmp.rowBytes()) * r.height);
    EXPECT_EQ(bmp.rowBytes() % 4, 0);
    // Resolution is stored as pixels per metre: 30 dpi / 0.0254 m = 1181.1, rounded to 1181.
    EXPECT_EQ(bmp.pelsPerMetre(), quint32(std::lround(r.dpi / 0.0254)));
    if (r.bits == 8) {
      for (int i : {0, 1, 128, 255})
        EXPECT_EQ(bmp.palette(i), quint32(i * 0x010101)) << "grey ramp entry " << i;
    }
    // A white sheet: every pixel of every row white, whatever the padding.
    const QByteArray top = bmp.row(r.height - 1);
    // Only bytes fully covered by pixels are compared, so padding and the partial last byte of
    // line art are skipped. For line art at 100 pixels that is 100/8 = 12 bytes; white there is
    // bit 0, hence zero bytes.
    const int used = r.bits == 1 ? r.width / 8 : r.width * r.bits / 8;
    EXPECT_EQ(top.left(used), QByteArray(used, r.bits == 1 ? '\0' : '\xff'));
    // Another reader sees the same picture.
    const QImage image(job.request().outputPath);
    EXPECT_EQ(image.size(), QSize(r.width, r.height));
    // QImage counts rows from the top, so (width-1, 0) is the top-right pixel. Qt's own reader
    // must also decode it as white.
    EXPECT_EQ(image.pixel(r.width - 1, 0) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(scans(), QStringList{QStringLiteral("1.2.3.bmp")}) << "no .part left behind";
    // The file is removed so the next row's folder check sees only its own output.
    QFile::remove(job.request().outputPath);
  }
  // Across all four rows nothing may have been written to the error log.
  EXPECT_TRUE(errorLog().isEmpty());
}

TEST_F(AcquisitionSane, TopOfTheSheetIsTheLastFileRow) {
  // The test backend's grid starts white in the top-left corner, and the bottom line
  // of a 60 mm square at 10 dpi begins black.
  saneTestBackend({QStringLiteral("test-picture \"Grid\"")});
  // 60 mm is 2.36 inches; at 10 dpi that gives 23.6, truncated to 23 lines. Row 22 is then the top
  // of the sheet.
  AcquisitionJob job(request(PixelType::Grey, 10, {0, 0, 60, 60}));
  ASSERT_EQ(runAcquisition(job), AcquireOutcome::Written);
  const Bmp bmp = readBmp(job.request().outputPath);
  ASSERT_EQ(bmp.height(), 23);
  EXPECT_EQ(quint8(bmp.row(22)[0]), 255) << "top-left of the sheet";
  EXPECT_EQ(quint8(bmp.row(22)[4]), 0);
  EXPECT_EQ(quint8(bmp.row(0)[0]), 0) << "bottom-left of the sheet";
}

TEST_F(AcquisitionSane, ThreePassAndHandScannersGiveOnePicture) {
  struct Row {
    const char *what;
    QStringList behaviour;
    PixelType type;
    ScanFrame frame;
    int width, height; ///< height 0: whatever length the hand scanner swept
  } rows[] = {
      {"colour in three frames",
       {QStringLiteral("three-pass true")},
       PixelType::Rgb,
       {0, 0, 127, 51},
       50,
       20},
      {"unknown length", {QStringLiteral("hand-scanner true")}, PixelType::Grey, {}, 43, 0},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    saneTestBackend(r.behaviour);
    AcquisitionJob job(request(r.type, 10, r.frame));
    ASSERT_EQ(runAcquisition(job), AcquireOutcome::Written) << errorLog().toStdString();
    const Bmp bmp = readBmp(job.request().outputPath);
    EXPECT_EQ(bmp.width(), r.width);
    if (r.height)
      EXPECT_EQ(bmp.height(), r.height);
    else
      EXPECT_GT(bmp.height(), 0);
    // Whatever length was swept, the file must hold exactly the header, palette and height full
    // padded rows.
    EXPECT_EQ(qint64(bmp.bytes.size()), bmp.offset() + qint64(bmp.rowBytes()) * bmp.height());
    QFile::remove(job.request().outputPath);
  }
}

TEST_F(AcquisitionSane, EveryEndWithoutPictureLeavesTheFolderEmpty) {
  struct Row {
    const char *what;
    QStringList behaviour;
    QString device;
    int dpi;
    bool cancelDuringTransfer;
    AcquireOutcome outcome;
    bool logged;
  } rows[] = {
      {"the device reports a cancel",
       {QStringLiteral("read-status-code \"SANE_STATUS_CANCELLED\"")},
       {},
       20,
       false,
       AcquireOutcome::Cancelled,
       false},
      {"the operator cancels while lines arrive",
       {QStringLiteral("read-limit true"), QStringLiteral("read-limit-size 64")},
       {},
       20,
       true,
       AcquireOutcome::Cancelled,
       false},
      {"the device jams",
       {QStringLiteral("read-status-code \"SANE_STATUS_JAMMED\"")},
       {},
       20,
       false,
       AcquireOutcome::Failed,
       true},
      {"the device cannot be opened",
       {},
       QStringLiteral("test:9"),
       20,
       false,
       AcquireOutcome::NoDevice,
       true},
      {"no valid resolution", {}, {}, 0, false, AcquireOutcome::Failed, true},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    // The log is cleared for each row so the logged or not-logged check below sees only this row.
    QFile::remove(st.path(QStringLiteral("Logs/Error.log")));
    saneTestBackend(r.behaviour);
    AcquireRequest req = request(PixelType::Grey, r.dpi);
    req.device = r.device;
    AcquisitionJob job(req);
    // With read-limit 64 the backend hands over small blocks, so the progress callback fires many
    // times. The cancel at the second block must stop the transfer before a third.
    int blocks = 0;
    if (r.cancelDuringTransfer)
      job.setProgress([&](qint64) {
        if (++blocks == 2)
          job.cancel();
      });
    EXPECT_EQ(runAcquisition(job), r.outcome);
    // Every end without a picture maps to result code 1, whether cancelled, failed or with no
    // device.
    EXPECT_EQ(resultCode(job.outcome()), 1);
    if (r.cancelDuringTransfer) {
      EXPECT_EQ(blocks, 2) << "the transfer stopped at the cancel";
    }
    EXPECT_TRUE(scans().isEmpty()) << scans().join(' ').toStdString();
    if (r.logged)
      EXPECT_TRUE(errorLog().contains(QStringLiteral("Scanner AcquireWithSettings")))
          << errorLog().toStdString();
    else
      EXPECT_TRUE(errorLog().isEmpty()) << errorLog().toStdString();
  }
}

TEST_F(AcquisitionSane, OptionsDialogSetsTheDeviceBeforeThePicture) {
  struct Row {
    const char *what;
    bool accept;
    AcquireOutcome outcome;
  } rows[] = {
      {"OK takes the picture with the chosen options", true, AcquireOutcome::Written},
      {"Cancel ends without a file", false, AcquireOutcome::Cancelled},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    saneTestBackend();
    AcquireRequest req = request(PixelType::Grey, 300);
    req.withDialog = true;
    AcquisitionJob job(req);
    // The callback stands in for the operator. It gets the device's options, edits them through
    // the real dialog, and its return value chooses between taking the picture and cancelling.
    const AcquireOutcome outcome = runAcquisition(job, [&](ScannerOptions &options) {
      ScannerOptionsDialog dialog(options, nullptr);
      auto *mode = dialog.findChild<QComboBox *>(QStringLiteral("mode"));
      auto *resolution = dialog.findChild<QDoubleSpinBox *>(QStringLiteral("resolution"));
      EXPECT_NE(dialog.findChild<QCheckBox *>(QStringLiteral("hand-scanner")), nullptr);
      EXPECT_EQ(dialog.findChild<QCheckBox *>(QStringLiteral("three-pass")), nullptr)
          << "inactive in grey mode";
      if (!mode || !resolution) {
        ADD_FAILURE() << "mode or resolution missing from the form";
        return false;
      }
      const int colour = mode->findText(QStringLiteral("Color"));
      mode->setCurrentIndex(colour);
      // setCurrentIndex alone does not emit activated, so the signal is emitted by hand to act
      // like a user's choice. processEvents then lets the form catch up with the options the
      // device offers in colour.
      emit mode->activated(colour);
      QCoreApplication::processEvents(); // the form follows the device's new options
      EXPECT_NE(dialog.findChild<QCheckBox *>(QStringLiteral("three-pass")), nullptr)
          << "colour mode brings the three-pass switch";
      // The spin box is looked up again instead of reusing the earlier pointer, since the form may
      // have been rebuilt after the mode change.
      dialog.findChild<QDoubleSpinBox *>(QStringLiteral("resolution"))->setValue(10);
      return r.accept;
    });
    EXPECT_EQ(outcome, r.outcome);
    if (r.accept) {
      // The backend's own area, 80 x 100 mm, at the 10 dpi set in the form, in colour.
      const Bmp bmp = readBmp(job.request().outputPath);
      EXPECT_EQ(bmp.bits(), 24);
      // 80 mm at 10 dpi is 31.5 pixels and 100 mm is 39.4 lines, both truncated.
      EXPECT_EQ(bmp.width(), 31);
      EXPECT_EQ(bmp.height(), 39);
      QFile::remove(job.request().outputPath);
    }
    // The accepted row's file was removed just above, so both rows must end with an empty folder.
    EXPECT_TRUE(scans().isEmpty());
    EXPECT_TRUE(errorLog().isEmpty()) << errorLog().toStdString();
  }
}

// --- the X-ray command ---------------------------------------------------------------

namespace {

// Runs a local event loop until the command's finished signal. If it never comes, the 60-second
// timer quits the loop and the empty optional makes the comparison fail instead of hanging. file
// must point to a string.
std::optional<AcquireOutcome> waitForEnd(XRayCommand &command, QString *file) {
  QEventLoop loop;
  std::optional<AcquireOutcome> outcome;
  QObject::connect(&command, &XRayCommand::finished, &loop,
                   [&](AcquireOutcome o, const QString &f) {
                     outcome = o;
                     *file = f;
                     loop.quit();
                   });
  QTimer::singleShot(60000, &loop, &QEventLoop::quit); // a safety net, not a deadline
  loop.exec();
  return outcome;
}

} // namespace

TEST(AcquisitionXRay, ReadinessAndWhatTheOperatorIsTold) {
  struct Row {
    const char *what;
    QString shownImage;
    QString device;
    bool withDialog;
    QStringList behaviour;
    XRayCommand::Start start;
    std::optional<AcquireOutcome> outcome;
    std::optional<MessageId> message; ///< none: nothing is shown
    MessageIcon icon;
  } rows[] = {
      {"no patient yet",
       xrayImageFor(false),
       {},
       false,
       {},
       XRayCommand::Start::NotReady,
       {},
       MessageId::NoPatientForExposure,
       MessageIcon::Warning},
      {"button image not set",
       QString(),
       {},
       false,
       {},
       XRayCommand::Start::NotReady,
       {},
       MessageId::NoPatientForExposure,
       MessageIcon::Warning},
      {"patient active: a picture",
       xrayImageFor(true),
       {},
       false,
       {},
       XRayCommand::Start::Started,
       AcquireOutcome::Written,
       {},
       MessageIcon::Warning},
      {"source cannot be opened",
       xrayImageFor(true),
       QStringLiteral("test:9"),
       false,
       {},
       XRayCommand::Start::Started,
       AcquireOutcome::NoDevice,
       MessageId::ImageSourceNotOpened,
       MessageIcon::Critical},
      {"source jams",
       xrayImageFor(true),
       {},
       false,
       {QStringLiteral("read-status-code \"SANE_STATUS_JAMMED\"")},
       XRayCommand::Start::Started,
       AcquireOutcome::Failed,
       MessageId::NoImageFromSource,
       MessageIcon::Warning},
      {"options dialog cancelled",
       xrayImageFor(true),
       {},
       true,
       {},
       XRayCommand::Start::Started,
       AcquireOutcome::Cancelled,
       {},
       MessageIcon::Warning},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    saneTestBackend(r.behaviour);
    test::TempStation st;
    // Loads the message texts, so the text a row expects can be compared with what the command
    // shows.
    Language language(st.path(QStringLiteral("GUI/guilang.dat")), 1);
    language.LoadMessages();
    Settings settings;
    settings.DPI = 10;
    settings.ColorType = QStringLiteral("GREY");
    settings.ScanUI = r.withDialog;
    ScriptedMessageService messages;
    // Each step on the device shows the window busy, and the busy sign is gone
    // before the options dialog or any message about the outcome appears.
    QStringList busySteps;
    // Records "dialog" into the same list as the busy steps, so the order of busy signs and the
    // dialog can be checked. It always declines, which cancels the acquisition.
    struct Declines : ScannerOptionsAsker {
      QStringList &steps;
      explicit Declines(QStringList &s) : steps(s) {}
      bool askOptions(ScannerOptions &) override {
        steps << QStringLiteral("dialog");
        return false;
      }
    } declines(busySteps);
    XRayCommand command(ProgramFolder(st.root()), settings, language, messages, nullptr, &declines);
    command.setDevice(r.device);
    // Each busy or idle change records how many messages were already shown. "after 0 messages"
    // therefore proves no message appeared while the busy sign changed.
    QObject::connect(&command, &XRayCommand::working, [&](bool busy) {
      busySteps << QStringLiteral("%1 after %2 messages")
                       .arg(busy ? QStringLiteral("busy") : QStringLiteral("idle"))
                       .arg(messages.shown.size());
    });

    // The first click reports whether an acquisition started. A missing patient or an empty button
    // image must refuse before the device is touched.
    ASSERT_EQ(command.cmdTouchXRay_Click(r.shownImage), r.start);
    QString file;
    if (r.outcome) {
      // A second click while the first acquisition runs must be turned away as busy.
      EXPECT_EQ(command.cmdTouchXRay_Click(r.shownImage), XRayCommand::Start::Busy)
          << "one acquisition at a time";
      EXPECT_EQ(waitForEnd(command, &file), r.outcome);
      EXPECT_FALSE(command.busy());
      const QString busy = QStringLiteral("busy after 0 messages");
      const QString idle = QStringLiteral("idle after 0 messages");
      ASSERT_FALSE(busySteps.isEmpty());
      EXPECT_EQ(busySteps.first(), busy) << busySteps.join(QStringLiteral(", ")).toStdString();
      // With the options dialog the last recorded step is the dialog, because the declining asker
      // records after the idle step.
      EXPECT_EQ(busySteps.last(), r.withDialog ? QStringLiteral("dialog") : idle);
      // Busy and idle come in pairs, and the loop below forbids two of the same in a row, so no
      // busy sign is left on.
      EXPECT_EQ(busySteps.count(busy), busySteps.count(idle));
      for (qsizetype i = 1; i < busySteps.size(); ++i)
        EXPECT_NE(busySteps[i], busySteps[i - 1]) << "busy and idle alternate";
      if (r.withDialog) {
        // The step before the dialog must be idle, so the busy sign is gone before the dialog
        // shows.
        EXPECT_EQ(busySteps.value(busySteps.size() - 2), idle) << "no busy sign over the dialog";
      }
    } else {
      EXPECT_TRUE(busySteps.isEmpty()) << "nothing was asked of the device";
    }
    const QStringList scans = filesIn(st.path(QStringLiteral("scans")));
    if (r.outcome == AcquireOutcome::Written) {
      ASSERT_EQ(scans.size(), 1);
      EXPECT_EQ(file, st.path(QStringLiteral("scans/")) + scans.first());
      EXPECT_TRUE(scans.first().endsWith(QStringLiteral(".bmp")));
      // The file name without ".bmp" must be a UID that the DICOM helper accepts.
      EXPECT_TRUE(dicom::isSafeUid(scans.first().chopped(4))) << "named by a new UID";
    } else {
      EXPECT_TRUE(scans.isEmpty());
      EXPECT_TRUE(file.isEmpty());
    }
    if (r.message) {
      ASSERT_EQ(messages.shown.size(), 1);
      EXPECT_EQ(messages.shown.first().text, language.message(*r.message));
      // Checked separately because a missing message text would make both sides of the equality
      // empty.
      EXPECT_FALSE(messages.shown.first().text.isEmpty());
      EXPECT_EQ(messages.shown.first().icon, r.icon);
    } else {
      EXPECT_TRUE(messages.shown.isEmpty());
    }
  }
}

// --- detector modes ------------------------------------------------------------------

TEST(AcquisitionModes, ModeFoldersBecomeMenuEntries) {
  test::TempStation st(false);
  for (const char *folder : {"12_Extremity", "Abc", "01 Standard", "7fast"})
    QDir().mkpath(st.path(QStringLiteral("varian/") + QLatin1String(folder)));
  st.write(QStringLiteral("varian/05 not a folder.txt"), "x");
  QDir().mkpath(st.path(QStringLiteral("letters/Default")));

  QList<DetectorMode> modes = LoadVarianModeSelectMenu(st.path(QStringLiteral("varian")));
  // Three of the four folders count. "Abc" has no leading number and the text file is not a
  // folder. The order is by caption text ("7fast" after "12_Extremity"), not by tag.
  ASSERT_EQ(modes.size(), 3);
  const struct {
    const char *caption;
    int tag;
  } expected[] = {{"01 Standard", 1}, {"12_Extremity", 12}, {"7fast", 7}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(modes[i].caption, QLatin1String(expected[i].caption));
    // The tag is the caption's leading number: "01 Standard" gives 1 and "7fast" gives 7.
    EXPECT_EQ(modes[i].tag, expected[i].tag);
    EXPECT_TRUE(modes[i].visible);
    EXPECT_FALSE(modes[i].checked);
  }

  // Only the design entry remains without modes.
  EXPECT_TRUE(LoadVarianModeSelectMenu(st.path(QStringLiteral("letters"))).isEmpty());
  // A folder that does not exist, and an empty path, both give an empty list instead of failing.
  EXPECT_TRUE(LoadVarianModeSelectMenu(st.path(QStringLiteral("missing"))).isEmpty());
  EXPECT_TRUE(LoadVarianModeSelectMenu(QString()).isEmpty());
}
