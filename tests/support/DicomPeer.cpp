/*
 * Runs a DICOM server program, or a bare silent listener, for one test on a loopback port. start
 * draws a free port, puts it into the arguments and launches the process. It then polls until the
 * process accepts connections, trying again with a fresh port up to three times. stop kills the
 * process, waits for it and keeps its merged output, so output() still shows what a failed peer
 * printed.
 */
#include "support/DicomPeer.h"

#include "support/TimeScale.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <gtest/gtest.h>

namespace quendril::test {

quint16 freePort() {
  // Port 0 lets the system choose any free port. The probe closes on return, so another process
  // may take the port before the caller binds it.
  QTcpServer probe;
  if (!probe.listen(QHostAddress::LocalHost, 0)) {
    ADD_FAILURE() << "no free TCP port on 127.0.0.1";
    return 0;
  }
  return probe.serverPort();
}

bool waitForListener(quint16 port, int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) {
    // Each try uses a fresh socket with a 200 ms connect wait. The 20 ms sleep keeps refused
    // connects from spinning.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (socket.waitForConnected(200)) {
      socket.abort();
      return true;
    }
    QThread::msleep(20);
  }
  return false;
}

DicomPeer::DicomPeer() = default;

DicomPeer::~DicomPeer() {
  stop();
}

bool DicomPeer::start(const QString &program, const QStringList &arguments,
                      const QString &workingDir, const std::function<void(quint16 port)> &prepare) {
  // Stopping first means a repeated start never leaves the earlier process or listener running.
  stop();
  // Two tests that drew the same free port at once: the loser tries another.
  for (int attempt = 0; attempt < 3; ++attempt) {
    port_ = freePort();
    if (port_ == 0)
      return false;
    if (prepare)
      prepare(port_);
    QStringList args;
    // `a` is a copy, so replace changes only the argument passed on, never `arguments` itself.
    for (QString a : arguments)
      args << a.replace(QLatin1String("{port}"), QString::number(port_));
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TCP_NODELAY"), QStringLiteral("1"));
    process_->setProcessEnvironment(env);
    if (!workingDir.isEmpty())
      process_->setWorkingDirectory(workingDir);
    process_->start(program, args);
    if (!process_->waitForStarted(scaledMs(10000))) {
      ADD_FAILURE() << program.toStdString()
                    << ": did not start: " << process_->errorString().toStdString();
      process_.reset();
      return false;
    }
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < scaledMs(10000)) {
      // Gives up early once the process exits, for example when the drawn port was taken
      // meanwhile; its output is kept before the next attempt.
      if (process_->state() != QProcess::Running)
        break;
      if (waitForListener(port_, 200))
        return true;
    }
    output_ += process_->readAll();
    stop();
  }
  ADD_FAILURE() << program.toStdString() << " " << arguments.join(' ').toStdString()
                << ": never listened\n"
                << output_.toStdString();
  return false;
}

bool DicomPeer::startSilent() {
  stop();
  silent_ = std::make_unique<QTcpServer>();
  if (!silent_->listen(QHostAddress::LocalHost, 0)) {
    ADD_FAILURE() << "the silent listener could not listen";
    silent_.reset();
    return false;
  }
  // Connections are accepted by the kernel's backlog and never read from or answered.
  silent_->pauseAccepting();
  port_ = silent_->serverPort();
  return true;
}

void DicomPeer::stop() {
  if (process_) {
    if (process_->state() != QProcess::NotRunning) {
      process_->kill();
      process_->waitForFinished(scaledMs(5000));
    }
    output_ += process_->readAll();
    process_.reset();
  }
  silent_.reset();
}

bool DicomPeer::running() const {
  // Either a running process or a live silent listener counts as running.
  return (process_ && process_->state() == QProcess::Running) || silent_;
}

QByteArray DicomPeer::output() {
  if (process_)
    output_ += process_->readAll();
  return output_;
}

} // namespace quendril::test
