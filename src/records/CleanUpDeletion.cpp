#include "records/CleanUpDeletion.h"

#include "config/FileOps.h"
#include "dicom/DicomObject.h"
#include "log/Failure.h"
#include "log/Log.h"
#include "records/LocalDatabase.h"
#include "records/LocalRecords.h"
#include "records/StoreJournal.h"

#include <QDir>
#include <QFileInfo>

namespace quendril {
namespace {

const QString kWhere = QStringLiteral("CleanUpForm DeleteTimer");

enum class FileResult { Deleted, WasMissing, Stuck };

QString inFolder(const QString &folder, const QString &name) {
  return QDir(folder).filePath(name);
}

// The DICOM file first: while it stays, the image stays whole. Once it is gone, the
// thumbnail and the raw file follow; one of those left behind is only logged.
FileResult removeFiles(const QString &uid, const DeletionPlaces &places, QString *stuck) {
  const QString dicom = inFolder(places.storeDir, uid + QStringLiteral(".dcm"));
  const bool existed = QFileInfo::exists(dicom) || QFileInfo(dicom).isSymLink();
  if (existed && !forceRemove(dicom)) {
    *stuck = dicom;
    return FileResult::Stuck;
  }
  for (const QString &other : {inFolder(places.storeDir, uid + QStringLiteral(".jpg")),
                               inFolder(places.rawDir, uid + QStringLiteral(".raw"))})
    if (!forceRemove(other))
      log::LogError(kErrFileSystem, QStringLiteral("Cannot delete %1").arg(other), kWhere);
  return existed ? FileResult::Deleted : FileResult::WasMissing;
}

void deleteRows(LocalDatabase &database, LocalRecords &records, const QStringList &uids) {
  if (uids.isEmpty())
    return;
  database.inTransaction([&] {
    for (const QString &uid : uids)
      records.deleteImage(uid);
  });
}

} // namespace

ImageDeletion::ImageDeletion(DeletionPlaces places, StoreJournal &journal, LocalDatabase &database,
                             LocalRecords &records)
    : places_(std::move(places)), journal_(journal), database_(database), records_(records) {}

DeletionOutcome ImageDeletion::deleteBatch(const QStringList &uids) {
  DeletionOutcome outcome;
  // A row whose UID could not name a file has no file in the store: only the row goes.
  QStringList withFiles;
  for (const QString &uid : uids)
    if (dicom::isSafeUid(uid))
      withFiles << uid;
  JournalEntry entry;
  entry.kind = JournalEntry::Kind::Deletion;
  entry.id = dicom::newUid();
  entry.source = places_.rawDir;
  entry.target = places_.storeDir;
  entry.images = withFiles;
  if (!withFiles.isEmpty())
    journal_.begin(entry);

  for (int i = 0; i < uids.size(); ++i) {
    const QString &uid = uids[i];
    if (!dicom::isSafeUid(uid)) {
      log::LogError(
          kErrCondition,
          QStringLiteral("Image row \"%1\" names no file; only its row is deleted").arg(uid),
          kWhere);
      outcome.deleted << uid;
      continue;
    }
    const FileResult result = removeFiles(uid, places_, &outcome.stuckFile);
    if (result == FileResult::Stuck) {
      outcome.notReached = int(uids.size()) - i - 1;
      log::LogError(
          kErrPathAccess,
          QStringLiteral("Cannot delete %1; image %2 and its row stay").arg(outcome.stuckFile, uid),
          kWhere);
      break;
    }
    if (result == FileResult::WasMissing)
      ++outcome.withoutFile;
    outcome.deleted << uid;
  }
  deleteRows(database_, records_, outcome.deleted);
  if (!withFiles.isEmpty())
    journal_.end(entry.id);
  return outcome;
}

int completeDeletion(const JournalEntry &entry, LocalRecords &records) {
  // Files are deleted only where the entry names the store and the raw folder in full.
  if (!QDir::isAbsolutePath(entry.target) || !QDir::isAbsolutePath(entry.source))
    throw Failure(kErrCondition,
                  QStringLiteral("Deletion %1 names no image store; left for the administrator")
                      .arg(entry.id));
  const DeletionPlaces places{entry.target, entry.source};
  QStringList gone;
  for (const QString &uid : entry.images) {
    if (!dicom::isSafeUid(uid))
      continue; // never written so; a damaged entry names no file to delete
    QString stuck;
    if (removeFiles(uid, places, &stuck) == FileResult::Stuck) {
      log::LogError(kErrPathAccess,
                    QStringLiteral("Cannot delete %1; image %2 and its row stay").arg(stuck, uid),
                    QStringLiteral("MainForm RecoverStore"));
      continue;
    }
    gone << uid;
  }
  deleteRows(records.database(), records, gone);
  return int(gone.size());
}

} // namespace quendril
