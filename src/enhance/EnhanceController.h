#pragma once
// The enhancement commands of the main window: `cmdImgEnhancement_Click` prepares the
// run (EnhancementRun), starts the edge program of the program folder and watches it
// without blocking the window. Only when the program finished well and its result is in
// the scan folder (or already taken in) is the input tidied. A program that is missing,
// fails, crashes or outlives the time bound is stopped if needed and reported; nothing
// already stored is touched. One run at a time: a second command meanwhile is refused
// in the status line. A run always starts from the original exposure (OriginalImage.h),
// with the parameters of the image's own body part, and its result is marked as derived
// from that original. Failures are logged as "cmdImgEnhancement".
#include "config/ProgramFolder.h"
#include "config/Settings.h"
#include "enhance/EnhancementRun.h"
#include "lang/MessageId.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <functional>
#include <optional>

namespace quendril {
class Language;
class MessageService;
} // namespace quendril

namespace quendril::enhance {

class EnhanceController : public QObject {
  Q_OBJECT
public:
  /// How long the edge program may work on one image before the workstation stops it.
  static constexpr int kEdgeTimeLimitMs = 120000;

  struct Hooks {
    /// The shown image with the current patient and its display state written in
    /// (UpdateDicomImages); none when the viewer holds no image.
    std::function<std::optional<EnhanceSource>()> shownImage;
    /// The body part chosen for the next exposure (touch list or combo box, as the panel
    /// in use): used only for an image that names no body part of its own.
    std::function<QString()> bodyPart;
    /// The instance UIDs registered in a study, whose numbers a result must not repeat.
    std::function<QStringList(const QString &studyUid)> studyImages;
    /// A result of study `studyUid` took instance number `number`: the open study's
    /// exposures go on above it.
    std::function<void(const QString &studyUid, int number)> numberGiven;
    /// The edge program of the program folder; empty when it is not there.
    std::function<QString()> locateEdge;
    /// True when the image with this instance UID is already registered (the intake may
    /// have taken the result from the scan folder before the program's end was seen).
    std::function<bool(const QString &instanceUid)> registered;
    std::function<void(const QString &)> statusText;
  };

  EnhanceController(const Settings &settings, const ProgramFolder &folder, Language &language,
                    MessageService &messages, QString programTitle, QObject *parent = nullptr);
  ~EnhanceController() override;

  Hooks hooks;

  /// The enhancement run at level 0 (soft), 1 (medium) or 2 (strong).
  void cmdImgEnhancement_Click(int level);

  bool running() const { return process_ != nullptr; }
  /// The job of the run in progress or of the last one.
  const std::optional<EnhanceJob> &lastJob() const { return job_; }
  /// The next free instance number of study `studyUid` for a result, taken: neither a
  /// stored image of the study nor an earlier result of this session has it.
  int takeInstanceNumber(const QString &studyUid);
  /// Tests shorten the bound.
  void setEdgeTimeLimit(int ms) { timeLimitMs_ = ms; }

signals:
  /// A run ended: `succeeded` when the result arrived in the scan folder.
  void runFinished(bool succeeded);

private:
  void programEnded(int exitCode, QProcess::ExitStatus status);
  void programFailedToStart();
  void timeLimitReached();
  void fail(MessageId messageId, const QString &argument, const QString &logText);
  void cleanUpProcess();
  QString message(MessageId id) const;

  const Settings &settings_;
  ProgramFolder folder_;
  Language &language_;
  MessageService &messages_;
  QString programTitle_;
  EnhancementRun run_;
  std::optional<EnhanceJob> job_;
  QProcess *process_ = nullptr;
  QTimer limit_;
  int timeLimitMs_ = kEdgeTimeLimitMs;
  bool timedOut_ = false;
  QHash<QString, int> numbersGiven_; ///< the last instance number given, by study
};

} // namespace quendril::enhance
