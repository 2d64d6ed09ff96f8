/*
 * Exercises DicomImport end to end on a records fixture. Each test writes DICOM files into a
 * scratch folder with dicomFile and imports them in one of two ways: ImportDicom takes a single
 * file, as received, and ImportDicomToDatabase takes a batch from disk with a progress callback.
 * The tests then inspect the records, the store folder, the journal and the images passed to the
 * show callback. The panel holds the current patient and the open study. The tests pin down which
 * images join the study, which are filed under their own or an unidentified patient, and which are
 * refused without leaving a file, a row or a journal entry behind.
 */
#include "dicomnet/DicomImport.h"
#include "config/Settings.h"
#include "lang/Language.h"
#include "records/PatientContext.h"
#include "records/PatientIdentity.h"
#include "records/RecordsFixture.h"
#include "records/Registration.h"
#include "records/StoreJournal.h"
#include "support/TestImages.h"

#include <QDir>

using namespace quendril;
using dicom::DicomObject;
using dicom::Tag;

namespace {

// This fixture holds the collaborators DicomImport is built from. rec and st come from
// RecordsFixture, whose SetUp must run first.
struct Import : test::RecordsFixture {
  Settings settings;
  PatientContext panel;
  std::unique_ptr<Registration> reg;
  std::unique_ptr<DicomImport> import;
  std::unique_ptr<StoreJournal> journal;
  std::unique_ptr<Language> language;
  // Every image handed to the show callback, in order. An image appears here only when it joins
  // the panel's open study.
  QList<ImportedImage> shown;

  void SetUp() override {
    RecordsFixture::SetUp();
    // Stored images land in this folder as <uid>.dcm, which is what storeFiles lists.
    settings.ImageStorageDir = st.path(QStringLiteral("dcmimg/"));
    QDir().mkpath(settings.ImageStorageDir);
    reg = std::make_unique<Registration>(*rec, settings);
    journal = std::make_unique<StoreJournal>(st.path(QStringLiteral("journal")));
    language = std::make_unique<Language>(st.path(QStringLiteral("GUI/guilang.dat")), 2);
    import = std::make_unique<DicomImport>(panel, *reg, *rec, settings, *journal, *language);
    import->show = [this](const ImportedImage &i) { shown << i;
  };
  // Every test starts with CURRENT as the panel's patient, with no birth date and no row in the
  // records.
  PatientRecord current;
  current.PATID = QStringLiteral("CURRENT");
  current.LastName = QStringLiteral("Panel");
  current.FirstName = QStringLiteral("Patient");
  panel.makeCurrent(current);
}

// Writes an 8 x 8, 8-bit grey image whose value is its column index. It carries the given Patient
// ID, a fixed name, birth date, study date and study time, and a content time of 10:17. extra may
// then override or add elements before the file is written under scans/. Returns the path.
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
// Only .dcm names are listed, so other leftovers show up only in the tests' own directory checks.
QStringList storeFiles() const {
  return QDir(settings.ImageStorageDir).entryList({QStringLiteral("*.dcm")});
}
}; // namespace

} // namespace

// A Stored outcome counts only with a non-empty UID, because later lookups in the store and the
// records use that UID.
bool stored(const DicomIntake &r) {
  return r.outcome == DicomIntake::Outcome::Stored && !r.uid.isEmpty();
}

// When the image belongs to another patient, the panel's patient and open study stay as they were,
// and the image is registered under the patient its own header names.
TEST_F(Import, AnotherPatientsImageIsFiledUnderItsOwnPatientAndLeavesTheStudyAlone) {
  panel.openStudy(CurrentStudy{QStringLiteral("1.2.555")});
  const QString file =
      dicomFile(QStringLiteral("a.dcm"), QStringLiteral("OWN-1"), [](DicomObject &o) {
        o.setText(Tag{0x0019, 0x0024}, QStringLiteral("original"));
        o.setText(Tag{0x0019, 0x0019}, QStringLiteral("Chest"));
      });
  const DicomIntake result = import->ImportDicom(file);
  ASSERT_TRUE(stored(result));
  // Images that do not belong to the panel's patient are stored but never passed to show.
  EXPECT_TRUE(shown.isEmpty()) << "another patient's image does not join the strip";
  EXPECT_TRUE(result.notice.contains(QStringLiteral("OWN-1"))) << "the status line names it";
  EXPECT_EQ(panel.read().PATID, QStringLiteral("CURRENT"));
  EXPECT_EQ(panel.study().studyUid, QStringLiteral("1.2.555"));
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
  // The pending entry is keyed by the stored UID and points back at the source path.
  EXPECT_EQ(journal->pending()[0].id, result.uid);
  EXPECT_EQ(journal->pending()[0].source, file);

  // An image of the current patient (her ID and her name) joins the strip.
  ASSERT_TRUE(stored(import->ImportDicom(
      dicomFile(QStringLiteral("a2.dcm"), QStringLiteral("CURRENT"), [](DicomObject &o) {
        o.setText(Tag{0x0019, 0x0019}, QStringLiteral("Chest"));
        // An image with the panel's ID and name and an empty birth date counts as the current
        // patient's; the empty birth date does not count against the match.
        o.setText(Tag{0x0010, 0x0010}, QStringLiteral("Panel^Patient"));
        o.setText(Tag{0x0010, 0x0030}, QString());
      }))));
  ASSERT_EQ(shown.size(), 1);
  // The caption shown is the value written into (0019,0019).
  EXPECT_EQ(shown[0].caption, QStringLiteral("Chest"));
}

// Who a file without a Patient ID belongs to depends on where it came from and on whom
// it names: only a file of this workstation's own devices that names nobody, or names
// the current patient, is the current patient's; anything else is its own person.
TEST_F(Import, WithoutPatientIdOnlyTheWorkstationsOwnNamelessFilesAreTheCurrentPatients) {
  // The patient is also stored in the records with a birth date of 1971-02-03, so a name or birth
  // date in a file can be compared with a stored one.
  patient(QStringLiteral("CURRENT"), QStringLiteral("Panel"), QStringLiteral("Patient"),
          QDate(1971, 2, 3));
  // Current means filed under CURRENT and shown. Waits means the import returns Wait, and the case
  // ends there. Unidentified means filed under a new, marked unidentified patient.
  enum class Then { Current, Waits, Unidentified };
  // Received files differ from own-device files only by ".received." in their file names. Names
  // compare without regard to case, since "PANEL^patient" matches Panel Patient. A differing birth
  // date alone is enough to make the file a stranger's.
  const struct {
    const char *what;
    const char *file;
    const char *name; ///< "" names nobody
    const char *birth;
    bool someoneCurrent;
    Then then;
  } cases[] = {
      {"own device, names nobody", "n1.dcm", "", "", true, Then::Current},
      {"own device, names nobody, nobody current", "n2.dcm", "", "", false, Then::Waits},
      {"own device, names the current patient", "n3.dcm", "PANEL^patient", "19710203", true,
       Then::Current},
      {"own device, names a stranger", "n4.dcm", "Stranger^Sam", "19500101", true,
       Then::Unidentified},
      {"own device, only another birth date", "n5.dcm", "", "19500101", true, Then::Unidentified},
      {"own device, a stranger, nobody current", "n6.dcm", "Stranger^Sam", "", false,
       Then::Unidentified},
      {"received, names nobody", "1.7.received.dcm", "", "", true, Then::Unidentified},
      {"received, names the current patient", "1.8.received.dcm", "Panel^Patient", "", true,
       Then::Unidentified},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    shown.clear();
    // The panel is set anew for each case. An empty PatientRecord leaves nobody current.
    if (c.someoneCurrent)
      panel.makeCurrent(PatientRecord{QStringLiteral("CURRENT"), QStringLiteral("Panel"),
                                      QStringLiteral("Patient"), QStringLiteral("19710203")});
    else
      panel.makeCurrent(PatientRecord{});
    // The file has no Patient ID. Each case's name and birth date replace the ones dicomFile
    // writes.
    const QString file = dicomFile(QString::fromLatin1(c.file), QString(), [&](DicomObject &o) {
      o.setText(Tag{0x0010, 0x0010}, QString::fromUtf8(c.name));
      o.setText(Tag{0x0010, 0x0030}, QString::fromLatin1(c.birth));
    });
    const DicomIntake result = import->ImportDicom(file);
    if (c.then == Then::Waits) {
      EXPECT_EQ(result.outcome, DicomIntake::Outcome::Wait);
      continue;
    }
    ASSERT_TRUE(stored(result));
    // The stored copy is read back from <storage dir><uid>.dcm, so the test checks the file on
    // disk as well as the row.
    const DicomObject kept = DicomObject::read(settings.ImageStorageDir + result.uid + ".dcm");
    const QString owner = rec->patientOfImage(result.uid).value_or(QString());
    // The Patient ID in the stored file must equal the owner in the records, so an unidentified
    // patient's generated ID is written into the file too.
    EXPECT_EQ(kept.patientId(), owner) << "file and row name the same patient";
    if (c.then == Then::Current) {
      EXPECT_EQ(owner, QStringLiteral("CURRENT"));
      EXPECT_EQ(shown.size(), 1) << "it joins the open study";
      EXPECT_EQ(rec->imageIdentity(result.uid), IdentityMark::None);
      continue;
    }
    // Every non-current case goes to a generated ID that isUnidentifiedId recognises, and its
    // image is marked Unidentified.
    EXPECT_TRUE(isUnidentifiedId(owner)) << owner.toStdString();
    EXPECT_EQ(rec->imageIdentity(result.uid), IdentityMark::Unidentified);
    EXPECT_TRUE(shown.isEmpty()) << "never the open study's";
    EXPECT_EQ(kept.text(Tag{0x0010, 0x0010}), QString::fromUtf8(c.name)) << "its name stays";
    // The notice is the language's message filled with two values: the file's name with carets
    // turned into spaces ("-" when the name is empty) and the owner's ID. For example,
    // "Stranger^Sam" gives "Stranger Sam".
    EXPECT_EQ(result.notice,
              language->message(MessageId::UnidentifiedPatientFiled)
                  .arg(QString::fromUtf8(c.name).isEmpty()
                           ? QStringLiteral("-")
                           : QString::fromUtf8(c.name).replace(QLatin1Char('^'), ' '),
                       owner));
    EXPECT_TRUE(rec->patientsWithMarkedImages().contains(owner)) << "listed for the operator";
  }
}

TEST_F(Import, ImagesOfOneUnnamedPersonShareOneUnidentifiedPatientPerStudy) {
  // Imports a received file with no Patient ID under the given study and name, and returns the
  // patient its image was filed under, or an empty string.
  const auto received = [&](const QString &file, const QString &study, const QString &name) {
    const DicomIntake r = import->ImportDicom(dicomFile(file, QString(), [&](DicomObject &o) {
      o.setText(Tag{0x0020, 0x000D}, study);
      o.setText(Tag{0x0010, 0x0010}, name);
    }));
    EXPECT_TRUE(stored(r));
    return rec->patientOfImage(r.uid).value_or(QString());
  };
  const QString a = received(QStringLiteral("2.1.received.dcm"), QStringLiteral("7.1"),
                             QStringLiteral("Stranger^Sam"));
  const QString b = received(QStringLiteral("2.2.received.dcm"), QStringLiteral("7.1"),
                             QStringLiteral("STRANGER^sam"));
  const QString other = received(QStringLiteral("2.3.received.dcm"), QStringLiteral("7.1"),
                                 QStringLiteral("Else^Ella"));
  const QString later = received(QStringLiteral("2.4.received.dcm"), QStringLiteral("7.2"),
                                 QStringLiteral("Stranger^Sam"));
  EXPECT_EQ(a, b) << "one study, one person";
  EXPECT_NE(a, other) << "another person in the same study";
  EXPECT_NE(a, later) << "another study: nothing says it is the same person";
  // None of these files belongs to the panel's patient, so none is shown.
  EXPECT_TRUE(shown.isEmpty());
}

// The same Patient ID is not the same patient: an image that names another person under
// a stored patient's ID is filed unchanged, marked, never joins the open study and is
// never rewritten with the panel's patient.
TEST_F(Import, AnotherPersonUnderTheCurrentPatientsIdIsAConflictNotHerImage) {
  // The file has the panel's patient's ID, but the name in it is someone else's.
  patient(QStringLiteral("CURRENT"), QStringLiteral("Panel"), QStringLiteral("Patient"),
          QDate(1971, 2, 3));
  panel.makeCurrent(PatientRecord{QStringLiteral("CURRENT"), QStringLiteral("Panel"),
                                  QStringLiteral("Patient"), QStringLiteral("19710203")});
  panel.openStudy(CurrentStudy{QStringLiteral("1.2.555")});
  const DicomIntake result = import->ImportDicom(
      dicomFile(QStringLiteral("c1.dcm"), QStringLiteral("CURRENT"), [](DicomObject &o) {
        o.setText(Tag{0x0010, 0x0010}, QStringLiteral("Stranger^Sam"));
      }));
  ASSERT_TRUE(stored(result));
  EXPECT_TRUE(shown.isEmpty());
  // A conflict is marked as such rather than None, and the image is kept out of the strip.
  EXPECT_EQ(rec->imageIdentity(result.uid), IdentityMark::Conflict);
  // The notice is filled with the shared ID, the file's name and the stored patient's name, with
  // carets turned into spaces.
  EXPECT_EQ(result.notice, language->message(MessageId::DemographicsConflict)
                               .arg(QStringLiteral("CURRENT"), QStringLiteral("Stranger Sam"),
                                    QStringLiteral("Panel Patient")));
  DicomObject kept = DicomObject::read(settings.ImageStorageDir + result.uid + ".dcm");
  EXPECT_EQ(kept.text(Tag{0x0010, 0x0010}), QStringLiteral("Stranger^Sam"));
  // The image is not moved into the open study 1.2.555.
  EXPECT_NE(kept.studyUid(), QStringLiteral("1.2.555"));
  // The write-back before sending leaves another person's data as it is.
  reg->UpdateDicomImages(panel, kept, std::nullopt);
  // After the write-back, called with nullopt, both the object's name and the stored patient's
  // last name must be unchanged.
  EXPECT_EQ(kept.text(Tag{0x0010, 0x0010}), QStringLiteral("Stranger^Sam"));
  EXPECT_EQ(rec->readPatient(QStringLiteral("CURRENT"))->LastName, QStringLiteral("Panel"));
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
  // The single-file import only reports Failed. The batch import also gives the reason, with the
  // SOP class name resolved from the object's UID.
  EXPECT_EQ(import->ImportDicom(file).outcome, DicomIntake::Outcome::Failed);
  const ImportReport fromDisk = import->ImportDicomToDatabase({file});
  EXPECT_EQ(fromDisk.stored, 0);
  ASSERT_EQ(fromDisk.failures.size(), 1);
  EXPECT_EQ(
      fromDisk.failures[0].reason,
      language->message(MessageId::ReasonNotAnImage).arg(QStringLiteral("BasicTextSRStorage")));
  // A refused object leaves no stored file, no row and no pending journal entry.
  EXPECT_TRUE(storeFiles().isEmpty());
  EXPECT_EQ(rec->countAllImages(), 0);
  EXPECT_TRUE(journal->pending().isEmpty());
}

// dicomFile writes only 8 x 8 pixels, so Rows and Columns of 4000 claim far more than the file
// holds.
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
  // This reason takes no arguments, unlike the not-an-image reason above.
  EXPECT_EQ(fromDisk.failures[0].reason, language->message(MessageId::ReasonPixelsIncomplete));
  EXPECT_TRUE(storeFiles().isEmpty());
  EXPECT_EQ(rec->countAllImages(), 0);
  EXPECT_TRUE(shown.isEmpty());
}

// The image's own ID, name and birth date match the panel's patient, so it is shown when first
// stored.
TEST_F(Import, TheSameImageTwiceIsOneImageAndUnsafeUidsGetNewUids) {
  const QString first = dicomFile(QStringLiteral("c.dcm"), QStringLiteral("P1"));
  panel.makeCurrent(PatientRecord{QStringLiteral("P1"), QStringLiteral("Nyström"),
                                  QStringLiteral("Åke"), QStringLiteral("19600708")});
  const DicomIntake once = import->ImportDicom(first);
  ASSERT_TRUE(stored(once));
  // The same instance again (a sender that sent it twice): the source may go, and
  // the store keeps one image with one row and one tile.
  const DicomIntake again = import->ImportDicom(first);
  // A second import of the same file reports Stored with the same UID. The store still holds one
  // file named after that UID and one row, and show is not called again.
  ASSERT_TRUE(stored(again));
  EXPECT_EQ(again.uid, once.uid);
  EXPECT_EQ(storeFiles(), QStringList{once.uid + QStringLiteral(".dcm")});
  EXPECT_EQ(rec->countImage(once.uid), 1);
  EXPECT_EQ(rec->countAllImages(), 1);
  EXPECT_EQ(shown.size(), 1);
  // Used as a file name in dcmimg/, this UID would reach x.dcm in the scratch root, through
  // dcmimg/1.2.3/../../x.dcm. The import must replace it.
  const QString unsafe =
      dicomFile(QStringLiteral("d.dcm"), QStringLiteral("P1"), [](DicomObject &o) {
        o.setText(Tag{0x0008, 0x0018}, QStringLiteral("1.2.3/../../x"));
      });
  ASSERT_TRUE(stored(import->ImportDicom(unsafe)));
  ASSERT_EQ(shown.size(), 2);
  EXPECT_TRUE(dicom::isSafeUid(shown[1].sopInstanceUid));
  // The stored file carries the new UID too, so the file's name and its SOP Instance UID agree.
  EXPECT_EQ(DicomObject::read(shown[1].file).sopInstanceUid(), shown[1].sopInstanceUid);
  EXPECT_EQ(storeFiles().size(), 2);
  EXPECT_FALSE(QFileInfo::exists(st.path(QStringLiteral("x.dcm"))));
}

TEST_F(Import, ANonDicomFileIsRefusedAndLeavesNothingBehind) {
  QDir().mkpath(st.path(QStringLiteral("scans")));
  const QString junk = st.write(QStringLiteral("scans/junk.dcm"), "not DICOM at all");
  EXPECT_EQ(import->ImportDicom(junk).outcome, DicomIntake::Outcome::Failed);
  EXPECT_TRUE(storeFiles().isEmpty());
  // All files are listed here, not only .dcm ones, so a leftover partial write would fail the
  // check.
  EXPECT_TRUE(QDir(settings.ImageStorageDir).entryList(QDir::Files).isEmpty()) << "no .part left";
  EXPECT_TRUE(shown.isEmpty());
}

// The four files are: A1 and B2, each with a Patient ID, a text file posing as DICOM, and an image
// with no ID.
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
  // The batch import leaves no pending journal entries, unlike the single-file import in the first
  // test.
  EXPECT_TRUE(journal->pending().isEmpty());
  EXPECT_EQ(progress, (QList<int>{1, 2, 3, 4}));
  const auto b =
      rec->imagesOfPatient(QStringLiteral("B2"), QStringLiteral("Nyström"), QStringLiteral("Åke"));
  ASSERT_EQ(b.size(), 1);
  // Image time comes from the acquisition time (0008,0032) when it is present, here 09:15 for B2.
  // A1 has none, so it gets the content time of 10:17 written by dicomFile rather than the study
  // time of 10:15.
  EXPECT_EQ(b[0].ImageTime, QTime(9, 15)) << "acquisition time first";
  const auto a =
      rec->imagesOfPatient(QStringLiteral("A1"), QStringLiteral("Nyström"), QStringLiteral("Åke"));
  ASSERT_EQ(a.size(), 1);
  EXPECT_EQ(a[0].ImageTime, QTime(10, 17)) << "without acquisition time, the content time";
  // The file without a patient ID is not given to A1 for sharing a name and birth date:
  // it is filed under an unidentified patient of its own, for the operator to settle.
  const QSet<QString> marked = rec->patientsWithMarkedImages();
  ASSERT_EQ(marked.size(), 1);
  EXPECT_TRUE(isUnidentifiedId(*marked.cbegin()));
  // Three images give three files; the broken file leaves none.
  EXPECT_EQ(storeFiles().size(), 3);
  // The batch import does not open a study on the panel.
  EXPECT_TRUE(panel.study().studyUid.isEmpty()) << "the current study is not touched";
}
