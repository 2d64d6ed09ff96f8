/*
 * Builds overlay planes and converts them to and from one-bit QImages. blank() sizes and zeroes
 * the bit vector, and fromImage() builds on it. bit() and setBit() index that vector row by row.
 */
#include "imaging/OverlayPlane.h"

#include <algorithm>

namespace quendril::imaging {

OverlayPlane OverlayPlane::blank(int index, int rows, int columns) {
  OverlayPlane plane;
  plane.index = index;
  // Negative sizes become 0, so the bit vector is never sized from a negative count.
  plane.rows = std::max(rows, 0);
  plane.columns = std::max(columns, 0);
  plane.bits.assign(static_cast<size_t>(plane.rows) * static_cast<size_t>(plane.columns), 0);
  return plane;
}

QImage OverlayPlane::image() const {
  QImage picture(columns, rows, QImage::Format_Mono);
  // A plane with zero rows or columns gives a null image, which is returned as it is.
  if (picture.isNull())
    return picture;
  picture.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  // Index 0 is black in the table, so every pixel starts black and only set bits are turned white.
  picture.fill(0);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c)
      if (bit(r, c))
        picture.setPixel(c, r, 1);
  return picture;
}

OverlayPlane OverlayPlane::fromImage(int index, const QImage &picture) {
  OverlayPlane plane = blank(index, picture.height(), picture.width());
  // Converting to ARGB32 first lets any input format be read as QRgb values, row by row.
  const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
  for (int r = 0; r < plane.rows; ++r) {
    const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(r));
    for (int c = 0; c < plane.columns; ++c)
      plane.setBit(r, c, qAlpha(line[c]) >= 128 && qGray(line[c]) >= 128);
  }
  return plane;
}

} // namespace quendril::imaging
