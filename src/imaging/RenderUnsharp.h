#pragma once
// Edge enhancement by unsharp masking: out = in + strength * (in - mean), the mean
// taken over a (2 * length + 1) square box around each pixel, the image edges
// continued by repeating their outermost pixels. The box mean comes from running sums
// (a sum per pixel column slid down the image, a prefix sum along each row), so the
// cost does not depend on the length.
#include "imaging/PixelImage.h"

#include <cstdint>

namespace quendril::imaging::render {

/// Longest box radius: beyond it the box sums of 16-bit values would leave 32 bits.
inline constexpr int kMaxEdgeLength = 90;

/// Enhances `width` x `height` grey values; results are clamped to [lowest, highest].
/// `bands` > 1 splits the rows over worker threads; the result does not depend on it.
void unsharpGrey(const uint16_t *in, uint16_t *out, int width, int height, int length,
                 double strength, int lowest, int highest, int bands);
/// The same for interleaved 8-bit RGB, each channel on its own.
void unsharpRgb(const uint8_t *in, uint8_t *out, int width, int height, int length, double strength,
                int bands);

/// The enhanced copy of an image (same size and attributes); `length` is clamped to
/// 1..kMaxEdgeLength. Grey results stay within the image's stored range.
PixelImage enhancedCopy(const PixelImage &image, double strength, int length, int bands);

} // namespace quendril::imaging::render
