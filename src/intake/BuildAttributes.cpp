#include "intake/BuildAttributes.h"

#include "config/OptionInput.h"
#include "config/Settings.h"
#include "dicom/Tags.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace quendril::build {

using dicom::Tag;

imaging::RasterFormat rasterFormatFor(const QString &fileName) {
  const QString extension = QFileInfo(fileName).suffix().toUpper();
  if (extension == QLatin1String("TIF") || extension == QLatin1String("TIFF"))
    return imaging::RasterFormat::Tiff;
  if (extension == QLatin1String("JPG") || extension == QLatin1String("JPEG"))
    return imaging::RasterFormat::Jpeg;
  if (extension == QLatin1String("BMP"))
    return imaging::RasterFormat::Bmp;
  return imaging::RasterFormat::Auto;
}

Window windowFor(const imaging::ValueRange &range, const BodypartPreset &preset) {
  const qint64 span = qint64(range.highest) - range.lowest;
  Window w;
  w.center = double(span) / 2.0 + preset.levelOffset;
  // A width below 1 is no window at all; a preset's negative offset stops at 1.
  const qint64 width = std::llabs(span) + 1 + preset.widthOffset;
  w.width = qint32(std::clamp<qint64>(width, 1, 2147483647));
  return w;
}

namespace {

// Decimal String holds at most 16 characters a value.
QString decimalText(double millimetres) {
  QString value = QString::number(millimetres, 'g', 10);
  if (value.size() > 16)
    value = QString::number(millimetres, 'g', 6);
  return value;
}

} // namespace

std::optional<QString> pixelSpacingFrom(const QString &pixelsize) {
  const std::optional<double> size = option_input::millimetres(pixelsize);
  if (!size)
    return std::nullopt;
  const QString value = decimalText(*size);
  return value + QLatin1Char('\\') + value;
}

SpacingAttributes spacingFor(const SpacingSources &sources, const imaging::PixelImage &pixels) {
  SpacingAttributes spacing;
  if (sources.cameraSnapshot) {
    spacing.pixelSpacing = pixelSpacingFrom(sources.cameraPixelSize).value_or(QString());
    return spacing;
  }
  if (const auto pitch = pixelSpacingFrom(sources.modePitch)) {
    spacing.imagerPixelSpacing = *pitch;
    if (sources.modeCalibrated)
      spacing.pixelSpacing = *pitch;
    return spacing;
  }
  const double x = pixels.fileSpacingX, y = pixels.fileSpacingY;
  if (std::isfinite(x) && std::isfinite(y) && x > 0 && y > 0)
    spacing.imagerPixelSpacing = decimalText(y) + QLatin1Char('\\') + decimalText(x);
  return spacing;
}

void setSpacing(dicom::DicomObject &image, const SpacingAttributes &spacing) {
  if (!spacing.imagerPixelSpacing.isEmpty())
    image.setText(dicom::tags::kImagerPixelSpacing, spacing.imagerPixelSpacing);
  if (!spacing.pixelSpacing.isEmpty())
    image.setText(dicom::tags::kPixelSpacing, spacing.pixelSpacing);
}

QString sopClassFor(const QString &configured, bool colour) {
  if (colour && configured != kSopSecondaryCapture)
    return kSopSecondaryCapture;
  return configured;
}

void completeForSopClass(dicom::DicomObject &image, const QString &sopClass) {
  const auto ensure = [&image](Tag tag, const QString &value = QString()) {
    if (!image.has(tag))
      image.setText(tag, value);
  };
  // Known to the workstation only when the operator gave them; present, empty, otherwise.
  ensure({0x0008, 0x0050}); // Accession Number
  ensure({0x0008, 0x0090}); // Referring Physician's Name
  ensure({0x0020, 0x0010}); // Study ID
  ensure({0x0008, 0x0070}); // Manufacturer
  ensure({0x0020, 0x0020}); // Patient Orientation
  // Without a body part the image may show a paired structure, for which Laterality
  // must be present; the side is not known, so it is present and empty.
  if (image.text({0x0018, 0x0015}).trimmed().isEmpty())
    ensure({0x0020, 0x0060}); // Laterality
  if (sopClass == kSopComputedRadiography) {
    ensure({0x0018, 0x0015}); // Body Part Examined
    ensure({0x0018, 0x5101}); // View Position
  } else if (sopClass == kSopSecondaryCapture) {
    ensure({0x0008, 0x0064}, QStringLiteral("WSD")); // Conversion Type: workstation
  } else if (sopClass == kSopDigitalXRayPresentation) {
    // A digital X-ray image for presentation: the detector program's picture is shown
    // as it is, its values unscaled, bright where the beam was weak.
    ensure({0x0008, 0x0008}, QStringLiteral("ORIGINAL\\PRIMARY")); // Image Type
    ensure({0x0008, 0x0068}, QStringLiteral("FOR PRESENTATION"));  // Presentation Intent
    ensure({0x0028, 0x1040}, QStringLiteral("LIN"));               // Pixel Intensity Relationship
    ensure({0x0028, 0x1041}, QStringLiteral("-1"));                // ... its sign
    ensure({0x0028, 0x1052}, QStringLiteral("0"));                 // Rescale Intercept
    ensure({0x0028, 0x1053}, QStringLiteral("1"));                 // Rescale Slope
    ensure({0x0028, 0x1054}, QStringLiteral("US"));                // Rescale Type
    ensure({0x2050, 0x0020}, QStringLiteral("IDENTITY"));          // Presentation LUT Shape
    ensure({0x0028, 0x2110}, QStringLiteral("00"));                // Lossy Image Compression
    ensure({0x0028, 0x0301}, QStringLiteral("NO"));                // Burned In Annotation
    ensure({0x0018, 0x7004});                                      // Detector Type
    ensure({0x0008, 0x2218});                                      // Anatomic Region Sequence
    ensure({0x0040, 0x0555});                                      // Acquisition Context Seq.
  }
}

} // namespace quendril::build
