/*
 * Checks the local database against the image store directory and returns one line of text for
 * each inconsistency found. The Patient and Images tables are first read into hashes through a
 * read-only connection, which is closed before any file is opened. Image rows are then checked for
 * a missing or unknown patient. Each "*.dcm" file is matched to its row by file name and compared
 * in patient ID, demographics and study. Finally, rows whose file was not seen are listed.
 */
#include "records/StoreAudit.h"

#include "dicom/DicomObject.h"
#include "log/Failure.h"
#include "records/PatientIdentity.h"
#include "records/Registration.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace quendril {
namespace {

// The stored patient ID and study UID of one Images row, keyed by instance UID in auditStore.
struct Row {
  QString patient;
  QString study;
};

// A read-only connection of its own: the audit may run while a station works.
class ReadOnlyDatabase {
public:
  explicit ReadOnlyDatabase(const QString &file)
      : name_(QStringLiteral("audit-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {
    // Checked before opening, because opening a missing file would not report it as missing.
    if (!QFileInfo::exists(file))
      throw Failure(kErrDatabase, QStringLiteral("No database %1").arg(file));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
    db.setDatabaseName(file);
    // Busy timeout of 5 s: a read waits that long while another connection writes, rather than
    // failing at once.
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open())
      throw Failure(kErrDatabase,
                    QStringLiteral("Cannot open %1: %2").arg(file, db.lastError().text()));
  }
  ~ReadOnlyDatabase() {
    {
      QSqlDatabase db = QSqlDatabase::database(name_, false);
      db.close();
    }
    QSqlDatabase::removeDatabase(name_);
  }
  QSqlQuery query(const QString &statement) const {
    QSqlQuery q(QSqlDatabase::database(name_, false));
    // The failure message includes the statement, so the log shows which query failed.
    if (!q.exec(statement))
      throw Failure(kErrDatabase, QStringLiteral("%1: %2").arg(statement, q.lastError().text()));
    return q;
  }

private:
  QString name_;
};

} // namespace

QStringList auditStore(const QString &databaseFile, const QString &storeDir) {
  QStringList findings;
  QHash<QString, Row> rows;
  QHash<QString, PatientRecord> patients;
  {
    const ReadOnlyDatabase db(databaseFile);
    QSqlQuery p =
        db.query(QStringLiteral("SELECT PATID, LastName, FirstName, Birthdate FROM Patient"));
    while (p.next()) {
      PatientRecord r;
      r.PATID = p.value(0).toString();
      r.LastName = p.value(1).toString();
      r.FirstName = p.value(2).toString();
      r.Birthdate = p.value(3).toString();
      // Keyed by PATID; if two rows share an ID, the later one replaces the earlier.
      patients.insert(r.PATID, r);
    }
    QSqlQuery q = db.query(QStringLiteral("SELECT InstanceUID, FKeyPatID1, StudyUID FROM Images"));
    while (q.next())
      rows.insert(q.value(0).toString(), Row{q.value(1).toString(), q.value(2).toString()});
  }
  for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
    if (it->patient.trimmed().isEmpty())
      findings << QStringLiteral("row with empty patient ID: image %1").arg(it.key());
    else if (!patients.contains(it->patient))
      findings << QStringLiteral("image %1 of patient %2, who has no Patient row")
                      .arg(it.key(), it->patient);
  }

  const QDir store(storeDir);
  const QStringList files =
      store.entryList({QStringLiteral("*.dcm")}, QDir::Files | QDir::Hidden, QDir::Name);
  QSet<QString> seen;
  for (const QString &name : files) {
    // The file name without ".dcm" is taken as the instance UID that the row is looked up by.
    const QString uid = name.chopped(4);
    const QString path = store.filePath(name);
    seen.insert(uid);
    const auto row = rows.constFind(uid);
    // A file with no row is reported, and its contents are not read.
    if (row == rows.cend()) {
      findings << QStringLiteral("file without row: %1").arg(path);
      continue;
    }
    try {
      const dicom::DicomObject image = dicom::DicomObject::read(path);
      if (image.sopInstanceUid().trimmed() != uid)
        findings << QStringLiteral("file %1 holds image %2").arg(path, image.sopInstanceUid());
      if (image.patientId().trimmed() != row->patient)
        findings << QStringLiteral("image %1: the file names patient \"%2\", the row \"%3\"")
                        .arg(uid, image.patientId().trimmed(), row->patient);
      // The same ID with another name or birth date is another person's image filed
      // under this patient (or this patient's row filled from another person).
      if (const auto patient = patients.constFind(row->patient); patient != patients.cend()) {
        const PatientRecord own = patientRecordOf(image);
        // Compared only when the file's own ID equals the row's ID, since a differing ID is
        // already reported above; language 0 is passed for reading the dates.
        if (const QStringList differences = demographicDifferences(own, *patient, 0);
            !differences.isEmpty() && own.PATID == row->patient)
          findings << QStringLiteral("image %1: the file names patient %2 with another %3 (\"%4\", "
                                     "born \"%5\") than the patient row (\"%6\", born \"%7\")")
                          .arg(uid, row->patient, differences.join(QStringLiteral(" and ")),
                               own.LastName + QLatin1Char('^') + own.FirstName, own.Birthdate,
                               patient->LastName + QLatin1Char('^') + patient->FirstName,
                               patient->Birthdate);
      }
      if (image.studyUid().trimmed() != row->study)
        findings << QStringLiteral("image %1: the file names study %2, the row %3")
                        .arg(uid, image.studyUid().trimmed(), row->study);
    } catch (const std::exception &e) {
      findings
          << QStringLiteral("file %1 cannot be read: %2").arg(path, QString::fromUtf8(e.what()));
    }
  }
  // A file counts as seen even when it could not be read, so such a file is never also reported as
  // a row without a file.
  for (auto it = rows.cbegin(); it != rows.cend(); ++it)
    if (!seen.contains(it.key()))
      findings
          << QStringLiteral("row without file: image %1 of patient %2").arg(it.key(), it->patient);
  return findings;
}

} // namespace quendril
