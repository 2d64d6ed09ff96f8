// The search finds a name however it is typed: case, accents, the German
// transliterations and letters of other alphabets that have no accent to take off;
// the lines come in the alphabet of the interface language.
#include "records/PatientIdentity.h"
#include "records/PatientSearch.h"
#include "records/RecordsFixture.h"

using namespace quendril;

namespace {

struct SearchFolding : test::RecordsFixture {
  const QDate today = QDate::currentDate();

  // The last names of the patients that `typed` finds in `mode` (studies: those of the
  // last 7 days, by the name index and by the period index).
  QStringList found(const char *typed, SearchMode mode, int period = 0) {
    QStringList names;
    for (const SearchResultRow &r :
         runSearch(*rec, searchQuery(QString::fromUtf8(typed), QString(), mode, period, today), 0))
      if (!names.contains(r.lastName))
        names << r.lastName;
    return names;
  }
  void patientWithStudy(const QString &id, const QString &last) {
    patient(id, last);
    image(id + QStringLiteral(".1"), id, QStringLiteral("S-") + id,
          QDateTime(today.addDays(-1), QTime(10, 0)));
  }
};

QStringList names(std::initializer_list<const char *> list) {
  QStringList out;
  for (const char *n : list)
    out << QString::fromUtf8(n);
  return out;
}

} // namespace

// One row among 20,000 patients as a department has them: found by every spelling, by
// the patient search and by the study search (the name index and the period index).
TEST_F(SearchFolding, EverySpellingFindsTheNameAmongTwentyThousandPatients) {
  db->inTransaction([&] {
    for (int p = 0; p < 20000; ++p)
      patient(QStringLiteral("P%1").arg(p, 6, 10, QLatin1Char('0')),
              QStringLiteral("Bulk%1").arg(p % 500));
  });
  for (const char *last : {"Öztürk", "Müller", "Mueller", "Straße", "Éluard", "Şahin", "Işık",
                           "İnce", "Meyer", "Oberg", "Sanders"})
    patientWithStudy(QStringLiteral("N-") + QString::fromUtf8(last), QString::fromUtf8(last));
  const struct {
    const char *typed;
    QStringList want; // exactly these, in the German alphabet
  } cases[] = {
      {"öz", names({"Öztürk"})},
      {"ÖZT", names({"Öztürk"})},
      {"oz", names({"Öztürk"})},
      {"mÜ", names({"Mueller", "Müller"})},
      {"Mueller", names({"Mueller", "Müller"})},
      {"Müller", names({"Mueller", "Müller"})},
      {"MULLER", names({"Mueller", "Müller"})},
      {"strasse", names({"Straße"})},
      {"STRASSE", names({"Straße"})},
      {"Straß", names({"Straße"})},
      {"e", names({"Éluard"})},
      {"É", names({"Éluard"})},
      {"s", names({"Şahin", "Sanders", "Straße"})},
      {"Ş", names({"Şahin", "Sanders", "Straße"})},
      {"i", names({"İnce", "Işık"})},
      {"I", names({"İnce", "Işık"})},
      {"ışı", names({"Işık"})},
      {"isi", names({"Işık"})},
      {"M*er", names({"Meyer", "Mueller", "Müller"})}, // a wild card inside the name
      {"Mus", {}},
      {"ss", {}},
  };
  for (SearchMode mode : {SearchMode::Patient, SearchMode::Study})
    for (int period : {0, 3})
      for (const auto &c : cases) {
        if (mode == SearchMode::Patient && period)
          continue;
        EXPECT_EQ(found(c.typed, mode, period), c.want)
            << c.typed << (mode == SearchMode::Study ? " (studies, period " : " (patients")
            << period << ")";
      }
}

TEST(SearchKey, ASpellingAndItsTransliterationGiveOneKeyAndAPrefixKeepsItsKey) {
  const struct {
    const char *a, *b;
  } same[] = {{"Müller", "Mueller"},
              {"Müller", "MULLER"},
              {"Straße", "Strasse"},
              {"Øberg", "Oberg"},
              {"Ærø", "Aero"},
              {"Işık", "ISIK"},
              {"İnce", "ince"},
              {"Şahin", "sahin"},
              {"Éluard", "eluard"},
              {"Łódź", "Lodz"},
              {" van  der Berg ", "Van der Berg"}};
  for (const auto &c : same)
    EXPECT_EQ(searchKey(QString::fromUtf8(c.a)), searchKey(QString::fromUtf8(c.b)))
        << c.a << " / " << c.b;
  EXPECT_NE(searchKey(QStringLiteral("Muster")), searchKey(QStringLiteral("Mueller")));
  // Each beginning of a name: its key begins the name's key, so the prefix range finds it.
  for (const char *name : {"Mueller", "Schröer", "Straße", "Quennell", "Rouen"}) {
    const QString whole = QString::fromUtf8(name);
    for (int n = 1; n <= whole.size(); ++n)
      EXPECT_TRUE(searchKey(whole).startsWith(searchKey(whole.left(n)))) << name << " " << n;
  }
}

// German puts Ö among the O, Swedish after Z; the lines of namesakes stay by ID and a
// column click on the last name sorts by the same alphabet.
TEST_F(SearchFolding, LinesComeInTheAlphabetOfTheInterfaceLanguage) {
  for (const char *last : {"Weiß", "Zander", "Öztürk", "Oberg", "Åberg", "Ahl"})
    patientWithStudy(QStringLiteral("N-") + QString::fromUtf8(last), QString::fromUtf8(last));
  patientWithStudy(QStringLiteral("N-Öztürk-2"), QStringLiteral("Öztürk"));
  const struct {
    int language;
    QStringList order;
  } cases[] = {
      {0, names({"Åberg", "Ahl", "Oberg", "Öztürk", "Öztürk", "Weiß", "Zander"})},
      {1, names({"Åberg", "Ahl", "Oberg", "Öztürk", "Öztürk", "Weiß", "Zander"})},
      {2, names({"Ahl", "Oberg", "Weiß", "Zander", "Åberg", "Öztürk", "Öztürk"})},
  };
  for (const auto &c : cases)
    for (SearchMode mode : {SearchMode::Patient, SearchMode::Study}) {
      const QList<SearchResultRow> rows =
          runSearch(*rec, searchQuery(QString(), QString(), mode, 3, today), c.language);
      QStringList order, ids;
      for (const SearchResultRow &r : rows) {
        order << r.lastName;
        if (r.lastName == QStringLiteral("Öztürk"))
          ids << r.id;
      }
      EXPECT_EQ(order, c.order) << "language " << c.language;
      EXPECT_EQ(ids, (QStringList{QStringLiteral("N-Öztürk"), QStringLiteral("N-Öztürk-2")}));
      QList<SearchResultRow> clicked = rows;
      std::reverse(clicked.begin(), clicked.end());
      std::stable_sort(clicked.begin(), clicked.end(), [](const auto &a, const auto &b) {
        return resultLess(ResultColumn::LastName, a, b);
      });
      QStringList clickedOrder;
      for (const SearchResultRow &r : clicked)
        clickedOrder << r.lastName;
      EXPECT_EQ(clickedOrder, c.order) << "column click, language " << c.language;
    }
}

// A correction that keeps the key (Müller written Mueller) and a name another tool
// changed without a key: both are found by the new name, the latter once the station
// has started again.
TEST_F(SearchFolding, ChangedNamesAreFoundByTheirNewSpelling) {
  patientWithStudy(QStringLiteral("1"), QStringLiteral("Müller"));
  patientWithStudy(QStringLiteral("2"), QStringLiteral("Berg"));
  rec->updatePatient(QStringLiteral("1"),
                     PatientRow{QStringLiteral("1"), QStringLiteral("Mueller"),
                                QStringLiteral("Anna"), QDate(1970, 5, 6), QStringLiteral("F")});
  EXPECT_EQ(found("mü", SearchMode::Patient), names({"Mueller"}));
  EXPECT_EQ(found("mü", SearchMode::Study, 3), names({"Mueller"}));
  db->run(QStringLiteral("UPDATE Patient SET LastName = 'Öberg' WHERE PATID = '2'"));
  EXPECT_EQ(found("Berg", SearchMode::Patient), QStringList()) << "not by the old name";
  db->CloseDatabase();
  ensureLocalDatabase(st.path(QStringLiteral("local.mdb")),
                      st.path(QStringLiteral("defaultlocal.mdb")));
  for (SearchMode mode : {SearchMode::Patient, SearchMode::Study})
    EXPECT_EQ(found("oe", mode), names({"Öberg"}));
}

// A database from before the search keys: its patients get their keys at start-up and
// are found by every spelling, in both modes; new rows get theirs as they are written.
TEST(SearchFoldingOfAnOlderDatabase, StartUpWritesTheKeysOfItsPatients) {
  test::TempStation st;
  const QString path = st.path(QStringLiteral("local.mdb"));
  {
    // The tables and view of a station of that time, written as it wrote them.
    LocalDatabase older(path);
    const QString when = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    for (const char *s :
         {"CREATE TABLE Patient (PATID TEXT NOT NULL PRIMARY KEY, LastName TEXT COLLATE "
          "NOCASE, FirstName TEXT COLLATE NOCASE, Birthdate TEXT, Sex TEXT)",
          "CREATE TABLE Images (FKeyPatID1 TEXT, AccessionNumber TEXT, Bodypart TEXT, "
          "InstanceUID TEXT NOT NULL PRIMARY KEY, StudyUID TEXT, StudyDate TEXT, ImageTime "
          "TEXT, Archived INTEGER NOT NULL DEFAULT 0) WITHOUT ROWID",
          "CREATE VIEW view_images AS SELECT Images.InstanceUID, Images.StudyUID, "
          "Images.FKeyPatID1, Patient.LastName, Patient.FirstName, Patient.Birthdate, "
          "Patient.Sex, Images.StudyDate, Images.ImageTime, Images.Bodypart, "
          "Images.Archived, Images.AccessionNumber FROM Images JOIN Patient ON "
          "Images.FKeyPatID1 = Patient.PATID",
          "INSERT INTO Patient VALUES ('1', 'Öztürk', 'Ayşe', '1980-02-03', 'F')",
          "INSERT INTO Patient VALUES ('2', 'Mueller', 'Jürgen', '1950-01-01', 'M')",
          "INSERT INTO Patient VALUES ('3', 'Weiß', 'Eva', '1960-01-01', 'F')"})
      older.run(QString::fromUtf8(s));
    for (const char *id : {"1", "2", "3"})
      older.run(QStringLiteral("INSERT INTO Images (FKeyPatID1, InstanceUID, StudyUID, StudyDate, "
                               "ImageTime) VALUES (?, ?, ?, ?, '08:00:00')"),
                {QString::fromLatin1(id), QStringLiteral("I") + QString::fromLatin1(id),
                 QStringLiteral("S") + QString::fromLatin1(id),
                 when + QStringLiteral(" 08:00:00")});
    older.CloseDatabase();
  }
  const DatabaseFileCheck check =
      ensureLocalDatabase(path, st.path(QStringLiteral("defaultlocal.mdb")));
  EXPECT_TRUE(check.problem.isEmpty()) << check.problem.toStdString();
  LocalDatabase db(path);
  LocalRecords rec(db);
  rec.insertPatient(PatientRow{QStringLiteral("4"), QStringLiteral("Müller"),
                               QStringLiteral("Anna"), QDate(1970, 5, 6), QStringLiteral("F")});
  const auto found = [&](const char *typed, SearchMode mode, int period) {
    QStringList ids;
    for (const SearchResultRow &r : runSearch(
             rec,
             searchQuery(QString::fromUtf8(typed), QString(), mode, period, QDate::currentDate()),
             0))
      ids << r.id;
    return ids;
  };
  for (int period : {0, 1}) {
    EXPECT_EQ(found("oz", SearchMode::Study, period), QStringList{QStringLiteral("1")});
    EXPECT_EQ(found("Müll", SearchMode::Study, period), QStringList{QStringLiteral("2")});
    EXPECT_EQ(found("weiss", SearchMode::Study, period), QStringList{QStringLiteral("3")});
  }
  EXPECT_EQ(found("mü", SearchMode::Patient, 0),
            (QStringList{QStringLiteral("2"), QStringLiteral("4")}));
  EXPECT_EQ(found("", SearchMode::Patient, 0),
            (QStringList{QStringLiteral("2"), QStringLiteral("4"), QStringLiteral("1"),
                         QStringLiteral("3")}))
      << "Mueller, Müller, Öztürk, Weiß";
}
