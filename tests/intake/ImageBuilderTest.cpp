// Exposures from real raster files become DICOM images of the current patient and
// study in a temporary image store; the strip and the database are a recorder.
#include "intake/ImageBuilder.h"
#include "intake/BuildAttributes.h"
#include "intake/ExposurePipeline.h"
#include "intake/IntakeTestFiles.h"

#include "config/Settings.h"
#include "dicom/DicomObject.h"
#include "imaging/RasterImport.h"
#include "review/Overlay.h"
#include "support/TempStation.h"
#include "viewer/ViewerImage.h"

#include <QBuffer>
#include <QFileInfo>

#include <csignal>
#include <sys/resource.h>

namespace quendril {
namespace {

using dicom::DicomObject;
using dicom::Tag;
using test::filesOf;
using test::TempStation;

// Every date and time the builder writes comes from this instant through setClock, so 10:15:00
// shows up as 101500 in the time tags. Later tests add 45 minutes (110000) or two hours (121500).
const QDateTime kMorning(QDate(2024, 3, 5), QTime(10, 15, 0));

/// The main window as image building sees it: every call is written down.
struct Recorder : ImportSink {
  // Joined directly to instanceUid + ".dcm", so it must end in a separator. SetUp copies
  // ImageStorageDir here, which ends in "dcmimg/".
  QString storeDir;
  QString bodypart = QStringLiteral("CHEST");
  // Returned by registerImage. False makes the database refuse the row, which the builder must
  // then report as a failed import.
  bool acceptRows = true;
  // Returned by saveShownImage. When set, it names an exported copy and the stored file it is
  // written back over once the new image is in.
  std::optional<ShownImageCopy> shown;
  // The sink calls in order, each with its argument. Tests compare this list against the exact
  // sequence one import must produce.
  QStringList calls;
  std::vector<NewImageRow> rows;
  bool completeWhenRegistered = true; ///< every registered image was readable on disk

  // Matches the body part SetUp writes a preset for, so that preset's window, edge and orientation
  // values reach every image.
  QString selectedBodypart() const override { return bodypart; }
  std::optional<ShownImageCopy> saveShownImage() override {
    calls << QStringLiteral("save");
    return shown;
  }
  void showImage(const QString &file, const std::shared_ptr<viewer::ViewerImage> &image,
                 const QImage &preview) override {
    // Preview and image come together or not at all: a null preview is expected exactly when no
    // in-memory image is handed over.
    EXPECT_EQ(preview.isNull(), image == nullptr);
    calls << QStringLiteral("show ") + file;
    // The image handed over is the stored file's, as the viewer would read it.
    if (image) {
      // Reads the stored file again the way the viewer would, so the handed-over image can be
      // checked field by field against the disk.
      const auto read = viewer::ViewerImage::fromFile(file);
      EXPECT_EQ(image->file(), file);
      EXPECT_EQ(image->object().sopInstanceUid(), read->object().sopInstanceUid());
      const imaging::PixelImage &a = image->pixels(), &b = read->pixels();
      // Compares every pixel buffer and format field. Any difference means the in-memory image is
      // not what a reader of the file would see.
      EXPECT_TRUE(a.width == b.width && a.height == b.height && a.samples == b.samples &&
                  a.bitsStored == b.bitsStored && a.isSigned == b.isSigned && a.grey == b.grey &&
                  a.rgb == b.rgb)
          << file.toStdString();
      EXPECT_EQ(image->windowWidth(), read->windowWidth());
      EXPECT_EQ(image->windowLevel(), read->windowLevel());
    }
    // An AND over every show call: it stays false once a single exposure is shown without its
    // in-memory image.
    handedOver = handedOver && image != nullptr;
  }
  bool handedOver = true; ///< every shown exposure came with its image in memory
  // Checks that the stored file already exists and carries pixel data at the moment its row is
  // asked for. A row for an unfinished file clears completeWhenRegistered.
  bool registerImage(const NewImageRow &row) override {
    calls << QStringLiteral("register ") + row.instanceUid;
    rows.push_back(row);
    const QString file = storeDir + row.instanceUid + QStringLiteral(".dcm");
    try {
      // A missing or unreadable file throws in read. That counts as incomplete, the same as a file
      // without pixel data.
      completeWhenRegistered = completeWhenRegistered && DicomObject::read(file).hasPixelData();
    } catch (const std::exception &) {
      completeWhenRegistered = false;
    }
    return acceptRows;
  }
  // Every import is expected to bracket its work with "busy" first and "idle" last, even when it
  // fails.
  void setBusy(bool busy) override { calls << (busy ? QStringLiteral("busy") : "idle"); }
};

// Fields are set up in declaration order, so settings can use st's root. The builder is made last
// in SetUp, after settings, preset and patient are in place. The tests change settings, measure
// and panel after that and expect the next import to follow.
struct ImageBuilderTest : ::testing::Test {
  TempStation st{false};
  Settings settings = defaultSettings(st.root());
  MeasureSettings measure;
  PatientContext panel;
  Recorder sink;
  std::unique_ptr<ImageBuilder> builder;

  void SetUp() override {
    // Ends in "/" because the store path is joined directly with "<uid>.dcm" here and in the
    // builder's output that the tests compare against.
    settings.ImageStorageDir = st.path(QStringLiteral("dcmimg/"));
    QDir().mkpath(settings.ImageStorageDir);
    QDir().mkpath(st.path(QStringLiteral("scans")));
    settings.InstitutionCopy = QStringLiteral("Radiologie am Markt");
    settings.ModalityText = QStringLiteral("CR");
    // Debug logging: the first test expects "Creating new DICOM image." and "Writing file to image
    // directory" entries in Logs/Debug.log.
    settings.ScannerDebug = 1;
    // A comma decimal on purpose. The tests expect this camera pixel size to apply only to files
    // noted as camera snapshots, never to scans.
    measure.Pixelsize = QStringLiteral("0,143");
    sink.storeDir = settings.ImageStorageDir;
    // The current patient. Its name is expected back as "family^given", the dotted birth date in
    // year-month-day form, and the accession number in (0008,0050).
    panel.makeCurrent(PatientRecord{QStringLiteral("P-0815"), QStringLiteral("Müller"),
                                    QStringLiteral("Anna"), QStringLiteral("06.05.1970"),
                                    QStringLiteral("F"), QStringLiteral("CHEST"),
                                    QStringLiteral("Thorax pa"), QStringLiteral("A123")});
    // With the CHEST preset these values map as follows: width offset +100 and level offset -50
    // shift the window, and edge 15 is written as "1.5". Length 3, rotation 1 and flip 2 appear
    // unchanged in the private (0019,0020..0023) tags.
    PresetValues preset;
    preset.widthText = QStringLiteral("100");
    preset.levelText = QStringLiteral("-50");
    preset.edgeEnhancement = 15;
    preset.edgeLength = 3;
    preset.rotationPosition = 1;
    preset.flipPosition = 2;
    QDir().mkpath(lut());
    writePreset(lut(), QStringLiteral("CHEST"), preset);
    // The version string given here reappears after the program name in (0018,1020).
    builder = std::make_unique<ImageBuilder>(settings, measure, panel, sink, lut(),
                                             QStringLiteral("2.1.0"));
    // A fixed clock makes the study, series, acquisition and content dates and times predictable.
    builder->setClock([] { return kMorning; });
  }

  QString lut() const { return st.path(QStringLiteral("LUT")); }
  // Each log entry is a list of fields. The tests read [0] as a code, [1] as the message and [2]
  // as the place that logged it.
  std::vector<QStringList> errors() const {
    return test::logEntries(st.path(QStringLiteral("Logs/Error.log")));
  }
  /// A 16-bit detector TIFF in the scan folder.
  QString tiff(const QString &name, int w, int h, const std::function<uint16_t(int, int)> &f) {
    const QString path = scan(name);
    EXPECT_TRUE(test::writeTiff16(path, w, h, test::greyValues(w, h, f)));
    return path;
  }
  QString scan(const QString &name) const { return st.path(QStringLiteral("scans/") + name); }
  // Passes the bare file name as the second argument. Returns the new instance UID, or an empty
  // string when the import failed.
  QString import(const QString &file) {
    return builder->ImportImage(file, QFileInfo(file).fileName());
  }
  // Reads an image back from the store by the same "<uid>.dcm" naming the sink uses.
  DicomObject stored(const QString &uid) const {
    return DicomObject::read(settings.ImageStorageDir + uid + QStringLiteral(".dcm"));
  }
};

TEST_F(ImageBuilderTest, TiffBitmapAndJpegOfOnePatientFormOneStudy) {
  const int w = 64, h = 48;
  // Detector values across the full 16 bits: 100 at the top left, 65000 at the bottom right.
  const std::vector<uint16_t> detector = test::greyValues(w, h, [&](int x, int y) {
    if (x == w - 1 && y == h - 1)
      return uint16_t(65000);
    return uint16_t(100 + (x * 1021 + y * 4099) % 60000);
  });
  ASSERT_TRUE(test::writeTiff16(scan(QStringLiteral("exposure.tif")), w, h, detector));
  // Gives 8-bit values 20..219. For example, x=2, y=3 gives 20 + 21 = 41. The same pattern feeds
  // both the indexed BMP and the greyscale JPEG.
  const auto grey8 = [](int x, int y) { return uint8_t(20 + (x * 3 + y * 5) % 200); };
  ASSERT_TRUE(test::greyQImage(w, h, grey8, QImage::Format_Indexed8)
                  .save(scan(QStringLiteral("scan.bmp")), "BMP"));
  ASSERT_TRUE(test::greyQImage(w, h, grey8, QImage::Format_Grayscale8)
                  .save(scan(QStringLiteral("photo.JPEG")), "JPG", 90));

  QStringList uids;
  // Import order fixes the expected instance and acquisition numbers below: index i is number i+1.
  for (const char *name : {"exposure.tif", "scan.bmp", "photo.JPEG"})
    uids << import(scan(QString::fromLatin1(name)));
  // An empty UID would mean an import failed, so the per-image checks below would read a
  // nonexistent file.
  ASSERT_FALSE(uids.contains(QString())) << uids.join(QLatin1Char(' ')).toStdString();
  EXPECT_TRUE(sink.handedOver) << "the viewer would read each new file again";

  const CurrentStudy &study = panel.study();
  ASSERT_TRUE(study.isOpen());
  // One study holds all three exposures, so its counter has reached 3.
  EXPECT_EQ(study.imageCounter, 3);
  EXPECT_EQ(study.studyDate, QStringLiteral("20240305"));
  EXPECT_EQ(study.studyTime, QStringLiteral("101500"));

  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const DicomObject image = stored(uids[i]);
    const imaging::PixelImage pixels = image.pixels();
    // The expected window is derived from the stored pixels' own range. For the TIFF, lowest 100
    // and highest 65000 give center 64900/2 - 50 = 32400 and width 64900 + 1 + 100 = 65001.
    const imaging::ValueRange range = imaging::valueRange(pixels);
    // The preset: width +100, level -50, edge 15 tenths, length 3, 90 degrees, vertical flip.
    const struct {
      Tag tag;
      QString value;
    } expected[] = {
        {{0x0020, 0x000D}, study.studyUid},
        {{0x0020, 0x000E}, study.seriesUid},
        {{0x0008, 0x0018}, uids[i]},
        {{0x0028, 0x1050}, QString::number((range.highest - range.lowest) / 2.0 - 50)},
        {{0x0028, 0x1051}, QString::number(range.highest - range.lowest + 1 + 100)},
        {{0x0019, 0x0020}, QStringLiteral("1.5")},
        {{0x0019, 0x0021}, QStringLiteral("3")},
        {{0x0019, 0x0022}, QStringLiteral("1")},
        {{0x0019, 0x0023}, QStringLiteral("2")},
        {{0x0010, 0x0010}, QStringLiteral("Müller^Anna")},
        {{0x0010, 0x0020}, QStringLiteral("P-0815")},
        {{0x0010, 0x0030}, QStringLiteral("19700506")},
        {{0x0010, 0x0040}, QStringLiteral("F")},
        {{0x0008, 0x0050}, QStringLiteral("A123")},
        {{0x0018, 0x0015}, QStringLiteral("CHEST")},
        {{0x0008, 0x1030}, QStringLiteral("Thorax pa")},
        {{0x0008, 0x0016}, kSopComputedRadiography},
        {{0x0008, 0x0020}, QStringLiteral("20240305")},
        {{0x0008, 0x0021}, QStringLiteral("20240305")},
        {{0x0008, 0x0022}, QStringLiteral("20240305")},
        {{0x0008, 0x0023}, QStringLiteral("20240305")},
        {{0x0008, 0x0030}, QStringLiteral("101500")},
        {{0x0008, 0x0031}, QStringLiteral("101500")},
        {{0x0008, 0x0032}, QStringLiteral("101500")},
        {{0x0008, 0x0033}, QStringLiteral("101500")},
        {{0x0008, 0x0060}, QStringLiteral("CR")},
        {{0x0008, 0x0080}, QStringLiteral("Radiologie am Markt")},
        {{0x0010, 0x1020}, QString()},
        {{0x0010, 0x1030}, QString()},
        {{0x0010, 0x2180}, QString()},
        {{0x0010, 0x21B0}, QString()},
        {{0x0018, 0x1000}, QString()},
        {{0x0018, 0x1020}, QStringLiteral("Quendril 2.1.0")},
        {{0x0020, 0x0011}, QStringLiteral("1")},
        {{0x0020, 0x0012}, QString::number(i + 1)},
        {{0x0020, 0x0013}, QString::number(i + 1)},
    };
    for (const auto &e : expected) {
      // Checks presence apart from value, because text() of an absent tag could equal an expected
      // empty string.
      EXPECT_TRUE(image.has(e.tag)) << std::hex << e.tag.group << "," << e.tag.element;
      // Trimmed because DICOM pads odd-length text values to even length with a trailing space.
      EXPECT_EQ(image.text(e.tag).trimmed(), e.value)
          << std::hex << e.tag.group << "," << e.tag.element;
    }
    EXPECT_EQ(image.text({0x0028, 0x0004}), QStringLiteral("MONOCHROME2"));
    // The file meta group's transfer syntax: Implicit VR Little Endian.
    EXPECT_EQ(image.text({0x0002, 0x0010}), QStringLiteral("1.2.840.10008.1.2"));
    test::expectValidDicomFile(settings.ImageStorageDir + uids[i] + QStringLiteral(".dcm"));
    // Only the JPEG source, index 2, is expected to be marked lossy in (0028,2110). The TIFF and
    // BMP leave it without text.
    EXPECT_EQ(image.text({0x0028, 0x2110}), i == 2 ? QStringLiteral("01") : QString());
    // The camera's pixel size (0,143 mm) belongs to camera snapshots: no detector mode is
    // chosen and the files state no resolution, so their size is not known.
    EXPECT_FALSE(image.has({0x0028, 0x0030}));
    EXPECT_FALSE(image.has({0x0018, 0x1164}));
    if (i == 0) {
      EXPECT_EQ(pixels.bitsStored, 16);
      // Equal element for element in source order. So the preset's rotation and flip are recorded
      // in tags only, and the pixels are never turned.
      EXPECT_EQ(pixels.grey, detector); // every detector bit kept
    } else {
      // Both 8-bit sources, BMP and JPEG, are stored with 8 bits at their original width.
      EXPECT_EQ(pixels.bitsStored, 8);
      EXPECT_EQ(pixels.width, w);
    }
  }

  // The file is complete on disk before its row is asked for, and each row before the
  // import reports success.
  EXPECT_TRUE(sink.completeWhenRegistered);
  // The exact sequence per import: busy, save the shown image, show the new file, register its
  // row, idle. Show comes before register for each image.
  QStringList expectedCalls;
  for (const QString &uid : uids)
    expectedCalls << QStringLiteral("busy") << QStringLiteral("save")
                  << QStringLiteral("show ") + settings.ImageStorageDir + uid + ".dcm"
                  << QStringLiteral("register ") + uid << QStringLiteral("idle");
  EXPECT_EQ(sink.calls, expectedCalls);
  ASSERT_EQ(sink.rows.size(), 3u);
  // The last exposure's row carries the open study's UID and the clock's date and time for both
  // study time and content time.
  const NewImageRow &row = sink.rows[2];
  EXPECT_EQ(QStringList({row.studyUid, row.studyDate, row.studyTime, row.contentTime}),
            QStringList({study.studyUid, "20240305", "101500", "101500"}));

  // Exactly one file per image. No temporary or partial files remain in the store.
  EXPECT_EQ(filesOf(settings.ImageStorageDir).size(), 3);
  const std::vector<QStringList> debug =
      test::logEntries(st.path(QStringLiteral("Logs/Debug.log")));
  // The first four debug entries are the start and end messages of building and of writing the
  // first image, each followed by "OK".
  ASSERT_GE(debug.size(), 4u);
  const QStringList firstLines{debug[0][0], debug[1][0], debug[2][0], debug[3][0]};
  EXPECT_EQ(firstLines,
            (QStringList{QStringLiteral("Creating new DICOM image."), QStringLiteral("OK"),
                         QStringLiteral("Writing file to image directory"), QStringLiteral("OK")}));
  // A clean run must not even create the error log.
  EXPECT_FALSE(st.exists(QStringLiteral("Logs/Error.log")));
}

TEST_F(ImageBuilderTest, SopClassFollowsTheConfiguredModalityAndColourIsSecondaryCapture) {
  tiff(QStringLiteral("grey.tif"), 32, 24,
       [](int x, int y) { return uint16_t(x * 97 + y * 1009); });
  // A colour source: whatever SOP class is configured, the last row expects Secondary Capture with
  // RGB photometric interpretation.
  QImage colour(32, 24, QImage::Format_RGB32);
  colour.fill(QColor(200, 120, 40));
  ASSERT_TRUE(colour.save(scan(QStringLiteral("camera.jpg")), "JPG", 95));
  const struct {
    QString configured;
    QString modality;
    const char *file;
    QString sopClass;
    const char *photometric;
  } rows[] = {
      {kSopComputedRadiography, QStringLiteral("CR"), "grey.tif", kSopComputedRadiography,
       "MONOCHROME2"},
      {kSopSecondaryCapture, QStringLiteral("OT"), "grey.tif", kSopSecondaryCapture, "MONOCHROME2"},
      {kSopDigitalXRayPresentation, QStringLiteral("DX"), "grey.tif", kSopDigitalXRayPresentation,
       "MONOCHROME2"},
      {kSopComputedRadiography, QStringLiteral("CR"), "camera.jpg", kSopSecondaryCapture, "RGB"},
  };
  panel.setEntry(PanelEntry::AccessionNumber, QString()); // none given: present, empty
  // A digital X-ray image names its detector element size: the mode in use has a pitch.
  settings.DetectorMode = QStringLiteral("01 Chest");
  // A pitch for the chosen mode, not calibrated. For the DX row this lets the imager pixel spacing
  // be filled.
  settings.DetectorPitches.insert(settings.DetectorMode, {QStringLiteral("0.139"), false});
  for (const auto &row : rows) {
    SCOPED_TRACE(row.sopClass.toStdString() + " " + row.file);
    // Changed between imports without rebuilding the builder. Each import reads the current SOP
    // class and modality.
    settings.SopClassUid = row.configured;
    settings.ModalityText = row.modality;
    const QString uid = import(scan(QString::fromLatin1(row.file)));
    ASSERT_FALSE(uid.isEmpty());
    const DicomObject image = stored(uid);
    EXPECT_EQ(image.sopClassUid(), row.sopClass);
    EXPECT_EQ(image.text({0x0008, 0x0060}), row.modality);
    EXPECT_EQ(image.text({0x0028, 0x0004}), QString::fromLatin1(row.photometric));
    EXPECT_TRUE(image.has({0x0008, 0x0050}));
    EXPECT_EQ(image.text({0x0008, 0x0050}), QString());
    // A digital X-ray object also needs the side, the patient's orientation in the
    // picture and the coded anatomy; nobody tells the workstation those.
    const QStringList untold =
        row.sopClass == kSopDigitalXRayPresentation
            ? QStringList{QStringLiteral("ImageLaterality"), QStringLiteral("PatientOrientation"),
                          QStringLiteral("AnatomicRegionSequence")}
            : QStringList{};
    test::expectValidDicomFile(settings.ImageStorageDir + uid + QStringLiteral(".dcm"), untold);
  }
}

// The size of a pixel comes from where the picture was taken: the detector mode's pitch,
// else the file's own resolution, else it is unknown; the camera's size belongs to
// camera snapshots alone. What is written is read back with dcmdump, and the ruler
// shown on the stored image names the spacing it measures in.
TEST_F(ImageBuilderTest, PixelSpacingComesFromTheDetectorModeTheFileOrTheCamera) {
  const QString mode = QStringLiteral("03 Extremities");
  // A calibrated pitch for a mode no row chooses. The row "another mode's pitch does not count"
  // shows it is never used.
  settings.DetectorPitches.insert(QStringLiteral("01 Chest"), {QStringLiteral("0.2"), true});
  // Dots per centimetre: 100 across gives 0.1 mm columns and 50 down gives 0.2 mm rows. Spacing is
  // written rows first, hence "0.2\0.1".
  const test::TiffResolution perCentimetre{100, 50, RESUNIT_CENTIMETER}; // 0.1 x 0.2 mm
  // 254 dots per inch is 25.4 mm / 254 = 0.1 mm in both directions.
  const test::TiffResolution perInch{254, 254, RESUNIT_INCH};            // 0.1 mm
  // A resolution without a unit gives no length, so the expected spacing is unknown and the ruler
  // counts pixels.
  const test::TiffResolution noUnit{100, 100, RESUNIT_NONE};
  // 72 per inch is expected to be ignored like no statement at all, giving pixel units.
  const test::TiffResolution writersDefault{72, 72, RESUNIT_INCH}; // nobody's statement
  QImage photo(32, 24, QImage::Format_RGB32);
  photo.fill(QColor(90, 140, 200));
  const struct {
    const char *name;
    const char *mode;  ///< the mode chosen in the menu
    const char *pitch; ///< that mode's pitch
    // Uncalibrated pitches go only to (0018,1164) with Detector kind. Calibrated ones also fill
    // (0028,0030) and give Calibrated kind.
    bool calibrated;
    std::optional<test::TiffResolution> resolution; ///< a TIFF's, or a camera JPEG
    bool camera;
    const char *cameraSize;
    const char *imager; ///< (0018,1164), nullptr when absent
    const char *pixel;  ///< (0028,0030), nullptr when absent
    imaging::SpacingKind kind;
    const char *rulerUnit;
  } rows[] = {
      {"detector mode with its pitch", "03 Extremities", "0,139", false, std::nullopt, false, "0.2",
       "0.139\\0.139", nullptr, imaging::SpacingKind::Detector, "mm (detector)"},
      {"mode calibrated at the detector plane", "03 Extremities", "0.15", true, std::nullopt, false,
       "0.2", "0.15\\0.15", "0.15\\0.15", imaging::SpacingKind::Calibrated, "mm (calibrated)"},
      {"mode's pitch before the file's resolution", "03 Extremities", "0.139", false, perCentimetre,
       false, "", "0.139\\0.139", nullptr, imaging::SpacingKind::Detector, "mm (detector)"},
      {"TIFF resolution per centimetre, rows first", "03 Extremities", "", false, perCentimetre,
       false, "", "0.2\\0.1", nullptr, imaging::SpacingKind::Detector, "mm (detector)"},
      {"TIFF resolution per inch, no mode chosen", "", "", false, perInch, false, "", "0.1\\0.1",
       nullptr, imaging::SpacingKind::Detector, "mm (detector)"},
      {"TIFF resolution without a unit", "", "", false, noUnit, false, "0.2", nullptr, nullptr,
       imaging::SpacingKind::Pixels, "px"},
      {"TIFF at an image writer's default 72 per inch", "", "", false, writersDefault, false, "",
       nullptr, nullptr, imaging::SpacingKind::Pixels, "px"},
      {"nothing known", "", "", false, std::nullopt, false, "0.2", nullptr, nullptr,
       imaging::SpacingKind::Pixels, "px"},
      {"another mode's pitch does not count", "03 Extremities", "", false, std::nullopt, false, "",
       nullptr, nullptr, imaging::SpacingKind::Pixels, "px"},
      {"camera snapshot", "03 Extremities", "0.139", true, std::nullopt, true, "0,25", nullptr,
       "0.25\\0.25", imaging::SpacingKind::Calibrated, "mm (calibrated)"},
      {"camera snapshot without a pixel size", "03 Extremities", "0.139", true, std::nullopt, true,
       "", nullptr, nullptr, imaging::SpacingKind::Pixels, "px"},
  };
  OverlayWords words;
  words.units = {QStringLiteral("px"), QStringLiteral("mm (detector)"),
                 QStringLiteral("mm (calibrated)")};
  int n = 0;
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    settings.DetectorMode = QString::fromLatin1(row.mode);
    // Each row sets the shared mode's pitch afresh, so an empty pitch in a row means "none" for
    // that import.
    settings.DetectorPitches.insert(mode, {QString::fromLatin1(row.pitch), row.calibrated});
    measure.Pixelsize = QString::fromLatin1(row.cameraSize);
    // A fresh numbered name per row, so no row reuses an earlier row's file or its snapshot note.
    const QString name = QStringLiteral("picture%1.").arg(++n);
    QString path;
    if (row.camera) {
      path = scan(name + QStringLiteral("jpg"));
      ASSERT_TRUE(photo.save(path, "JPG", 95));
      // Marks this path as a camera snapshot. Only then does the camera pixel size count, written
      // like "0,25" becoming "0.25\0.25" in (0028,0030).
      builder->noteCameraSnapshot(path);
    } else {
      path = scan(name + QStringLiteral("tif"));
      ASSERT_TRUE(test::writeTiff16(
          path, 40, 30,
          test::greyValues(40, 30, [](int x, int y) { return uint16_t(100 + x * 50 + y * 7); }),
          row.resolution));
    }
    const QString uid = import(path);
    ASSERT_FALSE(uid.isEmpty());
    const QString file = settings.ImageStorageDir + uid + QStringLiteral(".dcm");
    const QString dump = test::dcmdump({file}).text();
    // Finds the dump line starting with "(gggg,eeee" and returns the text inside its first
    // brackets. A line like "(0028,0030) DS [0.15\0.15]" gives "0.15\0.15". No line gives
    // "(absent)".
    const auto dumped = [&dump](const char *tag) -> QString {
      for (const QString &line : dump.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1Char('(') + QString::fromLatin1(tag)))
          return line.section(QLatin1Char('['), 1).section(QLatin1Char(']'), 0, 0);
      return QStringLiteral("(absent)");
    };
    // Maps nullptr to the same "(absent)" marker that dumped uses, so absent and present cases
    // compare alike.
    const auto expected = [](const char *value) {
      return value ? QString::fromLatin1(value) : QStringLiteral("(absent)");
    };
    EXPECT_EQ(dumped("0018,1164"), expected(row.imager)) << dump.toStdString();
    EXPECT_EQ(dumped("0028,0030"), expected(row.pixel)) << dump.toStdString();
    test::expectValidDicomFile(file);

    // Read back as the viewer reads it, so the spacing kind comes from the stored tags alone.
    const auto shown = viewer::ViewerImage::fromFile(file);
    EXPECT_EQ(shown->spacingKind(), row.kind);
    // Builds the overlay labels for the stored image. The ruler's unit word is expected to be the
    // one in words.units that matches the spacing kind.
    buildOverlay(*shown, {}, 600, true, words);
    const auto ruler = std::find_if(shown->labels.begin(), shown->labels.end(), [](const auto &l) {
      return l.kind == imaging::LabelKind::Ruler;
    });
    ASSERT_NE(ruler, shown->labels.end());
    EXPECT_EQ(ruler->unitText, QString::fromLatin1(row.rulerUnit));
  }
  // No row, including empty or foreign pitches, may log an error.
  EXPECT_TRUE(errors().empty());
  // A digital X-ray image needs the detector's element size, and none is invented: the
  // missing pitch is logged.
  settings.SopClassUid = kSopDigitalXRayPresentation;
  settings.DetectorMode.clear();
  measure.Pixelsize = QStringLiteral("0.2");
  const QString dx =
      import(tiff(QStringLiteral("dx.tif"), 16, 16, [](int x, int) { return uint16_t(x * 100); }));
  ASSERT_FALSE(dx.isEmpty());
  EXPECT_FALSE(stored(dx).has({0x0018, 0x1164}));
  EXPECT_FALSE(stored(dx).has({0x0028, 0x0030}));
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_TRUE(errors()[0][1].contains(QLatin1String("no pixel pitch")))
      << errors()[0][1].toStdString();
}

TEST_F(ImageBuilderTest, FirstExposureOpensAStudyAndAClearedStudyOpensANewOne) {
  const QString tif =
      tiff(QStringLiteral("x.tif"), 16, 16, [](int x, int y) { return uint16_t(x * 16 + y); });
  // The image shown before is written back over its stored file once the new one is in.
  const QString written = st.path(QStringLiteral("Export/shown.dcm"));
  // The stored file that the shown image's exported copy must replace.
  const QString shownTarget = settings.ImageStorageDir + QStringLiteral("1.2.3.dcm");
  st.write(QStringLiteral("Export/shown.dcm"), "edited");
  st.write(QStringLiteral("dcmimg/1.2.3.dcm"), "as acquired");
  sink.shown = ShownImageCopy{written, shownTarget};

  // Captured by reference, so moving this variable advances the builder's clock for later imports.
  QDateTime clock = kMorning;
  builder->setClock([&clock] { return clock; });
  const DicomObject first = stored(import(tif));
  // Cleared so later imports find nothing shown to write back.
  sink.shown.reset();
  // 6 bytes is the length of "edited". The 11-byte "as acquired" has been overwritten.
  EXPECT_EQ(QFile(shownTarget).size(), qint64(6));
  // The exported copy is gone after being written back.
  EXPECT_FALSE(QFileInfo::exists(written));

  // 45 minutes later, 11:00:00, becomes the new series time "110000".
  clock = kMorning.addSecs(45 * 60);
  // Reopens the current study with a given series UID. An empty one leaves the builder to start a
  // new series.
  const auto chooseSeries = [&](const QString &series) {
    CurrentStudy study = panel.study();
    study.seriesUid = series;
    panel.openStudy(study);
  };
  // Same study, new series: instance numbering goes on at 2, and the study time stays 101500.
  chooseSeries(QString()); // a new series of the same study, numbering goes on
  const DicomObject second = stored(import(tif));
  // A given series UID is used as it is. It has no series time of its own, so the study time fills
  // (0008,0031).
  chooseSeries(QStringLiteral("1.2.826.0.1.3680043.2.1125.7")); // a tile chosen
  // A mode with no pitch entry yields no spacing and, per the single error below, logs nothing.
  settings.DetectorMode = QStringLiteral("01 Thorax");
  const DicomObject third = stored(import(tif));
  // With no open study, the next import opens a new one at 12:15, numbering restarts at 1.
  panel.closeStudy(); // the study is cleared
  clock = kMorning.addSecs(2 * 3600);
  // A pitch that is not a number: no spacing tags, and exactly one error quoting the text, logged
  // from "Main ImportImage".
  settings.DetectorPitches.insert(QStringLiteral("01 Thorax"), {QStringLiteral("fine"), true});
  const DicomObject fourth = stored(import(tif));

  const Tag study{0x0020, 0x000D}, series{0x0020, 0x000E}, instance{0x0020, 0x0013};
  const Tag studyTime{0x0008, 0x0030}, seriesTime{0x0008, 0x0031}, spacing{0x0028, 0x0030};
  EXPECT_EQ(second.text(study), first.text(study));
  EXPECT_NE(second.text(series), first.text(series));
  EXPECT_EQ(second.text(instance), QStringLiteral("2"));
  EXPECT_EQ(second.text(studyTime), QStringLiteral("101500"));
  EXPECT_EQ(second.text(seriesTime), QStringLiteral("110000"));
  EXPECT_EQ(second.text({0x0008, 0x0032}), QStringLiteral("110000"));
  // A series opened elsewhere has no series time of ours: the study's stands in.
  EXPECT_EQ(third.text(series), QStringLiteral("1.2.826.0.1.3680043.2.1125.7"));
  EXPECT_EQ(third.text(seriesTime), QStringLiteral("101500"));
  EXPECT_EQ(third.text(instance), QStringLiteral("3"));
  EXPECT_FALSE(third.has(spacing)); // no pitch set for the mode
  EXPECT_NE(fourth.text(study), first.text(study));
  EXPECT_EQ(fourth.text(instance), QStringLiteral("1"));
  EXPECT_EQ(fourth.text(studyTime), QStringLiteral("121500"));
  EXPECT_EQ(fourth.text({0x0020, 0x0012}), QStringLiteral("1"));
  EXPECT_FALSE(fourth.has(spacing)); // a pitch that is no length
  EXPECT_FALSE(fourth.has({0x0018, 0x1164}));
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_TRUE(errors()[0][1].contains(QLatin1String("\"fine\""))) << errors()[0][1].toStdString();
  EXPECT_EQ(errors()[0][2], QStringLiteral("Main ImportImage"));
}

TEST(ImageBuildingValues, WindowSourceFormatAndPixelSpacing) {
  const struct {
    int lowest, highest, widthOffset, levelOffset;
    double center;
    qint32 width;
  } rows[] = {
      {100, 4095, 0, 0, 1997.5, 3996},  {100, 4095, 100, -50, 1947.5, 4096},
      {0, 65535, 0, 0, 32767.5, 65536}, {500, 500, 0, 0, 0, 1},
      {0, 1000, -5000, 0, 500, 1}, // a window is never narrower than one value
  };
  for (const auto &r : rows) {
    BodypartPreset preset;
    preset.widthOffset = r.widthOffset;
    preset.levelOffset = r.levelOffset;
    const build::Window w = build::windowFor({r.lowest, r.highest}, preset);
    EXPECT_DOUBLE_EQ(w.center, r.center) << r.lowest << ".." << r.highest;
    EXPECT_EQ(w.width, r.width) << r.lowest << ".." << r.highest;
  }

  using imaging::RasterFormat;
  // The extension alone decides, ignoring case. PNG and names without an extension are left to
  // automatic detection.
  const std::pair<const char *, RasterFormat> formats[] = {
      {"a.tif", RasterFormat::Tiff}, {"a.TIFF", RasterFormat::Tiff}, {"a.jpeg", RasterFormat::Jpeg},
      {"a.JPG", RasterFormat::Jpeg}, {"a.bmp", RasterFormat::Bmp},   {"a.png", RasterFormat::Auto},
      {"noext", RasterFormat::Auto},
  };
  for (const auto &[name, format] : formats)
    EXPECT_EQ(build::rasterFormatFor(QString::fromLatin1(name)), format) << name;
  // A comma decimal is accepted and surrounding spaces are dropped, so " 0,2 " gives "0.2\0.2".
  // Empty, non-numeric, negative and zero sizes give no spacing.
  const std::pair<const char *, const char *> spacings[] = {
      {"0.143", "0.143\\0.143"}, {" 0,2 ", "0.2\\0.2"}, {"", nullptr},
      {"fine", nullptr},         {"-0.1", nullptr},     {"0", nullptr},
  };
  for (const auto &[text, expected] : spacings) {
    const std::optional<QString> got = build::pixelSpacingFrom(QString::fromLatin1(text));
    EXPECT_EQ(got.has_value(), expected != nullptr) << text;
    if (got && expected) {
      EXPECT_EQ(*got, QString::fromLatin1(expected));
    }
  }
}

TEST_F(ImageBuilderTest, MissingOrRefusedSourcesGiveNoImage) {
  QByteArray jpeg;
  {
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    test::greyQImage(
        64, 64, [](int x, int y) { return uint8_t(x ^ y); }, QImage::Format_Grayscale8)
        .save(&buffer, "JPG");
  }
  const struct {
    const char *name;
    QByteArray content; // empty: the file is not there
    const char *where;
    const char *text;
  } rows[] = {
      {"gone.tif", {}, "CreateDicomImage", nullptr},
      {"huge.tif", test::hugeTiffHeader(100000, 100000), "MainForm CreateDicomImage", "too large"},
      {"cut.jpg", jpeg.left(jpeg.size() / 2), "MainForm CreateDicomImage", "truncated"},
      {"notes.bmp", "not a bitmap at all", "MainForm CreateDicomImage", "BMP"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    const QString path = scan(QString::fromLatin1(row.name));
    // An empty content means no file is written, giving the missing-source case.
    if (!row.content.isEmpty())
      st.write(QStringLiteral("scans/") + row.name, row.content);
    sink.calls.clear();
    EXPECT_EQ(import(path), QString());
    // A failed build never reaches save, show or register: only the busy/idle bracket is recorded.
    EXPECT_EQ(sink.calls, (QStringList{QStringLiteral("busy"), QStringLiteral("idle")}));
    EXPECT_TRUE(filesOf(settings.ImageStorageDir).isEmpty());
    ASSERT_FALSE(errors().empty());
    const QStringList last = errors().back();
    EXPECT_EQ(last[2], QString::fromLatin1(row.where));
    if (row.text) {
      EXPECT_TRUE(last[1].contains(QLatin1String(row.text))) << last[1].toStdString();
    } else {
      // A missing source is logged with code "0" and this exact message, from "CreateDicomImage"
      // rather than "MainForm CreateDicomImage".
      EXPECT_EQ(last[0], QStringLiteral("0"));
      EXPECT_EQ(last[1], QStringLiteral("File does not exists ") + path +
                             QStringLiteral(" (import failed)"));
    }
  }
}

TEST_F(ImageBuilderTest, AnImageStoreThatCannotTakeTheFileFailsTheImportAndKeepsNothing) {
  const QString tif =
      tiff(QStringLiteral("x.tif"), 128, 128, [](int x, int y) { return uint16_t(x * 300 + y); });
  // A regular file where a folder would be needed, so a store path below it can never be created.
  st.write(QStringLiteral("blocker"), "a file, not a folder");
  const QString store = settings.ImageStorageDir;
  enum Trouble { BelowAFile, ReadOnly, DiskFull };
  for (const Trouble trouble : {BelowAFile, ReadOnly, DiskFull}) {
    SCOPED_TRACE(int(trouble));
    settings.ImageStorageDir =
        trouble == BelowAFile ? st.path(QStringLiteral("blocker/dcmimg/")) : store;
    if (trouble == ReadOnly) {
      // Owner may read and enter but not write. The probe below detects a user the permission does
      // not stop.
      QFile::setPermissions(store, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
      QFile probe(store + QStringLiteral("probe"));
      // When the write succeeds anyway, this case cannot be tested. Permission is restored and the
      // case skipped.
      if (probe.open(QIODevice::WriteOnly)) { // the super-user writes anyway
        probe.remove();
        QFile::setPermissions(store, QFile::permissions(store) | QFileDevice::WriteOwner);
        continue;
      }
    }
    // The disk fills up while the image is written: the kernel refuses writes beyond
    // 8 KB, the image needs 32 KB.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit full = saved;
    // Only DiskFull lowers the file size limit. 128 x 128 pixels of 2 bytes need 32768 bytes, past
    // the 8192-byte cap.
    full.rlim_cur = trouble == DiskFull ? 8192 : saved.rlim_cur;
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of killing the test
    // process.
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &full);
    sink.calls.clear();
    const QString uid = import(tif);
    // Limit and handler are restored right after the import, before any assertion or log writes
    // could hit the cap.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    // Write permission is given back in every case, so the store can be checked and the next case
    // or cleanup can write.
    QFile::setPermissions(store, QFile::permissions(store) | QFileDevice::WriteOwner);
    EXPECT_EQ(uid, QString());
    EXPECT_EQ(sink.calls, (QStringList{QStringLiteral("busy"), QStringLiteral("idle")}));
    // No partial file may stay behind, whichever way the write failed.
    EXPECT_TRUE(filesOf(store).isEmpty()) << filesOf(store).join(' ').toStdString();
    ASSERT_FALSE(errors().empty());
    EXPECT_EQ(errors().back()[2], QStringLiteral("Main ImportImage"));
  }
}

TEST_F(ImageBuilderTest, AnExposureWithoutItsDatabaseRowIsNotReportedAsImported) {
  const QString tif = tiff(QStringLiteral("x.tif"), 16, 16, [](int, int) { return uint16_t(7); });
  // The database refuses the row, so the builder must return an empty UID after registering was
  // attempted once.
  sink.acceptRows = false;
  EXPECT_EQ(import(tif), QString());
  ASSERT_EQ(sink.rows.size(), 1u);
  // The image stays in the store for the tile that shows it; the source is kept by
  // the intake for a later import.
  EXPECT_EQ(filesOf(settings.ImageStorageDir),
            QStringList{sink.rows[0].instanceUid + QStringLiteral(".dcm")});
  ASSERT_EQ(errors().size(), 1u);
  // The error names the refused image's UID, so the file kept in the store can be matched to it.
  EXPECT_TRUE(errors()[0][1].contains(sink.rows[0].instanceUid));
  EXPECT_EQ(errors()[0][2], QStringLiteral("Main ImportImage"));
}

} // namespace
} // namespace quendril

namespace quendril {
namespace {

// Exposures built on the worker thread stay with the patient and study they were taken
// for, keep their order and numbers, and reach the screen only while their study is
// the one shown.
TEST_F(ImageBuilderTest, ExposuresInFlightKeepTheirPatientWhenTheOperatorMovesOn) {
  const QString a =
      tiff(QStringLiteral("a.tif"), 32, 32, [](int x, int y) { return uint16_t(x + y); });
  const QString b =
      tiff(QStringLiteral("b.tif"), 32, 32, [](int x, int y) { return uint16_t(x * y); });
  // Runs builds on a worker through the fixture's builder and reports each result to its callback.
  ExposurePipeline pipeline(*builder);
  QStringList results;
  const auto done = [&](const QString &uid) { results << uid; };
  pipeline.start(a, QStringLiteral("a.tif"), done);
  pipeline.start(b, QStringLiteral("b.tif"), done);
  // Both exposures are pending after start returns, so the patient can be changed before either
  // finishes.
  EXPECT_EQ(pipeline.inFlight(), 2);
  // Read after both starts; the images and rows must carry this study even though it is closed
  // before they finish.
  const QString firstStudy = panel.study().studyUid;

  // Before the worker is through, the operator closes the study and names the next
  // patient.
  panel.closeStudy();
  panel.makeCurrent(PatientRecord{QStringLiteral("P-0816"),
                                  QStringLiteral("Berg"),
                                  QStringLiteral("Ole"),
                                  QStringLiteral("01.01.1980"),
                                  QStringLiteral("M"),
                                  {},
                                  {},
                                  {}});
  // Waits until every started exposure has finished and delivered its result to done.
  pipeline.finishAll();

  ASSERT_EQ(results.size(), 2);
  ASSERT_FALSE(results.contains(QString()));
  // Their study is no longer open when they finish, so neither may be shown.
  EXPECT_TRUE(sink.calls.filter(QStringLiteral("show")).isEmpty()) << "a closed study came back";
  ASSERT_EQ(sink.rows.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    // Results and rows keep the start order, and instance numbers follow it: 1 then 2.
    EXPECT_EQ(sink.rows[size_t(i)].instanceUid, results[i]);
    EXPECT_EQ(sink.rows[size_t(i)].patient.PATID, QStringLiteral("P-0815"));
    EXPECT_EQ(sink.rows[size_t(i)].studyUid, firstStudy);
    const DicomObject image = stored(results[i]);
    EXPECT_EQ(image.text({0x0010, 0x0020}), QStringLiteral("P-0815"));
    EXPECT_EQ(image.text({0x0010, 0x0010}), QStringLiteral("Müller^Anna"));
    EXPECT_EQ(image.text({0x0020, 0x000D}), firstStudy);
    EXPECT_EQ(image.text({0x0020, 0x0013}), QString::number(i + 1));
  }
  EXPECT_TRUE(sink.completeWhenRegistered);

  // An exposure of the study on screen is shown as before; a refused one reports empty.
  const QString c =
      tiff(QStringLiteral("c.tif"), 8, 8, [](int x, int y) { return uint16_t(x - y); });
  // A file named like a TIFF holding text, so its build fails and its callback receives an empty
  // UID.
  st.write(QStringLiteral("scans/d.tif"), "no picture");
  pipeline.start(c, QStringLiteral("c.tif"), done);
  pipeline.start(scan(QStringLiteral("d.tif")), QStringLiteral("d.tif"), done);
  pipeline.finishAll();
  ASSERT_EQ(results.size(), 4);
  EXPECT_FALSE(results[2].isEmpty());
  EXPECT_TRUE(results[3].isEmpty());
  // The last registered row belongs to the new patient, because the refused d.tif registered
  // nothing.
  EXPECT_EQ(sink.rows.back().patient.PATID, QStringLiteral("P-0816"));
  EXPECT_EQ(sink.calls.filter(QStringLiteral("show")),
            QStringList{QStringLiteral("show ") + settings.ImageStorageDir + results[2] +
                        QStringLiteral(".dcm")});
  // a, b and c are stored. The refused d.tif left no file.
  EXPECT_EQ(filesOf(settings.ImageStorageDir).size(), 3);
}

} // namespace
} // namespace quendril
