/*
 * Lists the picture sources and tells whether a chosen one can deliver now. The test pattern comes
 * first, then each numbered video* node of the device folder in number order, named from the
 * "name" file under the sysfs folder.
 */
#include "measure/CameraDevices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace quendril {

QList<CameraDevice> listCameras(const QString &devFolder, const QString &sysFolder) {
  QList<CameraDevice> cameras{{kTestPatternDevice, QString()}};
  QFileInfoList nodes =
      QDir(devFolder).entryInfoList({QStringLiteral("video*")}, QDir::System | QDir::Files);
  // mid(5) skips "video", so "video12" gives 12 and video10 sorts after video2. A name without
  // digits gives 0 and is dropped below.
  auto number = [](const QFileInfo &f) { return f.fileName().mid(5).toInt(); };
  std::sort(nodes.begin(), nodes.end(),
            [&](const QFileInfo &a, const QFileInfo &b) { return number(a) < number(b); });
  for (const QFileInfo &node : nodes) {
    bool digits = false;
    node.fileName().mid(5).toInt(&digits);
    if (!digits)
      continue;
    QFile nameFile(sysFolder + QLatin1Char('/') + node.fileName() + QStringLiteral("/name"));
    QString name;
    // When the sysfs file cannot be opened, the name stays empty.
    if (nameFile.open(QIODevice::ReadOnly))
      name = QString::fromUtf8(nameFile.readAll()).trimmed();
    cameras.append({node.absoluteFilePath(), name});
  }
  return cameras;
}

bool cameraPresent(const QString &device) {
  if (device == kTestPatternDevice)
    return true;
  // Only paths beginning with /dev/video count, so an existing node of another folder is not
  // present.
  return device.startsWith(QLatin1String("/dev/video")) && QFileInfo::exists(device);
}

} // namespace quendril
