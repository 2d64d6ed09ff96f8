#pragma once
// The file dialogs of the window's file commands ("DICOM Image..." import and "Open"):
// the window's own dialogs by default; tests answer them without a dialog.
#include <QString>
#include <QStringList>

namespace quendril {

class FileChooser {
public:
  virtual ~FileChooser() = default;
  /// DICOM files for the import into the database; empty when cancelled.
  virtual QStringList chooseDicomFiles() = 0;
  /// Picture or DICOM files to copy into the scan folder, the dialog starting in
  /// `startFolder`; empty when cancelled.
  virtual QStringList chooseFilesToOpen(const QString &startFolder) = 0;
};

} // namespace quendril
