#include "dicomnet/DicomImport.h"
#include "config/Settings.h"
#include "records/PatientPanel.h"
#include "records/RecordsFixture.h"
#include "records/Registration.h"
#include "support/TestImages.h"

#include <QDir>

using namespace quendril;
using toolkit::DicomObject;
using toolkit::Tag;

namespace {

struct Import : test::RecordsFixture {
  Settings settings;
  PatientPanel panel;
  std::unique_ptr<Registration> reg;
  std::unique_ptr<DicomImport> import;
  QList<ImportedImage> shown;

  void SetUp() override {
    RecordsFixture::SetUp();
    settings.ImageStorageDir = st.path(QStringLiteral("dcmimg/"));
    QDir().mkpath(settings.ImageStorageDir);
    reg = std::make_unique<Registration>(panel, *rec, settings);
    import = std::make_unique<DicomImport>(panel, *reg, *rec, settings);
    import->show = [this](const ImportedImage &i) { shown << i;
  };
  PatientRecord current;
  current.PATID = QStringLiteral("CURRENT");
  current.LastName = QStringLiteral("Panel");
  current.FirstName = QStringLiteral("Patient");
  panel.show(current);
}

QString
dicomFile(const QString &name, const QString &patientId,
          const std::function<void(DicomObject &)> &extra = {}) {
  DicomObject o = test::greyImage(8, 8, 8, [](int x, int) { return uint16_t(x); });
  o.setText(Tag{0x0010, 0x0020}, patientId);
  o.setText(Tag{0x0010, 0x0010}, QStringLiteral("Nyström^Åke"));
  o.setText(Tag{0x0010, 0x0030}, QStringLiteral("19600708"));
  o.setText(Tag{0x0008, 0x0020}, QStringLiteral("20261201"));
  o.setText(Tag{0x0008, 0x0030}, QStringLiteral("101500"));
  o.setText(Tag{0x0008, 0x0033}, QStringLiteral("101700"));
  if (extra)
    extra(o);
  const QString path = st.path(QStringLiteral("scans/") + name);
  QDir().mkpath(st.path(QStringLiteral("scans")));
  o.write(path);
  return path;
}
QStringList storeFiles() const {
  return QDir(settings.ImageStorageDir).entryList({QStringLiteral("*.dcm")});
}
}; // namespace

} // namespace

TEST_F(Import, AnImageIsFiledUnderThePatientItNames) {
  const QString file =
      dicomFile(QStringLiteral("a.dcm"), QStringLiteral("OWN-1"), [](DicomObject &o) {
        o.setText(Tag{0x0019, 0x0024}, QStringLiteral("original"));
        o.setText(Tag{0x0019, 0x0019}, QStringLiteral("Chest"));
      });
  ASSERT_TRUE(import->ImportDicom(file));
  ASSERT_EQ(shown.size(), 1);
  EXPECT_EQ(shown[0].caption, QStringLiteral("ORIGINAL"));
  EXPECT_TRUE(QFileInfo::exists(shown[0].file));
  const auto owner = rec->readPatient(QStringLiteral("OWN-1"));
  ASSERT_TRUE(owner.has_value()) << "the image's own patient is registered";
  EXPECT_EQ(owner->LastName, QStringLiteral("Nyström"));
  EXPECT_EQ(rec->imagesOfPatient(QStringLiteral("OWN-1"), QStringLiteral("Nyström"),
                                 QStringLiteral("Åke"))
                .size(),
            1);
  EXPECT_FALSE(rec->readPatient(QStringLiteral("CURRENT")).has_value())
      << "never under the panel's patient";
  EXPECT_TRUE(QFileInfo::exists(file)) << "the caller deletes the source once this returned true";
}

TEST_F(Import, WithoutPatientIdTheImageJoinsTheCurrentPatient) {
  patient(QStringLiteral("CURRENT"), QStringLiteral("Panel"), QStringLiteral("Patient"));
  ASSERT_TRUE(import->ImportDicom(dicomFile(QStringLiteral("b.dcm"), QString())));
  EXPECT_EQ(rec->imagesOfPatient(QStringLiteral("CURRENT"), QStringLiteral("Panel"),
                                 QStringLiteral("Patient"))
                .size(),
            1);
}

TEST_F(Import, TheSameImageTwiceAndUnsafeUidsGetNewUids) {
  const QString first = dicomFile(QStringLiteral("c.dcm"), QStringLiteral("P1"));
  ASSERT_TRUE(import->ImportDicom(first));
  ASSERT_TRUE(import->ImportDicom(first));
  EXPECT_EQ(storeFiles().size(), 2);
  EXPECT_NE(shown[0].sopInstanceUid, shown[1].sopInstanceUid);
  const QString unsafe =
      dicomFile(QStringLiteral("d.dcm"), QStringLiteral("P1"), [](DicomObject &o) {
        o.setText(Tag{0x0008, 0x0018}, QStringLiteral("1.2.3/../../x"));
      });
  ASSERT_TRUE(import->ImportDicom(unsafe));
  EXPECT_TRUE(toolkit::isSafeUid(shown[2].sopInstanceUid));
  EXPECT_EQ(DicomObject::read(shown[2].file).sopInstanceUid(), shown[2].sopInstanceUid);
  EXPECT_EQ(storeFiles().size(), 3);
  EXPECT_FALSE(QFileInfo::exists(st.path(QStringLiteral("x.dcm"))));
}

TEST_F(Import, ANonDicomFileIsRefusedAndLeavesNothingBehind) {
  QDir().mkpath(st.path(QStringLiteral("scans")));
  const QString junk = st.write(QStringLiteral("scans/junk.dcm"), "not DICOM at all");
  EXPECT_FALSE(import->ImportDicom(junk));
  EXPECT_TRUE(storeFiles().isEmpty());
  EXPECT_TRUE(QDir(settings.ImageStorageDir).entryList(QDir::Files).isEmpty()) << "no .part left";
  EXPECT_TRUE(shown.isEmpty());
}

TEST_F(Import, FilesFromDiskAreStoredUnderTheirOwnPatients) {
  const QStringList files = {
      dicomFile(QStringLiteral("e.dcm"), QStringLiteral("A1")),
      dicomFile(QStringLiteral("f.dcm"), QStringLiteral("B2"),
                [](DicomObject &o) {
                  o.setText(Tag{0x0008, 0x0032}, QStringLiteral("091500"));
                }),
      st.write(QStringLiteral("scans/g.dcm"), "broken"),
      dicomFile(QStringLiteral("h.dcm"), QString()),
  };
  QList<int> progress;
  EXPECT_EQ(import->ImportDicomToDatabase(files, [&](int done) { progress << done; }), 3);
  EXPECT_EQ(progress, (QList<int>{1, 2, 3, 4}));
  const auto b =
      rec->imagesOfPatient(QStringLiteral("B2"), QStringLiteral("Nyström"), QStringLiteral("Åke"));
  ASSERT_EQ(b.size(), 1);
  EXPECT_EQ(b[0].ImageTime, QTime(9, 15)) << "acquisition time first";
  // The file without patient ID is matched by name and birth date to A1.
  const auto a =
      rec->imagesOfPatient(QStringLiteral("A1"), QStringLiteral("Nyström"), QStringLiteral("Åke"));
  ASSERT_EQ(a.size(), 2);
  EXPECT_EQ(a[0].ImageTime, QTime(10, 17)) << "without acquisition time, the content time";
  EXPECT_EQ(storeFiles().size(), 3);
  EXPECT_TRUE(panel.study.studyUid.isEmpty()) << "the current study is not touched";
}
