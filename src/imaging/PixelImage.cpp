#include "imaging/PixelImage.h"

#include <algorithm>

namespace quendril::imaging {
namespace {

// A plain min/max loop that the vectoriser turns into SIMD instructions: it runs over
// every pixel of a detector exposure on its way in, so its speed matters.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("tree-vectorize")))
#endif
void greyMinMax(const uint16_t *values, std::size_t count, uint16_t &lowest, uint16_t &highest) {
  uint16_t lo = 0xFFFF, hi = 0;
  for (std::size_t i = 0; i < count; ++i) {
    lo = values[i] < lo ? values[i] : lo;
    hi = values[i] > hi ? values[i] : hi;
  }
  lowest = lo;
  highest = hi;
}

} // namespace

ValueRange valueRange(const PixelImage &image) {
  ValueRange r;
  if (image.isGrey()) {
    if (image.grey.empty())
      return r;
    uint16_t lo = 0, hi = 0;
    greyMinMax(image.grey.data(), image.grey.size(), lo, hi);
    r.lowest = int(lo) - image.signedOffset();
    r.highest = int(hi) - image.signedOffset();
  } else {
    if (image.rgb.empty())
      return r;
    const auto [lo, hi] = std::minmax_element(image.rgb.begin(), image.rgb.end());
    r.lowest = *lo;
    r.highest = *hi;
  }
  return r;
}

} // namespace quendril::imaging
