#pragma once
// JPEG 2000 frames (transfer syntaxes 1.2.840.10008.1.2.4.90 and .91, as archives
// send them) decoded for display with OpenJPEG. The DICOM library here has no JPEG 2000
// codec; images stay stored as they came, only their pixels are decoded.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quendril::imaging {

/// One decoded frame: `components` samples per pixel, interleaved, row by row, each
/// the component's value (signed ones as two's complement in `precision` bits).
struct Jpeg2000Frame {
  int width = 0;
  int height = 0;
  int components = 0;
  int precision = 0;
  bool isSigned = false;
  std::vector<int32_t> samples;
};

/// Decodes a JPEG 2000 codestream of `width` x `height` with `components` samples per
/// pixel. Throws DataError when it cannot be decoded or its size or components
/// differ from those expected (nothing is allocated for a size that was not checked).
Jpeg2000Frame decodeJpeg2000(const unsigned char *data, std::size_t length, int width, int height,
                             int components);

} // namespace quendril::imaging
