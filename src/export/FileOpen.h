#pragma once
// "File > Open...": image files chosen on disk are copied into the scan folder, where
// the intake pass takes them into the current study like any new exposure.
#include "config/ProgramFolder.h"

#include <QString>
#include <QStringList>

namespace quendril {

class Language;
class MessageService;

/// Filter of the open dialog: the kinds of file the intake converts.
QString openFilesFilter();

/// The name under which the intake takes a file named `fileName`: characters other
/// than letters, digits, "-", "_" and "." become "_", leading dots go, the base name
/// is cut to 100 characters and the extension written in lower case (".jpeg"
/// becomes ".jpg"). Empty for a kind of file the intake does not convert.
QString scanFileName(const QString &fileName);

/// What `copyIntoScanFolder` did.
struct OpenedFiles {
  QStringList copied; ///< paths in the scan folder, in the order chosen
  /// For each file not copied: "Error #<number>: <description>" (also logged).
  QStringList failures;
};

/// Copies `files` into the scan folder under their scan names; a name already taken
/// there gets "_2", "_3" ... before its extension, so no waiting file is ever
/// replaced. Each copy appears under its final name only when complete. A failure
/// is logged under `where` and the next file is taken.
OpenedFiles copyIntoScanFolder(const ProgramFolder &folder, const QStringList &files,
                               const QString &where);

/// What opening files asks of the main window: the open dialog and the status bar.
class FileOpenSite {
public:
  virtual ~FileOpenSite() = default;
  /// The open dialog (several files), starting in the given folder; an empty list
  /// when cancelled.
  virtual QStringList chooseFiles(const QString &startFolder) = 0;
  /// Panel 1 of the status bar.
  virtual void setStatusText(const QString &text) = 0;
};

/// mnuFileOpen_Click.
class FileOpenCommand {
public:
  FileOpenCommand(ProgramFolder folder, Language &language, MessageService &messages,
                  FileOpenSite &site);

  /// The folder the dialog starts in; the folder of the last files chosen.
  const QString &dialogFolder() const { return dialogFolder_; }
  void setDialogFolder(const QString &folder) { dialogFolder_ = folder; }

  /// Asks for files and copies them. The status shows message 16 while copying and
  /// message 17 with the number of files actually copied; a file that could not be
  /// copied (or is of a kind the intake cannot take) is reported in one critical
  /// message. Returns the number of files copied.
  int run();

private:
  ProgramFolder folder_;
  Language &language_;
  MessageService &messages_;
  FileOpenSite &site_;
  QString dialogFolder_;
};

} // namespace quendril
