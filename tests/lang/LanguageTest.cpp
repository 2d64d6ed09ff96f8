/*
 * Tests of Language, which reads interface texts from a SQLite file with two name-keyed tables and
 * one number-keyed message table, picking one language column by a numeric setting. Each test
 * builds a fresh fixture file with makeTables inside a temporary station folder and opens a
 * Language on it. The tests cover which column a setting selects and the English fallback for
 * unknown settings, and that titles and components are looked up separately. They also check that
 * misses are empty and recorded, how messages turn ";;;" into line breaks, which ones are cached
 * up front and which are read on request, what a missing file does, and repeated open and close
 * calls.
 */
#include "lang/Language.h"
#include "support/TempStation.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace quendril;

namespace {

// A small language database with the three tables, made for each test.
QString makeTables(const test::TempStation &st) {
  const QString path = st.path(QStringLiteral("GUI/guilang.dat"));
  // SQLite does not create missing parent folders, so GUI must exist before the file is opened.
  QDir().mkpath(st.path(QStringLiteral("GUI")));
  {
    // A named connection keeps the fixture apart from any default connection. The inner block
    // destroys this handle before removeDatabase, so Qt does not find the connection still in use.
    QSqlDatabase db =
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
    db.setDatabaseName(path);
    db.open();
    QSqlQuery q(db);
    // Components and titles share one schema keyed by text. Messages are keyed by an integer ID
    // instead.
    for (const char *table : {"tblComponents", "tblTitles"})
      q.exec(QStringLiteral("CREATE TABLE %1 (ComponentName TEXT PRIMARY KEY, DeutschValue TEXT, "
                            "EnglishValue TEXT, SvenskaValue TEXT)")
                 .arg(QLatin1String(table)));
    q.exec(QStringLiteral("CREATE TABLE tblMessages (ID INTEGER PRIMARY KEY, DeutschValue TEXT, "
                          "EnglishValue TEXT, SvenskaValue TEXT)"));
    q.exec(QStringLiteral(
        "INSERT INTO tblComponents VALUES ('cmdSearch', 'Suchen', 'Search', 'Sök')"));
    // The doubled quote stores the key it's, which the lookup test uses to show quotes are taken
    // as data.
    q.exec(QStringLiteral("INSERT INTO tblComponents VALUES ('it''s', 'Zitat', 'Quote', 'Citat')"));
    q.exec(QStringLiteral(
        "INSERT INTO tblTitles VALUES ('lblBodypart', 'Körperteil:', 'Body part:', 'Kroppsdel:')"));
    q.exec(QStringLiteral("INSERT INTO tblMessages VALUES (6, 'Keine Arbeitsliste', 'No worklist', "
                          "'Ingen arbetslista')"));
    // The ;;; separators are stored raw. Lookups return them as newlines.
    q.exec(QStringLiteral("INSERT INTO tblMessages VALUES (57, 'Wenig Platz;;;Aufräumen?', "
                          "'Low disk space;;;Clean up?', 'Lite utrymme;;;Rensa?')"));
    // ID 68 lies above the preloaded range, so the on-demand test can change it in the file and
    // see the change.
    q.exec(QStringLiteral(
        "INSERT INTO tblMessages VALUES (68, 'Achtundsechzig', 'Sixty-eight', 'Sextioåtta')"));
    // A NULL English text gives an empty message under setting 1.
    q.exec(QStringLiteral("INSERT INTO tblMessages VALUES (3, 'Drei', NULL, 'Tre')"));
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
  return path;
}

} // namespace

TEST(Language, TheSettingChoosesTheColumn) {
  test::TempStation st(false);
  const QString path = makeTables(st);
  // Setting 7 is outside 0 to 2 and falls back to English, both for the name and the column read.
  const struct {
    int setting;
    const char *name;
    const char *text;
  } cases[] = {{0, "Deutsch", "Suchen"},
               {1, "English", "Search"},
               {2, "Svenska", "Sök"},
               {7, "English", "Search"}};
  for (const auto &c : cases) {
    Language lang(path, c.setting);
    EXPECT_EQ(lang.languageName(), QString::fromLatin1(c.name));
    EXPECT_EQ(lang.ComponentText(QStringLiteral("cmdSearch")), QString::fromUtf8(c.text));
  }
}

TEST(Language, NameOfEverySetting) {
  EXPECT_EQ(Language::nameFor(0), QStringLiteral("Deutsch"));
  EXPECT_EQ(Language::nameFor(1), QStringLiteral("English"));
  EXPECT_EQ(Language::nameFor(2), QStringLiteral("Svenska"));
  EXPECT_EQ(Language::nameFor(7), QStringLiteral("English"));
  // nameFor needs no database and maps negative settings to English as well.
  EXPECT_EQ(Language::nameFor(-1), QStringLiteral("English"));
}

TEST(Language, TitlesAndComponentsAreSeparateAndMissingKeysAreEmpty) {
  test::TempStation st(false);
  Language lang(makeTables(st), 1);
  EXPECT_EQ(lang.TitleText(QStringLiteral("lblBodypart")), QStringLiteral("Body part:"));
  EXPECT_EQ(lang.ComponentText(QStringLiteral("lblBodypart")), QString());
  EXPECT_EQ(lang.ComponentText(QStringLiteral("cmdNoSuchButton")), QString());
  // A miss is recorded as table name and key joined by a colon.
  EXPECT_TRUE(lang.missingKeys().contains(QStringLiteral("tblComponents:cmdNoSuchButton")));
  // A quote in a key is a value like any other.
  EXPECT_EQ(lang.ComponentText(QStringLiteral("it's")), QStringLiteral("Quote"));
  // A key shaped like SQL finds no row, which shows the key is bound as a value rather than
  // spliced into the query.
  EXPECT_EQ(lang.ComponentText(QStringLiteral("x' OR '1'='1")), QString());
}

TEST(Language, MessagesBreakLinesAndLoadOnDemandAbove67) {
  test::TempStation st(false);
  const QString path = makeTables(st);
  Language lang(path, 1);
  lang.LoadMessages();
  // LoadMessages opens the file itself and leaves it closed afterwards.
  EXPECT_FALSE(lang.isOpen()) << "the tables are closed again after loading";
  EXPECT_EQ(lang.message(MessageId{57}), QStringLiteral("Low disk space\nClean up?"));
  EXPECT_EQ(lang.message(MessageId{6}), QStringLiteral("No worklist"));
  EXPECT_EQ(lang.message(MessageId{3}), QString()) << "a missing text is empty";
  // ID 1 has no row at all and, like the NULL text, gives an empty string.
  EXPECT_EQ(lang.message(MessageId{1}), QString());
  // 68 is not preloaded: changing the file shows it is read when asked for.
  {
    // Another connection edits the file while Language holds none open. IDs 57 and 68 are both
    // changed.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("edit"));
    db.setDatabaseName(path);
    db.open();
    QSqlQuery(db).exec(
        QStringLiteral("UPDATE tblMessages SET EnglishValue = 'Changed' WHERE ID IN (57, 68)"));
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("edit"));
  EXPECT_EQ(lang.message(MessageId{68}), QStringLiteral("Changed"));
  // 57 keeps its old text because it was cached by LoadMessages, while 68 above was read from the
  // file after the edit.
  EXPECT_EQ(lang.message(MessageId{57}), QStringLiteral("Low disk space\nClean up?"))
      << "preloaded at entry";
}

TEST(Language, MissingDatabaseGivesEmptyTextsAndIsLogged) {
  test::TempStation st(false);
  // makeTables is not called, so this path points at a file that does not exist.
  Language lang(st.path(QStringLiteral("GUI/guilang.dat")), 0);
  EXPECT_FALSE(lang.OpenLanguageDb());
  EXPECT_EQ(lang.ComponentText(QStringLiteral("cmdSearch")), QString());
  lang.LoadMessages();
  EXPECT_EQ(lang.message(MessageId{57}), QString());
  // The failed open writes an entry to Logs/Error.log under the station.
  EXPECT_TRUE(st.exists(QStringLiteral("Logs/Error.log")));
}

TEST(Language, OpenAndCloseAreIdempotent) {
  test::TempStation st(false);
  Language lang(makeTables(st), 0);
  EXPECT_TRUE(lang.OpenLanguageDb());
  // A second open on an open file still reports success.
  EXPECT_TRUE(lang.OpenLanguageDb());
  EXPECT_EQ(lang.ComponentText(QStringLiteral("cmdSearch")), QStringLiteral("Suchen"));
  EXPECT_TRUE(lang.isOpen()) << "a lookup inside an open session leaves it open";
  lang.CloseLanguageDb();
  // Closing an already closed file is harmless.
  lang.CloseLanguageDb();
  EXPECT_FALSE(lang.isOpen());
}
