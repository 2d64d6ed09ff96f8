#pragma once
// The picture sources the camera settings offer: the video devices of the system
// (/dev/video*) and always the test pattern, with which the service technician checks
// the chain from picture to stored image without a camera.
#include <QList>
#include <QString>

namespace quendril {

/// The device name of the test pattern in the settings and the device list.
inline const QString kTestPatternDevice = QStringLiteral("testpattern");

struct CameraDevice {
  QString device; ///< "/dev/videoN" or kTestPatternDevice
  QString name;   ///< what the camera calls itself; empty for the test pattern
};

/// The test pattern first, then each "video*" device node of `devFolder` in
/// number order, named from sysfs when it says.
QList<CameraDevice>
listCameras(const QString &devFolder = QStringLiteral("/dev"),
            const QString &sysFolder = QStringLiteral("/sys/class/video4linux"));

/// True when `device` can deliver pictures now: the test pattern always, a device
/// node while it exists.
bool cameraPresent(const QString &device);

} // namespace quendril
