#pragma once
// The DICOM protocol log of one conversation: what the network layer says about the
// association and its messages (requests, responses, rejections, aborts), written to a
// named file and handed out as lines for a window to show. It hears only the thread
// that started it, so a send or a receive running meanwhile stays out of it, and it
// stops for good at stop() or when the last handle goes, whichever comes first.
#include <QString>

#include <functional>
#include <memory>

namespace quendril::dimse {

class ProtocolLog {
public:
  using LineSink = std::function<void(const QString &line)>;

  /// Starts listening on the calling thread. `file`, when not empty, receives every
  /// line (appended; its folder is made when missing); `sink`, when set, receives
  /// each line as well, on the calling thread. A file that cannot be opened leaves only
  /// the sink; problem() then says why.
  ProtocolLog(const QString &file, LineSink sink);
  ~ProtocolLog();
  ProtocolLog(const ProtocolLog &) = delete;
  ProtocolLog &operator=(const ProtocolLog &) = delete;

  /// Stops writing, from any thread; later lines are dropped. Safe to repeat.
  void stop();
  /// Why the file could not be written; empty when it is fine.
  QString problem() const;

private:
  struct Impl;
  std::unique_ptr<Impl> d;
};

/// Outside a protocol log the network layer keeps its chatter off the console: only
/// its warnings and errors go there. Called before every association.
void quietNetworkLog();

} // namespace quendril::dimse
