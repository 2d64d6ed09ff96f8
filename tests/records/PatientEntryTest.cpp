/*
 * Exercises the patient entry form's standalone rules and the PatientEntry workflow against the
 * records fixture's database, image store and journal. The PatientEntryApply fixture wires each
 * PatientEntry to a shared panel, Registration, Language and scripted message service. Its hooks
 * only record side effects: which of clearStudy and startExposure fired, the caption set, and the
 * strip file list handed back. Tests load an entry, fill or edit PatientEntryFields and call
 * apply. They then check the panel, the patient and image rows, the patient ID inside each image
 * file, the counter file and the messages shown. After an ID rename, a store audit and the
 * journal's pending list must both be empty.
 */
#include "records/PatientEntry.h"
#include "config/DateText.h"
#include "config/Settings.h"
#include "dicom/DicomObject.h"
#include "lang/Language.h"
#include "lang/MessageService.h"
#include "log/Failure.h"
#include "records/RecordsFixture.h"
#include "records/Registration.h"
#include "records/StoreAudit.h"
#include "records/StoreJournal.h"
#include "support/TestImages.h"

#include <QThread>
#include <atomic>

using namespace quendril;

namespace {

// Builds entry fields with the four required boxes set as given, Chest as body part, and a sex
// code that defaults to F. Raw text is passed through, so trimming and date parsing stay with the
// code under test.
PatientEntryFields person(const char *last, const char *id, const char *first, const char *birth,
                          const char *sex = "F") {
  PatientEntryFields f;
  f[EntryBox::LastName] = QString::fromUtf8(last);
  f[EntryBox::PatientId] = QString::fromUtf8(id);
  f[EntryBox::FirstName] = QString::fromUtf8(first);
  f[EntryBox::Birthdate] = QString::fromUtf8(birth);
  f[EntryBox::Bodypart] = QStringLiteral("Chest");
  f.sex = QString::fromLatin1(sex);
  return f;
}

// Every entry() call builds a fresh PatientEntry over these shared members. Panel state, rows, the
// journal and the recorded calls therefore carry over between entries within one test.
struct PatientEntryApply : test::RecordsFixture {
  Settings settings;
  PatientContext panel;
  std::unique_ptr<Registration> reg;
  std::unique_ptr<Language> lang;
  ScriptedMessageService messages;
  // Names of the clearStudy and startExposure hooks, in the order they fired.
  QStringList calls;
  // Returned by the stripFiles hook as the file paths of the study open in the strip; tests set it
  // before apply.
  QStringList stripFiles;
  QString caption;
  // Passed to every entry; rename tests expect nothing pending in it afterwards.
  StoreJournal journal{st.path(QStringLiteral("journal"))};

  void SetUp() override {
    // The base SetUp runs first because rec and st are used below.
    RecordsFixture::SetUp();
    // The panel assertions depend on this language, for example a 1970-05-06 birth date shown as
    // 05/06/1970.
    settings.Language = 1; // English: short date MM/dd/yyyy
    // The trailing slash matters: storedImage and fileOwnerOf append file names directly to this
    // path.
    settings.ImageStorageDir = st.path(QStringLiteral("dcmimg/"));
    reg = std::make_unique<Registration>(*rec, settings);
    lang = std::make_unique<Language>(st.path(QStringLiteral("GUI/guilang.dat")), 1);
    lang->LoadMessages();
  }
  std::unique_ptr<PatientEntry> entry(PatientEntryMode mode) {
    PatientEntryHooks hooks;
    hooks.clearStudy = [this] { calls << QStringLiteral("clearStudy"); };
    hooks.stripFiles = [this] { return stripFiles; };
    hooks.setCaption = [this](const QString &c) { caption = c; };
    hooks.startExposure = [this] { calls << QStringLiteral("startExposure"); };
    return std::make_unique<PatientEntry>(
        PatientEntryContext{panel, *reg, *rec, settings, *lang, messages,
                            st.path(QStringLiteral("PatID.txt")), QStringLiteral("Quendril"),
                            QStringLiteral("Version 1.0.0"), &journal, settings.ImageStorageDir},
        std::move(hooks), mode);
  }
  // An image in the store and its row, both of `patientId`.
  void storedImage(const char *uid, const char *patientId, const char *study, QDateTime when) {
    // A 4x4, 8-bit grey image whose pixel value is its x coordinate; only the header texts set
    // below matter to these tests.
    dicom::DicomObject o = test::greyImage(4, 4, 8, [](int x, int) { return uint16_t(x); });
    o.setText(dicom::Tag{0x0008, 0x0018}, QString::fromLatin1(uid));
    o.setText(dicom::Tag{0x0010, 0x0020}, QString::fromLatin1(patientId));
    // The file names the person its patient row names.
    const auto row = rec->readPatient(QString::fromLatin1(patientId));
    // Falls back to a fixed name when the patient is not registered.
    o.setText(dicom::Tag{0x0010, 0x0010},
              row ? row->LastName + QLatin1Char('^') + row->FirstName : QStringLiteral("Berg^Eva"));
    o.setText(dicom::Tag{0x0020, 0x000D}, QString::fromLatin1(study));
    // Creates the store directory so the write below has somewhere to go.
    QDir().mkpath(settings.ImageStorageDir);
    o.write(settings.ImageStorageDir + QString::fromLatin1(uid) + QStringLiteral(".dcm"));
    // Adds the matching Images row through the fixture, so file and row agree before the test
    // changes anything.
    image(QString::fromLatin1(uid), QString::fromLatin1(patientId), QString::fromLatin1(study),
          when);
  }
  // The owner according to the file header, independent of the database row.
  QString fileOwnerOf(const char *uid) const {
    return dicom::DicomObject::read(settings.ImageStorageDir + QString::fromLatin1(uid) +
                                    QStringLiteral(".dcm"))
        .patientId();
  }
  // The owner according to the Images row, or an empty string when no row has that UID.
  QString ownerOf(const char *uid) {
    QSqlQuery q = db->run(QStringLiteral("SELECT FKeyPatID1 FROM Images WHERE InstanceUID = ?"),
                          {QString::fromLatin1(uid)});
    return q.next() ? q.value(0).toString() : QString();
  }
};

} // namespace

// Each case lists the indexes of the missing boxes: 0 last name, 1 ID, 2 first name, 3 birth date.
// Text made only of blanks or tabs counts as missing.
TEST(PatientEntryRules, RequiredFieldsAreNamesIdAndBirthDateTrimmed) {
  const struct {
    PatientEntryFields fields;
    QList<int> missing;
  } cases[] = {
      {person("Berg", "7", "Eva", "05/06/1970"), {}},
      {person(" ", "7", "Eva", "05/06/1970"), {0}},
      {person("Berg", "", "", " \t"), {1, 2, 3}},
      {person("", "", "", ""), {0, 1, 2, 3}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(missingRequired(c.fields), c.missing);
  PatientEntryFields onlyOptional;
  onlyOptional[EntryBox::AccessionNumber] = QStringLiteral("A1");
  // Only the accession number is filled, so every required box is reported.
  EXPECT_EQ(missingRequired(onlyOptional).size(), kRequiredBoxes) << "optional boxes never count";
}

TEST(PatientEntryRules, BirthDatesBecomeTheLanguagesShortDate) {
  const struct {
    const char *typed;
    int language;
    const char *shown;
  } cases[] = {
      {"6.5.1970", 0, "06.05.1970"},
      {"1970-05-06", 0, "06.05.1970"},
      {"19700506", 1, "05/06/1970"},
      {"5/6/1970", 1, "05/06/1970"},
      {"06.05.1970", 2, "1970-05-06"},
      {" 1970-05-06 ", 2, "1970-05-06"},
      {"31.02.1970", 0, ""},
      {"gestern", 0, ""},
      {"", 1, ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(normaliseBirthdate(QString::fromUtf8(c.typed), c.language),
              QString::fromUtf8(c.shown))
        << c.typed << " in language " << c.language;
}

// Codes match by position in sexCodes, ignoring case and surrounding blanks. Empty text, an
// unknown letter or a whole word gives -1.
TEST(PatientEntryRules, SexCodesAreMFOInThisOrder) {
  EXPECT_EQ(sexCodes(),
            (QStringList{QStringLiteral("M"), QStringLiteral("F"), QStringLiteral("O")}));
  const struct {
    const char *code;
    int index;
  } cases[] = {{"M", 0}, {"f", 1}, {" o ", 2}, {"", -1}, {"X", -1}, {"female", -1}};
  for (const auto &c : cases)
    EXPECT_EQ(sexIndex(QString::fromLatin1(c.code)), c.index) << c.code;
}

// Each case gives the accepted ID before the change and the box text after it. A dictated word
// added right after the accepted ID, with at most one blank and in any case, appends its digit: 12
// SEX gives 126. falsch or FALLS drops the last digit, so 12 becomes 1. Unknown words, two blanks
// or two new digits at once leave 12. Deleting a digit or typing one more is accepted. A word or
// digit that replaces the whole text starts a new ID, so 4711 becomes 1 or 5.
TEST(PatientEntryRules, DictatedWordsAndDigitsBuildTheId) {
  const struct {
    const char *accepted;
    const char *text; ///< the box after the change
    const char *result;
  } cases[] = {
      {"", "EINS", "1"},        {"1", "1 zwei", "12"},  {"12", "12fünf", "125"},
      {"12", "12 SEX", "126"},  {"12", "12NUR", "120"}, {"12", "12 falsch", "1"},
      {"12", "12FALLS", "1"},   {"", "FALSCH", ""},     {"12", "12hallo", "12"},
      {"12", "12  EINS", "12"}, {"12", "123", "123"},   {"12", "1234", "12"},
      {"123", "12", "12"},      {"4711", "EINS", "1"},  {"4711", "5", "5"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(quickIdAfterChange(QString::fromUtf8(c.text), QString::fromUtf8(c.accepted)),
              QString::fromUtf8(c.result))
        << c.accepted << " -> " << c.text;
}

// In New mode apply trims the names and stores the birth date as a date. The panel shows that date
// as the English short date. The hook clears the open study, and the caption becomes program,
// version, ID and names. Apostrophes and non-ASCII letters pass through unchanged.
TEST_F(PatientEntryApply, NewPatientFillsThePanelRegistersAndSetsTheCaption) {
  panel.openStudy(CurrentStudy{QStringLiteral("1.2.3")});
  auto e = entry(PatientEntryMode::New);
  e->load();
  EXPECT_TRUE(e->idEditable());
  ASSERT_EQ(e->apply(person(" O'Brien ", "A'1", "Åsa-Müller", "1970-05-06")), ApplyResult::Applied);
  EXPECT_TRUE(messages.shown.isEmpty());
  EXPECT_EQ(calls, QStringList{QStringLiteral("clearStudy")});
  EXPECT_FALSE(panel.study().isOpen()) << "a new patient starts a new study";
  EXPECT_EQ(panel.entry(PanelEntry::LastName), QStringLiteral("O'Brien"));
  EXPECT_EQ(panel.entry(PanelEntry::Birthdate), QStringLiteral("05/06/1970"));
  EXPECT_EQ(panel.entry(PanelEntry::Bodypart), QStringLiteral("Chest"));
  const auto row = rec->readPatient(QStringLiteral("A'1"));
  ASSERT_TRUE(row);
  EXPECT_EQ(row->FirstName, QStringLiteral("Åsa-Müller"));
  EXPECT_EQ(row->Birthdate, QDate(1970, 5, 6));
  EXPECT_EQ(row->Sex, QStringLiteral("F"));
  EXPECT_EQ(caption, QStringLiteral("Quendril Version 1.0.0 - A'1, O'Brien / Åsa-Müller"));

  // The same patient again: nothing asked, nothing changed.
  ASSERT_EQ(entry(PatientEntryMode::New)->apply(person("O'Brien", "A'1", "Åsa-Müller", "5/6/1970")),
            ApplyResult::Applied);
  // The birth date was typed differently but is the same date, so no question is asked and there
  // is still only one patient row.
  EXPECT_TRUE(messages.shown.isEmpty());
  EXPECT_EQ(rec->searchPatients(QStringLiteral("%"), std::nullopt).size(), 1);
}

// An unparseable birth date counts as missing. The warning names the box and appends the
// required-fields message, and nothing is cleared or registered.
TEST_F(PatientEntryApply, MissingFieldsChangeNothing) {
  panel.openStudy(CurrentStudy{QStringLiteral("1.2.3")});
  EXPECT_EQ(entry(PatientEntryMode::New)->apply(person("Berg", "7", "Eva", "not a date")),
            ApplyResult::Incomplete);
  ASSERT_EQ(messages.shown.size(), 1);
  EXPECT_EQ(messages.shown[0].icon, MessageIcon::Warning);
  EXPECT_EQ(messages.shown[0].text,
            QStringLiteral("Date of birth:\n\n") + lang->message(MessageId::RequiredFieldsEmpty));
  EXPECT_TRUE(calls.isEmpty()) << "the open study stays until the entry is complete";
  EXPECT_TRUE(panel.study().isOpen());
  EXPECT_EQ(rec->countPatient(QStringLiteral("7")), 0);
}

TEST_F(PatientEntryApply, StoredIdWithOtherDataAsksMessage43) {
  for (MessageAnswer answer : {MessageAnswer::Yes, MessageAnswer::No}) {
    SCOPED_TRACE(answer == MessageAnswer::Yes ? "Yes" : "No");
    // Recreating P1 each round lets both answers start from the same stored row.
    rec->deletePatient(QStringLiteral("P1"));
    patient(QStringLiteral("P1"), QStringLiteral("Berg"), QStringLiteral("Eva"), QDate(1970, 5, 6),
            QStringLiteral("F"));
    messages.shown.clear();
    messages.answers = {answer};
    // The same ID with another last name asks a question listing the stored ID, names and birth
    // date. Yes overwrites the row and No keeps it; apply succeeds either way.
    ASSERT_EQ(entry(PatientEntryMode::New)->apply(person("Berg-Lind", "P1", "Eva", "05/06/1970")),
              ApplyResult::Applied);
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::Question);
    EXPECT_EQ(messages.shown[0].buttons, MessageButtons::YesNoDefaultNo) << "Enter keeps them";
    EXPECT_EQ(messages.shown[0].text, lang->message(MessageId::PatientIdStoredDiffers) +
                                          QStringLiteral("\nP1\nBerg\nEva\n05/06/1970"));
    EXPECT_EQ(rec->readPatient(QStringLiteral("P1"))->LastName,
              answer == MessageAnswer::Yes ? QStringLiteral("Berg-Lind") : QStringLiteral("Berg"));
    EXPECT_EQ(panel.entry(PanelEntry::LastName), QStringLiteral("Berg-Lind"))
        << "the panel shows what was entered";
  }
}

// Edit mode changes the ID from P1 to P2. The image of the open study always moves, in its row and
// its file. The answer decides whether P1's earlier study moves too and P1's row is removed. A P5
// image in the strip stays with P5.
TEST_F(PatientEntryApply, ChangedIdInEditModeTakesTheImagesAlongIntoTheirFiles) {
  for (MessageAnswer answer : {MessageAnswer::Yes, MessageAnswer::No}) {
    SCOPED_TRACE(answer == MessageAnswer::Yes ? "Yes" : "No");
    // Clears the rows of the previous round; storedImage rewrites the files.
    for (const char *id : {"P1", "P2", "P5"})
      rec->deletePatient(QString::fromLatin1(id));
    for (const char *uid : {"1.9.1", "1.9.2", "1.9.3"})
      rec->deleteImage(QString::fromLatin1(uid));
    patient(QStringLiteral("P1"), QStringLiteral("Berg"), QStringLiteral("Eva"));
    patient(QStringLiteral("P5"), QStringLiteral("Other"), QStringLiteral("Per"));
    storedImage("1.9.1", "P1", "1.8.1", QDateTime(QDate(2020, 1, 2), QTime(8, 0)));
    storedImage("1.9.2", "P1", "1.8.2", QDateTime(QDate(2024, 1, 2), QTime(8, 0)));
    // Another patient's image in the strip is never taken along.
    storedImage("1.9.3", "P5", "1.8.2", QDateTime(QDate(2024, 1, 2), QTime(8, 0)));
    stripFiles = {settings.ImageStorageDir + QStringLiteral("1.9.2.dcm"),
                  settings.ImageStorageDir + QStringLiteral("1.9.3.dcm")}; // the open study
    // Puts P1 on the panel so load in edit mode reads it back.
    panel.makeCurrent(person("Berg", "P1", "Eva", "05/06/1970").record());
    messages.answers = {answer};
    auto e = entry(PatientEntryMode::Edit);
    PatientEntryFields f = e->load();
    EXPECT_EQ(f[EntryBox::LastName], QStringLiteral("Berg"));
    f[EntryBox::PatientId] = QStringLiteral("P2");
    ASSERT_EQ(e->apply(f), ApplyResult::Applied);
    EXPECT_EQ(ownerOf("1.9.2"), QStringLiteral("P2")) << "the open study follows the new ID";
    EXPECT_EQ(fileOwnerOf("1.9.2"), QStringLiteral("P2")) << "its file as well";
    EXPECT_EQ(ownerOf("1.9.3"), QStringLiteral("P5"));
    EXPECT_EQ(fileOwnerOf("1.9.3"), QStringLiteral("P5"));
    EXPECT_TRUE(rec->readPatient(QStringLiteral("P2"))) << "no image without its patient";
    if (answer == MessageAnswer::Yes) {
      EXPECT_EQ(ownerOf("1.9.1"), QStringLiteral("P2")) << "earlier studies are renamed too";
      EXPECT_EQ(fileOwnerOf("1.9.1"), QStringLiteral("P2"));
      EXPECT_FALSE(rec->readPatient(QStringLiteral("P1")));
    } else {
      EXPECT_EQ(ownerOf("1.9.1"), QStringLiteral("P1"));
      EXPECT_EQ(fileOwnerOf("1.9.1"), QStringLiteral("P1"));
      EXPECT_TRUE(rec->readPatient(QStringLiteral("P1")));
    }
    // The database is closed so the audit can open the store file itself; it must report nothing
    // for either answer.
    db->CloseDatabase();
    EXPECT_EQ(auditStore(st.path(QStringLiteral("local.mdb")), settings.ImageStorageDir),
              QStringList());
    EXPECT_TRUE(journal.pending().isEmpty());
  }
}

// The target ID P3 already holds identical data, so nothing is asked. Only the open study's image
// moves to P3; P1 keeps its earlier image and its row.
TEST_F(PatientEntryApply, IdOfAnotherStoredPatientIsNeverOverwrittenByARename) {
  patient(QStringLiteral("P1"), QStringLiteral("Berg"), QStringLiteral("Eva"));
  patient(QStringLiteral("P3"), QStringLiteral("Berg"), QStringLiteral("Eva"));
  storedImage("1.9.1", "P1", "1.8.1", QDateTime(QDate(2020, 1, 2), QTime(8, 0)));
  storedImage("1.9.2", "P1", "1.8.2", QDateTime(QDate(2024, 1, 2), QTime(8, 0)));
  stripFiles = {settings.ImageStorageDir + QStringLiteral("1.9.2.dcm")};
  panel.makeCurrent(person("Berg", "P1", "Eva", "05/06/1970").record());
  auto e = entry(PatientEntryMode::Edit);
  PatientEntryFields f = e->load();
  f[EntryBox::PatientId] = QStringLiteral("P3");
  ASSERT_EQ(e->apply(f), ApplyResult::Applied);
  EXPECT_TRUE(messages.shown.isEmpty()) << "P3 holds the same data";
  EXPECT_EQ(ownerOf("1.9.2"), QStringLiteral("P3"));
  EXPECT_EQ(fileOwnerOf("1.9.2"), QStringLiteral("P3"));
  EXPECT_EQ(ownerOf("1.9.1"), QStringLiteral("P1"));
  EXPECT_EQ(fileOwnerOf("1.9.1"), QStringLiteral("P1"));
  EXPECT_TRUE(rec->readPatient(QStringLiteral("P1")));
  db->CloseDatabase();
  EXPECT_EQ(auditStore(st.path(QStringLiteral("local.mdb")), settings.ImageStorageDir),
            QStringList());
}

// With UniquePatientID set, load proposes the counter's number with blanks and CRLF trimmed, and
// locks the ID box. A successful apply writes the next number back, so 17 becomes 18.
TEST_F(PatientEntryApply, NumberingHandsOutTheCounterAndAdvancesIt) {
  settings.UniquePatientID = 1;
  st.write(QStringLiteral("PatID.txt"), " 17 \r\n");
  auto e = entry(PatientEntryMode::New);
  const PatientEntryFields f = e->load();
  EXPECT_EQ(f[EntryBox::PatientId], QStringLiteral("17"));
  EXPECT_FALSE(e->idEditable());
  PatientEntryFields typed = person("Berg", "17", "Eva", "05/06/1970");
  ASSERT_EQ(e->apply(typed), ApplyResult::Applied);
  EXPECT_EQ(st.read(QStringLiteral("PatID.txt")).trimmed(), QByteArray("18"));
  EXPECT_TRUE(rec->readPatient(QStringLiteral("17")));

  // Numbers already registered (a counter restored from a backup) are skipped.
  patient(QStringLiteral("19"), QStringLiteral("Lind"));
  // 17 is now registered from the first apply, so counting from 17 skips it and proposes 18.
  st.write(QStringLiteral("PatID.txt"), "17\n");
  EXPECT_EQ(entry(PatientEntryMode::New)->load()[EntryBox::PatientId], QStringLiteral("18"));

  // A number handed out meanwhile by another writer is never taken back.
  auto stale = entry(PatientEntryMode::New);
  stale->load();
  // The counter is raised to 150 after load. Applying 18 must leave 150 rather than write a lower
  // next number.
  st.write(QStringLiteral("PatID.txt"), "150\n");
  ASSERT_EQ(stale->apply(person("Ek", "18", "Bo", "1/2/1980")), ApplyResult::Applied);
  EXPECT_EQ(st.read(QStringLiteral("PatID.txt")).trimmed(), QByteArray("150"));
}

// Each unreadable content gives an empty proposal, a critical message naming the file and an
// editable ID box. A typed ID still registers, and the file keeps its exact bytes.
TEST_F(PatientEntryApply, DamagedOrExhaustedCounterNeverRepeatsANumber) {
  settings.UniquePatientID = 1;
  for (const char *content : {"abc", "12abc", "-3", "40000", "1e3"}) {
    SCOPED_TRACE(content);
    messages.shown.clear();
    st.write(QStringLiteral("PatID.txt"), content);
    auto e = entry(PatientEntryMode::New);
    EXPECT_TRUE(e->load()[EntryBox::PatientId].isEmpty());
    EXPECT_TRUE(e->idEditable()) << "the operator can still type an ID";
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::Critical);
    EXPECT_TRUE(messages.shown[0].text.contains(QStringLiteral("PatID.txt")));
    ASSERT_EQ(e->apply(person("Berg", "H1", "Eva", "05/06/1970")), ApplyResult::Applied);
    EXPECT_EQ(st.read(QStringLiteral("PatID.txt")), QByteArray(content)) << "left for correction";
  }

  messages.shown.clear();
  // At the exhausted counter, apply fails with a critical message, registers nothing and leaves
  // the file unchanged.
  st.write(QStringLiteral("PatID.txt"), "32767");
  auto last = entry(PatientEntryMode::New);
  const PatientEntryFields f = last->load();
  EXPECT_EQ(last->apply(person("Berg", "32767", "Eva", "05/06/1970")), ApplyResult::Failed);
  ASSERT_EQ(messages.shown.size(), 1);
  EXPECT_EQ(messages.shown[0].icon, MessageIcon::Critical);
  EXPECT_EQ(rec->countPatient(f[EntryBox::PatientId]), 0) << "the last number is not handed out";
  EXPECT_EQ(st.read(QStringLiteral("PatID.txt")), QByteArray("32767"));
}

TEST_F(PatientEntryApply, CounterFileIsNeverSeenHalfWritten) {
  // A reader thread loops over read while the main thread writes 111 to 239. An empty result or a
  // thrown Failure counts as damage, so a count of 0 means every read saw a whole number.
  const PatientIdCounter counter(st.path(QStringLiteral("PatID.txt")));
  counter.write(110);
  std::atomic<bool> done{false};
  std::atomic<int> damaged{0};
  QThread *reader = QThread::create([&] {
    while (!done) {
      try {
        if (!counter.read())
          ++damaged; // an empty file would hand out no number
      } catch (const Failure &) {
        ++damaged;
      }
    }
  });
  reader->start();
  for (int n = 111; n < 240; ++n)
    counter.write(n);
  done = true;
  // The thread must finish before deletion, since destroying a running QThread is not allowed.
  reader->wait();
  delete reader;
  EXPECT_EQ(damaged, 0);
  EXPECT_EQ(counter.read(), 239);
}

// Emergency runs twice, with an image comment set each time. Each run clears the study, then
// starts the exposure, and fills fixed EMERGENCY data with today's date and sex O. It also clears
// the comment, and both runs share one patient row.
TEST_F(PatientEntryApply, EmergencyPatientIsSharedAndStartsTheExposure) {
  const QString caption = lang->ComponentText(QStringLiteral("cmdTouchEmergency"));
  for (int i = 0; i < 2; ++i) {
    panel.setImageComment(QStringLiteral("left knee"));
    entry(PatientEntryMode::New)->emergency(caption);
  }
  EXPECT_EQ(calls, (QStringList{QStringLiteral("clearStudy"), QStringLiteral("startExposure"),
                                QStringLiteral("clearStudy"), QStringLiteral("startExposure")}));
  const PatientRecord r = panel.read();
  EXPECT_EQ(r.PATID, QStringLiteral("000-000-000"));
  EXPECT_EQ(r.LastName, QStringLiteral("EMERGENCY"));
  EXPECT_EQ(r.FirstName, QStringLiteral("EMERGENCY"));
  EXPECT_EQ(r.StudyDescription, QStringLiteral("EMERGENCY"));
  EXPECT_EQ(r.Birthdate, toShortDate(QDate::currentDate(), 1));
  EXPECT_EQ(r.Sex, QStringLiteral("O"));
  EXPECT_TRUE(r.AccessionNumber.isEmpty() && r.Bodypart.isEmpty());
  EXPECT_TRUE(panel.imageComment().isEmpty());
  EXPECT_EQ(rec->searchPatients(QStringLiteral("%"), std::nullopt).size(), 1);
  // this-> is needed because the local caption shadows the fixture member.
  EXPECT_EQ(this->caption,
            QStringLiteral("Quendril Version 1.0.0 - 000-000-000, EMERGENCY, EMERGENCY"));
}
