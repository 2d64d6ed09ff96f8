#pragma once
// Turns one image's pixels into the 8-bit picture of a viewer cell.
//
// The order is: modality rescale, edge enhancement (unsharp mask), window (a negative
// width shows the image inverted; MONOCHROME1 is inverted once more), then only the
// part of the image that is visible in the cell is resampled. The renderer keeps the
// resampled values of the cell, so that a window change only runs the look-up table
// over the cell's pixels, and a pan or zoom resamples only what is visible.
//
// Display transform: the picture shown is the image mirrored by the flip state
// (bit 0 left-right, bit 1 top-bottom) and then turned by the rotate state in
// quarter turns counter-clockwise ("rotate left" adds one).
#include "imaging/Label.h"
#include "imaging/PixelImage.h"

#include <QImage>
#include <QList>
#include <QPointF>
#include <QSize>
#include <memory>

namespace quendril::imaging {

enum class Resampling { Nearest, Smooth }; ///< the interactive pair (1,1) and the normal pair (3,4)

struct ViewGeometry {
  bool fit = true;   ///< fit the picture into the cell, zoom and scroll ignored
  double zoom = 1.0; ///< screen pixels per image pixel
  int scrollX = 0;   ///< offset of the cell into the zoomed picture, screen pixels
  int scrollY = 0;
  int rotate = 0; ///< 0..3
  int flip = 0;   ///< bit 0 left-right, bit 1 top-bottom
};

/// What a renderer has computed since it was made; a window change after a render
/// builds one table and runs it over the cell without resampling.
struct RenderStats {
  int enhancements = 0; ///< unsharp-mask passes over the whole image
  int resamplings = 0;  ///< visible parts resampled into the cell
  int windowTables = 0; ///< window look-up tables built
  int pictures = 0;     ///< look-up table runs over the cell
};

class ImageRenderer {
public:
  /// Throws DataError for a missing source or one whose pixel buffer is shorter
  /// than its size. Until setWindow is called the image's default window is used.
  explicit ImageRenderer(std::shared_ptr<const PixelImage> source);
  ~ImageRenderer();
  /// A moved-from renderer may only be assigned to or destroyed.
  ImageRenderer(ImageRenderer &&) noexcept;
  ImageRenderer &operator=(ImageRenderer &&) noexcept;

  const PixelImage &source() const;

  /// Width and level in modality (rescaled) units. Colour images keep their stored
  /// colours; a negative width shows them inverted too.
  void setWindow(int width, int level);
  /// Unsharp mask: out = in + strength * (in - mean of the (2 * length + 1) pixel square
  /// box around each pixel), clamped to the stored range. Strength is the gain of the
  /// high-pass part (the stored tenths divided by 10: 1.0 adds it once more); length is
  /// the box radius in image pixels, 1..90 (longer lengths act as 90).
  void setEdge(double strength, int length); ///< strength 0 switches enhancement off
  void setGeometry(const ViewGeometry &geometry);
  void setCellSize(QSize cell);
  void setResampling(Resampling resampling);

  /// The cell's picture (QImage::Format_Grayscale8 for grey, Format_RGB32 for colour),
  /// recomputed as little as the changes since the last call need.
  const QImage &picture();

  /// The zoom and scroll in use (also while fitting).
  double displayedZoom() const;
  int displayedScrollX() const;
  int displayedScrollY() const;
  /// Size of the picture after rotation, in image pixels.
  QSize displayedImageSize() const;
  /// The image pixel (of the unrotated, unflipped image) under a cell point; may lie
  /// outside the image.
  QPointF imagePointAt(QPointF cellPoint) const;
  /// The cell point showing an image pixel.
  QPointF cellPointOf(QPointF imagePoint) const;

  RenderStats renderStats() const;
  /// Bytes of pixel data the renderer holds: the source's pixels, the enhanced copy,
  /// reduced copies for smooth display at small zooms, the cell's values, the window
  /// table and the picture.
  std::size_t heldBytes() const;

private:
  struct Impl;
  std::unique_ptr<Impl> d;
};

/// Draws labels over a rendered cell picture with the renderer's transform.
/// A grey picture is first converted to Format_RGB32 so that the labels keep their colours.
void drawLabels(QImage &picture, const ImageRenderer &renderer, const QList<Label> &labels,
                double pixelSpacingX, double pixelSpacingY);

/// A window for an image without window attributes: a robust statistic over the
/// pixels (the values between the 1st and 99th percentile of the histogram, sampled
/// on a grid when the image is large).
struct DefaultWindow {
  int width = 1;
  int level = 0;
};
DefaultWindow defaultWindow(const PixelImage &image);

/// Copies of an image: at zoom 1 with rotation and flip applied; a pixel rectangle;
/// scaled to a size (area averaging when shrinking).
PixelImage transformedCopy(const PixelImage &image, int rotate, int flip);
PixelImage rectangleCopy(const PixelImage &image, const QRect &rect);
PixelImage scaledCopy(const PixelImage &image, QSize size);

/// Burns labels into the pixels at the image's own bit depth (the label colour's
/// lightness scaled to the full value range for grey images).
void burnLabels(PixelImage &image, const QList<Label> &labels, double pixelSpacingX,
                double pixelSpacingY);

/// The image windowed to 8 bits as a QImage (for JPEG export and thumbnails).
QImage windowedImage(const PixelImage &image, int width, int level, QSize maxSize = QSize());
/// Writes a JPEG with the given quality (0-100). Throws DataError.
void writeJpeg(const QImage &image, const QString &path, int quality);

} // namespace quendril::imaging
