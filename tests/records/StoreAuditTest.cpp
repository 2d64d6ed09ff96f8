// The store audit and the start-up recovery, on a real image store and a real local
// database: each kind of disagreement is found, and what a crash left half done is
// finished so that the audit is clean again.
#include "records/StoreAudit.h"
#include "config/Settings.h"
#include "records/PatientCorrection.h"
#include "records/RecordsFixture.h"
#include "records/Registration.h"
#include "records/StoreJournal.h"
#include "records/StoreRecovery.h"
#include "support/TestImages.h"

#include <QDir>
#include <QFile>

using namespace quendril;
using dicom::DicomObject;
using dicom::Tag;

namespace {

// Fixture giving each test a fresh image store folder, a Registration bound to the fixture's
// records and settings, and a journal in a folder of its own beside the store; the helpers below
// write store files and run the audit against the same database file the records use.
struct Store : test::RecordsFixture {
  Settings settings;
  PatientContext panel;
  std::unique_ptr<Registration> reg;
  std::unique_ptr<StoreJournal> journal;
  QString store;

  void SetUp() override {
    RecordsFixture::SetUp();
    settings.Language = 2;
    // The store path ends in a slash because file() and the tests build file paths by plain
    // concatenation, store + uid + ".dcm"; without it the files would land beside the folder,
    // named "dcmimg1.1.dcm" and so on.
    store = st.path(QStringLiteral("dcmimg/"));
    QDir().mkpath(store);
    reg = std::make_unique<Registration>(*rec, settings);
    journal = std::make_unique<StoreJournal>(st.path(QStringLiteral("journal")));
  }
  // An image file in the store of `patient` and `study`.
  QString file(const QString &uid, const QString &patient, const QString &study,
               const QString &name = QString(), const QString &birth = QString()) {
    // Every store file gets the same 4 by 4, 8-bit grey picture whose pixel value is its column;
    // the cases differ only in the attributes set below.
    DicomObject o = test::greyImage(4, 4, 8, [](int x, int) { return uint16_t(x); });
    // The DICOM SOP Instance UID, the same uid that names the file and keys the image row, which
    // is how a file and its row are paired.
    o.setText(Tag{0x0008, 0x0018}, uid);
    o.setText(Tag{0x0010, 0x0020}, patient);
    // Unless told otherwise, the file names the person its patient row names.
    const auto row = rec->readPatient(patient);
    // Patient's Name: an explicit name wins, else the stored patient's "Last^First", else a
    // made-up one; for example patient "P2" with no row gets "Name^P2".
    o.setText(Tag{0x0010, 0x0010}, !name.isEmpty() ? name
                                   : row ? row->LastName + QLatin1Char('^') + row->FirstName
                                         : QStringLiteral("Name^%1").arg(patient));
    // Birth date is written as given, so a file carries one only when a case passes it.
    o.setText(Tag{0x0010, 0x0030}, birth);
    o.setText(Tag{0x0020, 0x000D}, study);
    // A fixed study date; none of these tests compares it.
    o.setText(Tag{0x0008, 0x0020}, QStringLiteral("20261201"));
    const QString path = store + uid + QStringLiteral(".dcm");
    o.write(path);
    return path;
  }
  QStringList audit() {
    // auditStore is handed the database file's path rather than the open connection, so the
    // fixture's connection is closed before the audit reads the file.
    db->CloseDatabase();
    return auditStore(st.path(QStringLiteral("local.mdb")), store);
  }
};

} // namespace

TEST_F(Store, TheAuditFindsEachDisagreementAndNothingElse) {
  // Baseline: one patient, one file and one row that agree on UID, patient and study, so the audit
  // must find nothing.
  patient(QStringLiteral("P1"), QStringLiteral("Name"), QStringLiteral("P1"));
  file(QStringLiteral("1.1"), QStringLiteral("P1"), QStringLiteral("9.1"));
  image(QStringLiteral("1.1"), QStringLiteral("P1"), QStringLiteral("9.1"),
        QDateTime::currentDateTime());
  EXPECT_EQ(audit(), QStringList()) << "a store that agrees";

  // Each case adds exactly one kind of disagreement on top of the baseline and names the start of
  // the one finding it must produce.
  const struct {
    const char *what;
    std::function<void()> make;
    const char *finding;
  } cases[] = {
      {"row without file", [&] { image("1.2", "P1", "9.1", QDateTime::currentDateTime()); },
       "row without file: image 1.2 of patient P1"},
      {"file without row", [&] { file("1.3", "P1", "9.1"); }, "file without row: "},
      {"patients differ",
       [&] {
         // The file names P2 while the row names P1, which has a patient row; one finding is
         // expected, the patient mismatch.
         file("1.4", "P2", "9.1");
         image("1.4", "P1", "9.1", QDateTime::currentDateTime());
       },
       "image 1.4: the file names patient \"P2\", the row \"P1\""},
      {"studies differ",
       [&] {
         // Same patient on both sides, but the file's study UID 9.2 against the row's 9.1.
         file("1.5", "P1", "9.2");
         image("1.5", "P1", "9.1", QDateTime::currentDateTime());
       },
       "image 1.5: the file names study 9.2, the row 9.1"},
      {"empty patient ID",
       [&] {
         // File and row agree with each other, both with an empty patient ID.
         file("1.6", "", "9.1");
         image("1.6", "", "9.1", QDateTime::currentDateTime());
       },
       "row with empty patient ID: image 1.6"},
      {"patient without row",
       [&] {
         // File and row agree on P8, but the fixture never made a patient row for P8.
         file("1.7", "P8", "9.1");
         image("1.7", "P8", "9.1", QDateTime::currentDateTime());
       },
       "image 1.7 of patient P8, who has no Patient row"},
      {"same ID, another person",
       [&] {
         // Same ID P1 in file and row, but the file names another person with another birth date
         // than P1's patient row.
         file("1.8", "P1", "9.1", "Stranger^Sam", "19500101");
         image("1.8", "P1", "9.1", QDateTime::currentDateTime());
       },
       "image 1.8: the file names patient P1 with another name and birth date"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one database and store; each starts from the clean baseline because the
    // previous pass put it right.
    c.make();
    const QStringList found = audit();
    // ASSERT stops the loop at the first case with the wrong count, so later cases are not judged
    // on a polluted store; all findings are printed joined by newlines.
    ASSERT_EQ(found.size(), 1) << found.join(QLatin1Char('\n')).toStdString();
    // Only the prefix is compared, since findings go on after the text each case names.
    EXPECT_TRUE(found[0].startsWith(QString::fromUtf8(c.finding))) << found[0].toStdString();
    // Put it right again for the next case.
    for (const QString &uid : QStringList{"1.2", "1.3", "1.4", "1.5", "1.6", "1.7", "1.8"}) {
      // Every case's UID is cleared whatever case ran, both file and row; 1.1, the baseline, is
      // left in place.
      QFile::remove(store + uid + QStringLiteral(".dcm"));
      rec->deleteImage(uid);
    }
    // The store must be clean again before the next case, so each case's single finding is its
    // own.
    ASSERT_EQ(audit(), QStringList());
  }
}

TEST_F(Store, StartUpFinishesTheIntakeACrashInterrupted) {
  // Source exposures live in "scans", outside the store.
  QDir().mkpath(st.path(QStringLiteral("scans")));
  // Starts an Intake journal entry for uid: its source path and the store path the file was meant
  // to reach, with an empty list for the last field.
  const auto entry = [&](const QString &uid, const QString &source) {
    journal->begin(JournalEntry{
        JournalEntry::Kind::Intake, uid, source, store + uid + QStringLiteral(".dcm"), {}});
  };
  // Stored, no row yet, source still there: registered from its own attributes.
  const QString a = st.write(QStringLiteral("scans/a.tif"), "exposure a");
  // 2.1 reached the store but has no image row; its source a still exists.
  file(QStringLiteral("2.1"), QStringLiteral("PA"), QStringLiteral("9.5"));
  entry(QStringLiteral("2.1"), a);
  // Stored and registered, the source renamed ".done" but not deleted yet.
  const QString b = st.write(QStringLiteral("scans/b.tif.done"), "exposure b");
  file(QStringLiteral("2.2"), QStringLiteral("PA"), QStringLiteral("9.5"));
  // 2.2 already has its row when the crash happens.
  reg->RegisterOwnImage(DicomObject::read(store + QStringLiteral("2.2.dcm")));
  // The entry names b.tif, yet the source on disk is b.tif.done; the test expects recovery to
  // remove that renamed file too.
  entry(QStringLiteral("2.2"), st.path(QStringLiteral("scans/b.tif")));
  // Never reached the store: its source is the exposure and stays.
  const QString c = st.write(QStringLiteral("scans/c.tif"), "exposure c");
  // 2.3 never reached the store: no store file is written for it.
  entry(QStringLiteral("2.3"), c);

  const RecoveryReport report = recoverStore(*journal, *rec, *reg);
  // Only 2.1 is registered: 2.2 had its row and 2.3 has no file to register.
  EXPECT_EQ(report.registered, 1);
  // Two sources go, a and b.tif.done; c, whose image never reached the store, is the only copy of
  // that exposure.
  EXPECT_EQ(report.sourcesRemoved, 2);
  EXPECT_FALSE(QFile::exists(a));
  EXPECT_FALSE(QFile::exists(b));
  EXPECT_TRUE(QFile::exists(c));
  EXPECT_EQ(rec->patientOfImage(QStringLiteral("2.1")), QStringLiteral("PA"));
  // No PA patient was made by the test, so this row comes from the recovered file's own
  // attributes.
  EXPECT_TRUE(rec->readPatient(QStringLiteral("PA")).has_value());
  // All three entries are settled, the one that never reached the store included.
  EXPECT_TRUE(journal->pending().isEmpty());
  EXPECT_EQ(audit(), QStringList());
}

TEST_F(Store, ACorrectionRewritesOnlyThatPatientsFilesAndSurvivesACrash) {
  patient(QStringLiteral("OLD"), QStringLiteral("Wrong"));
  patient(QStringLiteral("B"), QStringLiteral("Other"));
  // Two images of OLD in study 9.7 and one of another patient, B, in 9.8, so the correction has
  // something to leave alone.
  for (const char *uid : {"3.1", "3.2"}) {
    file(QString::fromLatin1(uid), QStringLiteral("OLD"), QStringLiteral("9.7"));
    image(QString::fromLatin1(uid), QStringLiteral("OLD"), QStringLiteral("9.7"),
          QDateTime::currentDateTime());
  }
  file(QStringLiteral("3.3"), QStringLiteral("B"), QStringLiteral("9.8"));
  image(QStringLiteral("3.3"), QStringLiteral("B"), QStringLiteral("9.8"),
        QDateTime::currentDateTime());
  // PatientRecord carries the birth date as text, while PatientRow takes a QDate; both describe
  // the same person here.
  PatientRecord right;
  right.PATID = QStringLiteral("NEW");
  right.LastName = QStringLiteral("Right");
  right.FirstName = QStringLiteral("Anna");
  right.Birthdate = QStringLiteral("19700506");
  right.Sex = QStringLiteral("F");
  PatientCorrection correction(*rec, *journal, store, settings.Language);
  // Another patient's image offered with the old patient's is left alone.
  const QStringList done =
      correction.apply(QStringLiteral("OLD"), right,
                       {QStringLiteral("3.1"), QStringLiteral("3.2"), QStringLiteral("3.3")}, [&] {
                         // The database step is supplied by the caller; here it only inserts the
                         // NEW patient row, and the expectations below show the image rows and
                         // files following.
                         rec->insertPatient(PatientRow{
                             QStringLiteral("NEW"), QStringLiteral("Right"), QStringLiteral("Anna"),
                             QDate(1970, 5, 6), QStringLiteral("F")});
                       });
  // apply returns the UIDs it corrected: 3.3 was offered but belongs to B, so it is absent.
  EXPECT_EQ(done, (QStringList{QStringLiteral("3.1"), QStringLiteral("3.2")}));
  // The rewritten file names the patient as "Last^First" from the record.
  EXPECT_EQ(DicomObject::read(store + QStringLiteral("3.1.dcm")).patientName(),
            QStringLiteral("Right^Anna"));
  // 3.3's file and row both still say B.
  EXPECT_EQ(DicomObject::read(store + QStringLiteral("3.3.dcm")).patientId(), QStringLiteral("B"));
  EXPECT_EQ(rec->patientOfImage(QStringLiteral("3.3")), QStringLiteral("B"));
  EXPECT_TRUE(journal->pending().isEmpty());
  // After a finished correction files and rows agree, so the audit is clean.
  EXPECT_EQ(audit(), QStringList());

  // A crash after the rows moved but before the new files replaced the old ones: the
  // start finishes the replacement; a crash before the rows moved drops the new file.
  DicomObject moved = DicomObject::read(store + QStringLiteral("3.1.dcm"));
  // The crash is staged by hand: a side file for 3.1 naming NEWER, with 3.1's row already moved to
  // NEWER.
  moved.setText(Tag{0x0010, 0x0020}, QStringLiteral("NEWER"));
  // sideFile gives the temporary name the new file waits under next to the file it will replace.
  moved.write(PatientCorrection::sideFile(store + QStringLiteral("3.1.dcm")));
  rec->insertPatient(PatientRow{QStringLiteral("NEWER"), QStringLiteral("Right"),
                                QStringLiteral("Anna"), QDate(1970, 5, 6), QStringLiteral("F")});
  rec->moveImageToPatient(QStringLiteral("3.1"), QStringLiteral("NEWER"));
  // For 3.2 only the side file is written; its row stays with NEW, as if the crash came before the
  // rows moved.
  DicomObject notMoved = DicomObject::read(store + QStringLiteral("3.2.dcm"));
  notMoved.setText(Tag{0x0010, 0x0020}, QStringLiteral("NEWER"));
  notMoved.write(PatientCorrection::sideFile(store + QStringLiteral("3.2.dcm")));
  // A Correction entry listing both target files; source and target stay empty for this kind.
  journal->begin(
      JournalEntry{JournalEntry::Kind::Correction,
                   QStringLiteral("5.5"),
                   QString(),
                   QString(),
                   {store + QStringLiteral("3.1.dcm"), store + QStringLiteral("3.2.dcm")}});
  // Exactly one finding: 3.1's row says NEWER while its store file still says NEW; 3.2's file and
  // row both still say NEW.
  ASSERT_EQ(audit().size(), 1) << "the half-done correction shows";
  const RecoveryReport report = recoverStore(*journal, *rec, *reg);
  // One image is corrected, 3.1, whose side file replaces the file because its row had moved.
  EXPECT_EQ(report.corrected, 1);
  // 3.2's side file is dropped and its file keeps NEW, matching its row.
  EXPECT_FALSE(QFile::exists(PatientCorrection::sideFile(store + QStringLiteral("3.2.dcm"))));
  EXPECT_EQ(DicomObject::read(store + QStringLiteral("3.2.dcm")).patientId(),
            QStringLiteral("NEW"));
  EXPECT_TRUE(journal->pending().isEmpty());
  EXPECT_EQ(audit(), QStringList());
}

// Another person's image under a stored patient's ID is filed as it is and marked; a
// correction of that patient leaves it alone; only the operator's assignment settles it,
// and then the audit is clean.
TEST_F(Store, AnImageOfAnotherPersonUnderAStoredIdIsMarkedUntilTheOperatorSaysWhoseItIs) {
  patient(QStringLiteral("P1"), QStringLiteral("Berg"), QStringLiteral("Eva"), QDate(1970, 5, 6));
  // Writes a P1 file with the given name and birth date and files it through Registration; each
  // must get a row whether or not it conflicts.
  const auto fileAndRow = [&](const QString &uid, const QString &name, const QString &birth) {
    const FiledImage filed = reg->FileOwnImage(
        DicomObject::read(file(uid, QStringLiteral("P1"), QStringLiteral("9.1"), name, birth)));
    EXPECT_TRUE(filed.registered);
    return filed;
  };
  const FiledImage own =
      fileAndRow(QStringLiteral("3.1"), QStringLiteral("BERG^Éva"), QStringLiteral("19700506"));
  // "BERG^Éva" differs from the stored Berg, Eva only in case and accent, so no mark is set.
  EXPECT_EQ(own.mark, IdentityMark::None) << "case and accents do not make another person";
  const FiledImage stranger =
      fileAndRow(QStringLiteral("3.2"), QStringLiteral("Stranger^Sam"), QStringLiteral("19500101"));
  EXPECT_EQ(stranger.mark, IdentityMark::Conflict);
  // The differences are named field by field, name before birth date.
  EXPECT_EQ(stranger.differences, (QStringList{"name", "birth date"}));
  EXPECT_EQ(rec->imageIdentity(QStringLiteral("3.2")), IdentityMark::Conflict);
  EXPECT_EQ(rec->patientsWithMarkedImages(), QSet<QString>{QStringLiteral("P1")});
  // The conflicting file does not overwrite the stored patient row.
  EXPECT_EQ(rec->readPatient(QStringLiteral("P1"))->LastName, QStringLiteral("Berg"))
      << "the stored patient keeps its data";
  // The marked image is the audit's one finding; audit() is called twice and closes the connection
  // each time.
  ASSERT_EQ(audit().size(), 1);
  EXPECT_TRUE(audit()[0].contains(QStringLiteral("3.2")));

  // The stored patient's ID is corrected, as the patient editor does it: only her own
  // image follows; the other person's keeps the old ID, under a patient row of its own.
  PatientRecord eva{QStringLiteral("P7"), QStringLiteral("Berg"), QStringLiteral("Eva"),
                    QStringLiteral("19700506"), QStringLiteral("F")};
  PatientCorrection correction(*rec, *journal, store, settings.Language);
  // audit() closed the connection, so it is reopened before the correction runs its database step.
  rec->database().EnsureDatabaseOpen();
  // No UIDs are offered; the database step moves P1's images and renames the patient row to P7,
  // and the expectations show which images follow.
  correction.apply(QStringLiteral("P1"), eva, {}, [&] {
    rec->movePatientImages(QStringLiteral("P1"), QStringLiteral("P7"));
    rec->updatePatient(QStringLiteral("P1"),
                       PatientRow{QStringLiteral("P7"), QStringLiteral("Berg"),
                                  QStringLiteral("Eva"), QDate(1970, 5, 6), QStringLiteral("F")});
  });
  EXPECT_EQ(DicomObject::read(store + QStringLiteral("3.1.dcm")).patientId(), QStringLiteral("P7"));
  const DicomObject kept = DicomObject::read(store + QStringLiteral("3.2.dcm"));
  EXPECT_EQ(kept.patientId(), QStringLiteral("P1"));
  EXPECT_EQ(kept.text(Tag{0x0010, 0x0010}), QStringLiteral("Stranger^Sam"));
  // P1 now has a patient row carrying the other person's name, so the kept image's file and row
  // agree.
  EXPECT_EQ(rec->readPatient(QStringLiteral("P1"))->LastName, QStringLiteral("Stranger"));
  EXPECT_EQ(rec->imageIdentity(QStringLiteral("3.2")), IdentityMark::Conflict)
      << "still for the operator to confirm";
  // The conflict mark alone does not make a finding once file, row and patient row agree.
  EXPECT_EQ(audit(), QStringList());

  // The operator says whose it is: a patient of its own.
  PatientRecord sam{QStringLiteral("S9"), QStringLiteral("Stranger"), QStringLiteral("Sam"),
                    QStringLiteral("19500101"), QStringLiteral("M")};
  // assignImage moves 3.2 to the new patient S9, clears its mark, stores the birth date "19500101"
  // as QDate(1950, 1, 1) and rewrites the file's patient ID.
  correction.assignImage(QStringLiteral("3.2"), sam);
  EXPECT_EQ(rec->patientOfImage(QStringLiteral("3.2")), QStringLiteral("S9"));
  EXPECT_EQ(rec->imageIdentity(QStringLiteral("3.2")), IdentityMark::None);
  EXPECT_EQ(rec->readPatient(QStringLiteral("S9"))->Birthdate, QDate(1950, 1, 1));
  EXPECT_EQ(DicomObject::read(store + QStringLiteral("3.2.dcm")).patientId(), QStringLiteral("S9"));
  EXPECT_EQ(audit(), QStringList());
}
