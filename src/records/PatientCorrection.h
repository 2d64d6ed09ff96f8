#pragma once
// A correction of a patient (a wrong ID or name entered) reaches the stored files as
// well as the rows: each image file of that patient is rewritten with the corrected
// patient and its row moved with it, and never an image of anybody else. The new
// files are written beside the old ones first; the rows change in one transaction;
// then the new files replace the old. A journal entry covers the whole step, so that a
// crash in between is finished or undone at the next start (see StoreRecovery).
#include "records/Records.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace quendril {

class LocalRecords;
class StoreJournal;

class PatientCorrection {
public:
  PatientCorrection(LocalRecords &records, const StoreJournal &journal, QString storeDir,
                    int language);

  /// Rewrites the images `uids` of patient `oldId` (every image of that patient when
  /// `uids` is empty) with `corrected`. `rows` runs inside the same database
  /// transaction (the patient row's own change). Images whose file names another
  /// patient are left alone and logged. Returns the UIDs rewritten; throws Failure
  /// when nothing could be changed.
  QStringList apply(const QString &oldId, const PatientRecord &corrected, QStringList uids,
                    const std::function<void()> &rows = {});

  /// The operator says whose an image is whose identity is in question (unidentified,
  /// or in conflict with its patient row): its file and row are given to `owner`
  /// (registered when new) and the mark is cleared. Throws Failure when nothing could
  /// be changed.
  void assignImage(const QString &uid, const PatientRecord &owner);

  /// The file beside a stored image that holds its corrected version.
  static QString sideFile(const QString &storeFile);

private:
  void keepOwnerOfMarkedImages(const QString &oldId);

  LocalRecords &records_;
  const StoreJournal &journal_;
  QString storeDir_;
  int language_;
};

} // namespace quendril
