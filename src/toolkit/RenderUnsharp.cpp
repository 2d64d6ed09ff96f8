#include "toolkit/RenderUnsharp.h"

#include "toolkit/RenderParallel.h"
#include "toolkit/RenderWindow.h"

#include <algorithm>
#include <vector>

// The passes below are plain loops over arrays, written for the compiler's vectoriser;
// the project's -O2 leaves them scalar on GCC, so they ask for it here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("tree-vectorize", "vect-cost-model=dynamic")
#endif

namespace quendril::toolkit::render {

namespace {

// Rows [y0, y1) of the enhanced image. `col` holds, per value of a row (width * C),
// the sum of the 2r+1 rows around the current one; `box` receives the row's box sums.
template <typename T, int C>
void unsharpRows(const T *in, T *out, int width, int height, int r, float strength, int lowest,
                 int highest, int y0, int y1) {
  const int rowLen = width * C;
  std::vector<int32_t> colBuf(rowLen), boxBuf(rowLen);
  int32_t *col = colBuf.data();
  int32_t *box = boxBuf.data();
  auto row = [&](int y) { return in + std::size_t(std::clamp(y, 0, height - 1)) * rowLen; };

  for (int k = -r; k <= r; ++k) {
    const T *s = row(y0 + k);
    for (int i = 0; i < rowLen; ++i)
      col[i] += s[i];
  }
  const float side = float(2 * r + 1);
  const float keep = 1.0f + strength;
  const float blur = strength / (side * side);
  const float lo = float(lowest), hi = float(highest);
  const int last = width - 1;

  for (int y = y0; y < y1; ++y) {
    for (int c = 0; c < C; ++c) {
      int32_t sum = 0;
      for (int k = -r; k <= r; ++k)
        sum += col[std::clamp(k, 0, last) * C + c];
      // Left edge, interior and right edge kept apart so the interior runs without
      // clamping.
      const int leftEnd = std::min(r, width);
      const int rightStart = std::max(leftEnd, width - 1 - r);
      int x = 0;
      for (; x < leftEnd; ++x) {
        box[x * C + c] = sum;
        sum += col[std::min(x + r + 1, last) * C + c] - col[c];
      }
      for (; x < rightStart; ++x) {
        box[x * C + c] = sum;
        sum += col[(x + r + 1) * C + c] - col[(x - r) * C + c];
      }
      for (; x < width; ++x) {
        box[x * C + c] = sum;
        sum += col[last * C + c] - col[std::max(x - r, 0) * C + c];
      }
    }
    const T *src = in + std::size_t(y) * rowLen;
    T *dst = out + std::size_t(y) * rowLen;
    for (int i = 0; i < rowLen; ++i) {
      const float v = std::clamp(float(src[i]) * keep - float(box[i]) * blur, lo, hi);
      dst[i] = T(int(v + 0.5f));
    }
    if (y + 1 < y1) {
      const T *add = row(y + r + 1);
      const T *sub = row(y - r);
      for (int i = 0; i < rowLen; ++i)
        col[i] += int32_t(add[i]) - int32_t(sub[i]);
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

void unsharpRgb(const uint8_t *in, uint8_t *out, int width, int height, int length,
                double strength, int bands) {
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

} // namespace quendril::toolkit::render
