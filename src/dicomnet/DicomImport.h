#pragma once
// DICOM files arriving in the scan folder (received images, files dropped there) and
// DICOM files chosen on disk, taken into the image store and the database.
#include "config/Settings.h"
#include "records/IntakeOutcome.h"
#include "records/Records.h"
#include "viewer/ViewerImage.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace quendril {
namespace dicom {
class DicomObject;
}

struct Settings;
class PatientContext;
class Registration;
class LocalRecords;
class StoreJournal;
class Language;

/// An image stored by the import: its file in the image store and what the strip shows.
struct ImportedImage {
  QString file;
  QString sopInstanceUid;
  QString caption;
  /// The stored image ready for the viewer and its tile picture (a JPEG beside it),
  /// when the intake made them already; otherwise the file is read when shown.
  std::shared_ptr<viewer::ViewerImage> image;
  QString thumbnail;
};

/// A received file as it is taken in: the patient and open study of that moment and
/// the settings it is stored with, so that it can be stored on any thread.
struct DicomOrder {
  QString source;
  /// Received from another node or imported from a file: its identity is its own, and
  /// a missing Patient ID never makes it the current patient's.
  bool fromOtherSystem = false;
  PatientRecord current;    ///< empty PATID: no patient is current
  QString openStudyUid;     ///< the current patient's open study, if any
  Settings settings;        ///< the settings of that moment
  bool makePicture = false; ///< make the viewer image and tile picture of a current image
};

/// What storing a received file gave, before the window learns of it.
struct DicomStored {
  DicomIntake::Outcome outcome = DicomIntake::Outcome::Failed;
  bool duplicate = false;                 ///< the same instance was already stored with its row
  ImportedImage image;                    ///< the stored image
  PatientRecord owner;                    ///< the patient the stored image names
  IdentityMark mark = IdentityMark::None; ///< unidentified, or in conflict with its patient row
};

/// A file that could not be imported, and why, in the operator's words.
struct ImportFailure {
  QString file;
  QString reason;
};

/// What the "DICOM Image..." command did.
struct ImportReport {
  int stored = 0;
  QList<ImportFailure> failures;
};

class DicomImport {
public:
  DicomImport(const PatientContext &panel, Registration &registration, LocalRecords &records,
              const Settings &settings, const StoreJournal &journal, Language &language);

  /// The scan folder's DICOM branch: the image is stored and recorded under the patient
  /// and study in its own attributes (that patient registered when missing). A file
  /// without a Patient ID is an exposure of the current patient, who is written into
  /// it; with no current patient it waits. Only an image of the current patient joins
  /// the strip (`show`); another patient's image is filed and named in the status line
  /// (the result's notice). Stored means the file is in the store and its row committed,
  /// so that the caller may delete the source; the journal entry of the image stays
  /// until the caller has. An instance already in the store with its row (the same
  /// image sent twice) is Stored as it is: one image, one row, no second tile.
  /// Failures are logged as "MainForm ImportDicom".
  DicomIntake ImportDicom(const QString &source);
  std::function<void(const ImportedImage &)> show;

  /// ImportDicom in its three steps, for taking files in off the interface thread.
  /// The order of a file arriving now (interface thread).
  DicomOrder orderFor(const QString &source, bool makePicture) const;
  /// Stores and registers the file of `order` with the given database objects (any
  /// thread, one thread per `records`). A failure leaves nothing of it in the store
  /// and no journal entry; a stored image keeps its entry until its source is gone.
  static DicomStored storeDicom(const DicomOrder &order, LocalRecords &records,
                                Registration &registration, const StoreJournal &journal);
  /// Several files that arrived together, stored as storeDicom would one after the
  /// other, with `registrations[i]` for `orders[i]`: their journal entries, their files
  /// in the store and their rows are each made durable together, so that a burst of
  /// received images costs the disk one flush of each kind rather than one per image.
  static std::vector<DicomStored> storeDicomBurst(const std::vector<DicomOrder> &orders,
                                                  LocalRecords &records,
                                                  const std::vector<Registration *> &registrations,
                                                  const StoreJournal &journal);
  /// What the window does with a stored file (interface thread): an image of the
  /// patient current now is handed to `showTile`, another patient's is named in the
  /// notice.
  DicomIntake finish(const DicomStored &stored,
                     const std::function<void(const ImportedImage &)> &showTile);

  /// The "DICOM Image..." command: each file is recorded under its own patient and
  /// stored, without touching the current study. `progress` is told after each file.
  /// Failures are logged as "MainForm ImportDicomToDatabase" and reported with their
  /// reasons.
  ImportReport ImportDicomToDatabase(const QStringList &files,
                                     const std::function<void(int done)> &progress = {});

private:
  QString refusal(const QString &file) const;
  QString noticeFor(const DicomStored &stored);

  const PatientContext &panel_;
  Registration &registration_;
  LocalRecords &records_;
  const Settings &settings_;
  const StoreJournal &journal_;
  Language &language_;
};

} // namespace quendril
