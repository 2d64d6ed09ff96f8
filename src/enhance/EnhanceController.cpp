/*
 * Drives one enhancement run from the main window. runLevel goes back from the shown image to its
 * original and picks the body part's parameters. It then builds a working copy and a job through
 * EnhancementRun and starts the edge program as a QProcess under a single-shot time bound. The run
 * ends in programEnded, programFailedToStart or timeLimitReached. Each tears the process down with
 * cleanUpProcess and either tidies the input or calls fail, which abandons the job and removes a
 * leftover ".part" file. A non-null process_ is what marks a run as busy.
 */
#include "enhance/EnhanceController.h"

#include "enhance/EnhanceBodypart.h"
#include "enhance/EnhanceLevels.h"
#include "enhance/OriginalImage.h"
#include "lang/Language.h"
#include "lang/MessageService.h"
#include "log/Failure.h"
#include "log/Log.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace quendril::enhance {

namespace {

const QString kWhere = QStringLiteral("cmdImgEnhancement");

} // namespace

EnhanceController::EnhanceController(const Settings &settings, const ProgramFolder &folder,
                                     Language &language, MessageService &messages,
                                     QString programTitle, EnhanceSite &site, QObject *parent)
    : QObject(parent), settings_(settings), folder_(folder), language_(language),
      messages_(messages), programTitle_(std::move(programTitle)), site_(site),
      run_(settings, folder) {
  // One bound per run, started in runLevel; cleanUpProcess stops it, and timeLimitReached ignores
  // a timeout that comes when no process is left.
  limit_.setSingleShot(true);
  connect(&limit_, &QTimer::timeout, this, &EnhanceController::timeLimitReached);
}

EnhanceController::~EnhanceController() {
  // The workstation is closing: a program still working is stopped, not left behind.
  if (process_) {
    // Disconnecting first keeps the finished() that follows the kill from reaching programEnded
    // and showing a message while the workstation closes.
    process_->disconnect(this);
    process_->kill();
    process_->waitForFinished(2000);
    delete process_;
    process_ = nullptr;
  }
}

QString EnhanceController::message(MessageId id) const {
  return language_.message(id);
}

int EnhanceController::takeInstanceNumber(const QString &studyUid) {
  // Trimmed, so padded spellings of one study UID share one entry in numbersGiven_.
  const QString study = studyUid.trimmed();
  // A result of this session may still wait in the scan folder: its number counts too.
  const QList<int> taken =
      storedInstanceNumbers(settings_.ImageStorageDir, site_.studyImages(study));
  // The search starts one above the last number given for the study; QHash::value gives 0 for an
  // unknown study, so a study's first result starts searching at 1.
  const int number = nextInstanceNumber(taken, numbersGiven_.value(study) + 1);
  numbersGiven_[study] = number;
  emit numberGiven(study, number);
  return number;
}

void EnhanceController::runLevel(int level) {
  // Only levels 0 to 2 exist; any other level is ignored without a message or runFinished.
  if (level < 0 || level > 2)
    return;
  if (running()) {
    emit statusText(message(MessageId::EnhancementBusy));
    return;
  }
  std::optional<EnhanceSource> shown;
  // A throw inside shownImage is logged by runLogged; with no shown image or no pixels the command
  // ends quietly, without runFinished.
  if (!runLogged(kWhere, [&] { shown = site_.shownImage(); }) || !shown || !shown->pixels)
    return;

  // A shown result is not enhanced again: the run goes back to its original.
  StartingImage start;
  if (!runLogged(kWhere,
                 [&] { start = startingImage(std::move(*shown), settings_.ImageStorageDir); }) ||
      !start.source || !start.source->pixels) {
    // A generic reason stands in when startingImage failed without naming its problem.
    const QString why =
        start.problem.isEmpty() ? QStringLiteral("The original cannot be read") : start.problem;
    log::LogError(kErrCondition, why, kWhere);
    messages_.show(MessageIcon::Warning, message(MessageId::OriginalImageMissing).arg(why),
                   MessageButtons::Ok, programTitle_);
    emit runFinished(false);
    return;
  }
  std::optional<EnhanceSource> &source = start.source;

  const QString levelName = enhance::levelName(language_, level);
  const EnhanceBodypart part =
      bodypartFor(source->bodyPart, site_.chosenBodyPart(), folder_.lutFolder());
  // The folder, not the display name, selects the parameter files; on fallback the log names both,
  // e.g. "KNEE" and Default.
  const QString &bodyPart = part.folder;
  if (part.fallBack)
    log::LogError(kErrCondition,
                  QStringLiteral("Body part \"%1\" has no parameters of its own; those of %2 "
                                 "are used")
                      .arg(part.name, part.folder),
                  kWhere);

  std::optional<dicom::DicomObject> copy;
  QString copyError;
  if (!runReported(
          kWhere,
          [&] {
            // A detector raw file is unturned: the copy that describes it stays so too.
            const bool fromRaw = !rawFileOf(source->object, settings_.ImageStorageDir).isEmpty();
            copy = workingCopy(*source, settings_.Lock.Xmlt1 == 1, !fromRaw);
          },
          [&](const QString &text) { copyError = text; })) {
    messages_.show(MessageIcon::Critical, message(MessageId::WorkingCopyFailed).arg(copyError),
                   MessageButtons::Ok, programTitle_);
    emit runFinished(false);
    return;
  }

  ResultOrigin origin;
  origin.original = start.original;
  origin.bodyPartName = part.name;
  origin.made = QDateTime::currentDateTime();
  // A failing number lookup is logged but does not stop the run; origin.instanceNumber then stays
  // as it was.
  runLoggedAndGoOn(kWhere, [&] { origin.instanceNumber = takeInstanceNumber(copy->studyUid()); });

  EnhancePrepareError error;
  job_ = run_.prepare(std::move(*copy), bodyPart, level, levelName, &error, origin);
  if (!job_) {
    // Unusable parameter files give a warning naming the folder; any other preparation fault is
    // critical.
    if (error.kind == EnhancePrepareError::Kind::Parameters)
      messages_.show(MessageIcon::Warning,
                     message(MessageId::EnhancementParametersUnusable).arg(bodyPart, error.detail),
                     MessageButtons::Ok, programTitle_);
    else
      messages_.show(MessageIcon::Critical, message(MessageId::WorkingCopyFailed).arg(error.detail),
                     MessageButtons::Ok, programTitle_);
    emit runFinished(false);
    return;
  }

  const QString program = site_.locateEdge();
  // job_ is set by now, so fail also abandons the prepared job.
  if (program.isEmpty()) {
    fail(MessageId::EdgeProgramMissing, folder_.root(),
         QStringLiteral("The edge program is not in %1").arg(folder_.root()));
    return;
  }

  // Reset before each start, so a timeout of an earlier run cannot mark this one.
  timedOut_ = false;
  process_ = new QProcess(this);
  process_->setWorkingDirectory(folder_.root());
  // Standard output is discarded and standard input is empty, so the program never waits for
  // input; standard error is kept so programEnded can pass on the program's own fault line.
  process_->setProcessChannelMode(QProcess::SeparateChannels);
  process_->setStandardInputFile(QProcess::nullDevice());
  process_->setStandardOutputFile(QProcess::nullDevice());
  connect(process_, &QProcess::finished, this, &EnhanceController::programEnded);
  // Only FailedToStart is handled here; a crash ends in finished(), which programEnded reports.
  connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
    if (e == QProcess::FailedToStart)
      programFailedToStart();
  });
  // Started before the process, so the bound also covers the start-up.
  limit_.start(timeLimitMs_);
  // The program folder is named: with --home it is not the executable's folder, and the
  // edge program finds the export copy describing a raw file there.
  process_->start(program, {QStringLiteral("--home"), folder_.root(), job_->jobFile});
}

void EnhanceController::programFailedToStart() {
  // A null process_ means the run already ended another way; this keeps one run from being
  // reported twice.
  if (!process_)
    return;
  // Read before cleanUpProcess drops the pointer.
  const QString why = process_->errorString();
  cleanUpProcess();
  fail(MessageId::EnhancementFailed, why,
       QStringLiteral("The edge program could not be started: %1").arg(why));
}

void EnhanceController::timeLimitReached() {
  if (!process_)
    return;
  timedOut_ = true;
  // finished() follows the kill and reports the run.
  process_->kill();
}

void EnhanceController::programEnded(int exitCode, QProcess::ExitStatus status) {
  if (!process_ || !job_)
    return;
  // Standard error and the timeout flag are taken before cleanUpProcess lets the process go.
  const QString said = QString::fromLocal8Bit(process_->readAllStandardError()).trimmed();
  const bool timedOut = timedOut_;
  cleanUpProcess();

  if (timedOut) {
    // Seconds rounded up for the message: 120000 ms gives 120, 1500 ms gives 2.
    fail(MessageId::EnhancementTimedOut, QString::number((timeLimitMs_ + 999) / 1000),
         QStringLiteral("The edge program did not finish within %1 ms and was stopped%2")
             .arg(timeLimitMs_)
             .arg(said.isEmpty() ? QString() : QStringLiteral(": ") + said));
    return;
  }
  if (status != QProcess::NormalExit || exitCode != 0) {
    const QString how =
        status != QProcess::NormalExit
            ? QStringLiteral("The edge program crashed")
            : QStringLiteral("The edge program ended with exit code %1").arg(exitCode);
    // The program's own line, when it wrote one, replaces the generic text in the message and is
    // appended to it in the log.
    fail(MessageId::EnhancementFailed, said.isEmpty() ? how : said,
         said.isEmpty() ? how : how + QStringLiteral(": ") + said);
    return;
  }
  // The scan-folder intake may already have taken the file in, so a registered instance UID counts
  // as arrival too.
  const bool arrived = QFileInfo::exists(job_->resultFile) || site_.registered(job_->instanceUid);
  if (!arrived) {
    fail(MessageId::EnhancementFailed, said,
         QStringLiteral("The edge program ended without writing %1%2")
             .arg(job_->resultFile, said.isEmpty() ? QString() : QStringLiteral(": ") + said));
    return;
  }
  // Only a run whose result arrived tidies its input.
  run_.inputDone(*job_);
  if (settings_.ScannerDebug == 1)
    log::LogDebug(QStringLiteral("Enhanced: ") + job_->resultFile);
  emit runFinished(true);
}

void EnhanceController::fail(MessageId messageId, const QString &argument, const QString &logText) {
  log::LogError(kErrGeneral, logText, kWhere);
  if (job_) {
    run_.abandon(*job_);
    // A program stopped while writing leaves its unfinished result, which the intake
    // never takes, beside the result's name.
    const QString partial = job_->resultFile + QStringLiteral(".part");
    // A failed removal is only logged; the user still gets the run's message.
    if (QFileInfo::exists(partial) && !QFile::remove(partial))
      log::LogError(kErrFileSystem, QStringLiteral("Cannot remove %1").arg(partial), kWhere);
  }
  messages_.show(MessageIcon::Warning, message(messageId).arg(argument), MessageButtons::Ok,
                 programTitle_);
  emit runFinished(false);
}

void EnhanceController::cleanUpProcess() {
  limit_.stop();
  if (!process_)
    return;
  process_->disconnect(this);
  // deleteLater, because this runs inside the process's own signal handlers, where deleting it at
  // once would pull it from under the emitting code.
  process_->deleteLater();
  process_ = nullptr;
}

} // namespace quendril::enhance
