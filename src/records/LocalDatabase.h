#pragma once
// The one connection to the local patient and image database (local.mdb, SQLite).
//
// The connection is opened lazily by the first statement and may be closed by any
// procedure when it finishes; the next statement opens it again.
#include <QByteArrayView>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>
#include <functional>
#include <optional>

struct sqlite3_stmt;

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
  /// Closes the connection when it is open; inside a transaction it stays open until
  /// the transaction ends, so that procedures that close it when they finish may run
  /// together in one transaction.
  void CloseDatabase();
  bool isOpen() const;

  /// Executes one statement with its values bound in order; the row set, or nothing
  /// when the statement failed.
  std::optional<QSqlQuery> ExecuteQuery(const QString &statement, const QVariantList &values = {});

  /// Like ExecuteQuery, but a failure throws Failure with the database's message.
  QSqlQuery run(const QString &statement, const QVariantList &values = {});

  /// One row of a statement run by readRows: its columns as text.
  class TextRow {
  public:
    explicit TextRow(sqlite3_stmt *statement) : statement_(statement) {}
    /// The column's text; a null string for NULL.
    QString text(int column) const;
    /// The column's text as stored (UTF-8), valid until the next row; empty for NULL.
    QByteArrayView utf8(int column) const;

  private:
    sqlite3_stmt *statement_;
  };
  /// Runs a read statement with its values bound in order and hands each row to `row`,
  /// reading the columns through SQLite itself: for lists of thousands of rows, where
  /// the driver's copy of every value costs more than the statement. Throws Failure.
  void readRows(const QString &statement, const QVariantList &values,
                const std::function<void(const TextRow &)> &row);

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
  bool inTransaction_ = false;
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
