#pragma once
// Private to the raster import: one reader per file family and the checks they share.
#include "imaging/PixelImage.h"

#include <QString>

namespace quendril::imaging::raster {

/// Throws DataError "<file name>: <what>".
[[noreturn]] void refuse(const QString &fileName, const QString &what);

/// Refuses empty images and images beyond kMaxRasterSide / kMaxRasterPixels, from the size a
/// file's header claims, before anything is allocated for its pixels.
void checkDimensions(const QString &fileName, qint64 width, qint64 height);

PixelImage readTiff(const QString &path, const QString &fileName);
PixelImage readBmp(const QString &path, const QString &fileName);
PixelImage readJpeg(const QString &path, const QString &fileName);

} // namespace quendril::imaging::raster
