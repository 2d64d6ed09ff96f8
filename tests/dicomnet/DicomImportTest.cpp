#include "dicomnet/DicomImport.h"
#include "config/Settings.h"
#include "lang/Language.h"
#include "records/PatientPanel.h"
#include "records/RecordsFixture.h"
#include "records/Registration.h"
#include "records/StoreJournal.h"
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
  std::unique_ptr<StoreJournal> journal;
  std::unique_ptr<Language> language;
  QList<ImportedImage> shown;

  void SetUp() override {
    RecordsFixture::SetUp();
    settings.ImageStorageDir = st.path(QStringLiteral("dcmimg/"));
    QDir().mkpath(settings.ImageStorageDir);
    reg = std::make_unique<Registration>(panel, *rec, settings);
    journal = std::make_unique<StoreJournal>(st.path(QStringLiteral("journal")));
    language = std::make_unique<Language>(st.path(QStringLiteral("GUI/guilang.dat")), 2);
    import = std::make_unique<DicomImport>(panel, *reg, *rec, settings, *journal, *language);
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

bool stored(const DicomIntake &r) {
  return r.outcome == DicomIntake::Outcome::Stored && !r.uid.isEmpty();
}

TEST_F(Import, AnotherPatientsImageIsFiledUnderItsOwnPatientAndLeavesTheStudyAlone) {
  panel.study.studyUid = QStringLiteral("1.2.555");
  const QString file =
      dicomFile(QStringLiteral("a.dcm"), QStringLiteral("OWN-1"), [](DicomObject &o) {
        o.setText(Tag{0x0019, 0x0024}, QStringLiteral("original"));
        o.setText(Tag{0x0019, 0x0019}, QStringLiteral("Chest"));
      });
  const DicomIntake result = import->ImportDicom(file);
  ASSERT_TRUE(stored(result));
  EXPECT_TRUE(shown.isEmpty()) << "another patient's image does not join the strip";
  EXPECT_TRUE(result.notice.contains(QStringLiteral("OWN-1"))) << "the status line names it";
  EXPECT_EQ(panel.read().PATID, QStringLiteral("CURRENT"));
  EXPECT_EQ(panel.study.studyUid, QStringLiteral("1.2.555"));
  const auto owner = rec->readPatient(QStringLiteral("OWN-1"));
  ASSERT_TRUE(owner.has_value()) << "the image's own patient is registered";
  EXPECT_EQ(owner->LastName, QStringLiteral("Nyström"));
  EXPECT_EQ(rec->imagesOfPatient(QStringLiteral("OWN-1"), QStringLiteral("Nyström"),
                                 QStringLiteral("Åke"))
                .size(),
            1);
  EXPECT_FALSE(rec->readPatient(QStringLiteral("CURRENT")).has_value())
      << "never under the panel's patient";
  EXPECT_TRUE(QFileInfo::exists(file)) << "the caller deletes the source once it is stored";
  // The journal keeps the work open until the caller has removed the source.
  ASSERT_EQ(journal->pending().size(), 1);
  EXPECT_EQ(journal->pending()[0].id, result.uid);
  EXPECT_EQ(journal->pending()[0].source, file);

  // An image of the current patient joins the strip.
  ASSERT_TRUE(stored(import->ImportDicom(
      dicomFile(QStringLiteral("a2.dcm"), QStringLiteral("CURRENT"), [](DicomObject &o) {
        o.setText(Tag{0x0019, 0x0019}, QStringLiteral("Chest"));
      }))));
  ASSERT_EQ(shown.size(), 1);
  EXPECT_EQ(shown[0].caption, QStringLiteral("Chest"));
}

TEST_F(Import, WithoutPatientIdTheImageIsTheCurrentPatientsOrWaits) {
  patient(QStringLiteral("CURRENT"), QStringLiteral("Panel"), QStringLiteral("Patient"));
  const DicomIntake result = import->ImportDicom(dicomFile(QStringLiteral("b.dcm"), QString()));
  ASSERT_TRUE(stored(result));
  EXPECT_EQ(rec->imagesOfPatient(QStringLiteral("CURRENT"), QStringLiteral("Panel"),
                                 QStringLiteral("Patient"))
                .size(),
            1);
  // The file names the patient its row names.
  const DicomObject kept = DicomObject::read(shown.at(0).file);
  EXPECT_EQ(kept.patientId(), QStringLiteral("CURRENT"));
  EXPECT_EQ(kept.patientName(), QStringLiteral("Panel^Patient"));

  // With nobody current it waits: nothing stored under an empty patient ID.
  panel.show(PatientRecord{});
  const DicomIntake waits = import->ImportDicom(dicomFile(QStringLiteral("b2.dcm"), QString()));
  EXPECT_EQ(waits.outcome, DicomIntake::Outcome::Wait);
  EXPECT_EQ(storeFiles().size(), 1);
  EXPECT_EQ(rec->countAllImages(), 1);
}

TEST_F(Import, AnObjectWithoutPixelsIsNoImage) {
  // A structured report: a DICOM object, but no image to file or show.
  DicomObject report;
  report.setText(Tag{0x0008, 0x0016}, QStringLiteral("1.2.840.10008.5.1.4.1.1.88.11"));
  report.setText(Tag{0x0008, 0x0018}, QStringLiteral("1.2.3.4.5"));
  report.setText(Tag{0x0010, 0x0020}, QStringLiteral("SR-1"));
  report.setText(Tag{0x0020, 0x000D}, QStringLiteral("1.2.3.4"));
  QDir().mkpath(st.path(QStringLiteral("scans")));
  const QString file = st.path(QStringLiteral("scans/report.dcm"));
  report.write(file);
  EXPECT_EQ(import->ImportDicom(file).outcome, DicomIntake::Outcome::Failed);
  const ImportReport fromDisk = import->ImportDicomToDatabase({file});
  EXPECT_EQ(fromDisk.stored, 0);
  ASSERT_EQ(fromDisk.failures.size(), 1);
  EXPECT_EQ(fromDisk.failures[0].reason,
            language->message(85).arg(QStringLiteral("BasicTextSRStorage")));
  EXPECT_TRUE(storeFiles().isEmpty());
  EXPECT_EQ(rec->countAllImages(), 0);
  EXPECT_TRUE(journal->pending().isEmpty());
}

TEST_F(Import, AnImageClaimingMorePixelsThanItHoldsIsRefusedWithoutARow) {
  // Rows and Columns far beyond the pixel data present.
  const QString file =
      dicomFile(QStringLiteral("huge.dcm"), QStringLiteral("CURRENT"), [](DicomObject &o) {
        o.setNumber(Tag{0x0028, 0x0010}, 4000);
        o.setNumber(Tag{0x0028, 0x0011}, 4000);
      });
  EXPECT_EQ(import->ImportDicom(file).outcome, DicomIntake::Outcome::Failed);
  const ImportReport fromDisk = import->ImportDicomToDatabase({file});
  ASSERT_EQ(fromDisk.failures.size(), 1);
  EXPECT_EQ(fromDisk.failures[0].reason, language->message(87));
  EXPECT_TRUE(storeFiles().isEmpty());
  EXPECT_EQ(rec->countAllImages(), 0);
  EXPECT_TRUE(shown.isEmpty());
}

TEST_F(Import, TheSameImageTwiceIsOneImageAndUnsafeUidsGetNewUids) {
  const QString first = dicomFile(QStringLiteral("c.dcm"), QStringLiteral("P1"));
  panel.setEntry(PanelEntry::PatientId, QStringLiteral("P1"));
  const DicomIntake once = import->ImportDicom(first);
  ASSERT_TRUE(stored(once));
  // The same instance again (a sender that sent it twice): the source may go, and
  // the store keeps one image with one row and one tile.
  const DicomIntake again = import->ImportDicom(first);
  ASSERT_TRUE(stored(again));
  EXPECT_EQ(again.uid, once.uid);
  EXPECT_EQ(storeFiles(), QStringList{once.uid + QStringLiteral(".dcm")});
  EXPECT_EQ(rec->countImage(once.uid), 1);
  EXPECT_EQ(rec->countAllImages(), 1);
  EXPECT_EQ(shown.size(), 1);
  const QString unsafe =
      dicomFile(QStringLiteral("d.dcm"), QStringLiteral("P1"), [](DicomObject &o) {
        o.setText(Tag{0x0008, 0x0018}, QStringLiteral("1.2.3/../../x"));
      });
  ASSERT_TRUE(stored(import->ImportDicom(unsafe)));
  ASSERT_EQ(shown.size(), 2);
  EXPECT_TRUE(toolkit::isSafeUid(shown[1].sopInstanceUid));
  EXPECT_EQ(DicomObject::read(shown[1].file).sopInstanceUid(), shown[1].sopInstanceUid);
  EXPECT_EQ(storeFiles().size(), 2);
  EXPECT_FALSE(QFileInfo::exists(st.path(QStringLiteral("x.dcm"))));
}

TEST_F(Import, ANonDicomFileIsRefusedAndLeavesNothingBehind) {
  QDir().mkpath(st.path(QStringLiteral("scans")));
  const QString junk = st.write(QStringLiteral("scans/junk.dcm"), "not DICOM at all");
  EXPECT_EQ(import->ImportDicom(junk).outcome, DicomIntake::Outcome::Failed);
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
  const ImportReport report =
      import->ImportDicomToDatabase(files, [&](int done) { progress << done; });
  EXPECT_EQ(report.stored, 3);
  ASSERT_EQ(report.failures.size(), 1) << "the operator is told which file failed";
  EXPECT_EQ(report.failures[0].file, files[2]);
  EXPECT_FALSE(report.failures[0].reason.isEmpty());
  EXPECT_TRUE(journal->pending().isEmpty());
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
