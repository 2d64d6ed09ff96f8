#include "records/LocalDatabase.h"

#include "log/Failure.h"

#include <QAtomicInt>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <memory>
#include <sqlite3.h>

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
  if (inTransaction_)
    return;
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

QString LocalDatabase::TextRow::text(int column) const {
  const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(statement_, column));
  if (!bytes)
    return QString();
  return QString::fromUtf8(bytes, sqlite3_column_bytes(statement_, column));
}

QByteArrayView LocalDatabase::TextRow::utf8(int column) const {
  const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(statement_, column));
  return bytes ? QByteArrayView(bytes, sqlite3_column_bytes(statement_, column)) : QByteArrayView();
}

void LocalDatabase::readRows(const QString &statement, const QVariantList &values,
                             const std::function<void(const TextRow &)> &row) {
  EnsureDatabaseOpen();
  // The program's own connection, as the Qt driver opened it (the same SQLite library).
  const QVariant handle = QSqlDatabase::database(connectionName_, false).driver()->handle();
  if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
    throw Failure(kErrDatabase, QStringLiteral("%1 is no SQLite connection").arg(path_));
  sqlite3 *db = *static_cast<sqlite3 *const *>(handle.constData());
  sqlite3_stmt *st = nullptr;
  const QByteArray sql = statement.toUtf8();
  if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &st, nullptr) != SQLITE_OK)
    throw Failure(kErrDatabase, QString::fromUtf8(sqlite3_errmsg(db)));
  const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> owner(st, sqlite3_finalize);
  for (int i = 0; i < values.size(); ++i) {
    const QVariant &v = values.at(i);
    int rc;
    if (v.isNull() && v.typeId() != QMetaType::QString)
      rc = sqlite3_bind_null(st, i + 1);
    else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong)
      rc = sqlite3_bind_int64(st, i + 1, v.toLongLong());
    else {
      const QByteArray text = v.toString().toUtf8();
      rc = sqlite3_bind_text(st, i + 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK)
      throw Failure(kErrDatabase, QString::fromUtf8(sqlite3_errmsg(db)));
  }
  const TextRow current(st);
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW)
    row(current);
  if (rc != SQLITE_DONE)
    throw Failure(kErrDatabase, QString::fromUtf8(sqlite3_errmsg(db)));
}

void LocalDatabase::begin() {
  EnsureDatabaseOpen();
  // Every transaction here writes: it takes the write lock at once (waiting while another
  // writer holds it), rather than reading first and finding its snapshot stale when it
  // comes to write.
  QSqlQuery start(QSqlDatabase::database(connectionName_, false));
  if (!start.exec(QStringLiteral("BEGIN IMMEDIATE")))
    throw Failure(kErrDatabase, QStringLiteral("Cannot begin a transaction on %1: %2")
                                    .arg(path_, start.lastError().text()));
  inTransaction_ = true;
}

void LocalDatabase::commit() {
  inTransaction_ = false;
  QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
  if (!db.commit()) {
    // A commit that failed may leave the transaction open; nothing of it may stay.
    const QString why = db.lastError().text();
    db.rollback();
    throw Failure(kErrDatabase, why);
  }
}

void LocalDatabase::rollback() {
  inTransaction_ = false;
  QSqlDatabase::database(connectionName_, false).rollback();
}

} // namespace quendril
