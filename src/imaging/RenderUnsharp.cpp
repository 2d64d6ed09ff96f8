#include "imaging/RenderUnsharp.h"

#include "imaging/RenderParallel.h"
#include "imaging/RenderWindow.h"

#include <algorithm>
#include <vector>

// The passes below are plain loops over arrays, written for the compiler's vectoriser;
// the project's -O2 leaves them scalar on GCC, so they ask for it here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("tree-vectorize", "vect-cost-model=dynamic")
#endif

namespace quendril::imaging::render {

namespace {

// Rows [y0, y1) of the enhanced image. `col` holds, per value of a row (width * C),
// the sum of the 2r+1 rows around the current row. Along the row the box sums are
// differences of a running (prefix) sum over `col` extended by r repeated values at
// each end; the prefix sums may wrap around 32 bits, their differences do not.
template <typename T, int C>
void unsharpRows(const T *in, T *out, int width, int height, int r, float strength, int lowest,
                 int highest, int y0, int y1) {
  const int rowLen = width * C;
  const int span = (2 * r + 1) * C;
  std::vector<uint32_t> colBuf(rowLen), prefixBuf(std::size_t(width + 2 * r + 1) * C);
  uint32_t *__restrict col = colBuf.data();
  uint32_t *__restrict prefix = prefixBuf.data();
  auto row = [&](int y) { return in + std::size_t(std::clamp(y, 0, height - 1)) * rowLen; };

  for (int k = -r; k <= r; ++k) {
    const T *__restrict s = row(y0 + k);
    for (int i = 0; i < rowLen; ++i)
      col[i] += s[i];
  }
  const float side = float(2 * r + 1);
  const float keep = 1.0f + strength;
  const float blur = strength / (side * side);
  const float lo = float(lowest), hi = float(highest);

  for (int y = y0; y < y1; ++y) {
    for (int c = 0; c < C; ++c) {
      uint32_t sum = 0;
      uint32_t *p = prefix + c;
      *p = 0;
      for (int i = 0; i < r; ++i)
        *(p += C) = (sum += col[c]);
      for (int i = 0; i < width; ++i)
        *(p += C) = (sum += col[i * C + c]);
      for (int i = 0; i < r; ++i)
        *(p += C) = (sum += col[(width - 1) * C + c]);
    }
    const T *__restrict src = in + std::size_t(y) * rowLen;
    T *__restrict dst = out + std::size_t(y) * rowLen;
    for (int i = 0; i < rowLen; ++i) {
      const int32_t box = int32_t(prefix[i + span] - prefix[i]);
      const float v = std::clamp(float(src[i]) * keep - float(box) * blur, lo, hi);
      dst[i] = T(int(v + 0.5f));
    }
    if (y + 1 < y1) {
      const T *__restrict add = row(y + r + 1);
      const T *__restrict sub = row(y - r);
      for (int i = 0; i < rowLen; ++i)
        col[i] += uint32_t(add[i]) - uint32_t(sub[i]);
    }
  }
}

template <typename T, int C>
void unsharp(const T *in, T *out, int width, int height, int length, double strength, int lowest,
             int highest, int bands) {
  if (width <= 0 || height <= 0)
    return;
  const int r = std::clamp(length, 1, kMaxEdgeLength);
  // Small images are not worth a thread hand-over.
  if (std::size_t(width) * height < 65536)
    bands = 1;
  runBands(height, bands, [&](int y0, int y1) {
    unsharpRows<T, C>(in, out, width, height, r, float(strength), lowest, highest, y0, y1);
  });
}

} // namespace

void unsharpGrey(const uint16_t *in, uint16_t *out, int width, int height, int length,
                 double strength, int lowest, int highest, int bands) {
  unsharp<uint16_t, 1>(in, out, width, height, length, strength, lowest, highest, bands);
}

void unsharpRgb(const uint8_t *in, uint8_t *out, int width, int height, int length, double strength,
                int bands) {
  unsharp<uint8_t, 3>(in, out, width, height, length, strength, 0, 255, bands);
}

PixelImage enhancedCopy(const PixelImage &image, double strength, int length, int bands) {
  PixelImage out = image;
  if (image.empty())
    return out;
  if (image.isGrey()) {
    const StoredRange range = storedRange(image);
    unsharpGrey(image.grey.data(), out.grey.data(), image.width, image.height, length, strength,
                range.lowest, range.highest, bands);
  } else {
    unsharpRgb(image.rgb.data(), out.rgb.data(), image.width, image.height, length, strength,
               bands);
  }
  return out;
}

} // namespace quendril::imaging::render
