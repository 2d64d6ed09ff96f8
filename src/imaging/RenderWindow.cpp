/*
 * Turns grey stored values into display values. storedRange gives the span that the image's bits
 * stored allow; the unsharp pass also uses it to clamp its results. checkPixels throws before any
 * pass can read past a short buffer. buildWindowLut turns rescale, window, level and inversion
 * into one 65536-entry table, rebuilt whenever any of them changes, and applyLut then maps every
 * pixel with a single lookup.
 */
#include "imaging/RenderWindow.h"

#include "imaging/DataError.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace quendril::imaging::render {

StoredRange storedRange(const PixelImage &image) {
  if (!image.isGrey())
    return {0, 255};
  // Clamping to 1..16 keeps the shifts below in range; unsigned 12 bits gives {0, 4095}.
  const int bits = std::clamp(image.bitsStored, 1, 16);
  if (image.isSigned) {
    // Signed data is stored shifted by 32768, so 12 signed bits (half 2048) give {30720, 34815}.
    const int half = 1 << (bits - 1);
    return {32768 - half, 32768 + half - 1};
  }
  return {0, (1 << bits) - 1};
}

void checkPixels(const PixelImage &image) {
  if (image.width < 0 || image.height < 0)
    throw DataError("Image size is negative");
  if (image.samples != 1 && image.samples != 3)
    throw DataError("Image has " + std::to_string(image.samples) + " samples per pixel");
  const std::size_t pixels = std::size_t(image.width) * std::size_t(image.height);
  const std::size_t have = image.isGrey() ? image.grey.size() : image.rgb.size() / 3;
  if (have < pixels)
    throw DataError("Image of " + std::to_string(image.width) + " x " +
                    std::to_string(image.height) + " pixels holds only " + std::to_string(have) +
                    " pixel values");
}

void buildWindowLut(std::vector<uint8_t> &lut, const PixelImage &image, int width, int level) {
  lut.resize(65536);
  const bool mono1 = image.photometric == Photometric::Monochrome1;
  // A negative width and MONOCHROME1 each invert, so together they cancel.
  const bool invert = (width < 0) != mono1;
  // Width and level apply to modality values; the rescale is linear, so the whole
  // mapping from a stored value is one straight line y = a * stored + b.
  const double w = width == 0 ? 1.0 : std::fabs(double(width));
  const double slope = image.rescaleSlope;
  // Folding the signed offset into the intercept lets a raw stored value v go straight to modality
  // v * slope + intercept.
  const double intercept = image.rescaleIntercept - image.signedOffset() * slope;
  const double centre = level - 0.5;
  // A window one value wide is a threshold: modality values above level - 0.5 become 255, or 0
  // when inverted.
  if (w <= 1.0) {
    for (int v = 0; v < 65536; ++v) {
      const bool above = v * slope + intercept > centre;
      lut[v] = above != invert ? 255 : 0;
    }
    return;
  }
  // Example: slope 1, intercept 0, width 256, level 128 give centre 127.5, a = 1, b = 0, so stored
  // v shows as v.
  double a = slope * 255.0 / (w - 1.0);
  double b = (intercept - centre) * 255.0 / (w - 1.0) + 127.5;
  // Inverting maps y to 255 - y, which is the line -a * v + (255 - b).
  if (invert) {
    a = -a;
    b = 255.0 - b;
  }
  auto value = [a, b](int v) {
    const double y = std::clamp(v * a + b, 0.0, 255.0);
    return uint8_t(int(y + 0.5));
  };
  // Only the stored values inside the window need the line; below and above it the
  // table is constant.
  int first = 0, last = 65535;
  if (a != 0) {
    // v0 and v1 are the stored values where the line crosses -0.5 and 254.5, beyond which rounding
    // gives 0 or 255; the extra 1 on each side covers the floor and ceil. In the example above
    // first = 0 and last = 256.
    const double v0 = (-0.5 - b) / a, v1 = (254.5 - b) / a;
    first = int(std::clamp(std::floor(std::min(v0, v1)) - 1, 0.0, 65535.0));
    last = int(std::clamp(std::ceil(std::max(v0, v1)) + 1, 0.0, 65535.0));
  }
  uint8_t *out = lut.data();
  // A first of 0 or a last of 65535 makes the matching memset write nothing.
  std::memset(out, value(0), first);
  for (int v = first; v <= last; ++v)
    out[v] = value(v);
  std::memset(out + last + 1, value(65535), 65535 - last);
}

void applyLut(const uint8_t *lut, const uint16_t *in, uint8_t *out, int count) {
  int i = 0;
  // Four lookups per step, then the tail loop takes the 0 to 3 values left over; a count of 0 or
  // less writes nothing.
  for (; i + 4 <= count; i += 4) {
    const uint8_t a = lut[in[i]], b = lut[in[i + 1]], c = lut[in[i + 2]], d = lut[in[i + 3]];
    out[i] = a;
    out[i + 1] = b;
    out[i + 2] = c;
    out[i + 3] = d;
  }
  for (; i < count; ++i)
    out[i] = lut[in[i]];
}

} // namespace quendril::imaging::render
