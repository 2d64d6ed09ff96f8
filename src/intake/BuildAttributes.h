#pragma once
// The values of a new exposure's attributes that need more than a copy: the raster
// format of the source, the window from the pixel range, the pixel spacing and the
// attributes the image's SOP class requires beyond the workstation's own set.
#include "toolkit/DicomObject.h"
#include "toolkit/PixelImage.h"
#include "toolkit/RasterImport.h"
#include "viewer/Presets.h"

#include <QString>
#include <optional>

namespace quendril::build {

/// The raster format named by a file's extension: TIF/TIFF, JPG/JPEG, BMP; any other
/// extension lets the file's first bytes decide.
toolkit::RasterFormat rasterFormatFor(const QString &fileName);

struct Window {
  double center = 0;
  qint32 width = 1;
};

/// The window of a new exposure: half the pixel range plus the preset's level offset,
/// and the range's width plus the preset's width offset (at least 1).
Window windowFor(const toolkit::ValueRange &range, const BodypartPreset &preset);

/// Pixel Spacing (row spacing \ column spacing) from the measurement pixel size: one
/// value serves both directions, a decimal comma is read as a point. None when the
/// size is empty or not a positive number.
std::optional<QString> pixelSpacingFrom(const QString &pixelsize);

/// Pixel Spacing of a new exposure, and for a digital X-ray image its Imager Pixel
/// Spacing as well.
void setPixelSpacing(toolkit::DicomObject &image, const QString &spacing);

/// The SOP class of a new exposure: the configured one, except that a colour picture
/// cannot be a CR or DX image and becomes Secondary Capture.
QString sopClassFor(const QString &configured, bool colour);

/// Adds what the CR and secondary-capture object definitions require and the
/// workstation's own set does not give: the type 2 attributes it knows no value for
/// (present, empty) and a secondary capture's conversion type. Values already present
/// are kept.
void completeForSopClass(toolkit::DicomObject &image, const QString &sopClass);

} // namespace quendril::build
