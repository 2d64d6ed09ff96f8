#include "viewer/PreviewPicture.h"

#include "dicom/Tags.h"
#include "imaging/ImageRenderer.h"
#include "viewer/ViewerImage.h"

#include <QFont>
#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <cmath>

namespace quendril::viewer {

namespace {

// The display value an image carries in its own attributes, else the one it is shown
// with: an image read for its tile has not been turned yet, yet its tile must show it
// as the viewer will.
int displayValue(const ViewerImage &image, dicom::Tag tag, int shown) {
  if (!image.object().hasValue(tag))
    return shown;
  const std::optional<double> stored = image.object().number(tag);
  return stored && std::isfinite(*stored) ? int(std::nearbyint(*stored)) : shown;
}

} // namespace

QSize previewSize(int columns, int rows) {
  if (columns <= 0 || rows <= 0)
    return {};
  if (rows < columns)
    return {kPreviewSide, std::max(1, int(std::nearbyint(double(kPreviewSide) / columns * rows)))};
  return {std::max(1, int(std::nearbyint(double(kPreviewSide) / rows * columns))), kPreviewSide};
}

QImage previewPicture(const ViewerImage &image) {
  const imaging::PixelImage &pixels = image.pixels();
  const QSize size = previewSize(pixels.width, pixels.height);
  // Scale first, then mirror and turn the small picture: the same result as turning
  // the whole exposure, at a fraction of the cost.
  QImage preview = imaging::windowedImage(pixels, image.windowWidth(), image.windowLevel(), size);
  if (preview.size() != size) // a picture smaller than a tile is enlarged to it
    preview = preview.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  const int flip = displayValue(image, dicom::tags::kFlip, image.flip()) & 3;
  if (flip)
    preview = preview.mirrored((flip & 1) != 0, (flip & 2) != 0);
  const int rotate = ((displayValue(image, dicom::tags::kRotate, image.rotate()) % 4) + 4) % 4;
  if (rotate)
    preview = preview.transformed(QTransform().rotate(-90.0 * rotate));
  return preview;
}

QImage noPicturePreview(const QString &text) {
  QImage tile(kPreviewSide, kPreviewSide, QImage::Format_RGB32);
  tile.fill(QColor(96, 96, 96));
  QPainter painter(&tile);
  painter.setPen(QColor(160, 160, 160));
  painter.drawRect(tile.rect().adjusted(0, 0, -1, -1));
  const QRect area = tile.rect().adjusted(8, 8, -8, -8);
  const QString shown = QString(text).replace(QStringLiteral(";;;"), QStringLiteral("\n"));
  QFont font = painter.font();
  // The largest size at which the whole text fits the tile, but no larger than a
  // caption: a long translation gets smaller letters, never a cut word.
  for (int points = 11; points >= 5; --points) {
    font.setPointSize(points);
    painter.setFont(font);
    const QRect needed = painter.boundingRect(area, Qt::AlignCenter | Qt::TextWordWrap, shown);
    if (area.contains(needed))
      break;
  }
  painter.setPen(Qt::white);
  painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, shown);
  return tile;
}

} // namespace quendril::viewer
