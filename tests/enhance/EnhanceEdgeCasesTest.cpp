// The engine's handling of images that are not an ordinary grey exposure, and the
// shape of a band's gain curve.
#include "enhance/BandCurve.h"
#include "enhance/EnhanceEngine.h"

#include <gtest/gtest.h>
#include <random>

using namespace quendril;
using namespace quendril::enhance;

namespace {

EnhanceParameters strongLevel() {
  EnhanceParameters p;
  p.bands = 7;
  p.gains = {1.1, 2.4, 3.2, 3.0, 2.0, 1.0, 0.6};
  p.curve = 0.45;
  p.edgeAmount = 0.3;
  p.noiseFloor = 0.015;
  p.detailLimit = 0.035;
  return p;
}

imaging::PixelImage noisyGrey(int w, int h, int bits, int base, int spread, unsigned seed = 3) {
  imaging::PixelImage im;
  im.width = w;
  im.height = h;
  im.bitsStored = bits;
  im.grey.resize(std::size_t(w) * h);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> value(0, spread);
  for (std::size_t i = 0; i < im.grey.size(); ++i)
    im.grey[i] = uint16_t(base + value(random) + (i % w > std::size_t(w / 2) ? spread : 0));
  return im;
}

} // namespace

TEST(EnhanceEdgeCases, ColourEmptyAndMalformedImagesComeBackUnchanged) {
  imaging::PixelImage colour;
  colour.width = 4;
  colour.height = 2;
  colour.samples = 3;
  colour.photometric = imaging::Photometric::Rgb;
  colour.rgb.assign(4 * 2 * 3, 77);
  colour.rgb[5] = 200;
  const auto c = enhanceImage(colour, strongLevel());
  EXPECT_EQ(c.rgb, colour.rgb);
  EXPECT_EQ(c.samples, 3);

  imaging::PixelImage empty;
  EXPECT_TRUE(enhanceImage(empty, strongLevel()).empty());

  imaging::PixelImage shortRows = noisyGrey(64, 64, 12, 1000, 200);
  shortRows.grey.resize(100); // fewer values than rows x columns
  EXPECT_EQ(enhanceImage(shortRows, strongLevel()).grey, shortRows.grey);
}

TEST(EnhanceEdgeCases, SmallAndThinImagesStayWithinBitsStored) {
  const std::pair<int, int> sizes[] = {{1, 1}, {1, 40}, {40, 1}, {2, 3}, {7, 9}, {8, 8}, {33, 17}};
  for (const auto &[w, h] : sizes) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const auto in = noisyGrey(w, h, 10, 100, 400);
    const auto out = enhanceImage(in, strongLevel());
    ASSERT_EQ(out.grey.size(), in.grey.size());
    EXPECT_EQ(out.width, w);
    EXPECT_EQ(out.height, h);
    for (uint16_t v : out.grey)
      ASSERT_LE(v, 1023);
  }
}

TEST(EnhanceEdgeCases, FlatImageStaysFlat) {
  imaging::PixelImage flat = noisyGrey(300, 200, 14, 5000, 0);
  std::fill(flat.grey.begin(), flat.grey.end(), uint16_t(5000));
  EXPECT_EQ(enhanceImage(flat, strongLevel()).grey, flat.grey);
}

TEST(EnhanceEdgeCases, SaturatedSixteenBitValuesStayInRange) {
  // Half the field at the detector's ceiling, the other half near zero: the raise at
  // the border must not wrap around the 16-bit range.
  imaging::PixelImage im = noisyGrey(256, 256, 16, 0, 50);
  for (int y = 0; y < 256; ++y)
    for (int x = 128; x < 256; ++x)
      im.grey[std::size_t(y) * 256 + x] = uint16_t(65535 - (x + y) % 7);
  const auto out = enhanceImage(im, strongLevel());
  // Bright side stays bright, dark side dark: no wrap-around.
  for (int y = 0; y < 256; ++y) {
    ASSERT_GT(out.grey[std::size_t(y) * 256 + 250], 60000);
    ASSERT_LT(out.grey[std::size_t(y) * 256 + 5], 5000);
  }
}

TEST(EnhanceEdgeCases, SignedImageKeepsItsOffsetConvention) {
  // The same 12-bit exposure once unsigned and once signed (stored offset by 32768,
  // values -2048 .. 2047): the results differ by the same offset.
  const imaging::PixelImage plain = noisyGrey(200, 150, 12, 300, 1500);
  imaging::PixelImage withSign = plain;
  withSign.isSigned = true;
  for (auto &v : withSign.grey)
    v = uint16_t(v + 32768 - 2048);
  const auto a = enhanceImage(plain, strongLevel());
  const auto b = enhanceImage(withSign, strongLevel());
  ASSERT_TRUE(b.isSigned);
  ASSERT_EQ(a.grey.size(), b.grey.size());
  int differences = 0;
  for (std::size_t i = 0; i < a.grey.size(); ++i) {
    const int shifted = int(b.grey[i]) - (32768 - 2048);
    ASSERT_GE(b.grey[i], 32768 - 2048);
    ASSERT_LE(b.grey[i], 32768 + 2047);
    ASSERT_LE(std::abs(shifted - int(a.grey[i])), 1);
    differences += shifted != a.grey[i];
  }
  EXPECT_LT(differences, int(a.grey.size() / 100)); // rounding only
}

TEST(BandCurveShape, NoiseStaysSmallDetailIsRaisedStrongEdgesPass) {
  // Gain 3, curve 0.5, noise floor 10, limit 400 grey values.
  const BandCurve curve(3.0, 0.5, 10.0, 400.0);
  EXPECT_FLOAT_EQ(curve.apply(0.0f), 0.0f);
  EXPECT_NEAR(curve.apply(8.0f), 8.0f, 1e-3);       // below the noise floor
  EXPECT_NEAR(curve.apply(30.0f), 90.0f, 0.5);      // small detail: the full gain
  EXPECT_NEAR(curve.apply(-30.0f), -90.0f, 0.5);    // the same for either sign
  EXPECT_NEAR(curve.apply(100.0f), 200.0f, 1.0);    // 400 * (100 / 400)^0.5
  EXPECT_FLOAT_EQ(curve.apply(400.0f), 400.0f);     // the limit: unchanged
  EXPECT_FLOAT_EQ(curve.apply(-5000.0f), -5000.0f); // a strong edge: unchanged
  // Monotonic: a larger detail never comes out smaller.
  float previous = 0;
  for (float x = 0; x <= 600; x += 0.5f) {
    const float y = curve.apply(x);
    ASSERT_GE(y, previous - 1e-3f) << x;
    previous = y;
  }
  // A compressing band is a plain scale.
  const BandCurve compress(0.6, 0.5, 10.0, 400.0);
  EXPECT_FLOAT_EQ(compress.apply(5.0f), 3.0f);
  EXPECT_FLOAT_EQ(compress.apply(-5000.0f), -3000.0f);
}
