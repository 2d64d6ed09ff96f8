#include "dicomnet/WorklistSession.h"

#include "dimse/ProtocolLog.h"
#include "imaging/DataError.h"
#include "log/Failure.h"
#include "log/Log.h"
#include "records/AppointmentDatabase.h"

#include <QMetaObject>
#include <QtConcurrent>

#include <atomic>
#include <mutex>

namespace quendril {

/// Shared between the window's session and the worker: once the session goes, the
/// worker's log stops writing and its lines reach nobody. Two locks, so that a line
/// logged on the worker (inside the logging library's own locks) never waits for a
/// stop that waits for those locks.
struct WorklistSession::LogGate {
  std::mutex postMutex; ///< guards `session`; a leaf lock
  std::mutex logMutex;  ///< guards `log`
  std::atomic<bool> closed = false;
  WorklistSession *session = nullptr;
  dimse::ProtocolLog *log = nullptr;

  void close() {
    {
      std::lock_guard lock(postMutex);
      closed = true;
      session = nullptr;
    }
    std::lock_guard lock(logMutex);
    if (log)
      log->stop();
  }
  void line(const QString &text) {
    std::lock_guard lock(postMutex);
    if (session == nullptr)
      return;
    QMetaObject::invokeMethod(
        session, [s = session, text] { emit s->logLine(text); }, Qt::QueuedConnection);
  }
  /// Registers the worker's log; stops it at once when the session is already gone.
  void attach(dimse::ProtocolLog *l) {
    std::lock_guard lock(logMutex);
    log = l;
    if (closed)
      l->stop();
  }
  void detach() {
    std::lock_guard lock(logMutex);
    log = nullptr;
  }
};

QList<WorklistRow> WLQueryLocal(const QString &appointmentFile) {
  QList<WorklistRow> rows;
  try {
    for (const AppointmentRow &a : AppointmentDatabase(appointmentFile).appointments())
      rows << worklistRowFromAppointment(a);
  } catch (const Failure &failure) {
    log::LogError(failure.number(), failure.description(),
                  QStringLiteral("WorklistForm WLQueryLocal"));
  } catch (const std::exception &e) {
    log::LogError(kErrGeneral, QString::fromUtf8(e.what()),
                  QStringLiteral("WorklistForm WLQueryLocal"));
  }
  return rows;
}

WorklistSession::WorklistSession(Options options, QObject *parent)
    : QObject(parent), options_(std::move(options)) {
  connect(&watcher_, &QFutureWatcher<WorklistQueryResult>::finished, this,
          &WorklistSession::remoteDone);
}

WorklistSession::~WorklistSession() {
  if (gate_)
    gate_->close();
}

bool WorklistSession::refresh(const QDate &today) {
  if (running_)
    return false;
  running_ = true;
  emit busyChanged(true);
  rows_.clear();
  if (options_.useLocal)
    rows_ = WLQueryLocal(options_.appointmentFile);
  if (!options_.useRemote) {
    finish(QString());
    return true;
  }
  if (gate_)
    gate_->close();
  gate_ = std::make_shared<LogGate>();
  gate_->session = this;
  const std::shared_ptr<LogGate> gate = gate_;
  const WorklistSource source = options_.source;
  const QString logFile = options_.protocolLogFile;
  const int language = options_.language;
  watcher_.setFuture(QtConcurrent::run([gate, source, logFile, language, today] {
    WorklistQueryResult result;
    dimse::ProtocolLog log(logFile, [gate](const QString &line) { gate->line(line); });
    gate->attach(&log);
    result.logProblem = log.problem();
    try {
      result.rows = worklistRowsFromAnswers(queryWorklist(source, today), language);
    } catch (const std::exception &e) {
      result.error = QString::fromUtf8(e.what());
    }
    gate->detach();
    return result;
  }));
  return true;
}

void WorklistSession::remoteDone() {
  const WorklistQueryResult result = watcher_.result();
  rows_ += result.rows;
  if (!result.logProblem.isEmpty())
    log::LogError(kErrFileSystem, result.logProblem, QStringLiteral("WorklistForm Form_Activate"));
  finish(result.error);
}

void WorklistSession::finish(const QString &error) {
  running_ = false;
  emit busyChanged(false);
  emit finished(rows_, error);
}

} // namespace quendril
