/*
 * Reads every row of the appointment view from a SQLite file. The connection is opened and removed
 * within the one call, and any open or query error becomes a Failure.
 */
#include "records/AppointmentDatabase.h"

#include "log/Failure.h"

#include <QAtomicInt>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace quendril {

QList<AppointmentRow> AppointmentDatabase::appointments() const {
  static QAtomicInt counter;
  // Each call gets its own connection name, so calls on different threads never share a
  // connection.
  const QString name = QStringLiteral("appointments-%1").arg(counter.fetchAndAddRelaxed(1));
  QList<AppointmentRow> rows;
  QString error;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path_);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=3000"));
    if (!QFileInfo::exists(path_) || !db.open()) {
      error = QStringLiteral("Cannot open %1").arg(path_);
    } else {
      QSqlQuery q(db);
      if (!q.exec(QStringLiteral("SELECT * FROM view_termin"))) {
        error = q.lastError().text();
      } else {
        auto col = [&q](const char *c) { return q.value(QString::fromLatin1(c)).toString(); };
        while (q.next()) {
          rows << AppointmentRow{
              col("TerminZeit"),      col("LastName"),       col("FirstName"),
              col("Birthdate"),       col("PATID"),          col("Sex"),
              col("AccessionNumber"), col("TerminBodypart"), col("StudyDescription")};
        }
      }
      db.close();
    }
  }
  // This runs after the inner scope so that db and q are already destroyed. Only then is the error
  // thrown, so no connection is left registered.
  QSqlDatabase::removeDatabase(name);
  if (!error.isEmpty())
    throw Failure(kErrDatabase, error);
  return rows;
}

} // namespace quendril
