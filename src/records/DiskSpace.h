#pragma once
// The low-disk rule: below 100,000,000 free bytes on the program folder's file
// system the operator is warned, before exposures can no longer be stored.
#include <QString>

namespace quendril {

inline constexpr qint64 kLowDiskBytes = 100000000;

/// Free bytes available to the user on the file system holding `folder`; -1 when
/// unknown.
qint64 availableBytes(const QString &folder);

/// True when `available` is known and below the limit (exactly the limit is enough).
inline bool diskSpaceLow(qint64 available) {
  return available >= 0 && available < kLowDiskBytes;
}

} // namespace quendril
