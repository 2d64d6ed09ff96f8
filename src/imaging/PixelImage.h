#pragma once
// Pixels of one image frame as the workstation works on them, independent of any
// file format: grey images keep their real bit depth (up to 16 bits), colour images
// are 8-bit RGB.
#include <cstdint>
#include <vector>

namespace quendril::imaging {

enum class Photometric { Monochrome1, Monochrome2, Rgb };

struct PixelImage {
  int width = 0;
  int height = 0;
  int samples = 1;       ///< 1 grey, 3 RGB
  int bitsStored = 8;    ///< grey: significant bits of each stored value (1..16)
  bool isSigned = false; ///< grey values were signed in the file
  Photometric photometric = Photometric::Monochrome2;
  /// Grey values, row by row. Signed data are kept offset by 32768 so that the order
  /// of values is kept in an unsigned type; `signedOffset()` tells the offset.
  std::vector<uint16_t> grey;
  /// RGB values, row by row, interleaved R, G, B.
  std::vector<uint8_t> rgb;
  /// Modality rescale: value = (stored - signedOffset) * slope + intercept.
  double rescaleSlope = 1.0;
  double rescaleIntercept = 0.0;
  /// The size of one pixel across (x) and down (y) in millimetres as the raster file
  /// itself states it (TIFF XResolution and YResolution in an absolute ResolutionUnit);
  /// 0 when the file states none.
  double fileSpacingX = 0;
  double fileSpacingY = 0;

  bool isGrey() const { return samples == 1; }
  bool empty() const { return width <= 0 || height <= 0; }
  int signedOffset() const { return isSigned ? 32768 : 0; }
  /// Bytes the pixel values take.
  std::size_t pixelBytes() const { return isGrey() ? grey.size() * 2 : rgb.size(); }
};

/// Smallest and largest stored grey value (for RGB: of all channels).
struct ValueRange {
  int lowest = 0;
  int highest = 0;
};
ValueRange valueRange(const PixelImage &image);

} // namespace quendril::imaging
