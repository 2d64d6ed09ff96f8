/*
 * Checks that every MessageId enumerator read from the source header has a tblMessages row with
 * text in all three languages. messageTableFaults merges the parser's own faults with duplicate
 * checks and one database query per entry, returning a list of readable faults. The first test
 * runs it against the shipped language file and confirms the parsed numbers match the compiled
 * enumeration. The second builds a small table and feeds generated headers, expecting exactly the
 * one fault each header was written to cause.
 */
#include "lang/MessageId.h"
#include "support/MessageIds.h"
#include "support/TempStation.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <gtest/gtest.h>

using namespace quendril;

namespace {

// What keeps a message number from showing its text: a number named twice, a name
// given twice, a number without a row in the language tables or a row with a language
// left empty (the operator would see a blank box).
QStringList messageTableFaults(const test::MessageIdList &ids, const QString &databasePath) {
  // Parser faults come first, so one list reports every problem together.
  QStringList faults = ids.faults;
  // Without this, a header the parser misread entirely would pass with no faults.
  if (ids.entries.isEmpty())
    faults.append(QStringLiteral("no enumerators found"));
  const QString connection = QStringLiteral("message-ids");
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(databasePath);
    // Opening read-only keeps the check from altering the shipped file.
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    // A failed open adds a fault but the loop still runs. Each query then fails, so every entry
    // also gets a no-row fault.
    if (!db.open())
      faults.append(QStringLiteral("cannot open ") + databasePath);
    // The maps catch duplicates in both directions. Inserting after the checks means a repeat is
    // reported against the entry stored before it.
    QHash<int, QString> nameOfId;
    QHash<QString, int> idOfName;
    for (const test::MessageIdEntry &e : ids.entries) {
      const QString what = QStringLiteral("%1 (%2)").arg(e.id).arg(e.name);
      if (nameOfId.contains(e.id))
        faults.append(what + QStringLiteral(": number named twice, also ") + nameOfId[e.id]);
      if (idOfName.contains(e.name))
        faults.append(what + QStringLiteral(": name given twice, also %1").arg(idOfName[e.name]));
      nameOfId.insert(e.id, e.name);
      idOfName.insert(e.name, e.id);
      QSqlQuery q(db);
      q.prepare(QStringLiteral(
          "SELECT DeutschValue, EnglishValue, SvenskaValue FROM tblMessages WHERE ID = ?"));
      q.addBindValue(e.id);
      // Either a failed query or an empty result counts as a missing row, and that entry's
      // language check is skipped.
      if (!q.exec() || !q.next()) {
        faults.append(what + QStringLiteral(": no row in tblMessages"));
        continue;
      }
      const char *languages[] = {"Deutsch", "English", "Svenska"};
      // Texts are trimmed, so a NULL (empty string) and a whitespace-only value such as row 4's
      // Swedish '  ' both count as empty.
      for (int column = 0; column < 3; ++column)
        if (q.value(column).toString().trimmed().isEmpty())
          faults.append(what + QStringLiteral(": %1 text empty").arg(languages[column]));
    }
  }
  QSqlDatabase::removeDatabase(connection);
  return faults;
}

} // namespace

TEST(MessageId, EveryEnumeratorHasItsTextInAllThreeLanguagesOfTheShippedTables) {
  const test::MessageIdList ids = test::messageIdsInSource();
  const QStringList faults =
      messageTableFaults(ids, test::shippedData() + QStringLiteral("/GUI/guilang.dat"));
  EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
  // The source read is the enumeration the program is built with.
  const struct {
    const char *name;
    MessageId id;
  } compiled[] = {{"NoImageSelected", MessageId::NoImageSelected},
                  {"ReceiverCannotListen", MessageId::ReceiverCannotListen},
                  {"NoSecondaryMonitor", MessageId::NoSecondaryMonitor}};
  for (const auto &c : compiled) {
    const auto found = std::find_if(ids.entries.begin(), ids.entries.end(),
                                    [&](const auto &e) { return e.name == QLatin1String(c.name); });
    // ASSERT stops the test before a missing name would dereference the end iterator.
    ASSERT_NE(found, ids.entries.end()) << c.name;
    EXPECT_EQ(found->id, static_cast<int>(c.id)) << c.name;
  }
}

TEST(MessageId, TheCheckFindsEveryKindOfFault) {
  test::TempStation st(false);
  const QString path = st.path(QStringLiteral("guilang.dat"));
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fix"));
    db.setDatabaseName(path);
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE tblMessages (ID INTEGER PRIMARY KEY, "
                                      "DeutschValue TEXT, EnglishValue TEXT, SvenskaValue TEXT)")));
    // Rows 3 and 4 carry a NULL English text and a blank Swedish one for the empty-text cases.
    ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO tblMessages VALUES "
                                      "(6, 'Keine Arbeitsliste', 'No worklist', 'Ingen lista'), "
                                      "(57, 'Wenig Platz', 'Low disk space', 'Lite utrymme'), "
                                      "(3, 'Drei', NULL, 'Tre'), (4, 'Vier', 'Four', '  ')")));
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("fix"));

  const struct {
    const char *what;
    const char *body;
    bool closed;
    const char *fault; ///< empty: none expected
  } cases[] = {
      {"sound", "  /// The worklist\n  NoWorklist = 6,\n\n  LowDisk = 57,", true, ""},
      {"number twice", "  NoWorklist = 6,\n  Other = 6,", true, "number named twice"},
      {"name twice", "  NoWorklist = 6,\n  NoWorklist = 57,", true, "name given twice"},
      {"no row", "  Missing = 99,", true, "99 (Missing): no row"},
      {"English empty", "  Three = 3,", true, "English text empty"},
      {"Swedish blank", "  Four = 4,", true, "Svenska text empty"},
      {"trailing comment", "  LowDisk = 57,\n  NoWorklist = 6, ///< the worklist", true,
       "not an enumerator"},
      {"no number", "  LowDisk = 57,\n  NoWorklist,", true, "not an enumerator"},
      {"never closed", "  NoWorklist = 6,", false, "no complete enum"},
      {"empty", "", true, "no enumerators"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Each body is wrapped in an enum class declaration. The never-closed case leaves out the
    // closing brace.
    const QString header = QStringLiteral("#pragma once\nenum class MessageId : int {\n") +
                           QString::fromUtf8(c.body) +
                           (c.closed ? QStringLiteral("\n};\n") : QStringLiteral("\n"));
    const QStringList faults = messageTableFaults(test::parseMessageIds(header), path);
    // An empty fault string marks the sound case, which includes a leading /// comment and a blank
    // line that must not count as faults.
    if (!*c.fault) {
      EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
      continue;
    }
    // Exactly one fault is required, so in the two-line cases the sound LowDisk line must add
    // nothing. The trailing ///< comment and the missing number must each yield a single fault.
    ASSERT_EQ(faults.size(), 1) << faults.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(faults[0].contains(QLatin1String(c.fault))) << faults[0].toStdString();
  }
}
