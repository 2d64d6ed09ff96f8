#pragma once
// A DICOM peer from DCMTK's tools (storescp, wlmscpfs, dcmqrscp, dcmprscp, ...) or a
// bare listener, serving on 127.0.0.1 for one test. It runs on a port nobody else
// uses, is known to accept connections before start() returns, and is stopped, with
// every process it started, when the object goes. A peer that could not start records
// a test failure: a test never talks to a server that is not there and reads that as
// the fault it looks for.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QTcpServer;

namespace quendril::test {

/// A TCP port on 127.0.0.1 that was free a moment ago.
quint16 freePort();

/// True once something accepts connections on 127.0.0.1:`port`, false after `ms`.
bool waitForListener(quint16 port, int ms);

class DicomPeer {
public:
  DicomPeer();
  ~DicomPeer();
  DicomPeer(const DicomPeer &) = delete;
  DicomPeer &operator=(const DicomPeer &) = delete;

  /// Starts `program` with `arguments`, in which "{port}" stands for the peer's port,
  /// in `workingDir` (the current folder when empty), with TCP_NODELAY=1. Returns
  /// false, and records a test failure, unless it listens within the time limit.
  /// `prepare`, when given, runs before each attempt with the port drawn for it: a
  /// peer that reads its port from a configuration file of its own gets it there.
  bool start(const QString &program, const QStringList &arguments,
             const QString &workingDir = QString(),
             const std::function<void(quint16 port)> &prepare = {});
  /// A listener that accepts connections and never says a word (a peer that hangs).
  bool startSilent();
  /// Stops the peer; nothing happens when it is not running.
  void stop();

  quint16 port() const { return port_; }
  bool running() const;
  /// Everything the peer printed so far (standard output and error).
  QByteArray output();

private:
  quint16 port_ = 0;
  std::unique_ptr<QProcess> process_;
  std::unique_ptr<QTcpServer> silent_;
  QByteArray output_;
};

} // namespace quendril::test
