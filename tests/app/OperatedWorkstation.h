#pragma once
// The workstation as the operator starts it, in its own program folder and its own
// process, with a stand-in operator at the new-patient dialog: crash tests kill it at
// chosen moments and start it again.
#include "support/TempStation.h"
#include "support/TimeScale.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <signal.h>

namespace quendril::test {

class OperatedWorkstation {
public:
  /// With `ownSettings` the program keeps its settings in the station's folder "xdg";
  /// otherwise it shares them with the test, which may change them between starts.
  explicit OperatedWorkstation(const test::TempStation &st, bool ownSettings = false) : st_(st) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (ownSettings)
      env.insert(QStringLiteral("XDG_CONFIG_HOME"), st.path(QStringLiteral("xdg")));
    process_.setProcessEnvironment(env);
    process_.setStandardOutputFile(QProcess::nullDevice());
    // What the program says on its way out (a sanitizer report included) is kept.
    process_.setStandardErrorFile(st.path(QStringLiteral("stderr.txt")), QIODevice::Append);
  }
  ~OperatedWorkstation() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(test::scaledMs(5000));
    }
  }

  // The radiographer types the patient in at the new-patient dialog: exposures are
  // taken only for a current patient.
  bool start() {
    process_.start(QStringLiteral(QUENDRIL_OPERATED_STATION),
                   {QStringLiteral("--home"), st_.root()});
    return process_.waitForStarted(test::scaledMs(10000));
  }
  // Started, and past its load (which finishes what the last kill interrupted) with
  // the patient typed in.
  bool startUntilReady() {
    const QString ready = st_.path(QStringLiteral(".operator-ready"));
    QFile::remove(ready);
    if (!start())
      return false;
    QElapsedTimer t;
    t.start();
    while (!QFileInfo::exists(ready) && t.elapsed() < test::scaledMs(30000) &&
           process_.state() == QProcess::Running)
      QThread::msleep(10);
    return QFileInfo::exists(ready);
  }
  bool signal(int sig) {
    return process_.state() == QProcess::Running && ::kill(pid_t(process_.processId()), sig) == 0;
  }
  bool waitForEnd(int ms) { return process_.waitForFinished(ms); }
  QProcess::ExitStatus exitStatus() const { return process_.exitStatus(); }
  QProcess &process() { return process_; }

private:
  const test::TempStation &st_;
  QProcess process_;
};

} // namespace quendril::test
