#include "records/LocalDatabase.h"

#include "log/Failure.h"

#include <QAtomicInt>
#include <QSqlDatabase>
#include <QSqlError>

namespace quendril {
namespace {

QString nextConnectionName() {
  static QAtomicInt counter;
  return QStringLiteral("local-%1").arg(counter.fetchAndAddRelaxed(1));
}

} // namespace

LocalDatabase::LocalDatabase(const QString &path)
    : path_(path), connectionName_(nextConnectionName()),
      keeperName_(connectionName_ + QStringLiteral("-keeper")) {}

LocalDatabase::~LocalDatabase() {
  CloseDatabase();
  QSqlDatabase::removeDatabase(connectionName_);
  {
    QSqlDatabase keeper = QSqlDatabase::database(keeperName_, false);
    if (keeper.isValid())
      keeper.close();
  }
  QSqlDatabase::removeDatabase(keeperName_);
}

void LocalDatabase::keepLogOpen() {
  // Procedures close the connection after every few statements. When the last
  // connection to a database closes, SQLite folds the write-ahead log back into the
  // file and syncs it, which costs more than the statements themselves. An idle
  // second connection held for the program's life keeps the log open; the automatic
  // checkpoints still fold it in while the station works.
  QSqlDatabase keeper = QSqlDatabase::database(keeperName_, false);
  if (keeper.isValid() && keeper.isOpen())
    return;
  if (!keeper.isValid()) {
    keeper = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), keeperName_);
    keeper.setDatabaseName(path_);
    keeper.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=3000"));
  }
  if (keeper.open())
    QSqlQuery(keeper).exec(QStringLiteral("PRAGMA journal_mode=WAL"));
}

bool LocalDatabase::isOpen() const {
  return QSqlDatabase::database(connectionName_, false).isOpen();
}

void LocalDatabase::EnsureDatabaseOpen() {
  if (isOpen())
    return;
  QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
  if (!db.isValid()) {
    db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName_);
    db.setDatabaseName(path_);
    // Wait for a moment when another process (a backup, an administrator's tool)
    // holds the file, instead of failing at once.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=3000"));
  }
  if (!db.open())
    throw Failure(kErrDatabase,
                  QStringLiteral("Cannot open %1: %2").arg(path_, db.lastError().text()));
  keepLogOpen();
  QSqlQuery pragma(db);
  // Every committed registration must survive a crash or power cut: the write-ahead
  // log with full synchronisation keeps each commit durable and cheap.
  pragma.exec(QStringLiteral("PRAGMA synchronous=FULL"));
  // The search sorts and de-duplicates thousands of rows: in memory, not in temporary
  // files, and with room for the indexes it reads.
  pragma.exec(QStringLiteral("PRAGMA temp_store=MEMORY"));
  pragma.exec(QStringLiteral("PRAGMA cache_size=-16384"));
}

void LocalDatabase::CloseDatabase() {
  QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
  if (db.isValid() && db.isOpen())
    db.close();
}

std::optional<QSqlQuery> LocalDatabase::ExecuteQuery(const QString &statement,
                                                     const QVariantList &values) {
  try {
    return run(statement, values);
  } catch (const Failure &) {
    return std::nullopt;
  }
}

QSqlQuery LocalDatabase::run(const QString &statement, const QVariantList &values) {
  EnsureDatabaseOpen();
  QSqlQuery q(QSqlDatabase::database(connectionName_, false));
  q.setForwardOnly(true);
  if (!q.prepare(statement))
    throw Failure(kErrDatabase, q.lastError().text());
  for (const QVariant &v : values)
    q.addBindValue(v);
  if (!q.exec())
    throw Failure(kErrDatabase, q.lastError().text());
  return q;
}

void LocalDatabase::begin() {
  EnsureDatabaseOpen();
  if (!QSqlDatabase::database(connectionName_, false).transaction())
    throw Failure(kErrDatabase, QStringLiteral("Cannot begin a transaction on %1").arg(path_));
}

void LocalDatabase::commit() {
  QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
  if (!db.commit())
    throw Failure(kErrDatabase, db.lastError().text());
}

void LocalDatabase::rollback() {
  QSqlDatabase::database(connectionName_, false).rollback();
}

} // namespace quendril
