/*
 * Tests how Registration moves patient and image data between a PatientContext panel, DICOM
 * objects and the local records database. The panel is filled through `enter` and read back with
 * `read` and `study`. Registration calls then write rows, which the tests read back through `rec`,
 * or they rewrite the DICOM object. Error and debug messages are checked by reading the station's
 * log files. Each test starts from a fresh database made by RecordsFixture.
 */
#include "records/Registration.h"
#include "config/DateText.h"
#include "config/Settings.h"
#include "dicom/DicomObject.h"
#include "records/RecordsFixture.h"

#include <QSet>

using namespace quendril;
using dicom::DicomObject;
using dicom::Tag;

namespace {

// `reg` is made after the base SetUp because it is built from `*rec`, which only exists once the
// base has run. Tests change `settings` after that, for example ScannerDebug, and expect the
// change to show in the logs.
struct Reg : test::RecordsFixture {
  Settings settings;
  PatientContext panel;
  std::unique_ptr<Registration> reg;
  void SetUp() override {
    RecordsFixture::SetUp();
    settings.Language = 1;
    reg = std::make_unique<Registration>(*rec, settings);
  }
  // Both logs are read as UTF-8 from the temporary station and only searched for substrings, so
  // earlier calls in the same test stay visible.
  QString errorLog() const { return QString::fromUtf8(st.read(QStringLiteral("Logs/Error.log"))); }
  QString debugLog() const { return QString::fromUtf8(st.read(QStringLiteral("Logs/Debug.log"))); }
  // Unlike PatientRecord, the last name comes before the ID. The birth date is panel text such as
  // "05/06/1970", and the three trailing PatientRecord fields are left empty.
  void enter(const char *last, const char *id, const char *first = "", const char *birth = "",
             const char *sex = "") {
    panel.makeCurrent(PatientRecord{QString::fromUtf8(id), QString::fromUtf8(last),
                                    QString::fromUtf8(first), QString::fromUtf8(birth),
                                    QString::fromUtf8(sex), QString(), QString(), QString()});
  }
};

} // namespace

// The sex is reduced to one lower-case letter ("female" gives "f"), and an empty sex reads back as
// a single blank. `clear` drops the patient but not the open study.
TEST_F(Reg, ThePanelIsReadWithAOneCharacterSex) {
  enter("Berg", "7", "Eva", "05/06/1970", "female");
  PatientRecord r = panel.read();
  EXPECT_EQ(r.Sex, QStringLiteral("f"));
  enter("Berg", "7");
  EXPECT_EQ(panel.read().Sex, QStringLiteral(" ")) << "blank-padded";
  panel.openStudy(CurrentStudy{QStringLiteral("1.2")});
  panel.clear();
  EXPECT_EQ(panel.read().LastName, QString());
  EXPECT_EQ(panel.study().studyUid, QStringLiteral("1.2"))
      << "clearing the patient keeps the study";
}

// ScannerDebug = 1 makes the debug messages appear. The second call must hit the "already exists"
// path. The empty last name, first name and sex become "Unknown", "Unknown" and "O", while the
// birth date stays invalid.
TEST_F(Reg, APatientIsRegisteredOnceWithDefaultsForEmptyFields) {
  settings.ScannerDebug = 1;
  enter("", "P1");
  reg->AddPatient2Database(panel);
  reg->AddPatient2Database(panel);
  // Each AddPatient2Database call leaves the connection closed.
  EXPECT_FALSE(db->isOpen()) << "the connection is closed when done";
  const auto row = rec->readPatient(QStringLiteral("P1"));
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->LastName, QStringLiteral("Unknown"));
  EXPECT_EQ(row->FirstName, QStringLiteral("Unknown"));
  EXPECT_FALSE(row->Birthdate.isValid()) << "an unknown birth date is not made up";
  EXPECT_EQ(row->Sex, QStringLiteral("O"));
  EXPECT_TRUE(debugLog().contains(QStringLiteral("Adding patient to database")));
  EXPECT_TRUE(debugLog().contains(QStringLiteral("Patient already exists, skipping db entry.")));
  // An existing row is never changed.
  enter("Other", "P1", "Name", "01/01/1990", "M");
  // A third call with different data leaves the stored row as it was first written.
  reg->AddPatient2Database(panel);
  EXPECT_EQ(rec->readPatient(QStringLiteral("P1"))->LastName, QStringLiteral("Unknown"));
}

TEST_F(Reg, NoPatientIdIsLoggedAndNothingWritten) {
  enter("Berg", "");
  reg->AddPatient2Database(panel);
  // The error line ends with a tab and the method name; "%" matches every patient, so an empty
  // result proves no row was written.
  EXPECT_TRUE(errorLog().contains(
      QStringLiteral("Failed to add patient to database (no patid found!)\tAddPatient2Database")));
  EXPECT_TRUE(rec->searchPatients(QStringLiteral("%"), std::nullopt).isEmpty());
}

// A record without PATID is matched by last name, first name and compact birth date (yyyyMMdd),
// and the found ID is written back into the record. The birth date 19500204 matches nobody, so a
// new ID is made from the current time as yyyyMMddHHmmss. For example, 2026-01-02 03:04:05 gives
// "20260102030405". A 2-second gap is allowed.
TEST_F(Reg, ARecordWithoutIdFindsItsPatientOrGetsANewOne) {
  patient(QStringLiteral("K-1"), QStringLiteral("Åström"), QStringLiteral("Jürgen"),
          QDate(1950, 2, 3));
  PatientRecord known;
  known.LastName = QStringLiteral("Åström");
  known.FirstName = QStringLiteral("Jürgen");
  known.Birthdate = QStringLiteral("19500203");
  EXPECT_TRUE(reg->AddPatient2Database(known));
  EXPECT_EQ(known.PATID, QStringLiteral("K-1"));
  PatientRecord unknown = known;
  unknown.PATID.clear();
  unknown.Birthdate = QStringLiteral("19500204");
  const QDateTime before = QDateTime::currentDateTime();
  reg->AddPatient2Database(unknown);
  EXPECT_EQ(unknown.PATID.size(), 14);
  const QDateTime stamp = QDateTime::fromString(unknown.PATID, QStringLiteral("yyyyMMddHHmmss"));
  EXPECT_LE(qAbs(stamp.secsTo(before)), 2);
  EXPECT_EQ(rec->countPatient(unknown.PATID), 1);
  EXPECT_EQ(NewPatientID(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5))),
            QStringLiteral("20260102030405"));
}

// The fourth argument is cut to whole seconds: "101530.25" gives a StudyDate of 2026-12-01
// 10:15:30. The sixth argument, "101602", gives an ImageTime of 10:16:02. Repeating UID 1.2.3 adds
// no row. An unreadable date falls back to today at the given time, so "0830" gives 08:30. Body
// part and accession take defaults.
TEST_F(Reg, ImagesAreRegisteredOnceWithTheirDefaults) {
  PatientRecord r;
  r.PATID = QStringLiteral("P1");
  r.LastName = QStringLiteral("Berg");
  reg->RegisterImageData(r, QStringLiteral("1.2.3"), QStringLiteral("20261201"),
                         QStringLiteral("101530.25"), QStringLiteral("1.2"),
                         QStringLiteral("101602"));
  reg->RegisterImageData(r, QStringLiteral("1.2.3"), QStringLiteral("20261201"),
                         QStringLiteral("101530"), QStringLiteral("1.2"), QStringLiteral("101602"));
  reg->RegisterImageData(r, QStringLiteral("1.2.4"), QStringLiteral("not a date"),
                         QStringLiteral("0830"), QStringLiteral("1.2"), QStringLiteral(""));
  patient(QStringLiteral("P1"), QStringLiteral("Berg"));
  const auto rows = rec->allImages();
  ASSERT_EQ(rows.size(), 2);
  // The order of rows from allImages is not relied on, so each row is picked out by its
  // InstanceUID.
  const auto first = rows[0].InstanceUID == QLatin1String("1.2.3") ? rows[0] : rows[1];
  const auto second = rows[0].InstanceUID == QLatin1String("1.2.3") ? rows[1] : rows[0];
  EXPECT_EQ(first.StudyDate, QDateTime(QDate(2026, 12, 1), QTime(10, 15, 30)));
  EXPECT_EQ(first.ImageTime, QTime(10, 16, 2));
  EXPECT_EQ(first.Bodypart, QStringLiteral("Unknown"));
  EXPECT_EQ(rec->studiesOfAccession(QStringLiteral("000000000|000")).size(), 1);
  EXPECT_EQ(second.StudyDate, QDateTime(QDate::currentDate(), QTime(8, 30)));
}

TEST_F(Reg, AddingTheSameImageTwiceKeepsOneRowAndLogsTheSecond) {
  enter("Berg", "P1");
  reg->AddImages2Database(panel, QStringLiteral("1.2.3"), QStringLiteral("20261201"),
                          QStringLiteral("101530"), QStringLiteral("1.2"),
                          QStringLiteral("101530"));
  reg->AddImages2Database(panel, QStringLiteral("1.2.3"), QStringLiteral("20261201"),
                          QStringLiteral("101530"), QStringLiteral("1.2"),
                          QStringLiteral("101530"));
  EXPECT_EQ(rec->countImage(QStringLiteral("1.2.3")), 1);
  // The duplicate is kept out, and the second attempt is logged under this name.
  EXPECT_TRUE(errorLog().contains(QStringLiteral("Mainform AddImages2Database")));
}

TEST_F(Reg, ShowingAnImageNeverMakesItsPatientCurrentNorOpensItsStudy) {
  // The tags are patient ID, patient name (family^given), accession number, body part examined,
  // study and series instance UIDs, image comments and relative X-ray exposure.
  DicomObject image;
  image.setText(Tag{0x0010, 0x0020}, QStringLiteral("P9"));
  image.setText(Tag{0x0010, 0x0010}, QStringLiteral("Nyström^Åke"));
  image.setText(Tag{0x0008, 0x0050}, QStringLiteral("ACC9"));
  image.setText(Tag{0x0018, 0x0015}, QStringLiteral("HAND"));
  image.setText(Tag{0x0020, 0x000D}, QStringLiteral("1.2.9"));
  image.setText(Tag{0x0020, 0x000E}, QStringLiteral("1.2.9.1"));
  image.setText(Tag{0x0020, 0x4000}, QStringLiteral("Sitzend aufgenommen"));
  image.setText(Tag{0x0018, 0x1405}, QStringLiteral("312"));

  // The loop runs once with an empty panel and no study, and once with patient P1 and study 1.2.1
  // open. In both runs only the image comment reaches the panel. The exposure value is returned
  // formatted as "EXI: 312".
  for (const bool someoneCurrent : {false, true}) {
    SCOPED_TRACE(someoneCurrent);
    // The panel is a fixture member, so its state is reset explicitly before each run.
    panel.makeCurrent(PatientRecord{});
    panel.closeStudy();
    if (someoneCurrent) {
      enter("Berg", "P1", "Eva");
      panel.openStudy(CurrentStudy{QStringLiteral("1.2.1")});
    }
    const PatientRecord before = panel.read();
    const LoadedPatient loaded = reg->LoadPatientData(panel, image, false);
    EXPECT_EQ(panel.read().PATID, before.PATID);
    EXPECT_EQ(panel.read().LastName, before.LastName);
    EXPECT_EQ(panel.read().AccessionNumber, QString());
    EXPECT_EQ(panel.study().studyUid, someoneCurrent ? QStringLiteral("1.2.1") : QString());
    EXPECT_EQ(panel.study().seriesUid, QString());
    EXPECT_EQ(panel.imageComment(), QStringLiteral("Sitzend aufgenommen"));
    EXPECT_EQ(loaded.exposureIndex, QStringLiteral("EXI: 312"));
  }
  // The image's own patient is registered, under its own name.
  const auto row = rec->readPatient(QStringLiteral("P9"));
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->LastName, QStringLiteral("Nyström"));
  // `enter` only fills the panel, so P1 must still be absent from the database. The image's own
  // patient P9 is stored with the family part of its name.
  EXPECT_EQ(rec->countPatient(QStringLiteral("P1")), 0) << "the panel's patient is not touched";
}

// Four ID-less patients registered within about a second must get four distinct 14-character IDs.
// The set size of 4 proves none were merged. A stored patient then holds the ID for five seconds
// ahead. Each of the eight later records must read back under its own name, so none took that ID.
TEST_F(Reg, PatientsMadeUpForFilesWithoutIdAreNeverMerged) {
  // Several patients without an ID within one second each get an ID of their own.
  QSet<QString> ids;
  for (const char *name : {"Ek", "Alm", "Lind", "Ask"}) {
    PatientRecord r;
    r.LastName = QString::fromLatin1(name);
    r.Birthdate = QStringLiteral("19700101");
    ASSERT_TRUE(reg->AddPatient2Database(r));
    EXPECT_EQ(r.PATID.size(), 14);
    ids.insert(r.PATID);
    const auto row = rec->readPatient(r.PATID);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->LastName, r.LastName);
  }
  EXPECT_EQ(ids.size(), 4);
  // A made-up ID never takes one a stored patient already has.
  patient(NewPatientID(QDateTime::currentDateTime().addSecs(5)), QStringLiteral("Later"));
  for (int i = 0; i < 8; ++i) {
    PatientRecord r;
    r.LastName = QStringLiteral("Next%1").arg(i);
    ASSERT_TRUE(reg->AddPatient2Database(r));
    EXPECT_EQ(rec->readPatient(r.PATID)->LastName, r.LastName);
  }
}

TEST_F(Reg, AnImageIsRegisteredUnderThePatientAndStudyItNames) {
  enter("Berg", "P1");
  DicomObject image;
  image.setText(Tag{0x0010, 0x0020}, QStringLiteral("P7"));
  // The groups separated by "=" are alphabetic, ideographic and phonetic. Only the first group's
  // components may reach the row.
  image.setText(Tag{0x0010, 0x0010}, QStringLiteral("Yamada^Tarou=山田^太郎=やまだ^たろう"));
  image.setText(Tag{0x0008, 0x0018}, QStringLiteral("1.2.77"));
  image.setText(Tag{0x0020, 0x000D}, QStringLiteral("1.2.70"));
  image.setText(Tag{0x0008, 0x0020}, QStringLiteral("20261201"));
  // (0008,0018) is the SOP instance UID and (0008,0020) the study date. The image is filed under
  // its own patient P7, not the panel's P1.
  ASSERT_TRUE(reg->RegisterOwnImage(image));
  const auto rows = rec->allImages();
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0].FKeyPatID1, QStringLiteral("P7"));
  EXPECT_EQ(rows[0].StudyUID, QStringLiteral("1.2.70"));
  const auto row = rec->readPatient(QStringLiteral("P7"));
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->LastName, QStringLiteral("Yamada"));
  EXPECT_EQ(row->FirstName, QStringLiteral("Tarou")) << "no other component group leaks in";
  // Only the ideographic group: its names are taken.
  image.setText(Tag{0x0010, 0x0010}, QStringLiteral("=山田^太郎"));
  EXPECT_EQ(patientRecordOf(image).LastName, QStringLiteral("山田"));
  EXPECT_EQ(patientRecordOf(image).FirstName, QStringLiteral("太郎"));
  // An image naming no patient or no study is refused.
  image.setText(Tag{0x0010, 0x0020}, QString());
  image.setText(Tag{0x0008, 0x0018}, QStringLiteral("1.2.78"));
  EXPECT_FALSE(reg->RegisterOwnImage(image));
  EXPECT_EQ(rec->countImage(QStringLiteral("1.2.78")), 0);
}

// Without a DisplayState, only the panel's patient, accession and body part are written. The name
// becomes Last^First, and the birth text "07/08/1960" becomes "19600708". With a DisplayState, the
// trimmed comment, the window width and centre (its last two values) and the private
// (0019,0020–0023) values are written too. A negative width is stored as its absolute value.
TEST_F(Reg, TheCurrentPatientAndTheDisplayStateGoIntoTheImage) {
  enter("Nyström", "P9", "Åke", "07/08/1960", "M");
  panel.setEntry(PanelEntry::AccessionNumber, QStringLiteral("ACC1"));
  panel.setEntry(PanelEntry::Bodypart, QStringLiteral("CHEST"));
  panel.setImageComment(QStringLiteral("  standing  "));
  DicomObject image;
  image.setText(Tag{0x0010, 0x0020}, QStringLiteral("P9"));
  reg->UpdateDicomImages(panel, image, std::nullopt);
  EXPECT_EQ(image.patientName(), QStringLiteral("Nyström^Åke"));
  EXPECT_EQ(image.patientId(), QStringLiteral("P9"));
  EXPECT_EQ(image.text(Tag{0x0010, 0x0030}), QStringLiteral("19600708"));
  EXPECT_EQ(image.text(Tag{0x0008, 0x0050}), QStringLiteral("ACC1"));
  EXPECT_EQ(image.text(Tag{0x0018, 0x0015}), QStringLiteral("CHEST"));
  EXPECT_FALSE(image.has(Tag{0x0019, 0x0020})) << "not the shown image";
  reg->UpdateDicomImages(panel, image, DisplayState{1.5, 7, 3, 2, 4000, 2100});
  EXPECT_EQ(image.text(Tag{0x0020, 0x4000}), QStringLiteral("standing"));
  EXPECT_EQ(image.number(Tag{0x0028, 0x1051}), 4000.0);
  EXPECT_EQ(image.number(Tag{0x0028, 0x1050}), 2100.0);
  EXPECT_EQ(image.number(Tag{0x0019, 0x0020}), 1.5);
  EXPECT_EQ(image.number(Tag{0x0019, 0x0021}), 7.0);
  EXPECT_EQ(image.number(Tag{0x0019, 0x0022}), 3.0);
  EXPECT_EQ(image.number(Tag{0x0019, 0x0023}), 2.0);
  reg->UpdateDicomImages(panel, image, DisplayState{0, 0, 0, 0, -4000, 2100});
  EXPECT_EQ(image.number(Tag{0x0028, 0x1051}), 4000.0)
      << "an inverted image still writes a valid width";
}

// Only an image whose own patient ID equals the panel's P9 is rewritten. An empty ID, another ID,
// or a study UID equal to the open study leaves the ID and name untouched.
TEST_F(Reg, AnotherPatientsImageIsNeverRelabelled) {
  enter("Nyström", "P9", "Åke");
  const struct {
    const char *ownId;
    const char *study;
    bool openStudy;
    const char *expectId;
  } cases[] = {
      {"", "1.2.5", false, ""},            // an image naming nobody is not claimed
      {"P9", "1.2.5", false, "P9"},        // the same patient
      {"OTHER", "1.2.5", false, "OTHER"},  // someone else's image stays theirs
      {"OLD-ID", "1.2.7", true, "OLD-ID"}, // sharing the open study proves nothing
  };
  for (const auto &c : cases) {
    // The study is reset on every case, to empty or to 1.2.7, so no case inherits the previous
    // one's open study.
    panel.openStudy(CurrentStudy{c.openStudy ? QStringLiteral("1.2.7") : QString()});
    DicomObject image;
    image.setText(Tag{0x0010, 0x0020}, QString::fromLatin1(c.ownId));
    image.setText(Tag{0x0010, 0x0010}, QStringLiteral("Other^Name"));
    image.setText(Tag{0x0020, 0x000D}, QString::fromLatin1(c.study));
    reg->UpdateDicomImages(panel, image, std::nullopt);
    EXPECT_EQ(image.patientId(), QString::fromLatin1(c.expectId)) << c.ownId;
    if (QString::fromLatin1(c.expectId) != QLatin1String("P9")) {
      EXPECT_EQ(image.patientName(), QStringLiteral("Other^Name"));
    }
  }
  // Leaving an image's patient data unchanged is reported in the error log.
  EXPECT_TRUE(errorLog().contains(QStringLiteral("kept its patient data")));
}
