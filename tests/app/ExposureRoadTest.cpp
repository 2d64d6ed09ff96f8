// The road of one exposure through the whole workstation: files dropped into the scan
// folder become images of the current patient and study, in the store, the database,
// the strip and the viewer.
#include "app/AppFixture.h"
#include "app/MainFormUi.h"
#include "app/StoreAuditRun.h"
#include "app/StudyController.h"
#include "app/Workspace.h"
#include "dicomnet/ReceivedPipeline.h"
#include "intake/AcquisitionControl.h"
#include "intake/ExposurePipeline.h"
#include "intake/IntakeTestFiles.h"
#include "intake/ScanFolder.h"
#include "review/ViewerTools.h"
#include "support/TestImages.h"
#include "support/TimeScale.h"
#include "viewer/ViewerWidget.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

using namespace quendril;
using dicom::DicomObject;
using dicom::Tag;

namespace {

struct Road : test::AppFixture {
  void enterPatient() {
    PatientRecord r;
    r.PATID = QStringLiteral("R-100");
    r.LastName = QStringLiteral("Åström");
    r.FirstName = QStringLiteral("Eva");
    r.Birthdate = QStringLiteral("05.06.1970");
    r.Sex = QStringLiteral("F");
    window->workspace().panel().makeCurrent(r);
    window->workspace().registration().AddPatient2Database(window->workspace().panel());
  }
  // Passes until the folder is taken: the first sees the files, the next takes the
  // ones that stayed unchanged, at most two exposures at a time.
  void settleAndTake() {
    window->workspace().scanFolder().setSettleQuiet(std::chrono::milliseconds(0));
    window->workspace().scanFolder().setRetryQuiet(std::chrono::milliseconds(0));
    for (int i = 0; i < 6; ++i) {
      window->workspace().scanFolder().pass();
      window->workspace().exposures().finishAll();
      window->workspace().received().finishAll();
    }
  }
  QStringList stored() const {
    return QDir(station->settings.ImageStorageDir)
        .entryList({QStringLiteral("*.dcm")}, QDir::Files, QDir::Time);
  }
};

} // namespace

TEST_F(Road, RasterFilesBecomeImagesOfThePatientAndStudy) {
  start();
  enterPatient();
  std::vector<uint16_t> values =
      test::greyValues(64, 48, [](int x, int y) { return uint16_t(x * 900 + y); });
  ASSERT_TRUE(test::writeTiff16(st.path(QStringLiteral("scans/a.tif")), 64, 48, values));
  settleAndTake();
  test::greyQImage(
      40, 30, [](int x, int) { return uint8_t(x * 5); }, QImage::Format_Indexed8)
      .save(st.path(QStringLiteral("scans/b.bmp")));
  settleAndTake();
  test::greyQImage(
      40, 30, [](int, int y) { return uint8_t(y * 7); }, QImage::Format_Grayscale8)
      .save(st.path(QStringLiteral("scans/c.jpg")));
  settleAndTake();

  EXPECT_TRUE(QDir(st.path(QStringLiteral("scans"))).entryList(QDir::Files).isEmpty())
      << "sources taken";
  ASSERT_EQ(stored().size(), 3);
  QSet<QString> studies, numbers;
  for (const QString &name : stored()) {
    const DicomObject o = DicomObject::read(station->settings.ImageStorageDir + name);
    EXPECT_EQ(o.patientId(), QStringLiteral("R-100"));
    EXPECT_EQ(o.patientName(), QStringLiteral("Åström^Eva"));
    studies.insert(o.studyUid());
    numbers.insert(o.text(Tag{0x0020, 0x0013}).trimmed());
    test::expectValidDicomFile(station->settings.ImageStorageDir + name);
  }
  EXPECT_EQ(studies.size(), 1);
  EXPECT_EQ(numbers,
            (QSet<QString>{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
  EXPECT_EQ(station->records
                ->imagesOfPatient(QStringLiteral("R-100"), QStringLiteral("Åström"),
                                  QStringLiteral("Eva"))
                .size(),
            3);
  EXPECT_EQ(window->workspace().strip().visibleCount(), 3);
  ASSERT_TRUE(window->workspace().tools().current());
  // The 16-bit exposure keeps every bit.
  const QString tiffImage = window->workspace().strip().tile(1).file;
  const imaging::PixelImage p = DicomObject::read(tiffImage).pixels();
  EXPECT_EQ(p.grey[5 * 64 + 60], values[5 * 64 + 60]);
}

// The detector's only mode, with its pitch, is the one in use: the exposure carries the
// detector's spacing, and its overlay says so, with the study's date and the patient's
// name written for people, in each interface language.
TEST_F(Road, TheShownExposureNamesItsSpacingDateAndPatientInTheInterfaceLanguage) {
  QDir().mkpath(st.path(QStringLiteral("varian/01 Chest")));
  setting("Scanner", "VarianPath", st.path(QStringLiteral("varian")));
  setting("DetectorModes", "01 Chest", QStringLiteral("0.139|0"));
  const struct {
    int language;
    const char *unit;
    const char *dateFormat;
  } rows[] = {{0, "mm (Detektor)", "dd.MM.yyyy"},
              {1, "mm (detector)", "MM/dd/yyyy"},
              {2, "mm (detektor)", "yyyy-MM-dd"}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.language);
    setting("GUI", "Language", QString::number(row.language));
    start();
    enterPatient();
    ASSERT_TRUE(test::writeTiff16(
        st.path(QStringLiteral("scans/%1.tif").arg(row.language)), 40, 30,
        test::greyValues(40, 30, [](int x, int y) { return uint16_t(x * 90 + y); })));
    settleAndTake();
    const auto image = window->workspace().tools().current();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->object().text(Tag{0x0018, 0x1164}), QStringLiteral("0.139\\0.139"));
    EXPECT_FALSE(image->object().has(Tag{0x0028, 0x0030}));
    const QList<imaging::Label> &labels = image->labels;
    const auto ruler = std::find_if(labels.begin(), labels.end(), [](const imaging::Label &l) {
      return l.kind == imaging::LabelKind::Ruler;
    });
    ASSERT_NE(ruler, labels.end());
    EXPECT_TRUE(ruler->visible);
    EXPECT_EQ(ruler->unitText, QString::fromUtf8(row.unit));
    ASSERT_GE(labels.size(), 9);
    EXPECT_EQ(labels[0].text, QStringLiteral("Åström, Eva"));
    const QDate studyDate =
        QDate::fromString(image->object().text(Tag{0x0008, 0x0020}), QStringLiteral("yyyyMMdd"));
    ASSERT_TRUE(studyDate.isValid());
    EXPECT_EQ(labels[7].text, studyDate.toString(QString::fromLatin1(row.dateFormat)));
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d$")).match(labels[8].text).hasMatch())
        << labels[8].text.toStdString();
    window->mnuExit_Click();
  }
}

TEST_F(Road, ARefusedFileIsSetAsideAndTheNextOneStillArrives) {
  start();
  enterPatient();
  st.write(QStringLiteral("scans/broken.tif"), test::hugeTiffHeader(100000, 100000));
  test::greyQImage(
      20, 20, [](int, int) { return uint8_t(9); }, QImage::Format_Indexed8)
      .save(st.path(QStringLiteral("scans/fine.bmp")));
  settleAndTake();
  EXPECT_TRUE(QFileInfo::exists(st.path(QStringLiteral("scans/failed/broken.tif"))));
  EXPECT_EQ(stored().size(), 1);
  EXPECT_EQ(window->workspace().strip().visibleCount(), 1);
}

TEST_F(Road, AnotherPatientsDicomFileIsFiledUnderItsOwnAndNothingOfTheCurrentOneChanges) {
  start();
  enterPatient();
  Workspace &ws = window->workspace();
  const auto tiff = [&](const char *name, uint16_t base) {
    ASSERT_TRUE(test::writeTiff16(
        st.path(QStringLiteral("scans/") + QString::fromLatin1(name)), 32, 24,
        test::greyValues(32, 24, [base](int x, int y) { return uint16_t(base + x * 50 + y); })));
  };
  tiff("first.tif", 100);
  settleAndTake();
  ASSERT_EQ(ws.strip().visibleCount(), 1);
  const QString openStudy = ws.panel().study().studyUid;
  ASSERT_FALSE(openStudy.isEmpty());

  DicomObject o = test::greyImage(16, 16, 12, [](int x, int) { return uint16_t(x * 100); });
  o.setText(Tag{0x0010, 0x0020}, QStringLiteral("OTHER-7"));
  o.setText(Tag{0x0010, 0x0010}, QStringLiteral("Berg^Lars"));
  const QString otherStudy = o.studyUid();
  o.write(st.path(QStringLiteral("scans/received.dcm")));
  settleAndTake();
  EXPECT_FALSE(QFileInfo::exists(st.path(QStringLiteral("scans/received.dcm"))));
  EXPECT_EQ(station->records->countPatient(QStringLiteral("OTHER-7")), 1);
  EXPECT_EQ(ws.strip().visibleCount(), 1) << "another patient's image stays out of the strip";
  EXPECT_EQ(ws.panel().read().PATID, QStringLiteral("R-100"));
  EXPECT_EQ(ws.panel().study().studyUid, openStudy);
  EXPECT_TRUE(window->ui().StatusBar1Panel[1]->text().contains(QStringLiteral("OTHER-7")));

  // The next exposure is the current patient's, in the study the operator opened.
  tiff("second.tif", 200);
  settleAndTake();
  ASSERT_EQ(ws.strip().visibleCount(), 2);
  const DicomObject next = DicomObject::read(ws.strip().tile(2).file);
  EXPECT_EQ(next.patientId(), QStringLiteral("R-100"));
  EXPECT_EQ(next.studyUid(), openStudy);
  EXPECT_NE(next.studyUid(), otherStudy);
  // Exit writes the shown image back; nothing is relabelled on the way.
  window->mnuExit_Click();
  for (const QString &name : stored()) {
    const DicomObject s = DicomObject::read(station->settings.ImageStorageDir + name);
    EXPECT_EQ(s.patientId() == QLatin1String("OTHER-7"), s.studyUid() == otherStudy)
        << name.toStdString();
  }
  test::expectStoreClean(st.root());
}

// A detector or a network share that pauses mid-file: the half file fails to read and
// is kept; when the writer comes back three seconds later, the whole exposure becomes
// one image and nothing is set aside.
TEST_F(Road, AWriterThatPausesMidFileGivesOneImage) {
  start();
  enterPatient();
  const QString whole = st.path(QStringLiteral("whole.tif"));
  ASSERT_TRUE(test::writeTiff16(whole, 256, 200, test::greyValues(256, 200, [](int x, int y) {
                                  return uint16_t(x * 200 + y);
                                })));
  QFile in(whole);
  ASSERT_TRUE(in.open(QIODevice::ReadOnly));
  const QByteArray bytes = in.readAll();
  const QString target = st.path(QStringLiteral("scans/paused.tif"));
  const auto append = [&](const QByteArray &part) {
    QFile out(target);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Append));
    ASSERT_EQ(out.write(part), part.size());
  };
  append(bytes.left(bytes.size() / 2));
  const auto runFor = [](int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
  };
  runFor(3000); // the intake timer runs meanwhile and tries the half file
  EXPECT_TRUE(QFileInfo::exists(target)) << "the half file is kept, not set aside";
  EXPECT_TRUE(st.read(QStringLiteral("Logs/Error.log")).contains("Import of image failed!"))
      << "the half file was tried";
  append(bytes.mid(bytes.size() / 2));
  QElapsedTimer waited;
  waited.start();
  while (stored().isEmpty() && waited.elapsed() < test::scaledMs(20000))
    runFor(100);
  window->workspace().exposures().finishAll();
  ASSERT_EQ(stored().size(), 1);
  EXPECT_EQ(DicomObject::read(station->settings.ImageStorageDir + stored().first()).columns(), 256);
  EXPECT_FALSE(QFileInfo::exists(target));
  EXPECT_TRUE(QDir(st.path(QStringLiteral("scans/failed"))).entryList(QDir::Files).isEmpty());
  test::expectStoreClean(st.root());
}

// The scanner path of the X-ray command, against SANE's test backend: the picture the
// source delivers comes through the scan folder as an image of the patient.
TEST_F(Road, AnAcquisitionFromTheImageSourceArrivesAsAnImageOfThePatient) {
  // Only the test backend is loaded (SANE reads its configuration once per process).
  QTemporaryDir sane;
  ASSERT_TRUE(sane.isValid());
  QFile dll(sane.filePath(QStringLiteral("dll.conf")));
  ASSERT_TRUE(dll.open(QIODevice::WriteOnly));
  dll.write("test\n");
  dll.close();
  qputenv("SANE_CONFIG_DIR", sane.path().toLocal8Bit());
  qunsetenv("SANE_DEFAULT_DEVICE");

  start();
  station->settings.DPI = 20;
  station->settings.ColorType = QStringLiteral("GREY");
  station->settings.ScanUI = false;
  enterPatient();
  Workspace &ws = window->workspace();
  ws.setXRayReady(true);

  QEventLoop loop;
  std::optional<AcquireOutcome> outcome;
  QObject::connect(&ws.xray(), &XRayCommand::finished, &loop, [&](AcquireOutcome o, QString) {
    outcome = o;
    loop.quit();
  });
  QTimer::singleShot(60000, &loop, &QEventLoop::quit); // a safety net, not a deadline
  ws.startXRay();
  loop.exec();
  ASSERT_EQ(outcome, AcquireOutcome::Written);
  EXPECT_TRUE(messages.shown.isEmpty());

  settleAndTake();
  ASSERT_EQ(stored().size(), 1);
  const QString file = station->settings.ImageStorageDir + stored().first();
  const DicomObject o = DicomObject::read(file);
  EXPECT_EQ(o.patientId(), QStringLiteral("R-100"));
  EXPECT_EQ(o.text(Tag{0x0020, 0x0013}).trimmed(), QStringLiteral("1"));
  EXPECT_GT(o.columns(), 0);
  test::expectValidDicomFile(file);
  EXPECT_EQ(ws.strip().visibleCount(), 1);
  EXPECT_TRUE(QDir(st.path(QStringLiteral("scans"))).entryList(QDir::Files).isEmpty());
}

// The crop tool on a new exposure: the area the radiographer drags becomes a derived
// image of the same study, beside its source in the strip.
TEST_F(Road, ACroppedAreaBecomesADerivedImageOfTheSameStudy) {
  start();
  enterPatient();
  const std::vector<uint16_t> values =
      test::greyValues(200, 160, [](int x, int y) { return uint16_t(x * 300 + y); });
  ASSERT_TRUE(test::writeTiff16(st.path(QStringLiteral("scans/a.tif")), 200, 160, values));
  settleAndTake();
  Workspace &ws = window->workspace();
  ASSERT_TRUE(ws.tools().current());
  const QString sourceStudy = ws.tools().current()->object().studyUid();

  ws.tools().SetToolMode(kToolCrop);
  messages.answers << MessageAnswer::Yes; // "use this area?"
  // Dragged around the middle of the cell, where the fitted picture lies.
  const QPoint middle = window->ui().DV->drawRect(1).center();
  ws.tools().pressButton(1, 0, middle.x() - 40, middle.y() - 30);
  ws.tools().movePointer(1, 0, middle.x() + 40, middle.y() + 30);
  ws.tools().releaseButton(1, 0, middle.x() + 40, middle.y() + 30);

  ASSERT_EQ(stored().size(), 2);
  ASSERT_EQ(ws.strip().visibleCount(), 2);
  const QString cutFile = ws.strip().tile(2).file;
  const DicomObject cut = DicomObject::read(cutFile);
  EXPECT_EQ(cut.studyUid(), sourceStudy);
  EXPECT_EQ(cut.patientId(), QStringLiteral("R-100"));
  EXPECT_EQ(cut.text(Tag{0x0008, 0x0008}), QStringLiteral("DERIVED\\SECONDARY"));
  EXPECT_LT(cut.columns(), 200);
  test::expectValidDicomFile(cutFile);
  EXPECT_EQ(station->records
                ->imagesOfPatient(QStringLiteral("R-100"), QStringLiteral("Åström"),
                                  QStringLiteral("Eva"))
                .size(),
            2);
}
