#pragma once
// Raster files from the detector's acquisition program, scanners and the file-open
// command, turned into pixels: TIFF (8/16-bit grey, RGB; 16-bit stays 16-bit), BMP
// (8-bit palette grey, 24-bit), JPEG (grey, colour). Grey becomes MONOCHROME2 with
// its real bit depth, colour becomes RGB.
#include "imaging/PixelImage.h"

#include <QString>

namespace quendril::imaging {

enum class RasterFormat { Auto, Tiff, Bmp, Jpeg };

/// The largest image accepted: 20000 pixels on a side and 100 million pixels in all.
/// Larger, empty or damaged files are refused before any large allocation.
inline constexpr int kMaxRasterSide = 20000;
inline constexpr qint64 kMaxRasterPixels = 100'000'000;

/// Reads a raster file. Throws DataError with a message for the error log.
PixelImage importRaster(const QString &path, RasterFormat format = RasterFormat::Auto);

/// The format of a file from its first bytes; Auto when unknown.
RasterFormat detectRasterFormat(const QString &path);

} // namespace quendril::imaging
