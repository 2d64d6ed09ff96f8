// An exposure taken for a worklist order carries the order, checked in the stored file
// with dcmdump and dciodvfy; an exposure without an order is written as before.
#include "intake/OrderAttributes.h"
#include "intake/ImageBuilder.h"
#include "intake/IntakeTestFiles.h"

#include "config/Settings.h"
#include "dicom/DicomObject.h"
#include "dicom/Tags.h"
#include "support/TempStation.h"

namespace quendril {
namespace {

using dicom::DicomObject;
using dicom::Tag;
using namespace dicom::tags;

// The name has three groups joined by '=': alphabetic, ideographic and phonetic. The file is
// expected to store it unchanged and to declare ISO_IR 192 as its character set, even though the
// order gives ISO 2022 IR 87.
const QString kJapanese = QStringLiteral("Yamada^Tarou=山田^太郎=やまだ^たろう");
// The same UID is the order's study and the exposure's current study, so the order belongs to the
// study the image is filed in.
const QString kOrderStudy = QStringLiteral("1.2.826.0.1.3680043.9.7133.8.1");

// An order with every field filled in. The second protocol code has no scheme and no meaning, and
// the test expects it to be left out of the stored request.
ScheduledOrder japaneseOrder() {
  ScheduledOrder o;
  o.accessionNumber = QStringLiteral("ACC-77");
  o.studyInstanceUid = kOrderStudy;
  o.requestedProcedureId = QStringLiteral("RP-5");
  o.requestedProcedureDescription = QStringLiteral("Hand in two views");
  o.requestedProcedureCode = {QStringLiteral("XR-HAND"), QStringLiteral("LOCAL"),
                              QStringLiteral("Hand 2 views")};
  o.scheduledStepId = QStringLiteral("SPS-9");
  o.scheduledStepDescription = QStringLiteral("Hand pa and oblique");
  o.scheduledProtocolCodes = {
      {QStringLiteral("P-1"), QStringLiteral("LOCAL"), QStringLiteral("PA")},
      {QStringLiteral("P-2"), QString(), QString()}}; // incomplete
  o.referringPhysician = QStringLiteral("Sato^Ken=佐藤^健=さとう^けん");
  o.admissionId = QStringLiteral("ADM-3");
  o.patientName = kJapanese;
  o.specificCharacterSet = QStringLiteral("ISO 2022 IR 87");
  o.issuerOfPatientId = QStringLiteral("HOSP");
  return o;
}

// Each test gets a fresh station folder with an empty dcmimg store. It also gets one exposure of a
// 32 x 24 grey TIFF, filed as CR.
struct OrderExposure : ::testing::Test {
  test::TempStation st{false};
  ExposureOrder exposure;

  void SetUp() override {
    QDir().mkpath(st.path(QStringLiteral("dcmimg")));
    exposure.path = st.path(QStringLiteral("hand.tif"));
    // The largest pixel is at x = 31, y = 23: 31*301 + 23*977 = 9331 + 22471 = 31802. So every
    // value fits in 16 bits without wrapping.
    ASSERT_TRUE(test::writeTiff16(exposure.path, 32, 24, test::greyValues(32, 24, [](int x, int y) {
                                    return uint16_t(x * 301 + y * 977);
                                  })));
    exposure.fileName = QStringLiteral("hand.tif");
    exposure.instanceUid = dicom::newUid();
    // The accession ACC-77 given here is still expected in the file when no order is attached.
    exposure.patient = PatientRecord{QStringLiteral("P-1"),
                                     QStringLiteral("Yamada"),
                                     QStringLiteral("Tarou"),
                                     QStringLiteral("1970-05-06"),
                                     QStringLiteral("M"),
                                     QString(),
                                     QString(),
                                     QStringLiteral("ACC-77")};
    // Study date and time match the series date and time set below.
    exposure.study = CurrentStudy{kOrderStudy, dicom::newUid(), QStringLiteral("20260309"),
                                  QStringLiteral("101500"), 1};
    exposure.seriesDate = QStringLiteral("20260309");
    exposure.seriesTime = QStringLiteral("101500");
    exposure.acquired = QStringLiteral("101512");
    exposure.sopClassSetting = kSopComputedRadiography;
    exposure.modality = QStringLiteral("CR");
    exposure.storeDir = st.path(QStringLiteral("dcmimg/"));
  }

  /// Builds and stores the exposure; its file.
  QString store() {
    // An empty optional means the build failed. The file name then comes back empty, and each test
    // asserts against that.
    const std::optional<BuiltExposure> built = ImageBuilder::storeExposure(exposure);
    EXPECT_TRUE(built.has_value());
    return built ? built->file : QString();
  }
};

TEST_F(OrderExposure, TheStoredImageCarriesTheWholeOrderAndPassesTheChecker) {
  exposure.study.order = japaneseOrder();
  // The issuer is set on the patient record as well as on the order, so the stored Issuer of
  // Patient ID can be checked against HOSP.
  exposure.patient.IssuerOfPatientID = QStringLiteral("HOSP"); // as the panel reads it
  const QString file = store();
  ASSERT_FALSE(file.isEmpty());
  test::expectValidDicomFile(file);

  const DicomObject image = DicomObject::read(file);
  EXPECT_EQ(image.text(kPatientName), kJapanese);
  EXPECT_EQ(image.text(kCharacterSet), QStringLiteral("ISO_IR 192"));
  // These tags are expected at the top level of the dataset. The Study Description comes from the
  // requested procedure description because the panel gives none.
  const struct {
    Tag tag;
    QString value;
  } top[] = {{kStudyUid, kOrderStudy},
             {kAccession, QStringLiteral("ACC-77")},
             {kRequestedProcedureId, QStringLiteral("RP-5")},
             {kRequestedProcedureDescription, QStringLiteral("Hand in two views")},
             {kStepId, QStringLiteral("SPS-9")},
             {kStepDescription, QStringLiteral("Hand pa and oblique")},
             {kStudyDescription, QStringLiteral("Hand in two views")},
             {kReferringPhysician, QStringLiteral("Sato^Ken=佐藤^健=さとう^けん")},
             {kAdmissionId, QStringLiteral("ADM-3")},
             {kIssuerOfPatientId, QStringLiteral("HOSP")}};
  // On a mismatch, the tag's group and element are printed in hex to name the attribute.
  for (const auto &t : top)
    EXPECT_EQ(image.text(t.tag), t.value) << std::hex << t.tag.group << "," << t.tag.element;

  // The order becomes exactly one item of the request attributes sequence. That item repeats the
  // identifiers and descriptions of the order.
  ASSERT_EQ(image.itemCount(kRequestAttributes), 1);
  const DicomObject request = image.item(kRequestAttributes, 0);
  EXPECT_EQ(request.text(kRequestedProcedureId), QStringLiteral("RP-5"));
  EXPECT_EQ(request.text(kAccession), QStringLiteral("ACC-77"));
  EXPECT_EQ(request.text(kStudyUid), kOrderStudy);
  EXPECT_EQ(request.text(kRequestedProcedureDescription), QStringLiteral("Hand in two views"));
  EXPECT_EQ(request.text(kStepId), QStringLiteral("SPS-9"));
  EXPECT_EQ(request.text(kStepDescription), QStringLiteral("Hand pa and oblique"));
  ASSERT_EQ(request.itemCount(kRequestedProcedureCodes), 1);
  EXPECT_EQ(request.item(kRequestedProcedureCodes, 0).text(kCodeMeaning),
            QStringLiteral("Hand 2 views"));
  ASSERT_EQ(request.itemCount(kProtocolCodes), 1) << "a code without scheme and meaning stays out";
  EXPECT_EQ(request.item(kProtocolCodes, 0).text(kCodeValue), QStringLiteral("P-1"));

  // What another reader sees: the three name groups in UTF-8 with its character set.
  const test::ToolRun dump = test::dcmdump({QStringLiteral("+U8"), file});
  // With +U8, dcmdump converts the values to UTF-8, so the Japanese groups can be compared as
  // plain text.
  EXPECT_TRUE(dump.text().contains(QStringLiteral("[ISO_IR 192]"))) << dump.text().toStdString();
  EXPECT_TRUE(dump.text().contains(QStringLiteral("[") + kJapanese + QStringLiteral("]")))
      << dump.text().toStdString();
  // (0040,0275) is the Request Attributes Sequence, which must be present in the dump as a
  // sequence.
  EXPECT_TRUE(dump.text().contains(QStringLiteral("(0040,0275) SQ")));
}

// Three cases run in turn on one fixture. Each one resets the order, issuer, last name and study
// description before storing.
TEST_F(OrderExposure, WithoutAnOrderOrWithAnotherNameThePanelDecides) {
  const struct {
    const char *what;
    bool withOrder;
    QString lastName;         ///< the panel's
    QString studyDescription; ///< the panel's
    QString name;             ///< expected Patient's Name
    QString description;      ///< expected Study Description
  } cases[] = {
      {"no order", false, QStringLiteral("Yamada"), QString(), QStringLiteral("Yamada^Tarou"),
       QString()},
      {"the panel's own description stays", true, QStringLiteral("Yamada"),
       QStringLiteral("Left hand"), kJapanese, QStringLiteral("Left hand")},
      {"a patient corrected since keeps the panel's name", true, QStringLiteral("Tanaka"),
       QString(), QStringLiteral("Tanaka^Tarou"), QStringLiteral("Hand in two views")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh instance UID per case makes each store produce its own file.
    exposure.instanceUid = dicom::newUid();
    // A default-constructed ScheduledOrder stands for an exposure without an order.
    exposure.study.order = c.withOrder ? japaneseOrder() : ScheduledOrder{};
    exposure.patient.IssuerOfPatientID = c.withOrder ? QStringLiteral("HOSP") : QString();
    exposure.patient.LastName = c.lastName;
    exposure.patient.StudyDescription = c.studyDescription;
    const QString file = store();
    ASSERT_FALSE(file.isEmpty());
    const DicomObject image = DicomObject::read(file);
    EXPECT_EQ(image.text(kPatientName), c.name);
    EXPECT_EQ(image.text(kStudyDescription), c.description);
    EXPECT_EQ(image.has(kRequestAttributes), c.withOrder);
    EXPECT_EQ(image.has(kRequestedProcedureId), c.withOrder);
    // The issuer expected is whatever the panel's record holds: HOSP with an order, empty without
    // one.
    EXPECT_EQ(image.text(kIssuerOfPatientId), exposure.patient.IssuerOfPatientID);
    EXPECT_EQ(image.text(kAccession), QStringLiteral("ACC-77"));
    if (!c.withOrder) {
      // Without an order, the names here are plain Latin text, and the file is not expected to
      // declare ISO_IR 192.
      EXPECT_NE(image.text(kCharacterSet), QStringLiteral("ISO_IR 192"));
    }
  }
}

// The first two cases show that case and an acute accent in place of the apostrophe still match.
// An extra given name in the order is ignored, while a different given name does not match. An
// empty name matches no patient. A name whose alphabetic group is empty is matched on its
// ideographic group.
TEST(OrderName, TheOrdersNameBelongsToThePanelsPatientByItsFirstGroup) {
  const PatientRecord obrien{QString(), QStringLiteral("O\u00b4Brien"), QStringLiteral("Mary")};
  EXPECT_TRUE(build::orderNamesPatient(QStringLiteral("O'BRIEN^MARY^ANN"), obrien));
  EXPECT_FALSE(build::orderNamesPatient(QStringLiteral("O'Brien^Maria"), obrien));
  EXPECT_FALSE(build::orderNamesPatient(QString(), obrien));
  const PatientRecord yamada{QString(), QStringLiteral("山田"), QStringLiteral("太郎")};
  EXPECT_TRUE(build::orderNamesPatient(QStringLiteral("=山田^太郎=やまだ^たろう"), yamada));
}

} // namespace
} // namespace quendril
