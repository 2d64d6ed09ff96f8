/*
 * Asks QStorageInfo for the free bytes on a folder's file system.
 */
#include "records/DiskSpace.h"

#include <QStorageInfo>

namespace quendril {

qint64 availableBytes(const QString &folder) {
  const QStorageInfo info(folder);
  // An unreadable volume gives -1, which diskSpaceLow never counts as low.
  return info.isValid() ? info.bytesAvailable() : -1;
}

} // namespace quendril
