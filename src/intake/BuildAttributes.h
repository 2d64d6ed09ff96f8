#pragma once
// The values of a new exposure's attributes that need more than a copy: the raster
// format of the source, the window from the pixel range, the pixel spacing and the
// attributes the image's SOP class requires beyond the workstation's own set.
#include "dicom/DicomObject.h"
#include "imaging/PixelImage.h"
#include "imaging/RasterImport.h"
#include "review/Presets.h"

#include <QString>
#include <optional>

namespace quendril::build {

/// The raster format named by a file's extension: TIF/TIFF, JPG/JPEG, BMP; any other
/// extension lets the file's first bytes decide.
imaging::RasterFormat rasterFormatFor(const QString &fileName);

struct Window {
  double center = 0;
  qint32 width = 1;
};

/// The window of a new exposure: half the pixel range plus the preset's level offset,
/// and the range's width plus the preset's width offset (at least 1).
Window windowFor(const imaging::ValueRange &range, const BodypartPreset &preset);

/// Pixel Spacing text (row spacing \\ column spacing) from a pixel size typed by a
/// person: one value serves both directions, a decimal comma is read as a point. None
/// when the size is empty or not a positive number.
std::optional<QString> pixelSpacingFrom(const QString &pixelsize);

/// What a new image's pixel size may come from. A detector exposure takes the pitch of
/// the acquisition mode the detector is set to, else its raster file's own resolution;
/// a camera snapshot takes the camera's pixel size, which belongs to the video
/// measurement and to nothing else.
struct SpacingSources {
  bool cameraSnapshot = false;
  QString cameraPixelSize; ///< mm, as typed in the camera settings; empty unknown
  QString modePitch;       ///< mm, the detector element pitch of the mode; empty unknown
  /// The mode's pitch is calibrated at the detector plane: lengths measured with it are
  /// what the operator may take as true lengths there.
  bool modeCalibrated = false;
};

/// The spacing attributes of a new image; an empty text is not written.
struct SpacingAttributes {
  QString imagerPixelSpacing; ///< (0018,1164): the size of a detector element
  QString pixelSpacing;       ///< (0028,0030): calibrated or measured at the object
};

/// The spacing a new image is written with: for a camera snapshot the camera's pixel
/// size as Pixel Spacing; for any other image the mode's pitch as Imager Pixel Spacing
/// (and Pixel Spacing too when the mode is calibrated), else the resolution the raster
/// file states as Imager Pixel Spacing, else none. A pitch that is no length counts as
/// unknown.
SpacingAttributes spacingFor(const SpacingSources &sources, const imaging::PixelImage &pixels);

/// Writes the spacing attributes that have a value.
void setSpacing(dicom::DicomObject &image, const SpacingAttributes &spacing);

/// The SOP class of a new exposure: the configured one, except that a colour picture
/// cannot be a CR or DX image and becomes Secondary Capture.
QString sopClassFor(const QString &configured, bool colour);

/// Adds what the CR and secondary-capture object definitions require and the
/// workstation's own set does not give: the type 2 attributes it knows no value for
/// (present, empty) and a secondary capture's conversion type. Values already present
/// are kept.
void completeForSopClass(dicom::DicomObject &image, const QString &sopClass);

} // namespace quendril::build
