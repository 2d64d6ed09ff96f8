#pragma once
// One DICOM overlay plane (group 6000-601E): a one-bit picture laid over the image,
// such as the side marker a radiographer places. The plane lives in its own overlay
// group, separate from the pixel data, so every reader shows it and none mistakes it
// for pixel values.
#include <QImage>
#include <QString>

#include <cstdint>
#include <vector>

namespace quendril::imaging {

struct OverlayPlane {
  /// Which plane: 0..15, kept in group 0x6000 + 2 * index.
  int index = 0;
  int rows = 0;    ///< Overlay Rows (6000,0010)
  int columns = 0; ///< Overlay Columns (6000,0011)
  /// Overlay Origin (6000,0050): the image pixel under the plane's first bit, 1-based
  /// (row 1, column 1 is the image's top left pixel). May lie outside the image.
  int originRow = 1;
  int originColumn = 1;
  /// Overlay Type (6000,0040): "G" graphics, "R" region of interest.
  QString type = QStringLiteral("G");
  QString label;       ///< Overlay Label (6000,1500)
  QString description; ///< Overlay Description (6000,0022)
  /// One entry per bit, row by row (rows x columns), 0 or 1.
  std::vector<uint8_t> bits;

  bool bit(int row, int column) const {
    return bits[static_cast<size_t>(row) * static_cast<size_t>(columns) +
                static_cast<size_t>(column)] != 0;
  }
  void setBit(int row, int column, bool on) {
    bits[static_cast<size_t>(row) * static_cast<size_t>(columns) + static_cast<size_t>(column)] =
        on ? 1 : 0;
  }

  /// An empty plane of the given size (every bit off).
  static OverlayPlane blank(int index, int rows, int columns);
  /// The plane as a one-bit picture: white where a bit is set, black elsewhere.
  QImage image() const;
  /// The plane of `index` drawn from `picture` (its size becomes the plane's): a bit
  /// is set where the pixel is bright (grey at least 128) and mostly opaque (alpha at
  /// least 128), so image() gives back the same plane.
  static OverlayPlane fromImage(int index, const QImage &picture);
};

} // namespace quendril::imaging
