#pragma once
// DICOM files arriving in the scan folder (received images, files dropped there) and
// DICOM files chosen on disk, taken into the image store and the database.
#include "records/Records.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace quendril {

struct Settings;
class PatientPanel;
class Registration;
class LocalRecords;

/// An image stored by the import: its file in the image store and what the strip shows.
struct ImportedImage {
  QString file;
  QString sopInstanceUid;
  QString caption;
};

/// Copies `source` into `storeFolder` as <uid>.dcm, safely (written next to its place,
/// flushed, renamed). The file's own SOP Instance UID names it when it is safe for a
/// file name and not taken yet; otherwise the image gets a new UID. Throws on failure;
/// nothing half-written stays in the store.
ImportedImage storeDicomFile(const QString &source, const QString &storeFolder);

class DicomImport {
public:
  DicomImport(PatientPanel &panel, Registration &registration, LocalRecords &records,
              const Settings &settings);

  /// The scan folder's DICOM branch: the image is stored and recorded under the patient
  /// in its own attributes (that patient registered when missing; the current patient
  /// only when it carries no patient ID), then handed to `show` for the strip. Returns
  /// true once the file is in the store and its row committed, so that the caller may
  /// delete the source. Failures are logged as "MainForm ImportDicom".
  bool ImportDicom(const QString &source);
  std::function<void(const ImportedImage &)> show;

  /// The "DICOM Image..." command: each file is recorded under its own patient and
  /// stored, without touching the current study. `progress` is told after each file.
  /// Failures are logged as "MainForm ImportDicomToDatabase"; returns the number stored.
  int ImportDicomToDatabase(const QStringList &files,
                            const std::function<void(int done)> &progress = {});

private:
  PatientPanel &panel_;
  Registration &registration_;
  LocalRecords &records_;
  const Settings &settings_;
};

} // namespace quendril
