/*
 * Turns operator-placed side markers into DICOM overlay planes and reads stored planes back as
 * labels. A placed label, tagged MARKER, becomes a one-bit plane in the lowest free index of the
 * sixteen. turnOverlayPlanes and cutOverlayPlanes rebuild every plane so it stays over the pixels
 * after a turn or cut-out. overlayPlaneLabels draws each plane white with a black edge; its labels
 * carry an OVERLAY tag, so writeMarkerPlanes never writes them again.
 */
#include "review/SideMarker.h"

#include "imaging/RenderResample.h"
#include "log/Failure.h"
#include "log/Log.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <functional>

namespace quendril {
namespace {

using dicom::DicomObject;
using imaging::Label;
using imaging::OverlayPlane;

constexpr int kPlanes = 16;
const QString kPlacedTag = QStringLiteral("MARKER");

// The letter as painted on an image: its font in image pixels, and the box from the
// marker's top-left corner that holds all of its ink.
QImage letterPicture(const Label &marker, QPointF *topLeft) {
  // A 1 x 1 image as paint device, so the metrics are measured in image pixels rather than screen
  // pixels.
  const QImage device(1, 1, QImage::Format_ARGB32);
  const QFontMetricsF metrics(marker.font, &device);
  const QRectF ink = metrics.boundingRect(marker.text);
  // Ink can reach past the advance, as in italics; the extra 2 pixels keep the last column of ink
  // inside the picture.
  const double width = std::max(metrics.horizontalAdvance(marker.text), ink.right()) + 2;
  QImage picture(int(std::ceil(width)), int(std::ceil(metrics.height())) + 2,
                 QImage::Format_ARGB32);
  picture.fill(Qt::transparent);
  {
    QPainter painter(&picture);
    QFont font = marker.font;
    // Without antialiasing the letter has no half-tone edge pixels to turn into bits.
    font.setStyleStrategy(QFont::NoAntialias);
    painter.setFont(font);
    painter.setPen(QColor(255, 255, 255));
    painter.drawText(QRectF(0, 0, picture.width(), picture.height()),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, marker.text);
  }
  *topLeft = marker.rect.topLeft();
  return picture;
}

// A white copy of a plane's bits with a one-pixel dark edge, on a transparent ground.
QImage outlinedPicture(const OverlayPlane &plane) {
  QImage picture(plane.columns + 2, plane.rows + 2, QImage::Format_ARGB32);
  picture.fill(Qt::transparent);
  for (int r = 0; r < plane.rows; ++r)
    for (int c = 0; c < plane.columns; ++c) {
      if (!plane.bit(r, c))
        continue;
      // The 3 x 3 block at (c, r) in the picture is centred on the bit's own pixel (c + 1, r + 1).
      // A lone bit at (0, 0) therefore gives a black 3 x 3 square.
      for (int dy = 0; dy <= 2; ++dy)
        for (int dx = 0; dx <= 2; ++dx)
          if (qAlpha(picture.pixel(c + dx, r + dy)) == 0)
            picture.setPixel(c + dx, r + dy, qRgb(0, 0, 0));
    }
  // White goes on only after every black block is drawn, so a neighbour's edge never covers a set
  // bit. The lone bit becomes a white centre at (1, 1).
  for (int r = 0; r < plane.rows; ++r)
    for (int c = 0; c < plane.columns; ++c)
      if (plane.bit(r, c))
        picture.setPixel(c + 1, r + 1, qRgb(255, 255, 255));
  return picture;
}

// Returns the lowest index 0 to 15 that is neither a stored plane nor handed out in this write, or
// -1. For example, stored planes 0 and 2 with 1 already taken give 3.
int freePlane(const std::vector<OverlayPlane> &planes, const QList<int> &taken) {
  for (int i = 0; i < kPlanes; ++i) {
    const bool used = taken.contains(i) || std::any_of(planes.begin(), planes.end(),
                                                       [i](const auto &p) { return p.index == i; });
    if (!used)
      return i;
  }
  return -1;
}

// The planes as they are, every one rewritten by `change` (none: removed).
void rewritePlanes(DicomObject &object,
                   const std::function<std::optional<OverlayPlane>(const OverlayPlane &)> &change) {
  for (const OverlayPlane &plane : object.overlayPlanes()) {
    const std::optional<OverlayPlane> changed = change(plane);
    // The plane is removed before it is set again under the same index, so a changed plane
    // replaces the old one rather than adding to it.
    object.removeOverlayPlane(plane.index);
    if (changed)
      object.setOverlayPlane(plane.index, *changed);
  }
}

} // namespace

QString sideMarkerDescription() {
  return QStringLiteral("Side marker");
}

Label placedMarker(const Label &pointerMarker, QPointF at, double zoom) {
  Label placed = pointerMarker;
  // A zoom of 2 halves the size: a 24-point letter in a 40 x 50 box becomes 12 points in 20 x 25.
  // A zoom of zero or less is treated as 1.
  const double scale = zoom > 0 ? 1.0 / zoom : 1.0;
  placed.fixedToScreen = false;
  placed.scalesWithImage = true;
  // The font never goes below one point.
  placed.font.setPointSizeF(std::max(1.0, pointerMarker.font.pointSizeF() * scale));
  placed.rect = QRectF(at, pointerMarker.rect.size() * scale);
  placed.tag = kPlacedTag;
  return placed;
}

bool isPlacedMarker(const Label &label) {
  return label.tag == kPlacedTag;
}

bool hasPlacedMarkers(const QList<Label> &labels) {
  return std::any_of(labels.begin(), labels.end(), isPlacedMarker);
}

std::optional<OverlayPlane> markerPlane(const Label &marker, int index, QSize imageSize) {
  QPointF topLeft;
  const QImage letter = letterPicture(marker, &topLeft);
  // The corner is rounded to whole pixels and clipped to the image. For example, a 12 x 20 letter
  // at (-3, 10) on a 100 x 100 image keeps (0, 10, 9, 20): the letter's part from column 3
  // onwards, with origin row 11 and column 1.
  const QRect placed(QPoint(int(std::lround(topLeft.x())), int(std::lround(topLeft.y()))),
                     letter.size());
  const QRect inside = placed & QRect(QPoint(0, 0), imageSize);
  if (inside.isEmpty())
    return std::nullopt;
  OverlayPlane plane =
      OverlayPlane::fromImage(index, letter.copy(inside.translated(-placed.topLeft())));
  // Overlay origins count from 1, image pixels from 0.
  plane.originRow = inside.top() + 1;
  plane.originColumn = inside.left() + 1;
  plane.type = QStringLiteral("G");
  // Overlay Label is an LO value, at most 64 characters.
  plane.label = marker.text.left(64);
  plane.description = sideMarkerDescription();
  return plane;
}

int writeMarkerPlanes(DicomObject &object, const QList<Label> &labels, QSize imageSize) {
  // The stored planes are read once. `taken` adds the indices written in this loop, so each marker
  // gets its own index.
  const std::vector<OverlayPlane> existing = object.overlayPlanes();
  QList<int> taken;
  int written = 0;
  for (const Label &label : labels) {
    if (!isPlacedMarker(label))
      continue;
    const int index = freePlane(existing, taken);
    if (index < 0) {
      // The image is still saved with everything else the operator did.
      log::LogError(kErrCondition,
                    QStringLiteral("All sixteen overlay planes of %1 are taken; the side "
                                   "marker \"%2\" is not stored")
                        .arg(object.sopInstanceUid(), label.text),
                    QStringLiteral("ViewerTools StoreSideMarker"));
      continue;
    }
    const std::optional<OverlayPlane> plane = markerPlane(label, index, imageSize);
    // A marker wholly outside the image uses no index, and the next marker may take it.
    if (!plane)
      continue;
    object.setOverlayPlane(index, *plane);
    taken << index;
    ++written;
  }
  return written;
}

QList<Label> overlayPlaneLabels(const DicomObject &object) {
  QList<Label> labels;
  for (const OverlayPlane &plane : object.overlayPlanes()) {
    Label l;
    l.kind = imaging::LabelKind::Bitmap;
    l.bitmap = outlinedPicture(plane);
    // The picture has a one-pixel edge around the plane's bits.
    l.rect = QRectF(plane.originColumn - 2, plane.originRow - 2, plane.columns + 2, plane.rows + 2);
    l.text = plane.label;
    // This tag is not the placed tag, so reopened planes are never counted as placed markers.
    l.tag = QStringLiteral("OVERLAY %1").arg(plane.index);
    labels << l;
  }
  return labels;
}

void turnOverlayPlanes(DicomObject &object, QSize imageSize, int rotate, int flip) {
  const auto map = imaging::render::Orientation::of(imageSize.width(), imageSize.height(),
                                                    imaging::render::normalisedRotate(rotate),
                                                    imaging::render::normalisedFlip(flip));
  rewritePlanes(object, [&](const OverlayPlane &plane) -> std::optional<OverlayPlane> {
    // Each set bit's pixel centre goes where the turned pixels put it.
    auto turned = [&](int r, int c) {
      // Origins are 1-based, so column c of the plane is image column originColumn - 1 + c. The
      // pixel's centre is mapped, then floored back to a pixel.
      const QPointF p =
          map.toPicture(QPointF(plane.originColumn - 1 + c + 0.5, plane.originRow - 1 + r + 0.5));
      return QPoint(int(std::floor(p.x())), int(std::floor(p.y())));
    };
    // Quarter turns and mirrors send the plane's corners to the corners of its new box. The first
    // and last bits' pixels therefore span it, and a plane of 2 rows by 3 columns turned once
    // gives 3 by 2.
    const QPoint a = turned(0, 0), b = turned(plane.rows - 1, plane.columns - 1);
    const QRect box(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                    QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
    OverlayPlane out = OverlayPlane::blank(plane.index, box.height(), box.width());
    out.originRow = box.top() + 1;
    out.originColumn = box.left() + 1;
    out.type = plane.type;
    out.label = plane.label;
    out.description = plane.description;
    for (int r = 0; r < plane.rows; ++r)
      for (int c = 0; c < plane.columns; ++c)
        if (plane.bit(r, c)) {
          const QPoint p = turned(r, c) - box.topLeft();
          out.setBit(p.y(), p.x(), true);
        }
    return out;
  });
}

void cutOverlayPlanes(DicomObject &object, const QRect &area) {
  rewritePlanes(object, [&](const OverlayPlane &plane) -> std::optional<OverlayPlane> {
    // The box is in 0-based image pixels. A plane is dropped only if it shares no pixel with the
    // area.
    const QRect box(plane.originColumn - 1, plane.originRow - 1, plane.columns, plane.rows);
    if (!box.intersects(area))
      return std::nullopt;
    OverlayPlane out = plane;
    // The plane keeps all its bits and only its origin moves. For example, origin column 101 with
    // an area starting at column 40 becomes 61.
    out.originColumn -= area.left();
    out.originRow -= area.top();
    return out;
  });
}

} // namespace quendril
