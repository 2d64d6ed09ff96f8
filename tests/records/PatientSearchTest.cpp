/*
 * Tests patient search from typed text to result rows. searchQuery turns the name and ID boxes, a
 * mode and a period choice into a SearchQuery of SQL LIKE patterns and an optional date range.
 * runSearch runs that query against the fixture database, and resultLess orders the rows by a
 * chosen column. Fixture tests register patients and images and compare the IDs found. The last
 * test checks that ensureLocalDatabase restores the search indexes in an older database.
 */
#include "records/PatientSearch.h"
#include "records/RecordsFixture.h"

#include <QSqlDatabase>
#include <QSqlQuery>

using namespace quendril;

namespace {

using Fixture = test::RecordsFixture;

// Keeps only the IDs so tests can compare result sets.
QStringList idsOf(const QList<SearchResultRow> &rows) {
  QStringList out;
  for (const auto &r : rows)
    out << r.id;
  return out;
}

} // namespace

// Each box gets a trailing % so it matches a prefix. * and a typed % both become %, while _ and
// backslash are escaped with a backslash. An empty ID box adds no ID condition. Example: M*er with
// 12 gives M%er% and 12%.
TEST(SearchPatterns, TypedTextsBecomePatternsThatFindWhatBeginsWithThem) {
  const QDate today(2026, 12, 12);
  const struct {
    const char *name, *id;
    const char *namePattern, *idPattern; // nullptr: no ID condition
  } cases[] = {
      {"", "", "%", nullptr}, // an empty name box finds every name
      {"*", "", "%", nullptr},
      {"Mey", "", "Mey%", nullptr},
      {"M*er", "12", "M%er%", "12%"},
      {"Mey%", "*34", "Mey%", "%34%"},    // a typed "%" is a wild card too
      {"O'Br", "A_1", "O'Br%", "A\\_1%"}, // "_" stands for itself
      {"back\\slash", "", "back\\\\slash%", nullptr},
  };
  for (const auto &c : cases) {
    const SearchQuery q = searchQuery(QString::fromUtf8(c.name), QString::fromUtf8(c.id),
                                      SearchMode::Patient, 3, today);
    EXPECT_EQ(q.namePattern, QString::fromUtf8(c.namePattern)) << c.name;
    EXPECT_EQ(q.idPattern.has_value(), c.idPattern != nullptr) << c.id;
    if (c.idPattern && q.idPattern) {
      EXPECT_EQ(*q.idPattern, QString::fromUtf8(c.idPattern)) << c.id;
    }
    EXPECT_FALSE(q.period) << "the period choice is ignored in patient mode";
  }
}

// today is 1 March 2026. Choice 1 runs from today's midnight to tomorrow's. Choice 2 is yesterday,
// 28 February across the month end, ending at today's midnight. Choices 3 and 4 start 7 and 23
// days back and end tomorrow. Choices 0 and 9 give no period.
TEST(SearchPatterns, PeriodChoicesAreMidnightsAndYesterdayEndsToday) {
  const QDate today(2026, 3, 1);
  const struct {
    int index;
    QDate from, to;
  } cases[] = {
      {1, today, today.addDays(1)},
      {2, QDate(2026, 2, 28), today},
      {3, QDate(2026, 2, 22), today.addDays(1)},
      {4, QDate(2026, 2, 6), today.addDays(1)}, // 23 days
  };
  for (const auto &c : cases) {
    const SearchQuery q = searchQuery(QString(), QString(), SearchMode::Study, c.index, today);
    ASSERT_TRUE(q.period) << c.index;
    EXPECT_EQ(q.period->from, c.from) << c.index;
    EXPECT_EQ(q.period->to, c.to) << c.index;
  }
  EXPECT_FALSE(searchQuery(QString(), QString(), SearchMode::Study, 0, today).period);
  EXPECT_FALSE(searchQuery(QString(), QString(), SearchMode::Study, 9, today).period);
}

// Apostrophes, underscores, percent signs, backslashes and an SQL statement are all searched as
// plain text. *% matches every ID because both characters are wild cards. The statement finds
// nothing, and the final count shows all four patients still exist.
TEST_F(Fixture, OddCharactersAreLookedForAsTypedAndChangeNoStatement) {
  patient(QStringLiteral("A_1"), QStringLiteral("O'Brien"));
  patient(QStringLiteral("AB1"), QStringLiteral("Obrist"));
  patient(QStringLiteral("50%"), QStringLiteral("Per%cent"));
  patient(QStringLiteral("7"), QStringLiteral("back\\slash"));
  const QDate today = QDate::currentDate();
  const struct {
    const char *name, *id;
    QStringList found;
  } cases[] = {
      {"O'B", "", {QStringLiteral("A_1")}},
      {"", "A_", {QStringLiteral("A_1")}}, // not AB1: "_" is no wild card
      {"O*", "", {QStringLiteral("A_1"), QStringLiteral("AB1")}},
      {"",
       "*%",
       {QStringLiteral("50%"), QStringLiteral("7"), QStringLiteral("A_1"), QStringLiteral("AB1")}},
      {"back\\", "", {QStringLiteral("7")}},
      {"'; DROP TABLE Patient; --", "", {}},
      {"", "\"", {}},
  };
  for (const auto &c : cases) {
    const SearchQuery q = searchQuery(QString::fromUtf8(c.name), QString::fromUtf8(c.id),
                                      SearchMode::Patient, 0, today);
    QStringList got = idsOf(runSearch(*rec, q, 1));
    // Both lists are sorted so only the set of IDs is compared.
    got.sort();
    QStringList want = c.found;
    want.sort();
    EXPECT_EQ(got, want) << c.name << " / " << c.id;
  }
  EXPECT_EQ(rec->searchPatients(QStringLiteral("%"), std::nullopt).size(), 4);
}

// Every mode with period choices 0 to 4 returns an empty list on an empty database.
TEST_F(Fixture, AnEmptyDatabaseGivesEmptyListsInEveryForm) {
  const QDate today = QDate::currentDate();
  for (SearchMode mode : {SearchMode::Patient, SearchMode::Study})
    for (int period = 0; period <= 4; ++period)
      EXPECT_TRUE(
          runSearch(*rec, searchQuery(QString(), QStringLiteral("1"), mode, period, today), 0)
              .isEmpty());
}

TEST_F(Fixture, StudyRowsCarryTheirStudyAndTheLinesShowShortDates) {
  patient(QStringLiteral("12"), QStringLiteral("Berg"), QStringLiteral("Eva"), QDate(1970, 5, 6),
          QStringLiteral("F"));
  const QDateTime when(QDate::currentDate(), QTime(9, 5, 7));
  image(QStringLiteral("1.1"), QStringLiteral("12"), QStringLiteral("S1"), when);
  image(QStringLiteral("1.2"), QStringLiteral("12"), QStringLiteral("S1"), when);
  const auto studies = runSearch(
      *rec, searchQuery(QStringLiteral("berg"), QString(), SearchMode::Study, 1, when.date()), 0);
  ASSERT_EQ(studies.size(), 1) << "one line per study";
  EXPECT_EQ(studies[0].studyUid, QStringLiteral("S1"));
  EXPECT_EQ(studies[0].fourth,
            when.date().toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(" 09:05"));
  EXPECT_EQ(studies[0].tag, QStringLiteral("06.05.1970|F"));
  const auto patients = runSearch(
      *rec,
      searchQuery(QStringLiteral("B"), QStringLiteral("1"), SearchMode::Patient, 0, when.date()),
      1);
  ASSERT_EQ(patients.size(), 1);
  EXPECT_EQ(patients[0].fourth, QStringLiteral("05/06/1970"));
  EXPECT_TRUE(patients[0].studyUid.isEmpty());
}

// IDs that are numbers compare numerically and sort before other IDs. Last names compare
// regardless of case, and dates compare by sortDate.
TEST(SearchSorting, IdsSortAsNumbersNamesAsTextDatesAsDates) {
  auto row = [](const char *id, const char *last, qint64 date) {
    SearchResultRow r;
    r.id = QString::fromUtf8(id);
    r.lastName = QString::fromUtf8(last);
    r.sortDate = date;
    return r;
  };
  const SearchResultRow nine = row("9", "berg", 20), ten = row("10", "Alm", 10),
                        text = row("X1", "Ödman", 5);
  EXPECT_TRUE(resultLess(ResultColumn::Id, nine, ten)) << "9 before 10, not as text";
  EXPECT_TRUE(resultLess(ResultColumn::Id, ten, text)) << "numbers before other IDs";
  EXPECT_FALSE(resultLess(ResultColumn::Id, text, nine));
  EXPECT_TRUE(resultLess(ResultColumn::LastName, ten, nine)) << "Alm before berg, any case";
  EXPECT_TRUE(resultLess(ResultColumn::Date, text, ten));
  EXPECT_FALSE(resultLess(ResultColumn::Date, nine, ten));
}

// A separate connection drops the three search indexes and adds PatientByName. After
// ensureLocalDatabase the three are present again and PatientByName is gone.
TEST_F(Fixture, AnOlderDatabaseGetsTheSearchIndexes) {
  const QString path = st.path(QStringLiteral("local.mdb"));
  db->CloseDatabase();
  {
    QSqlDatabase old = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old"));
    old.setDatabaseName(path);
    ASSERT_TRUE(old.open());
    QSqlQuery q(old);
    for (const char *s :
         {"DROP INDEX PatientList", "DROP INDEX ImagesOfPatient", "DROP INDEX ImagesOfPeriod",
          "CREATE INDEX PatientByName ON Patient (LastName, FirstName, PATID)"})
      ASSERT_TRUE(q.exec(QString::fromLatin1(s))) << s;
    old.close();
  }
  // The connection was closed and its handle left scope first, as removeDatabase needs no live
  // handle.
  QSqlDatabase::removeDatabase(QStringLiteral("old"));
  ensureLocalDatabase(path, st.path(QStringLiteral("defaultlocal.mdb")));
  QSqlQuery q = db->run(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND "
                                       "name NOT LIKE 'sqlite%' ORDER BY name"));
  QStringList names;
  while (q.next())
    names << q.value(0).toString();
  EXPECT_TRUE(names.contains(QStringLiteral("PatientList")));
  EXPECT_TRUE(names.contains(QStringLiteral("ImagesOfPatient")));
  EXPECT_TRUE(names.contains(QStringLiteral("ImagesOfPeriod")));
  EXPECT_FALSE(names.contains(QStringLiteral("PatientByName")));
}
