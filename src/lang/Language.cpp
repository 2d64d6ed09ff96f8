/*
 * Reads interface texts from the read-only SQLite language tables over a Qt connection of its own,
 * taking the column named after the language plus "Value". A lookup opens a closed connection and
 * closes it again afterwards. Keys without text are collected in missing_. LoadMessages caches
 * messages 1 to 67.
 */
#include "lang/Language.h"

#include "log/Failure.h"
#include "log/Log.h"

#include <QAtomicInt>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace quendril {
namespace {

// Each Language gets its own connection name ("guilang-0", "guilang-1", ...), so no instance uses
// or removes another's connection, even across threads.
QString nextConnectionName() {
  static QAtomicInt counter;
  return QStringLiteral("guilang-%1").arg(counter.fetchAndAddRelaxed(1));
}

} // namespace

QString Language::nameFor(int languageSetting) {
  if (languageSetting == 0)
    return QStringLiteral("Deutsch");
  if (languageSetting == 2)
    return QStringLiteral("Svenska");
  return QStringLiteral("English");
}

Language::Language(const QString &databasePath, int languageSetting)
    : path_(databasePath), setting_(languageSetting), languageName_(nameFor(languageSetting)),
      connectionName_(nextConnectionName()), messages_(kPreloadedMessages) {}

Language::~Language() {
  {
    // The handle is held in an inner scope so it is released before removeDatabase, which Qt
    // expects of a connection being removed.
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    if (db.isValid())
      db.close();
  }
  QSqlDatabase::removeDatabase(connectionName_);
}

bool Language::isOpen() const {
  return QSqlDatabase::database(connectionName_, false).isOpen();
}

bool Language::OpenLanguageDb() {
  if (isOpen())
    return true;
  QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
  if (!db.isValid()) {
    db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName_);
    db.setDatabaseName(path_);
    // The texts are shipped with the program; nothing here ever writes them.
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
  }
  // A missing file or a failed open is logged as a database error and returns false; the
  // connection stays registered, so a later call tries again.
  if (!QFileInfo::exists(path_) || !db.open()) {
    log::LogError(kErrDatabase, QStringLiteral("Language tables not readable: %1").arg(path_),
                  QStringLiteral("Language OpenLanguageDb"));
    return false;
  }
  return true;
}

void Language::CloseLanguageDb() {
  QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
  if (db.isValid() && db.isOpen())
    db.close();
}

QString Language::lookup(const QString &table, const QString &key) {
  // Only a connection opened here is closed at the end, so a caller holding the tables open for a
  // window keeps them open.
  const bool wasOpen = isOpen();
  if (!wasOpen && !OpenLanguageDb()) {
    missing_.insert(table + QLatin1Char(':') + key);
    return QString();
  }
  QString text;
  {
    QSqlQuery q(QSqlDatabase::database(connectionName_, false));
    // Messages are keyed by a numeric ID, the other tables by ComponentName: with setting 2 a
    // title runs "SELECT SvenskaValue FROM tblTitles WHERE ComponentName = ?".
    const QString keyColumn = table == QLatin1String("tblMessages")
                                  ? QStringLiteral("ID")
                                  : QStringLiteral("ComponentName");
    q.prepare(
        QStringLiteral("SELECT %1Value FROM %2 WHERE %3 = ?").arg(languageName_, table, keyColumn));
    if (keyColumn == QLatin1String("ID"))
      q.addBindValue(key.toInt());
    else
      q.addBindValue(key);
    if (q.exec() && q.next())
      text = q.value(0).toString();
  }
  if (text.isEmpty())
    missing_.insert(table + QLatin1Char(':') + key);
  if (!wasOpen)
    CloseLanguageDb();
  return text;
}

QString Language::ComponentText(const QString &key) {
  return lookup(QStringLiteral("tblComponents"), key);
}

QString Language::TitleText(const QString &key) {
  return lookup(QStringLiteral("tblTitles"), key);
}

QString Language::MessageText(MessageId id) {
  return messageRow(static_cast<int>(id));
}

QString Language::messageRow(int id) {
  QString text = lookup(QStringLiteral("tblMessages"), QString::number(id));
  text.replace(QLatin1String(";;;"), QLatin1String("\n"));
  return text;
}

void Language::LoadMessages() {
  const bool wasOpen = isOpen();
  OpenLanguageDb();
  for (int i = 0; i < kPreloadedMessages; ++i)
    messages_[i] = messageRow(i + 1);
  if (!wasOpen)
    CloseLanguageDb();
}

QString Language::message(MessageId messageId) {
  const int id = static_cast<int>(messageId);
  // IDs 1 to 67 come from the cache at index id - 1 and stay empty until LoadMessages has run; any
  // other ID is read from the table on each call.
  if (id >= 1 && id <= kPreloadedMessages)
    return messages_[id - 1];
  return messageRow(id);
}

} // namespace quendril
