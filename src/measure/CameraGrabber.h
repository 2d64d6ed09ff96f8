#pragma once
// The video grabber: a camera (or the test pattern) delivering pictures into the
// workstation. It keeps the newest picture for the preview and the snapshot. All of
// it runs on the interface thread: a short timer takes what the capture chain has
// delivered meanwhile, so nothing here ever waits for the camera.
#include "measure/VideoSettings.h"

#include <QImage>
#include <QObject>
#include <QTimer>
#include <memory>

namespace quendril {

class CameraGrabber : public QObject {
  Q_OBJECT
public:
  explicit CameraGrabber(QObject *parent = nullptr);
  ~CameraGrabber() override;

  /// True when the installed capture plug-ins offer the picture controls
  /// (brightness, contrast, saturation, hue).
  static bool pictureControlsAvailable();
  /// The capture chain for `video`; empty when the device name is not one this
  /// workstation accepts (a device node /dev/videoN or the test pattern).
  static QString chainFor(const VideoSettings &video, bool pictureControls);

  /// Starts delivering pictures. False, with the reason in `why`, when the device is
  /// missing or refuses the chain; nothing runs then.
  bool start(const VideoSettings &video, QString *why);
  /// Stops the camera; the last picture stays available.
  void stop();
  bool running() const;

  /// The newest picture (null before the first).
  QImage latestFrame() const { return latest_; }
  /// Pictures delivered since start.
  qint64 frameCount() const { return frames_; }

signals:
  void frameReady();
  /// The camera stopped by itself (unplugged, a failure of the chain, end of the
  /// pictures); the grabber is stopped.
  void failed(const QString &reason);

private:
  void poll();

  struct Chain;
  std::unique_ptr<Chain> chain_;
  QTimer poll_;
  QImage latest_;
  qint64 frames_ = 0;
};

} // namespace quendril
