#pragma once
// The one connection to the local patient and image database (local.mdb, SQLite).
//
// The connection is opened lazily by the first statement and may be closed by any
// procedure when it finishes; the next statement opens it again.
#include <QSqlQuery>
#include <QString>
#include <QVariantList>
#include <optional>

namespace quendril {

class LocalDatabase {
public:
  explicit LocalDatabase(const QString &path);
  ~LocalDatabase();
  LocalDatabase(const LocalDatabase &) = delete;
  LocalDatabase &operator=(const LocalDatabase &) = delete;

  const QString &path() const { return path_; }

  /// Opens the connection when it is closed. Throws Failure when it cannot be opened.
  void EnsureDatabaseOpen();
  /// Closes the connection when it is open.
  void CloseDatabase();
  bool isOpen() const;

  /// Executes one statement with its values bound in order; the row set, or nothing
  /// when the statement failed.
  std::optional<QSqlQuery> ExecuteQuery(const QString &statement, const QVariantList &values = {});

  /// Like ExecuteQuery, but a failure throws Failure with the database's message.
  QSqlQuery run(const QString &statement, const QVariantList &values = {});

  /// Runs `work` inside one transaction (bulk writers, benchmarks, tests).
  template <typename F> void inTransaction(F &&work);

private:
  void begin();
  void commit();
  void rollback();
  void keepLogOpen();

  QString path_;
  QString connectionName_;
  QString keeperName_;
};

template <typename F> void LocalDatabase::inTransaction(F &&work) {
  begin();
  try {
    work();
  } catch (...) {
    rollback();
    throw;
  }
  commit();
}

} // namespace quendril
