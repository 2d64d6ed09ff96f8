#pragma once
// Overlay labels drawn over an image: texts, rectangles, lines and rulers. Positions
// and sizes are in image pixels (of the unrotated, unflipped image) unless the label
// is fixed to the screen; the label moves and scales with the image.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>

namespace quendril::imaging {

/// The spacing lengths on an image are measured in: its calibrated Pixel Spacing
/// (0028,0030), the detector's Imager Pixel Spacing (0018,1164), or none (pixels).
enum class SpacingKind { Pixels, Detector, Calibrated };

/// The language-table key of the words that name a spacing's unit ("mm (detector)").
QString lengthUnitKey(SpacingKind kind);

enum class LabelKind { Text = 0, Rectangle = 2, Line = 3, Ruler = 11, Bitmap = 20 };

struct Label {
  LabelKind kind = LabelKind::Text;
  /// Left, top, width, height (line: from top-left to bottom-right). A text fixed to
  /// the screen with no width spans the cell; right-aligned, its left is then the
  /// distance from the cell's right edge.
  QRectF rect;
  bool fixedToScreen = false; ///< position in cell pixels instead of image pixels
  bool scalesWithImage = true;
  QColor lineColor = Qt::green;
  QColor textColor = Qt::green;
  QColor backColor = Qt::transparent;
  QFont font = QFont(QStringLiteral("Arial"), 12);
  int lineWidth = 1;
  QString text;
  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop;
  bool visible = true;
  QString tag;
  double rulerLength = 0; ///< ruler: the length it stands for, in the pixel spacing's unit
  /// ruler: the words after its length, naming the spacing it is measured in; empty
  /// gives "mm" or "px"
  QString unitText;
  int frameStyle = 0; ///< rectangle: 0 solid, 3 dotted frame (selection)
  /// bitmap: a picture laid over `rect` (an overlay plane), pixel for image pixel
  QImage bitmap;
};

/// The length of a line label in the unit of the pixel spacing (mm), or in pixels
/// when no spacing is known; `unit` receives "mm" or "px".
double measuredLength(const Label &line, double pixelSpacingX, double pixelSpacingY, QString *unit);

} // namespace quendril::imaging
