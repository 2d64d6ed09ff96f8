#pragma once
// Deleting images for good: the DICOM file, its thumbnail and the detector raw file,
// and the image's row. A batch of images is written into the store journal before
// the first file goes, and the entry is removed once their rows are gone, so that a
// crash halfway leaves nothing behind that start-up cannot finish: the next start
// completes the batch (completeDeletion). No row is ever left without its DICOM file,
// and no DICOM file without its row.
//
// The DICOM file decides: when it cannot be deleted, the image keeps its row and its
// other files, and the batch stops there.
#include <QString>
#include <QStringList>

namespace quendril {

class LocalDatabase;
class LocalRecords;
class StoreJournal;
struct JournalEntry;

/// Where the files of an image lie: ImageStorageDir + uid + ".dcm" / ".jpg", and the
/// program folder's RAW folder + uid + ".raw".
struct DeletionPlaces {
  QString storeDir;
  QString rawDir;
};

struct DeletionOutcome {
  QStringList deleted; ///< images whose files and row are gone
  int withoutFile = 0; ///< of them: the DICOM file was gone already
  QString stuckFile;   ///< a DICOM file that could not be deleted; the batch stopped at it
  int notReached = 0;  ///< images of the batch after the stuck one, left untouched
};

class ImageDeletion {
public:
  ImageDeletion(DeletionPlaces places, StoreJournal &journal, LocalDatabase &database,
                LocalRecords &records);

  /// Deletes the images of `uids` in order. Throws Failure when the journal cannot be
  /// written (nothing is touched) or the rows cannot be deleted (the journal entry
  /// stays, so that the next start completes it).
  DeletionOutcome deleteBatch(const QStringList &uids);

private:
  DeletionPlaces places_;
  StoreJournal &journal_;
  LocalDatabase &database_;
  LocalRecords &records_;
};

/// Start-up: finishes a deletion a crash interrupted, image by image as deleteBatch
/// does. Returns the number of images completed. Throws Failure when the rows cannot
/// be deleted.
int completeDeletion(const JournalEntry &entry, LocalRecords &records);

} // namespace quendril
