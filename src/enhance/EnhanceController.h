#pragma once
// The enhancement commands of the main window: `runLevel` prepares the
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
#include "enhance/EnhanceSite.h"
#include "enhance/EnhancementRun.h"
#include "lang/MessageId.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <optional>

namespace quendril {
class Language;
class MessageService;
} // namespace quendril

namespace quendril::enhance {

class EnhanceController : public QObject, public InstanceNumbers {
  Q_OBJECT
public:
  /// How long the edge program may work on one image before the workstation stops it.
  static constexpr int kEdgeTimeLimitMs = 120000;

  EnhanceController(const Settings &settings, const ProgramFolder &folder, Language &language,
                    MessageService &messages, QString programTitle, EnhanceSite &site,
                    QObject *parent = nullptr);
  ~EnhanceController() override;

  /// The enhancement run at level 0 (soft), 1 (medium) or 2 (strong)
  /// (cmdImgEnhancement_Click).
  void runLevel(int level);

  bool running() const { return process_ != nullptr; }
  /// The job of the run in progress or of the last one.
  const std::optional<EnhanceJob> &lastJob() const { return job_; }
  /// The next free instance number of study `studyUid` for a result, taken: neither a
  /// stored image of the study nor an earlier result of this session has it.
  int takeInstanceNumber(const QString &studyUid) override;
  /// Tests shorten the bound.
  void setEdgeTimeLimit(int ms) { timeLimitMs_ = ms; }

signals:
  /// A run ended: `succeeded` when the result arrived in the scan folder.
  void runFinished(bool succeeded);
  /// A result of study `studyUid` took instance number `number`: the open study's
  /// exposures go on above it.
  void numberGiven(const QString &studyUid, int number);
  /// A notice for the status line (a second run refused while one is running).
  void statusText(const QString &text);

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
  EnhanceSite &site_;
  EnhancementRun run_;
  std::optional<EnhanceJob> job_;
  QProcess *process_ = nullptr;
  QTimer limit_;
  int timeLimitMs_ = kEdgeTimeLimitMs;
  bool timedOut_ = false;
  QHash<QString, int> numbersGiven_; ///< the last instance number given, by study
};

} // namespace quendril::enhance
