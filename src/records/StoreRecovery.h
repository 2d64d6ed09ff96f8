#pragma once
// Start-up finishes what a crash interrupted, from the journal of the image store: an
// image stored without its row is registered from its own attributes; the source of an
// image that is stored and registered is removed, not set aside for a second import; a
// correction cut in half is completed or undone file by file, following the rows; a
// deletion of old images cut in half is completed.
namespace quendril {

class StoreJournal;
class LocalRecords;
class Registration;

struct RecoveryReport {
  int registered = 0;     ///< images stored without a row, now registered
  int sourcesRemoved = 0; ///< sources of stored images removed
  int corrected = 0;      ///< corrected files put in place
  int deleted = 0;        ///< images of an interrupted clean-up deleted
};

RecoveryReport recoverStore(const StoreJournal &journal, LocalRecords &records,
                            Registration &registration);

} // namespace quendril
