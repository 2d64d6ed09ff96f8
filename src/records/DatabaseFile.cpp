#include "records/DatabaseFile.h"

#include "log/Failure.h"
#include "log/Log.h"
#include "records/PatientIdentity.h"

#include <QAtomicInt>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace quendril {
namespace {

constexpr int kSqliteBusy = 5;
constexpr int kSqliteLocked = 6;

bool copyDefault(const QString &defaultPath, const QString &localPath, QString *problem) {
  if (!QFileInfo::exists(defaultPath)) {
    *problem = QStringLiteral("%1 is missing; local.mdb cannot be created").arg(defaultPath);
    return false;
  }
  const QString partial = localPath + QStringLiteral(".new");
  QFile::remove(partial);
  if (!QFile::copy(defaultPath, partial) || !QFile::rename(partial, localPath)) {
    QFile::remove(partial);
    *problem = QStringLiteral("Cannot copy %1 to %2").arg(defaultPath, localPath);
    return false;
  }
  QFile::setPermissions(localPath, QFile::permissions(localPath) | QFileDevice::WriteOwner);
  return true;
}

} // namespace

bool hasLocalSchema(const QString &path, bool *locked) {
  static QAtomicInt counter;
  const QString name = QStringLiteral("schema-check-%1").arg(counter.fetchAndAddRelaxed(1));
  bool ok = false;
  if (locked)
    *locked = false;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"));
    if (db.open()) {
      QSqlQuery q(db);
      if (q.exec(QStringLiteral(
              "SELECT lower(name) FROM sqlite_master WHERE type IN ('table','view')"))) {
        QSet<QString> names;
        while (q.next())
          names.insert(q.value(0).toString());
        ok = names.contains(QStringLiteral("patient")) &&
             names.contains(QStringLiteral("images")) &&
             names.contains(QStringLiteral("view_images"));
      } else if (locked) {
        const int code = q.lastError().nativeErrorCode().toInt();
        *locked = code == kSqliteBusy || code == kSqliteLocked;
      }
      db.close();
    }
  }
  QSqlDatabase::removeDatabase(name);
  return ok;
}

// Runs one upgrade step on a connection of its own to the database file, removed
// again afterwards; nothing happens when the file cannot be opened.
template <typename Step> void onOwnConnection(const QString &path, const QString &name, Step step) {
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
    if (db.open()) {
      QSqlQuery q(db);
      step(db, q);
      db.close();
    }
  }
  QSqlDatabase::removeDatabase(name);
}

// Older databases have no list of every image: an image whose patient row is missing
// would be in no list, not even the clean-up's. The view is added.
void listEveryImage(const QString &path) {
  onOwnConnection(path, QStringLiteral("view-update"), [&](QSqlDatabase &, QSqlQuery &q) {
    if (!q.exec(QStringLiteral(
            "CREATE VIEW IF NOT EXISTS view_all_images AS SELECT Images.InstanceUID, "
            "Images.StudyUID, Images.FKeyPatID1, Patient.LastName, Patient.FirstName, "
            "Patient.Birthdate, Patient.Sex, Images.StudyDate, Images.ImageTime, "
            "Images.Bodypart, Images.Archived, Images.AccessionNumber FROM Images LEFT JOIN "
            "Patient ON Images.FKeyPatID1 = Patient.PATID")))
      log::LogError(kErrDatabase,
                    QStringLiteral("Cannot add the list of every image to %1: %2")
                        .arg(path, q.lastError().text()),
                    QStringLiteral("MainForm EnsureDatabase"));
  });
}

// Older databases lack the indexes the patient search reads its rows from: they are
// added (once, in one transaction) and the narrower ones they replace are dropped.
static void searchIndexes(const QString &path) {
  static const char *const statements[] = {
      "CREATE INDEX IF NOT EXISTS PatientList ON Patient "
      "(LastName, FirstName, PATID, Birthdate, Sex)",
      "CREATE INDEX IF NOT EXISTS ImagesOfPatient ON Images "
      "(FKeyPatID1, StudyDate, ImageTime, StudyUID)",
      "CREATE INDEX IF NOT EXISTS ImagesOfPeriod ON Images (StudyDate, FKeyPatID1, StudyUID)",
      "DROP INDEX IF EXISTS PatientByName",
      "DROP INDEX IF EXISTS ImagesByPatient",
      "DROP INDEX IF EXISTS ImagesByStudyDate"};
  onOwnConnection(path, QStringLiteral("index-update"), [&](QSqlDatabase &db, QSqlQuery &q) {
    if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND "
                               "name IN ('PatientList', 'ImagesOfPatient', 'ImagesOfPeriod')")) ||
        !q.next() || q.value(0).toInt() < 3) {
      bool ok = db.transaction();
      for (const char *statement : statements)
        ok = ok && q.exec(QString::fromLatin1(statement));
      if (ok)
        ok = db.commit();
      if (!ok) {
        log::LogError(kErrDatabase,
                      QStringLiteral("Cannot add the search indexes to %1: %2")
                          .arg(path, q.lastError().text()),
                      QStringLiteral("MainForm EnsureDatabase"));
        db.rollback();
      }
    }
  });
}

// The study list and the triggers that keep it, as data/schema/local.sql makes them
// for a new database.
const char *const kStudyListSchema[] = {
    "CREATE TABLE StudyList (\n"
    "  FKeyPatID1 TEXT NOT NULL,\n"
    "  StudyUID   TEXT,\n"
    "  StudyDate  TEXT,\n"
    "  Images     INTEGER NOT NULL,\n"
    "  Listed     INTEGER NOT NULL,\n"
    "  LastName   TEXT COLLATE NOCASE,\n"
    "  FirstName  TEXT COLLATE NOCASE,\n"
    "  Birthdate  TEXT,\n"
    "  Sex        TEXT,\n"
    "  NameKey    TEXT\n"
    ")",
    "CREATE INDEX StudiesOfPatient ON StudyList (FKeyPatID1, StudyDate, StudyUID)",
    "CREATE INDEX StudiesByName ON StudyList\n"
    "  (NameKey, LastName, FirstName, FKeyPatID1, StudyDate, StudyUID, Birthdate, Sex, Listed)",
    "CREATE INDEX StudiesOfPeriod ON StudyList\n"
    "  (StudyDate, FKeyPatID1, StudyUID, LastName, FirstName, Birthdate, Sex, Listed, NameKey)",
    "CREATE TRIGGER StudyListImageAdded AFTER INSERT ON Images\n"
    "WHEN new.FKeyPatID1 IS NOT NULL BEGIN\n"
    "  INSERT INTO StudyList (FKeyPatID1, StudyUID, StudyDate, Images, Listed, LastName,\n"
    "                         FirstName, Birthdate, Sex, NameKey)\n"
    "    SELECT new.FKeyPatID1, new.StudyUID, new.StudyDate, 0, p.PATID IS NOT NULL, p.LastName,\n"
    "           p.FirstName, p.Birthdate, p.Sex, p.NameKey\n"
    "    FROM (SELECT 1) LEFT JOIN Patient p ON p.PATID = new.FKeyPatID1\n"
    "    WHERE NOT EXISTS (SELECT 1 FROM StudyList WHERE FKeyPatID1 = new.FKeyPatID1\n"
    "                        AND StudyDate IS new.StudyDate AND StudyUID IS new.StudyUID);\n"
    "  UPDATE StudyList SET Images = Images + 1 WHERE FKeyPatID1 = new.FKeyPatID1\n"
    "    AND StudyDate IS new.StudyDate AND StudyUID IS new.StudyUID;\n"
    "END",
    "CREATE TRIGGER StudyListImageRemoved AFTER DELETE ON Images\n"
    "WHEN old.FKeyPatID1 IS NOT NULL BEGIN\n"
    "  UPDATE StudyList SET Images = Images - 1 WHERE FKeyPatID1 = old.FKeyPatID1\n"
    "    AND StudyDate IS old.StudyDate AND StudyUID IS old.StudyUID;\n"
    "  DELETE FROM StudyList WHERE FKeyPatID1 = old.FKeyPatID1\n"
    "    AND StudyDate IS old.StudyDate AND StudyUID IS old.StudyUID AND Images <= 0;\n"
    "END",
    "CREATE TRIGGER StudyListImageChanged AFTER UPDATE OF FKeyPatID1, StudyUID, StudyDate ON "
    "Images\n"
    "BEGIN\n"
    "  UPDATE StudyList SET Images = Images - 1 WHERE FKeyPatID1 = old.FKeyPatID1\n"
    "    AND StudyDate IS old.StudyDate AND StudyUID IS old.StudyUID;\n"
    "  DELETE FROM StudyList WHERE FKeyPatID1 = old.FKeyPatID1\n"
    "    AND StudyDate IS old.StudyDate AND StudyUID IS old.StudyUID AND Images <= 0;\n"
    "  INSERT INTO StudyList (FKeyPatID1, StudyUID, StudyDate, Images, Listed, LastName,\n"
    "                         FirstName, Birthdate, Sex, NameKey)\n"
    "    SELECT new.FKeyPatID1, new.StudyUID, new.StudyDate, 0, p.PATID IS NOT NULL, p.LastName,\n"
    "           p.FirstName, p.Birthdate, p.Sex, p.NameKey\n"
    "    FROM (SELECT 1) LEFT JOIN Patient p ON p.PATID = new.FKeyPatID1\n"
    "    WHERE new.FKeyPatID1 IS NOT NULL AND NOT EXISTS (\n"
    "      SELECT 1 FROM StudyList WHERE FKeyPatID1 = new.FKeyPatID1\n"
    "        AND StudyDate IS new.StudyDate AND StudyUID IS new.StudyUID);\n"
    "  UPDATE StudyList SET Images = Images + 1 WHERE FKeyPatID1 = new.FKeyPatID1\n"
    "    AND StudyDate IS new.StudyDate AND StudyUID IS new.StudyUID;\n"
    "END",
    "CREATE TRIGGER StudyListPatientAdded AFTER INSERT ON Patient BEGIN\n"
    "  UPDATE StudyList SET Listed = 1, LastName = new.LastName, FirstName = new.FirstName,\n"
    "    Birthdate = new.Birthdate, Sex = new.Sex, NameKey = new.NameKey\n"
    "    WHERE FKeyPatID1 = new.PATID;\n"
    "END",
    "CREATE TRIGGER StudyListPatientChanged\n"
    "AFTER UPDATE OF PATID, LastName, FirstName, Birthdate, Sex, NameKey ON Patient BEGIN\n"
    "  UPDATE StudyList SET Listed = 0, LastName = NULL, FirstName = NULL, Birthdate = NULL,\n"
    "    Sex = NULL, NameKey = NULL WHERE FKeyPatID1 = old.PATID;\n"
    "  UPDATE StudyList SET Listed = 1, LastName = new.LastName, FirstName = new.FirstName,\n"
    "    Birthdate = new.Birthdate, Sex = new.Sex, NameKey = new.NameKey\n"
    "    WHERE FKeyPatID1 = new.PATID;\n"
    "END",
    "CREATE TRIGGER StudyListPatientRemoved AFTER DELETE ON Patient BEGIN\n"
    "  UPDATE StudyList SET Listed = 0, LastName = NULL, FirstName = NULL, Birthdate = NULL,\n"
    "    Sex = NULL, NameKey = NULL WHERE FKeyPatID1 = old.PATID;\n"
    "END"};

// Filled before its indexes are made: each index is then built by one sort.
const char *const kFillStudyList =
    "INSERT INTO StudyList (FKeyPatID1, StudyUID, StudyDate, Images, Listed, LastName, "
    "FirstName, Birthdate, Sex, NameKey) SELECT i.FKeyPatID1, i.StudyUID, i.StudyDate, count(*), "
    "p.PATID IS NOT NULL, p.LastName, p.FirstName, p.Birthdate, p.Sex, p.NameKey FROM Images i "
    "LEFT JOIN Patient p ON p.PATID = i.FKeyPatID1 WHERE i.FKeyPatID1 IS NOT NULL GROUP BY "
    "i.FKeyPatID1, i.StudyUID, i.StudyDate";

// Older databases have no study list, without which the study search cannot run. The list
// is made from the images and its triggers added, all in one transaction; a list that
// lost any of its parts (an administrator's tool) is made anew the same way.
static void studyList(const QString &path) {
  onOwnConnection(path, QStringLiteral("study-list-update"), [&](QSqlDatabase &db, QSqlQuery &q) {
    // Its ten parts, the list with its patients' columns (the search key among them)
    // and a trigger that keeps the key.
    if (!q.exec(QStringLiteral(
            "SELECT (SELECT count(*) FROM sqlite_master WHERE name IN ('StudyList', "
            "'StudiesOfPatient', 'StudiesByName', 'StudiesOfPeriod', 'StudyListImageAdded', "
            "'StudyListImageRemoved', 'StudyListImageChanged', 'StudyListPatientAdded', "
            "'StudyListPatientChanged', 'StudyListPatientRemoved')) + (SELECT count(*) FROM "
            "pragma_table_info('StudyList') WHERE name IN ('Listed', 'NameKey')) + (SELECT "
            "count(*) FROM sqlite_master WHERE name = 'StudyListPatientChanged' AND sql LIKE "
            "'%NameKey%')")) ||
        !q.next() || q.value(0).toInt() < 13) {
      bool ok = db.transaction();
      for (const char *drop :
           {"DROP TRIGGER IF EXISTS StudyListImageAdded",
            "DROP TRIGGER IF EXISTS StudyListImageRemoved",
            "DROP TRIGGER IF EXISTS StudyListImageChanged",
            "DROP TRIGGER IF EXISTS StudyListPatientAdded",
            "DROP TRIGGER IF EXISTS StudyListPatientChanged",
            "DROP TRIGGER IF EXISTS StudyListPatientRemoved", "DROP TABLE IF EXISTS StudyList"})
        ok = ok && q.exec(QString::fromLatin1(drop));
      for (const char *statement : kStudyListSchema) {
        ok = ok && q.exec(QString::fromLatin1(statement));
        if (statement == kStudyListSchema[0])
          ok = ok && q.exec(QString::fromLatin1(kFillStudyList));
      }
      if (ok)
        ok = db.commit();
      if (!ok) {
        log::LogError(
            kErrDatabase,
            QStringLiteral("Cannot add the study list to %1: %2").arg(path, q.lastError().text()),
            QStringLiteral("MainForm EnsureDatabase"));
        db.rollback();
      }
    }
  });
}

// Older databases cannot mark an image whose identity is in question (filed under a
// made-up patient, or in conflict with its patient row): the column is added.
void identityMarks(const QString &path) {
  onOwnConnection(path, QStringLiteral("identity-update"), [&](QSqlDatabase &, QSqlQuery &q) {
    if (q.exec(QStringLiteral("SELECT 1 FROM pragma_table_info('Images') WHERE name = "
                              "'Identity'")) &&
        q.next())
      return;
    if (!q.exec(
            QStringLiteral("ALTER TABLE Images ADD COLUMN Identity INTEGER NOT NULL DEFAULT 0")) ||
        !q.exec(QStringLiteral(
            "CREATE INDEX IF NOT EXISTS ImagesMarked ON Images (FKeyPatID1) WHERE Identity <> 0")))
      log::LogError(
          kErrDatabase,
          QStringLiteral("Cannot add the identity marks to %1: %2").arg(path, q.lastError().text()),
          QStringLiteral("MainForm EnsureDatabase"));
  });
}

// Older databases do not know when an image came to this station, and the clean-up
// would age an old study received today by its study date alone. The column is added;
// an image already here is taken to have arrived when its file in the image store was
// last written. One whose file is gone keeps no arrival and is aged by its study date.
static void arrivalTimes(const QString &path, const QString &imageStore) {
  onOwnConnection(path, QStringLiteral("arrival-update"), [&](QSqlDatabase &db, QSqlQuery &q) {
    if (q.exec(QStringLiteral("SELECT 1 FROM pragma_table_info('Images') WHERE name = "
                              "'Arrived'")) &&
        q.next())
      return;
    bool ok =
        db.transaction() && q.exec(QStringLiteral("ALTER TABLE Images ADD COLUMN Arrived TEXT"));
    QStringList uids;
    if (ok && !imageStore.isEmpty()) {
      ok = q.exec(QStringLiteral("SELECT InstanceUID FROM Images"));
      while (ok && q.next())
        uids << q.value(0).toString();
    }
    QSqlQuery update(db);
    ok =
        ok && update.prepare(QStringLiteral("UPDATE Images SET Arrived = ? WHERE InstanceUID = ?"));
    const QDir store(imageStore);
    for (const QString &uid : std::as_const(uids)) {
      const QFileInfo file(store.filePath(uid + QStringLiteral(".dcm")));
      if (!ok || !file.exists())
        continue;
      update.addBindValue(file.lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
      update.addBindValue(uid);
      ok = update.exec();
    }
    if (ok)
      ok = db.commit();
    if (!ok) {
      log::LogError(kErrDatabase,
                    QStringLiteral("Cannot add the arrival times to %1: %2")
                        .arg(path, q.lastError().text() + update.lastError().text()),
                    QStringLiteral("MainForm EnsureDatabase"));
      db.rollback();
    }
  });
}

// Older databases have no search key of the patients' names: the column, its index and
// the trigger that drops a key whose name another tool changed are added. Every
// patient without a key (all of them in an older database, those another tool wrote
// in a newer one) gets it here, in one transaction.
static void nameKeys(const QString &path) {
  onOwnConnection(path, QStringLiteral("name-key-update"), [&](QSqlDatabase &db, QSqlQuery &q) {
    const auto failed = [&] {
      log::LogError(kErrDatabase,
                    QStringLiteral("Cannot write the search keys of the names in %1: %2")
                        .arg(path, q.lastError().text()),
                    QStringLiteral("MainForm EnsureDatabase"));
      db.rollback();
    };
    bool ok = db.transaction();
    if (ok && (!q.exec(QStringLiteral("SELECT 1 FROM pragma_table_info('Patient') WHERE name = "
                                      "'NameKey'")) ||
               !q.next()))
      ok = q.exec(QStringLiteral("ALTER TABLE Patient ADD COLUMN NameKey TEXT"));
    ok = ok &&
         q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS PatientByKey ON Patient "
                               "(NameKey, LastName, FirstName, PATID, Birthdate, Sex)")) &&
         q.exec(QStringLiteral(
             "CREATE TRIGGER IF NOT EXISTS PatientNameKeyStale AFTER UPDATE OF LastName ON "
             "Patient WHEN new.LastName IS NOT old.LastName AND new.NameKey IS old.NameKey "
             "BEGIN UPDATE Patient SET NameKey = NULL WHERE PATID = new.PATID; END"));
    QList<QPair<QString, QString>> missing;
    if (ok && (ok = q.exec(
                   QStringLiteral("SELECT PATID, LastName FROM Patient WHERE NameKey IS NULL")))) {
      while (q.next())
        missing.append({q.value(0).toString(), q.value(1).toString()});
    }
    if (ok && !missing.isEmpty()) {
      ok = q.prepare(QStringLiteral("UPDATE Patient SET NameKey = ? WHERE PATID = ?"));
      for (qsizetype i = 0; ok && i < missing.size(); ++i) {
        q.bindValue(0, searchKey(missing[i].second));
        q.bindValue(1, missing[i].first);
        ok = q.exec();
      }
    }
    if (ok)
      ok = db.commit();
    if (!ok)
      failed();
  });
}

// What later versions added to the database; each step does nothing when its part is
// there. A new copy gets them too: the empty database beside the program may be older.
static void bringUpToDate(const QString &path, const QString &imageStore) {
  listEveryImage(path);
  searchIndexes(path);
  nameKeys(path);
  studyList(path);
  identityMarks(path);
  arrivalTimes(path, imageStore);
}

DatabaseFileCheck ensureLocalDatabase(const QString &localPath, const QString &defaultPath,
                                      const QString &imageStore) {
  DatabaseFileCheck result;
  if (!QFileInfo::exists(localPath)) {
    result.created = copyDefault(defaultPath, localPath, &result.problem);
    if (result.created)
      bringUpToDate(localPath, imageStore);
    return result;
  }
  bool locked = false;
  if (hasLocalSchema(localPath, &locked)) {
    bringUpToDate(localPath, imageStore);
    return result;
  }
  if (locked) {
    result.problem = QStringLiteral("%1 is locked by another program").arg(localPath);
    return result;
  }
  // Keep the damaged file with its WAL companions: the images it describes may still
  // be recovered from it by the administrator.
  const QString aside = localPath + QStringLiteral(".damaged-") +
                        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
  if (!QFile::rename(localPath, aside)) {
    result.problem = QStringLiteral("%1 is damaged and cannot be set aside").arg(localPath);
    return result;
  }
  for (const char *suffix : {"-wal", "-shm"}) {
    const QString companion = localPath + QString::fromLatin1(suffix);
    if (QFileInfo::exists(companion))
      QFile::rename(companion, aside + QString::fromLatin1(suffix));
  }
  result.setAsidePath = aside;
  result.problem = QStringLiteral("%1 was damaged and was set aside as %2").arg(localPath, aside);
  result.created = copyDefault(defaultPath, localPath, &result.problem);
  if (result.created)
    bringUpToDate(localPath, imageStore);
  if (result.created)
    result.problem = QStringLiteral("%1 was damaged and was set aside as %2").arg(localPath, aside);
  return result;
}

} // namespace quendril
