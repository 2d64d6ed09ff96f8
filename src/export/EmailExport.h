#pragma once
// The e-mail export: the ticked exposures of the study become JPEG files of a chosen
// quality, packed into "images.zip" in a folder of their own below "Export", with the
// subject and the message beside it; the outside mail program "mailer" then takes
// that folder.
#include "config/ProgramFolder.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

namespace quendril {

class Language;
class MessageService;
class StudyStrip;

/// One entry of the quality list: its caption key and its slider position.
struct QualityEntry {
  const char *key;
  int position;
};
inline constexpr QualityEntry kQualityEntries[] = {
    {"cboQuality.Less", 3},
    {"cboQuality.Medium", 5},
    {"cboQuality.High", 8},
    {"cboQuality.Maximal", 10},
};
inline constexpr int kQualityMaximal = 3; ///< index of "Maximal", selected at opening

/// JPEG quality of a slider position: the nearest integer to 100 / 12 * position,
/// halves to the even neighbour.
int jpegQuality(int sliderPosition);

/// The quality entry a slider position selects; below the lowest entry's position the
/// selection `current` stays.
int qualityEntryFor(int sliderPosition, int current);

/// The files of the visible tiles whose send box is ticked, in strip order.
QStringList filesToMail(const StudyStrip &strip);

/// The mail program of the program folder ("mailer", or "mailer.exe"); empty when
/// there is none that can be run.
QString findMailer(const QString &programFolder);

/// Starts the mail program on `exportFolder`, detached. A missing or failing program
/// is logged as "MainForm mnuFileExportEmail_Click" and false returned.
bool startMailer(const QString &programFolder, const QString &exportFolder);

class EmailExport {
public:
  /// Results of `CreateZIP`.
  enum ZipResult { ZipMade = 0, ZipFailed = 1, ZipNothingPacked = 2, ZipUnexpected = 3 };

  /// What `send` hands over to the main window.
  struct Outcome {
    bool mailRequested = false;
    QString exportFolder;
  };

  EmailExport(ProgramFolder folder, Language &language, MessageService &messages);

  /// The clock of the export folder's time stamp (tests).
  void setClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }
  /// Called after each file with the number of files done and the total.
  void setProgress(std::function<void(int done, int total)> progress) {
    progress_ = std::move(progress);
  }

  /// A new, empty export folder "Export/yyyyMMddHHmmss". A second export within the
  /// same second gets "-2", "-3" ... appended rather than sharing a folder the mail
  /// program may still be reading. Throws Failure when it cannot be created.
  QString makeExportFolder();

  /// ExportJPEG: each file as "<SOP Instance UID>.jpg" in `folder`, shown as on the
  /// viewer (window, rotation, flip), at `quality`. A file that fails is logged as
  /// "ExportForm ExportJPEG" and the next one is taken. Returns the files written.
  QStringList ExportJPEG(const QStringList &files, const QString &folder, int quality);

  /// CreateZIP: packs the files of `folder` into "images.zip". A failing archive shows
  /// message 49; an unexpected failure is logged as "ExportForm CreateZIP".
  ZipResult CreateZIP(const QString &folder);

  /// cmdSend_Click: JPEG files, archive, the JPEG files removed again, "subject.txt"
  /// and "message.txt". The mail program is requested only when the archive was made:
  /// a failed or empty archive shows its message and no mail leaves without the
  /// images. Failures are logged as "ExportForm cmdSend_Click".
  Outcome send(const QStringList &files, int quality, const QString &subject, const QString &body);

private:
  ProgramFolder folder_;
  Language &language_;
  MessageService &messages_;
  std::function<QDateTime()> clock_;
  std::function<void(int, int)> progress_;
};

} // namespace quendril
