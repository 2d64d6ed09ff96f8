/*
 * Finishes, at start-up, each piece of store work the journal still holds, choosing the step by
 * its kind. Corrections go to finishCorrection and deletions to completeDeletion. Intakes go to
 * finishIntake, and only when that reports the image stored and registered is the source removed.
 * Each entry runs under runLogged, and its journal entry is ended only when that succeeded, so
 * failed work stays for the next start-up. The counts in the report are shared by all entries.
 */
#include "records/StoreRecovery.h"

#include "config/FileOps.h"
#include "dicom/DicomObject.h"
#include "log/Failure.h"
#include "log/Log.h"
#include "records/CleanUpDeletion.h"
#include "records/LocalDatabase.h"
#include "records/LocalRecords.h"
#include "records/PatientCorrection.h"
#include "records/PatientIdentity.h"
#include "records/Registration.h"
#include "records/StoreJournal.h"

#include <QFile>
#include <QFileInfo>

namespace quendril {
namespace {

const QString kWhere = QStringLiteral("MainForm RecoverStore");

// True when the intake's image is stored and registered.
bool finishIntake(const JournalEntry &e, LocalRecords &records, Registration &registration,
                  RecoveryReport &report) {
  // False leaves the source alone: the exposure is still only in the scan folder.
  if (e.target.isEmpty() || !QFileInfo::exists(e.target))
    return false; // never reached the store: its source is still the exposure
  // A row already present means the crash came after registration, and there is nothing to count.
  if (records.countImage(e.id) > 0)
    return true;
  const dicom::DicomObject image = dicom::DicomObject::read(e.target);
  // The stored file must hold the entry's UID. Otherwise this throws and the entry stays in the
  // journal.
  if (image.sopInstanceUid().trimmed() != e.id)
    throw Failure(kErrCondition, QStringLiteral("%1 does not hold image %2").arg(e.target, e.id));
  // An image filed under a made-up patient keeps that mark through the crash.
  const IdentityMark mark = isUnidentifiedId(image.patientId().trimmed())
                                ? IdentityMark::Unidentified
                                : IdentityMark::None;
  if (!registration.FileOwnImage(image, mark).registered)
    throw Failure(kErrDatabase, QStringLiteral("Image %1 could not be registered").arg(e.id));
  log::LogError(kErrCondition,
                QStringLiteral("Image %1 was stored without its row before a crash; registered "
                               "under patient %2")
                    .arg(e.id, image.patientId()),
                kWhere);
  ++report.registered;
  return true;
}

void removeSource(const JournalEntry &e, RecoveryReport &report) {
  // Both the source and its ".done" name are tried, and each one removed is counted, so one entry
  // can add two. An empty source skips both.
  for (const QString &path : {e.source, e.source + QStringLiteral(".done")}) {
    if (e.source.isEmpty() || !QFileInfo::exists(path))
      continue;
    if (forceRemove(path)) {
      ++report.sourcesRemoved;
      log::LogError(
          kErrCondition,
          QStringLiteral("Source %1 of stored image %2 removed after a crash").arg(path, e.id),
          kWhere);
    }
  }
}

// The corrected file goes in place when its row was moved, else it is dropped.
void finishCorrection(const JournalEntry &e, LocalRecords &records, RecoveryReport &report) {
  for (const QString &file : e.images) {
    const QString side = PatientCorrection::sideFile(file);
    if (!QFileInfo::exists(side))
      continue;
    // The store file is named after the instance UID: "/store/1.2.3.dcm" gives "1.2.3".
    const QString uid = QFileInfo(file).completeBaseName();
    const std::optional<QString> rowPatient = records.patientOfImage(uid);
    const dicom::DicomObject corrected = dicom::DicomObject::read(side);
    // The rewritten side file goes in only when the image's row already names its patient. With no
    // row, or another patient, the side file is deleted and the old file stays, so that file's
    // correction is undone.
    if (rowPatient && *rowPatient == corrected.patientId().trimmed()) {
      // A failed move throws and keeps the entry, while the files already moved stay moved. A
      // rerun skips them because their side files are gone.
      if (!MoveFile(side, file))
        throw Failure(kErrFileSystem, QStringLiteral("Cannot put %1 in place").arg(side));
      ++report.corrected;
    } else {
      QFile::remove(side);
    }
  }
}

} // namespace

RecoveryReport recoverStore(const StoreJournal &journal, LocalRecords &records,
                            Registration &registration) {
  RecoveryReport report;
  for (const JournalEntry &e : journal.pending()) {
    // ok is runLogged's result: true only when the work finished without a failure.
    const bool ok = runLogged(kWhere, [&] {
      if (e.kind == JournalEntry::Kind::Correction) {
        finishCorrection(e, records, report);
        return;
      }
      if (e.kind == JournalEntry::Kind::Deletion) {
        report.deleted += completeDeletion(e, records);
        return;
      }
      if (finishIntake(e, records, registration, report))
        removeSource(e, report);
    });
    // The database is closed after each entry, whether or not the entry succeeded.
    records.database().CloseDatabase();
    if (ok)
      journal.end(e.id);
  }
  return report;
}

} // namespace quendril
