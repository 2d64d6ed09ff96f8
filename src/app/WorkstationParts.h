#pragma once
// The parts of the running workstation that start-up and exit reach through
// StationParts: the image receiver, the clean-up of old studies, and the secondary
// display and the camera's grabber that the main window's wiring installs.
#include "app/StationParts.h"
#include "dicomnet/ImageReceiver.h"

#include <QPointer>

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
  /// at exit (neither does anything before it is attached or after it is gone).
  void attachSecondaryDisplay(SecondaryDisplayControl *display) override { secondary_ = display; }
  bool showSecondaryDisplay() override;
  void closeSecondaryDisplay() override;

  /// The camera's grabber, which the camera wiring makes: stopped at the close request.
  void attachCamera(CameraRun *camera) override;
  void stopVideo() override;

private:
  QPointer<SecondaryDisplayControl> secondary_;
  QPointer<CameraRun> camera_;
  Station &station_;
  ImageReceiver receiver_;
};

} // namespace quendril
