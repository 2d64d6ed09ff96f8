#pragma once
// The display orientation of an image and the resampling of the visible part of the
// oriented picture into a viewer cell.
#include "imaging/PixelImage.h"

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quendril::imaging::render {

/// Image coordinates to picture coordinates for a flip (bit 0 left-right, bit 1
/// top-bottom, applied first) and a rotation by quarter turns counter-clockwise.
/// Both sides are continuous: pixel i covers [i, i + 1). The map is
/// picture = A * image + t with A a signed permutation matrix.
struct Orientation {
  int imageWidth = 0;
  int imageHeight = 0;
  int axx = 1, axy = 0, ayx = 0, ayy = 1; ///< picture x = axx * x + axy * y + tx, ...
  double tx = 0, ty = 0;

  static Orientation of(int imageWidth, int imageHeight, int rotate, int flip);
  QSize pictureSize() const;
  QPointF toPicture(QPointF image) const;
  QPointF toImage(QPointF picture) const;
  /// Picture x runs along image x (rotation 0 or 2) rather than along image y.
  bool keepsAxes() const { return axx != 0; }
};

/// The quarter turns and flip bits reduced to 0..3.
int normalisedRotate(int rotate);
int normalisedFlip(int flip);

/// Where the cell is on the zoomed picture: cell point c shows picture point
/// (c + scroll) / zoom.
struct CellView {
  QSize cell;
  double zoom = 1;
  int scrollX = 0;
  int scrollY = 0;
};

/// One reduced copy of the image for smooth display at small zooms: 2x2 averages of
/// the level before it (level 0 is the image itself).
struct ReducedLevel {
  int width = 0;
  int height = 0;
  std::vector<uint16_t> grey;
  std::vector<uint8_t> rgb;
};
ReducedLevel halveLevel(const uint16_t *grey, const uint8_t *rgb, int width, int height);

/// Source of a resampling: level 0 or a reduced level with `scale` = 2^-level.
struct ResampleSource {
  const uint16_t *grey = nullptr;
  const uint8_t *rgb = nullptr;
  int width = 0;
  int height = 0;
  double scale = 1;
};

/// Where resampled values go: the cell buffer (grey values, or RGB three bytes a
/// pixel) and, when `picture` is set, in the same pass the picture's rows (grey through
/// `lut` into Grayscale8, RGB into RGB32, XORed with `rgbInvert` to show it inverted).
struct CellTarget {
  std::vector<uint16_t> *grey = nullptr;
  std::vector<uint8_t> *rgb = nullptr;
  const uint8_t *lut = nullptr;
  uchar *picture = nullptr;
  qsizetype stride = 0;
  QRgb rgbInvert = 0;
};

/// Resamples the visible part of the oriented picture into the target; the cell
/// buffer gets the returned rectangle's size (the part of the cell the picture covers).
/// Nearest neighbour when `smooth` is false, bilinear otherwise.
QRect resampleIntoCell(const Orientation &orientation, const CellView &view,
                       const ResampleSource &source, bool smooth, const CellTarget &target,
                       int bands);

} // namespace quendril::imaging::render
