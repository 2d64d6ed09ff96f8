#pragma once
// Painting of overlay labels, shared by the viewer cell (through the renderer's
// display transform) and by burning labels into the pixels (at zoom 1).
#include "imaging/Label.h"

#include <QList>
#include <QPointF>
#include <functional>

class QPainter;

namespace quendril::imaging::render {

struct LabelPlacement {
  /// Image pixel (of the unrotated, unflipped image) to painter point.
  std::function<QPointF(QPointF)> imageToCell;
  double zoom = 1;       ///< painter pixels per image pixel
  bool antialias = true; ///< off for burning, so every painted pixel has the label's colour
  /// Light texts get a dark edge, so that they stay readable over bright anatomy
  /// (on screen; burned labels keep their one colour).
  bool outline = true;
};

/// Inner margin, in cell pixels, of the overlay's corner lines: the lines of
/// neighbouring cells never touch.
inline constexpr double kCornerMargin = 4;

void paintLabels(QPainter &painter, const LabelPlacement &placement, const QList<Label> &labels,
                 double pixelSpacingX, double pixelSpacingY);

} // namespace quendril::imaging::render
