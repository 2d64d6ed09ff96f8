#pragma once
// The parts of the running workstation that start-up and exit reach through
// StationParts: the image receiver, the clean-up of old studies, and the secondary
// display and the camera's grabber that the main window's wiring installs.
#include "app/StationParts.h"
#include "dicomnet/ImageReceiver.h"

#include <functional>

namespace quendril {

struct Station;

class WorkstationParts : public StationParts {
public:
  explicit WorkstationParts(Station &station);
  ~WorkstationParts() override;

  /// Listens on the configured port (start-up with `AutoListen`); `port` is the
  /// configured port the caller checked. A failure is logged.
  bool startReceiver(quint16 port) override;
  bool receiverListening() const override;
  void stopReceiver() override;
  bool applyReceiverPort(QString *why) override;

  /// The clean-up of old studies of the window `owner` (its CleanUpService): the
  /// request dialog with `askFirst`, else the automatic clean-up.
  void offerCleanUp(QWidget *owner, bool askFirst) override;

  ImageReceiver &receiver() { return receiver_; }

  /// The secondary display, which the main window makes: opened at start-up and closed
  /// at exit through these (neither does anything before it is installed).
  void setSecondaryDisplay(std::function<bool()> show, std::function<void()> close);
  bool showSecondaryDisplay() override;
  void closeSecondaryDisplay() override;

  /// The camera's grabber, which the camera wiring makes: stopped at the close request.
  void setVideo(std::function<void()> stop) { stopVideo_ = std::move(stop); }
  void stopVideo() override {
    if (stopVideo_)
      stopVideo_();
  }

private:
  std::function<void()> stopVideo_;
  std::function<bool()> showSecondary_;
  std::function<void()> closeSecondary_;
  Station &station_;
  ImageReceiver receiver_;
};

} // namespace quendril
