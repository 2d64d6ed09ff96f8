/*
 * Keeps the list of procedure steps still owed to the step node and changes it on the interface
 * thread as exposures, deletions and study closes come in, saving it to the pending file after its
 * changes. send() copies the list into a detached thread that runs Gate::run over it. The thread
 * leaves its outcomes in the shared Gate and queues collect() back on the controller, which merges
 * them by step UID, drops the closed steps, and starts another pass if one was asked for in the
 * meantime. Both sides hold the Gate by shared_ptr, so a thread that ends after the controller
 * finds owner null and posts nothing.
 */
#include "dicomnet/MppsController.h"

#include "config/Settings.h"
#include "lang/Language.h"
#include "log/Failure.h"
#include "log/Log.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QSysInfo>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace quendril {
namespace {

const QString kWhere = QStringLiteral("MppsController");

/// The provider already has a step of this UID: an earlier N-CREATE reached it.
constexpr quint16 kDuplicateInstance = 0x0111;

// Builds the text the operator sees: the part of the patient name before the first '=', with '^'
// turned into spaces, then the accession number, or the requested procedure ID when that is empty;
// e.g. "DOE^JANE=..." with accession "A12" gives "DOE JANE (A12)".
QString examination(const PerformedStep &step) {
  const QString name =
      step.patient.name.section(QLatin1Char('='), 0, 0).replace(QLatin1Char('^'), QLatin1Char(' '));
  const QString order = step.order.accessionNumber.isEmpty() ? step.order.requestedProcedureId
                                                             : step.order.accessionNumber;
  return QStringLiteral("%1 (%2)").arg(name.simplified(), order);
}

} // namespace

/// What one step came to in a pass.
struct MppsController::Outcome {
  QString stepUid;
  // True when the step was created before this pass or during it, including when the provider
  // answered that it had the UID already.
  bool created = false;
  bool closed = false;
  bool closing = false; ///< the failure is the close's
  std::optional<dimse::MppsResult> failure;
  QStringList warnings;
};

/// Shared by the controller and its sending thread; outlives either.
struct MppsController::Gate {
  std::mutex mutex;
  std::condition_variable ended;
  MppsController *owner = nullptr; ///< none once the controller is gone
  bool running = false;
  std::optional<QList<Outcome>> results; ///< of the pass that ended, until collected

  /// Runs on the sending thread: each step is opened, then closed when owed; the first
  /// failure ends the pass, so that no step overtakes one begun before it.
  static QList<Outcome> run(const dimse::MppsNode &node, const QList<PendingStep> &steps) {
    QList<Outcome> outcomes;
    dimse::MppsUser user(node);
    for (const PendingStep &p : steps) {
      // A step that is created already and not to be closed owes nothing; it gets no outcome, so
      // collect leaves it as it is.
      if (p.created && !p.closing)
        continue;
      Outcome o;
      o.stepUid = p.step.stepUid;
      o.created = p.created;
      if (!p.created) {
        const dimse::MppsResult r = user.create(p.step.stepUid, inProgressAttributes(p.step));
        // A duplicate-instance answer counts as created, so the step moves on to its close instead
        // of failing on every later pass.
        if (!r.delivered() && r.status != kDuplicateInstance) {
          o.failure = r;
          outcomes << o;
          // The steps after this one get no outcome, so they stay unchanged in the list until the
          // next pass.
          break;
        }
        o.created = true;
        if (r.warning())
          o.warnings << r.reason;
      }
      // One pass can create and close the same step; e.g. a step begun and ended while the node
      // was unreachable gets N-CREATE and then N-SET here.
      if (p.closing) {
        const dimse::MppsResult r = user.set(p.step.stepUid, closingAttributes(p.step));
        if (!r.delivered()) {
          o.failure = r;
          o.closing = true;
          outcomes << o;
          break;
        }
        o.closed = true;
        if (r.warning())
          o.warnings << r.reason;
      }
      outcomes << o;
    }
    return outcomes;
  }
};

MppsController::MppsController(const Settings &settings, Language &language, QString pendingFile,
                               QObject *parent)
    : QObject(parent), settings_(settings), language_(language),
      pendingFile_(std::move(pendingFile)), gate_(std::make_shared<Gate>()) {
  gate_->owner = this;
  QString problem;
  // A read problem is logged, and the list stays as readPendingSteps returned it.
  steps_ = readPendingSteps(pendingFile_, &problem);
  if (!problem.isEmpty())
    log::LogError(kErrFileSystem, problem, kWhere);
  // A step left open by the last run belongs to a study that is no longer open.
  for (PendingStep &p : steps_) {
    if (!p.closing) {
      p.closing = true;
      // An end time read back from the file is kept; only a step without one gets the current
      // time.
      if (!p.step.ended.isValid())
        p.step.ended = QDateTime::currentDateTime();
    }
  }
}

MppsController::~MppsController() {
  // The sending thread reads owner and posts collect under this same lock, so once owner is
  // cleared here no call is posted to a controller that is gone.
  std::lock_guard lock(gate_->mutex);
  gate_->owner = nullptr;
}

bool MppsController::configured() const {
  const RemoteNode &n = settings_.Mpps;
  // AE title, IP and port must all be non-blank after trimming; without them exposureStored and
  // send do nothing.
  return !n.AET.trimmed().isEmpty() && !n.IP.trimmed().isEmpty() && !n.Port.trimmed().isEmpty();
}

dimse::MppsNode MppsController::node() const {
  bool ok = false;
  // A port that is not a number becomes 0.
  const int port = settings_.Mpps.Port.trimmed().toInt(&ok);
  return dimse::MppsNode{settings_.Mpps.IP.trimmed(), ok ? port : 0, settings_.Mpps.AET.trimmed(),
                         settings_.LocalAET.trimmed()};
}

StepStation MppsController::station() const {
  StepStation s;
  s.aeTitle = settings_.LocalAET.trimmed();
  s.name = QSysInfo::machineHostName();
  s.modality = settings_.ModalityText;
  // The retrieve AE title is taken from the first remote node in the settings.
  s.retrieveAeTitle = settings_.Remote[0].AET.trimmed();
  return s;
}

PendingStep *MppsController::openStep() {
  // Only a step of the open study that is not yet closing counts, so after studyClosed clears
  // openStudy_ there is none.
  if (openStudy_.isEmpty())
    return nullptr;
  for (PendingStep &p : steps_)
    if (!p.closing && p.step.studyUid == openStudy_)
      return &p;
  return nullptr;
}

void MppsController::exposureStored(const ScheduledOrder &order, const dicom::DicomObject &image) {
  if (!configured() || order.isEmpty())
    return;
  const PerformedImage performed = performedImageOf(image);
  const QString study = image.studyUid().trimmed();
  // For the same study, the image joins its step unless its SOP instance UID is listed already, so
  // an image stored twice is listed once; nothing is sent until the step closes.
  if (PendingStep *open = openStep(); open && openStudy_ == study) {
    for (const PerformedImage &known : open->step.images)
      if (known.sopInstanceUid == performed.sopInstanceUid)
        return;
    open->step.images << performed;
    save();
    return;
  }
  // Another study without a close in between: the step of the earlier one ends here.
  if (PendingStep *earlier = openStep()) {
    earlier->closing = true;
    earlier->step.ended = QDateTime::currentDateTime();
  }
  // The new step starts with this first image; send() then opens it with N-CREATE and also closes
  // the earlier step if it was ended above.
  PendingStep p;
  p.step = beginStep(order, image, station(), QDateTime::currentDateTime());
  p.step.images << performed;
  steps_ << p;
  openStudy_ = study;
  save();
  send();
}

void MppsController::imageDeleted(const QString &sopInstanceUid) {
  bool changed = false;
  // Removes the image from every kept step, not only the open one, so a step that is waiting to be
  // closed loses it too.
  for (PendingStep &p : steps_)
    changed |= p.step.images.removeIf(
                   [&](const PerformedImage &i) { return i.sopInstanceUid == sopInstanceUid; }) > 0;
  if (changed)
    save();
}

void MppsController::studyClosed() {
  if (PendingStep *open = openStep()) {
    open->closing = true;
    open->step.ended = QDateTime::currentDateTime();
    save();
  }
  openStudy_.clear();
  // This runs even when no step was open, so each close also retries the steps left over from
  // earlier failures.
  send();
}

void MppsController::send() {
  if (!configured())
    return;
  // Only one pass runs at a time: a request during a pass sets again_, and collect starts another
  // pass when the first one ends.
  if (sending_) {
    again_ = true;
    return;
  }
  // A pass is needed only when some step is still to be created or to be closed.
  const bool owed = std::any_of(steps_.begin(), steps_.end(),
                                [](const PendingStep &p) { return !p.created || p.closing; });
  if (!owed)
    return;
  sending_ = true;
  gate_->running = true;
  // The thread works on its own copies of the node and the steps, so steps_ may change during the
  // pass; collect matches outcomes to steps by UID afterwards.
  std::thread([gate = gate_, node = node(), steps = steps_] {
    QList<Outcome> outcomes = Gate::run(node, steps);
    std::lock_guard lock(gate->mutex);
    gate->results = std::move(outcomes);
    gate->running = false;
    gate->ended.notify_all();
    if (MppsController *owner = gate->owner)
      QMetaObject::invokeMethod(
          owner, [owner] { owner->collect(); }, Qt::QueuedConnection);
  }).detach();
}

void MppsController::collect() {
  std::optional<QList<Outcome>> results;
  {
    std::lock_guard lock(gate_->mutex);
    results.swap(gate_->results);
  }
  if (!results)
    return; // collected already (at exit)
  for (const Outcome &o : *results) {
    auto it = std::find_if(steps_.begin(), steps_.end(),
                           [&](const PendingStep &p) { return p.step.stepUid == o.stepUid; });
    if (it == steps_.end())
      continue;
    for (const QString &warning : o.warnings)
      log::LogError(kErrCondition, warning, kWhere);
    // created only ever turns on: a step the pass created stays created even when its close then
    // failed, so the next pass sends only N-SET.
    it->created = it->created || o.created;
    if (o.failure)
      fail(*it, o.closing, *o.failure);
    else if (o.closed)
      steps_.erase(it);
  }
  // The list is saved after the merge, so the file matches it; passFinished then reports how many
  // steps are left.
  save();
  sending_ = false;
  emit passFinished(int(steps_.size()));
  if (again_) {
    again_ = false;
    send();
  }
}

void MppsController::fail(PendingStep &step, bool closing, const dimse::MppsResult &result) {
  // The DIMSE status becomes the error number when there is one, and the log names the message
  // that failed: N-SET with COMPLETED or DISCONTINUED according to completed(), or N-CREATE.
  log::LogError(result.status ? qint32(*result.status) : kErrGeneral,
                QStringLiteral("Procedure step %1 (%2): %3")
                    .arg(step.step.stepUid,
                         closing ? QStringLiteral("N-SET %1")
                                       .arg(step.step.completed() ? QStringLiteral("COMPLETED")
                                                                  : QStringLiteral("DISCONTINUED"))
                                 : QStringLiteral("N-CREATE IN PROGRESS"),
                         result.reason),
                kWhere);
  // told is saved with the step, so the operator hears of each step once, even across a restart,
  // while every failure is still logged.
  if (step.told)
    return;
  step.told = true;
  const QString text =
      language_.message(closing ? MessageId::StepEndNotReported : MessageId::StepBeginNotReported)
          .arg(examination(step.step))
          .replace(QLatin1Char('\n'), QLatin1Char(' '));
  // When tellOperator is not set, the failure is only logged.
  if (tellOperator)
    tellOperator(text);
}

void MppsController::finish(int milliseconds) {
  // Closing the study first makes the open step owed and starts a pass, so the loop below has
  // something to wait for.
  studyClosed();
  QElapsedTimer clock;
  clock.start();
  while (sending_) {
    // The wait shrinks with each pass; e.g. with 3000 ms and a first pass of 1000 ms, a second
    // pass started through again_ gets at most 2000 ms.
    const auto left =
        std::chrono::milliseconds(std::max<qint64>(0, milliseconds - clock.elapsed()));
    {
      std::unique_lock lock(gate_->mutex);
      if (!gate_->ended.wait_for(lock, left, [&] { return !gate_->running; }))
        break; // the rest stays in the journal for the next start
    }
    // collect runs here directly rather than through the event queue, and it may start another
    // pass through again_; the call the thread queued later finds no results and returns.
    collect();
  }
}

void MppsController::save() {
  QString problem;
  // A failed write is only logged; the list in memory stays as it is.
  if (!writePendingSteps(pendingFile_, steps_, &problem))
    log::LogError(kErrFileSystem, problem, kWhere);
}

} // namespace quendril
