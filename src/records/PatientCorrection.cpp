/*
 * Moves stored images from one patient ID to another, in their DICOM files and in their database
 * rows together. apply keeps only the images whose row names the old ID, writes a corrected copy
 * of each matching file beside it, then runs the caller's row changes, the image row moves and
 * keepOwnerOfMarkedImages in one transaction; only after that do the copies replace the originals.
 * assignImage goes through apply for a single image and a named owner. A journal entry opened
 * before the first copy is ended on failure, or once every copy has replaced its original.
 */
#include "records/PatientCorrection.h"

#include "config/DateText.h"
#include "config/FileOps.h"
#include "dicom/DicomObject.h"
#include "log/Failure.h"
#include "log/Log.h"
#include "records/LocalDatabase.h"
#include "records/LocalRecords.h"
#include "records/Registration.h"
#include "records/StoreJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quendril {
namespace {

const QString kWhere = QStringLiteral("FieldEditForm ApplyCorrection");

} // namespace

PatientCorrection::PatientCorrection(LocalRecords &records, const StoreJournal &journal,
                                     QString storeDir, int language)
    : records_(records), journal_(journal), storeDir_(std::move(storeDir)), language_(language) {}

// For example, "1.2.3.dcm" gets its corrected version in "1.2.3.dcm.new".
QString PatientCorrection::sideFile(const QString &storeFile) {
  return storeFile + QStringLiteral(".new");
}

void PatientCorrection::assignImage(const QString &uid, const PatientRecord &owner) {
  if (owner.PATID.trimmed().isEmpty())
    throw Failure(kErrCondition,
                  QStringLiteral("Image %1 can only be given to a patient with an ID").arg(uid));
  records_.database().EnsureDatabaseOpen();
  const std::optional<QString> current = records_.patientOfImage(uid);
  if (!current)
    throw Failure(kErrCondition, QStringLiteral("Image %1 is not registered").arg(uid));
  // Runs inside apply's transaction: the owner gets a patient row if no row has that ID, so the
  // moved image row has a patient, and the image's mark is cleared.
  const QStringList done = apply(*current, owner, {uid}, [&] {
    if (records_.countPatient(owner.PATID) == 0)
      records_.insertPatient(patientRowOf(owner, language_));
    records_.setImageIdentity(uid, IdentityMark::None);
  });
  // An empty result means no file was rewritten, for example because it is missing; that counts as
  // success only if the row now names the owner.
  if (done.isEmpty() && records_.patientOfImage(uid) != owner.PATID)
    throw Failure(
        kErrCondition,
        QStringLiteral("Image %1 could not be given to patient %2").arg(uid, owner.PATID));
  log::LogError(kErrCondition,
                QStringLiteral("Image %1 of %2 given to patient %3 by the operator")
                    .arg(uid, *current, owner.PATID),
                kWhere);
}

// Images whose identity is in question stay under the old ID when the patient moves on:
// that ID keeps a patient row, made from what those images say of their person, so that
// no image is left without its patient.
void PatientCorrection::keepOwnerOfMarkedImages(const QString &oldId) {
  const QStringList marked = records_.markedImages(oldId);
  // Nothing to keep when no marked image remains under the old ID, or a row for that ID still
  // exists.
  if (marked.isEmpty() || records_.countPatient(oldId) > 0)
    return;
  PatientRecord person;
  const QString file = QDir(storeDir_).filePath(marked.first() + QStringLiteral(".dcm"));
  // Without the first marked image's file, the row holds only the ID.
  if (QFileInfo::exists(file))
    person = patientRecordOf(dicom::DicomObject::read(file));
  person.PATID = oldId;
  records_.insertPatient(patientRowOf(person, language_));
  log::LogError(kErrCondition,
                QStringLiteral("Patient %1 moved on; %2 image(s) in question keep the ID under a "
                               "patient row of their own")
                    .arg(oldId)
                    .arg(marked.size()),
                kWhere);
}

QStringList PatientCorrection::apply(const QString &oldId, const PatientRecord &corrected,
                                     QStringList uids, const std::function<void()> &rows) {
  if (oldId.trimmed().isEmpty() || corrected.PATID.trimmed().isEmpty())
    throw Failure(kErrCondition, QStringLiteral("A correction needs the old and the new ID"));
  LocalDatabase &db = records_.database();
  db.EnsureDatabaseOpen();
  if (uids.isEmpty()) {
    // Every image of the patient, except those whose identity is in question: another
    // person's image filed under this ID is not this patient's to rename.
    uids = records_.imageUidsOfPatient(oldId);
    // Marked images are dropped only from this derived list; UIDs the caller names are taken as
    // given.
    for (const QString &marked : records_.markedImages(oldId))
      uids.removeAll(marked);
  }

  // Only images that are this patient's by their row and by their file.
  QStringList mine;
  for (const QString &uid : uids) {
    const std::optional<QString> rowPatient = records_.patientOfImage(uid);
    // A UID without a row, or whose row names another patient, is logged and skipped.
    if (!rowPatient || *rowPatient != oldId) {
      log::LogError(kErrCondition,
                    QStringLiteral("Image %1 is not of patient %2; left unchanged").arg(uid, oldId),
                    kWhere);
      continue;
    }
    mine << uid;
  }
  const QString entryId = dicom::newUid();
  QStringList files;
  // files is built from mine in the same order, so files[i] is the file of mine[i].
  for (const QString &uid : mine)
    files << QDir(storeDir_).filePath(uid + QStringLiteral(".dcm"));
  // Begun before any side file exists, so an interruption after this point leaves a record the
  // next start can act on.
  journal_.begin(
      JournalEntry{JournalEntry::Kind::Correction, entryId, QString(), QString(), files});
  QStringList written;
  try {
    for (int i = 0; i < mine.size(); ++i) {
      if (!QFileInfo::exists(files[i]))
        continue; // a row without its file: the row still follows the patient
      dicom::DicomObject object = dicom::DicomObject::read(files[i]);
      // The file is checked on its own as well: a row and its file can name different patients.
      if (object.patientId().trimmed() != oldId) {
        log::LogError(kErrCondition,
                      QStringLiteral("File %1 names patient %2, not %3; left unchanged")
                          .arg(files[i], object.patientId(), oldId),
                      kWhere);
        continue;
      }
      writePatientInto(object, corrected, language_);
      object.write(sideFile(files[i]), dicom::TransferSyntax::ExplicitLittle);
      written << files[i];
    }
    db.inTransaction([&] {
      // The caller's row change runs first, so a new patient row exists before image rows are
      // moved onto it.
      if (rows)
        rows();
      for (const QString &uid : mine)
        records_.moveImageToPatient(uid, corrected.PATID);
      keepOwnerOfMarkedImages(oldId);
    });
  } catch (...) {
    // Any failure removes every side file written so far and ends the journal entry before
    // rethrowing; the original files have not been touched yet.
    for (const QString &file : written)
      QFile::remove(sideFile(file));
    journal_.end(entryId);
    throw;
  }
  QStringList done;
  for (const QString &file : written) {
    if (MoveFile(sideFile(file), file))
      done << QFileInfo(file).completeBaseName();
    else
      log::LogError(
          kErrFileSystem,
          QStringLiteral("Corrected image %1 could not replace its old file").arg(sideFile(file)),
          kWhere);
  }
  // What could not be moved now is finished at the next start.
  if (done.size() == written.size())
    journal_.end(entryId);
  return done;
}

} // namespace quendril
