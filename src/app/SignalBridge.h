#pragma once
// Turns SIGTERM and SIGINT (desktop log-out, service managers, Ctrl+C) into a Qt
// signal on the interface thread, so that they run the orderly exit.
#include <QObject>

class QSocketNotifier;

namespace quendril {

class SignalBridge : public QObject {
  Q_OBJECT
public:
  explicit SignalBridge(QObject *parent = nullptr);
  ~SignalBridge() override;

signals:
  void terminationRequested(int signalNumber);

private:
  QSocketNotifier *notifier_ = nullptr;
};

} // namespace quendril
