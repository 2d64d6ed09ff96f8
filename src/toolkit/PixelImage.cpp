/*
 * Finds the lowest and highest sample values of a grey or RGB image. Grey values are shifted by
 * the image's signed offset, and an empty sample array leaves the default range.
 */
#include "toolkit/PixelImage.h"

#include <algorithm>

namespace quendril::toolkit {

ValueRange valueRange(const PixelImage &image) {
  ValueRange r;
  if (image.isGrey()) {
    if (image.grey.empty())
      return r;
    const auto [lo, hi] = std::minmax_element(image.grey.begin(), image.grey.end());
    r.lowest = int(*lo) - image.signedOffset();
    r.highest = int(*hi) - image.signedOffset();
  } else {
    if (image.rgb.empty())
      return r;
    const auto [lo, hi] = std::minmax_element(image.rgb.begin(), image.rgb.end());
    r.lowest = *lo;
    r.highest = *hi;
  }
  return r;
}

} // namespace quendril::toolkit
