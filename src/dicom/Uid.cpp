// UIDs made by the workstation. Without a registered root of its own the workstation
// uses "2.25", under which a UID is the decimal form of a random 128-bit UUID: no
// registration is needed and collisions are out of the question. A hospital that has
// its own root puts it into kUidRoot; UIDs are then made of that root, the time in
// milliseconds, a counter of this process and the process id.
#include "dicom/DicomObject.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QUuid>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>

namespace quendril::dicom {

namespace {

constexpr const char kUidRoot[] = "2.25";
constexpr int kMaxUidLength = 64;

/// Decimal digits of a 128-bit unsigned number given as four 32-bit limbs, most
/// significant first (schoolbook division by 10).
QString decimal128(std::array<std::uint32_t, 4> limbs) {
  QString reversed;
  bool nonZero = true;
  while (nonZero) {
    std::uint64_t remainder = 0;
    nonZero = false;
    for (auto &limb : limbs) {
      const std::uint64_t current = (remainder << 32) | limb;
      limb = static_cast<std::uint32_t>(current / 10);
      remainder = current % 10;
      nonZero = nonZero || limb != 0;
    }
    reversed.append(QChar(u'0' + static_cast<char16_t>(remainder)));
  }
  std::reverse(reversed.begin(), reversed.end());
  return reversed;
}

} // namespace

QString newUid() {
  const QString root = QString::fromLatin1(kUidRoot);
  if (root == QLatin1String("2.25")) {
    const QByteArray bytes = QUuid::createUuid().toRfc4122();
    std::array<std::uint32_t, 4> limbs{};
    for (int i = 0; i < 16; ++i)
      limbs[i / 4] = (limbs[i / 4] << 8) | static_cast<std::uint8_t>(bytes[i]);
    return root + QLatin1Char('.') + decimal128(limbs);
  }
  static std::atomic<quint64> counter{0};
  QString uid = root + QLatin1Char('.') + QString::number(QDateTime::currentMSecsSinceEpoch()) +
                QLatin1Char('.') + QString::number(++counter) + QLatin1Char('.') +
                QString::number(QCoreApplication::applicationPid());
  uid.truncate(kMaxUidLength);
  while (uid.endsWith(QLatin1Char('.')))
    uid.chop(1);
  return uid;
}

bool isSafeUid(const QString &uid) {
  if (uid.isEmpty() || uid.size() > kMaxUidLength)
    return false;
  if (uid.startsWith(QLatin1Char('.')) || uid.endsWith(QLatin1Char('.')) ||
      uid.contains(QLatin1String("..")))
    return false;
  for (const QChar c : uid) {
    if (c != QLatin1Char('.') && (c < QLatin1Char('0') || c > QLatin1Char('9')))
      return false;
  }
  return true;
}

} // namespace quendril::dicom
