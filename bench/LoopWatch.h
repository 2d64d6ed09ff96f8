#pragma once
// The longest wait between two turns of the interface thread's event loop, seen by a
// 10 ms timer: what an operator feels as a window that does not answer.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace quendril::bench {

class LoopWatch {
public:
  LoopWatch() {
    ticker_.setInterval(10);
    QObject::connect(&ticker_, &QTimer::timeout, [this] {
      longest_ = std::max(longest_, since_.nsecsElapsed() / 1e6);
      since_.restart();
    });
  }
  void start() {
    longest_ = 0;
    since_.start();
    ticker_.start();
  }
  /// Stops watching; the longest gap in milliseconds.
  double stop() {
    ticker_.stop();
    return std::max(longest_, since_.nsecsElapsed() / 1e6);
  }

private:
  QTimer ticker_;
  QElapsedTimer since_;
  double longest_ = 0;
};

} // namespace quendril::bench
