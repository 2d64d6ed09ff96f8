// Lengths on a shown image are measured in its calibrated Pixel Spacing where it has
// one, else in the detector's Imager Pixel Spacing, else in pixels.
#include "dicom/Tags.h"
#include "viewer/ViewerImage.h"

#include <gtest/gtest.h>

using namespace quendril::dicom;
using namespace quendril::imaging;
using namespace quendril::viewer;
using namespace quendril::dicom::tags;

namespace {

// Builds a 200x100 black 8-bit image with only an instance UID. Each spacing is set only when its
// argument is non-null, so nullptr leaves the attribute absent while "" sets it empty.
std::shared_ptr<ViewerImage> imageWith(const char *pixelSpacing, const char *imagerSpacing) {
  PixelImage p;
  p.width = 200;
  p.height = 100;
  p.bitsStored = 8;
  p.grey.assign(std::size_t(p.width) * p.height, 0);
  DicomObject o;
  o.setText(Tag{0x0008, 0x0018}, QStringLiteral("1.2.3.9"));
  o.setPixels(p);
  if (pixelSpacing)
    o.setText(kPixelSpacing, QString::fromLatin1(pixelSpacing));
  if (imagerSpacing)
    o.setText(kImagerPixelSpacing, QString::fromLatin1(imagerSpacing));
  return std::make_shared<ViewerImage>(std::move(o), std::make_shared<const PixelImage>(p));
}

} // namespace

TEST(ViewerImageSpacing, PixelSpacingThenImagerPixelSpacingThenPixels) {
  // Spacing strings hold row then column, so "0.2\0.1" expects y 0.2 and x 0.1, and a single value
  // such as "0.3" serves both axes. A pixel spacing of "0" or "none" falls through to the imager
  // spacing, or to plain pixels with spacing 0.
  const struct {
    const char *pixel, *imager;
    double x, y;
    SpacingKind kind;
    const char *unitKey;
  } rows[] = {
      {"0.2\\0.1", nullptr, 0.1, 0.2, SpacingKind::Calibrated, "Overlay.UnitCalibrated"},
      {nullptr, "0.139\\0.139", 0.139, 0.139, SpacingKind::Detector, "Overlay.UnitDetector"},
      {"0.15\\0.15", "0.139\\0.139", 0.15, 0.15, SpacingKind::Calibrated, "Overlay.UnitCalibrated"},
      {"0", "0.139\\0.14", 0.14, 0.139, SpacingKind::Detector, "Overlay.UnitDetector"},
      {"none", "", 0, 0, SpacingKind::Pixels, "Overlay.UnitPixels"},
      {nullptr, nullptr, 0, 0, SpacingKind::Pixels, "Overlay.UnitPixels"},
      {"0.3", nullptr, 0.3, 0.3, SpacingKind::Calibrated, "Overlay.UnitCalibrated"},
  };
  for (const auto &r : rows) {
    // The trace names each row by its two strings, with "-" for an absent one.
    SCOPED_TRACE(std::string(r.pixel ? r.pixel : "-") + " / " + (r.imager ? r.imager : "-"));
    const auto image = imageWith(r.pixel, r.imager);
    EXPECT_DOUBLE_EQ(image->pixelSpacingX(), r.x);
    EXPECT_DOUBLE_EQ(image->pixelSpacingY(), r.y);
    EXPECT_EQ(image->spacingKind(), r.kind);
    // The overlay's unit text key follows the spacing kind alone.
    EXPECT_EQ(lengthUnitKey(image->spacingKind()), QString::fromLatin1(r.unitKey));
  }
}
