/*
 * Unit keys for the spacing kinds, and the length of a line or ruler label, in mm when both pixel
 * spacings are usable and in pixels otherwise.
 */
#include "imaging/Label.h"

#include <cmath>

namespace quendril::imaging {

QString lengthUnitKey(SpacingKind kind) {
  switch (kind) {
  case SpacingKind::Detector:
    return QStringLiteral("Overlay.UnitDetector");
  case SpacingKind::Calibrated:
    return QStringLiteral("Overlay.UnitCalibrated");
  // Pixels and any other value fall through to the pixel unit key.
  case SpacingKind::Pixels:
    break;
  }
  return QStringLiteral("Overlay.UnitPixels");
}

double measuredLength(const Label &line, double pixelSpacingX, double pixelSpacingY,
                      QString *unit) {
  double dx = line.rect.width();
  double dy = line.rect.height();
  // A ruler's rectangle holds its tick depth across the base line; only the base line
  // is its length.
  if (line.kind == LabelKind::Ruler) {
    // A 100 x 8 ruler keeps only dx and measures 100.
    if (std::fabs(dy) > std::fabs(dx))
      dx = 0;
    else
      dy = 0;
  }
  // Both spacings must be finite and positive; otherwise the length stays in pixels.
  const bool calibrated = std::isfinite(pixelSpacingX) && std::isfinite(pixelSpacingY) &&
                          pixelSpacingX > 0 && pixelSpacingY > 0;
  if (calibrated) {
    dx *= pixelSpacingX;
    dy *= pixelSpacingY;
  }
  if (unit)
    *unit = calibrated ? QStringLiteral("mm") : QStringLiteral("px");
  // hypot ignores the sign of a line's width and height; 30 x 40 px at 0.2 mm gives 10 mm.
  return std::hypot(dx, dy);
}

} // namespace quendril::imaging
