#pragma once
// Grey values to display values: the valid stored range of an image and the window
// look-up table over all 65536 stored values.
#include "imaging/PixelImage.h"

#include <cstdint>
#include <vector>

namespace quendril::imaging::render {

/// Smallest and largest stored value the image's bits stored allow (signed data with
/// the image's offset of 32768).
struct StoredRange {
  int lowest = 0;
  int highest = 255;
};
StoredRange storedRange(const PixelImage &image);

/// Throws DataError when the pixel buffer does not hold width x height pixels of
/// the image's sample count (or the size is negative), so that no pass reads beyond it.
void checkPixels(const PixelImage &image);

/// Fills `lut` (65536 entries, indexed by the stored value) with the 8-bit display
/// value: modality rescale, then the linear DICOM window (a width of 0 acts as 1, a
/// width of 1 is a threshold at the level), inverted for a negative width and once
/// more for MONOCHROME1.
void buildWindowLut(std::vector<uint8_t> &lut, const PixelImage &image, int width, int level);

/// out[i] = lut[in[i]] for `count` values.
void applyLut(const uint8_t *lut, const uint16_t *in, uint8_t *out, int count);

} // namespace quendril::imaging::render
