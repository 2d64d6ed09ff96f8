#pragma once
// One filling of the worklist window (Form_Activate, Refresh): the local appointment
// list first, then the worklist provider on a worker thread, so that the window stays
// responsive while the provider answers. A second refresh while one runs is ignored.
// The protocol log of the query goes to the DICOM log file (when asked for) and, line
// by line, to the window.
#include "dicomnet/WorklistRequest.h"
#include "dicomnet/WorklistRows.h"

#include <QDate>
#include <QFutureWatcher>
#include <QObject>
#include <memory>

namespace quendril {

struct WorklistQueryResult {
  QList<WorklistRow> rows;
  QString error;      ///< empty when the provider answered
  QString logProblem; ///< why the DICOM log file could not be written
};

class WorklistSession : public QObject {
  Q_OBJECT
public:
  struct Options {
    WorklistSource source;
    bool useRemote = false;  ///< the provider is configured
    bool useLocal = false;   ///< ImportLocalGDT
    QString appointmentFile; ///< gdt/worklist.dat
    QString protocolLogFile; ///< empty: no log file (worklist Debug is not 1)
    int language = 0;        ///< for the birth dates' short date
  };

  explicit WorklistSession(Options options, QObject *parent = nullptr);
  ~WorklistSession() override;

  /// Starts a filling; false (and nothing happens) while one runs.
  bool refresh(const QDate &today = QDate::currentDate());
  bool running() const { return running_; }

signals:
  /// The list of this filling: local rows first, then the provider's. `error` is set
  /// when the provider could not be asked (the local rows are still there).
  void finished(const QList<quendril::WorklistRow> &rows, const QString &error);
  /// One line of the protocol log.
  void logLine(const QString &line);
  void busyChanged(bool busy);

private:
  struct LogGate;
  void remoteDone();
  void finish(const QString &error);

  Options options_;
  bool running_ = false;
  QList<WorklistRow> rows_;
  QFutureWatcher<WorklistQueryResult> watcher_;
  std::shared_ptr<LogGate> gate_;
};

/// WLQueryLocal: the rows of the appointment list; a failure is logged ("WorklistForm
/// WLQueryLocal") and gives the rows read before it.
QList<WorklistRow> WLQueryLocal(const QString &appointmentFile);

} // namespace quendril
