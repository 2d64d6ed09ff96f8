#include "imaging/RenderLabels.h"

#include "imaging/ImageRenderer.h"
#include "imaging/RenderWindow.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPen>
#include <QTransform>
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace quendril::imaging {

namespace render {

namespace {

/// The dark edge around light text, in cell pixels on each side.
constexpr double kOutline = 1;

double length(QPointF v) {
  return std::hypot(v.x(), v.y());
}

struct LabelFrame {
  const LabelPlacement &placement;
  const Label &label;
  double scale; ///< label units to painter pixels for sizes (fonts, line widths)

  QPointF toCell(QPointF p) const { return label.fixedToScreen ? p : placement.imageToCell(p); }
  QRectF toCell(const QRectF &r) const {
    return QRectF(toCell(r.topLeft()), toCell(r.bottomRight())).normalized();
  }
  QFont font() const {
    QFont f = label.font;
    if (f.pointSizeF() > 0)
      f.setPointSizeF(std::max(1.0, f.pointSizeF() * scale));
    else if (f.pixelSize() > 0)
      f.setPixelSize(std::max(1, int(std::lround(f.pixelSize() * scale))));
    if (!placement.antialias)
      f.setStyleStrategy(QFont::NoAntialias);
    return f;
  }
  QPen pen(Qt::PenStyle style = Qt::SolidLine) const {
    QPen p(label.lineColor, std::max(1.0, std::round(label.lineWidth * scale)), style);
    p.setCapStyle(Qt::FlatCap);
    return p;
  }
};

void paintText(QPainter &painter, const LabelFrame &frame, const QRectF &box, const QString &text,
               Qt::Alignment alignment, const std::optional<QFont> &font = std::nullopt) {
  if (text.isEmpty())
    return;
  painter.setFont(font ? *font : frame.font());
  const int flags = int(alignment) | Qt::TextDontClip;
  if (frame.label.backColor.alpha() > 0) {
    const QRectF back = box.isEmpty() ? painter.boundingRect(box, flags, text) : box;
    painter.fillRect(back, frame.label.backColor);
  }
  if (frame.placement.outline && frame.label.textColor.lightness() >= 128) {
    // A one-pixel dark edge: the same text four times, shifted diagonally, under the
    // light one. Four more glyph runs from the cache; no path stroking.
    painter.setPen(QColor(0, 0, 0));
    for (const QPointF shift : {QPointF(-1, -1), QPointF(1, -1), QPointF(-1, 1), QPointF(1, 1)})
      painter.drawText(box.translated(shift), flags, text);
  }
  painter.setPen(frame.label.textColor);
  painter.drawText(box, flags, text);
}

// Tick spacings in the ruler's unit: ten units by default, coarser when the ticks
// would crowd on screen, finer on a short ruler.
constexpr std::array<double, 16> kTickSteps = {0.1, 0.2, 0.5, 1,   2,    5,    10,   20,
                                               50,  100, 200, 500, 1000, 2000, 5000, 10000};

void paintRuler(QPainter &painter, const LabelFrame &frame, double pixelSpacingX,
                double pixelSpacingY) {
  const Label &l = frame.label;
  const QRectF r = l.rect;
  const bool vertical = std::fabs(r.height()) > std::fabs(r.width());
  const QPointF start = r.topLeft();
  const QPointF along = vertical ? QPointF(0, r.height()) : QPointF(r.width(), 0);
  double depth = vertical ? r.width() : r.height(); // signed: the side the ticks point to
  if (depth == 0)
    depth = (vertical ? 10.0 : -10.0) / frame.scale;
  const QPointF tick = vertical ? QPointF(depth, 0) : QPointF(0, depth);

  const QPointF a = frame.toCell(start), b = frame.toCell(start + along);
  painter.setPen(frame.pen());
  painter.drawLine(a, b);

  QString unit;
  double imageLength = length(along);
  if (l.fixedToScreen && frame.placement.zoom > 0)
    imageLength /= frame.placement.zoom;
  Label base;
  base.kind = LabelKind::Line;
  base.rect = QRectF(QPointF(0, 0), vertical ? QSizeF(0, imageLength) : QSizeF(imageLength, 0));
  double represented = measuredLength(base, pixelSpacingX, pixelSpacingY, &unit);
  if (l.rulerLength > 0)
    represented = l.rulerLength;
  const double cellLength = length(b - a);
  if (!(represented > 0) || cellLength < 1)
    return;

  auto spacing = [&](std::size_t i) { return cellLength * kTickSteps[i] / represented; };
  std::size_t step = 6;
  while (spacing(step) < 4 && step + 1 < kTickSteps.size())
    ++step;
  while (represented / kTickSteps[step] < 2 && step > 0 && spacing(step - 1) >= 4)
    --step;
  const double unitStep = kTickSteps[step];
  const int ticks = int(std::floor(represented / unitStep + 1e-9));
  if (spacing(step) >= 2) {
    for (int i = 0; i <= ticks; ++i) {
      const QPointF at = start + along * (i * unitStep / represented);
      const bool major = i % 5 == 0;
      painter.drawLine(frame.toCell(at), frame.toCell(at + tick * (major ? 1.0 : 0.5)));
    }
  }
  painter.drawLine(b, frame.toCell(start + along + tick));

  const bool whole = std::fabs(represented - std::round(represented)) < 0.05;
  const QString text = QString::number(represented, 'f', whole ? 0 : 1) + QLatin1Char(' ') +
                       (l.unitText.isEmpty() ? unit : l.unitText);
  const QFont font = frame.font();
  painter.setFont(font);
  const QRectF size = QFontMetricsF(font, painter.device()).boundingRect(text);
  // Beyond the ticks at the ruler's start, running along it: a caption the caller
  // places at the ruler's middle stays clear of it.
  auto direction = [](QPointF v) {
    const double n = length(v);
    return n > 0 ? v / n : QPointF(0, 0);
  };
  auto halfExtent = [&](QPointF dir) {
    return std::fabs(dir.x()) * size.width() / 2 + std::fabs(dir.y()) * size.height() / 2;
  };
  const QPointF tip = frame.toCell(start + tick);
  QPointF away = direction(tip - a);
  if (away.isNull())
    away = QPointF(0, -1);
  const QPointF forward = direction(b - a);
  const QPointF centre = tip + away * (4 + halfExtent(away)) + forward * halfExtent(forward);
  QRectF box(0, 0, size.width(), size.height());
  box.moveCenter(centre);
  paintText(painter, frame, box, text, Qt::AlignCenter);
}

} // namespace

void paintLabels(QPainter &painter, const LabelPlacement &placement, const QList<Label> &labels,
                 double pixelSpacingX, double pixelSpacingY) {
  painter.setRenderHint(QPainter::Antialiasing, placement.antialias);
  painter.setRenderHint(QPainter::TextAntialiasing, placement.antialias);
  auto cornerLine = [](const Label &l) {
    return l.kind == LabelKind::Text && l.fixedToScreen && l.rect.width() <= 0;
  };
  // A corner line whose row has no text in the other corner may use the whole width.
  auto shared = [&](const Label &line) {
    const bool right = line.alignment & Qt::AlignRight;
    return std::any_of(labels.begin(), labels.end(), [&](const Label &l) {
      return cornerLine(l) && l.visible && !l.text.isEmpty() &&
             bool(l.alignment & Qt::AlignRight) != right && l.rect.top() == line.rect.top();
    });
  };
  for (const Label &label : labels) {
    if (!label.visible)
      continue;
    const double scale =
        label.scalesWithImage && !label.fixedToScreen ? std::max(placement.zoom, 1e-3) : 1.0;
    const LabelFrame frame{placement, label, scale};
    painter.save();
    switch (label.kind) {
    case LabelKind::Text: {
      QRectF box = frame.toCell(label.rect);
      if (label.fixedToScreen && label.rect.width() <= 0) {
        // A corner line of the overlay. A right-aligned one keeps its left value as the
        // distance from the right edge. Where the other corner's line of the same row
        // has text, each side has half the cell; all inside a small margin: the left
        // and right lines of a narrow cell, and the lines of neighbouring cells, never
        // run into each other; a longer text is shortened.
        const double width = painter.device()->width() / painter.device()->devicePixelRatioF();
        const double margin = label.rect.left() + kCornerMargin;
        const double half = shared(label) ? width / 2 : width;
        const double room = std::max(0.0, half - margin - kCornerMargin);
        box = (label.alignment & Qt::AlignRight)
                  ? QRectF(width - margin - room, label.rect.top(), room, label.rect.height())
                  : QRectF(margin, label.rect.top(), room, label.rect.height());
        // The lines of a corner are one row pitch apart: a font taller than that (with
        // the dark edge above and below) is made smaller, so that a descender never
        // touches the line below.
        QFont font = frame.font();
        const double pitch = label.rect.height();
        const double tall = QFontMetricsF(font, painter.device()).height() + 2 * kOutline;
        if (pitch > 2 * kOutline && tall > pitch) {
          if (font.pixelSize() > 0)
            font.setPixelSize(std::max(1, int(std::floor(font.pixelSize() * pitch / tall))));
          else
            font.setPointSizeF(std::max(1.0, font.pointSizeF() * pitch / tall));
        }
        const QFontMetricsF metrics(font, painter.device());
        QString text = label.text;
        if (metrics.horizontalAdvance(text) > room)
          text = metrics.elidedText(text, Qt::ElideRight, room);
        paintText(painter, frame, box, text, label.alignment, font);
        break;
      }
      paintText(painter, frame, box, label.text, label.alignment);
      break;
    }
    case LabelKind::Rectangle: {
      const QRectF box = frame.toCell(label.rect);
      if (label.backColor.alpha() > 0)
        painter.fillRect(box, label.backColor);
      painter.setPen(frame.pen(label.frameStyle == 3 ? Qt::DotLine : Qt::SolidLine));
      painter.setBrush(Qt::NoBrush);
      painter.drawRect(box);
      paintText(painter, frame, box, label.text, label.alignment);
      break;
    }
    case LabelKind::Line: {
      const QPointF end = frame.toCell(label.rect.bottomRight());
      painter.setPen(frame.pen());
      painter.drawLine(frame.toCell(label.rect.topLeft()), end);
      paintText(painter, frame, QRectF(end + QPointF(4, 4), QSizeF()), label.text,
                Qt::AlignLeft | Qt::AlignTop);
      break;
    }
    case LabelKind::Ruler:
      paintRuler(painter, frame, pixelSpacingX, pixelSpacingY);
      break;
    case LabelKind::Bitmap: {
      if (label.bitmap.isNull())
        break;
      if (!label.fixedToScreen) {
        // The image-to-cell map is affine (zoom, scroll, quarter turns, mirrors): the
        // picture goes through the same map, so it turns and mirrors with the image.
        const QPointF o = frame.toCell(QPointF(0, 0));
        const QPointF ex = frame.toCell(QPointF(1, 0)) - o;
        const QPointF ey = frame.toCell(QPointF(0, 1)) - o;
        painter.setTransform(QTransform(ex.x(), ex.y(), ey.x(), ey.y(), o.x(), o.y()), true);
      }
      painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
      painter.drawImage(label.rect, label.bitmap);
      break;
    }
    }
    painter.restore();
  }
}

} // namespace render

void burnLabels(PixelImage &image, const QList<Label> &labels, double pixelSpacingX,
                double pixelSpacingY) {
  render::checkPixels(image);
  if (image.empty() || labels.isEmpty())
    return;
  // The labels are painted at zoom 1 without smoothing into a transparent layer of
  // the image's size; every painted pixel then takes its label's colour.
  QImage layer(image.width, image.height, QImage::Format_ARGB32);
  layer.fill(Qt::transparent);
  {
    QPainter painter(&layer);
    render::LabelPlacement placement;
    placement.imageToCell = [](QPointF p) { return p; };
    placement.zoom = 1;
    placement.antialias = false;
    placement.outline = false;
    render::paintLabels(painter, placement, labels, pixelSpacingX, pixelSpacingY);
  }
  const render::StoredRange range = render::storedRange(image);
  const bool mono1 = image.photometric == Photometric::Monochrome1;
  for (int y = 0; y < image.height; ++y) {
    const QRgb *row = reinterpret_cast<const QRgb *>(layer.constScanLine(y));
    for (int x = 0; x < image.width; ++x) {
      const QRgb c = row[x];
      if (qAlpha(c) < 128)
        continue;
      const std::size_t i = std::size_t(y) * image.width + x;
      if (image.isGrey()) {
        // Lightness of the colour over the whole stored range, so white burns in as
        // the brightest value the image can hold.
        const int lightness = QColor(c).lightness();
        const int step =
            int(std::lround(double(lightness) * (range.highest - range.lowest) / 255.0));
        image.grey[i] = uint16_t(mono1 ? range.highest - step : range.lowest + step);
      } else {
        image.rgb[3 * i] = uint8_t(qRed(c));
        image.rgb[3 * i + 1] = uint8_t(qGreen(c));
        image.rgb[3 * i + 2] = uint8_t(qBlue(c));
      }
    }
  }
}

} // namespace quendril::imaging
