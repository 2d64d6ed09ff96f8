#pragma once
// The parts of the running workstation that start-up and exit reach through
// StationParts. Built so far: the image receiver and the clean-up of old studies.
// The other functions keep their base behaviour until their parts are built.
#include "app/StationParts.h"
#include "dicomnet/ImageReceiver.h"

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

  /// The clean-up of old studies of the window `owner` (its CleanUpService): the
  /// request dialog with `askFirst`, else the automatic clean-up.
  void offerCleanUp(QWidget *owner, bool askFirst) override;

  ImageReceiver &receiver() { return receiver_; }

private:
  Station &station_;
  ImageReceiver receiver_;
};

} // namespace quendril
