/*
 * Paints the study strip's tiles and turns mouse input on them into signals. Tile positions and
 * heights come from the shared StudyStrip in twips, converted to pixels by the strip's
 * twips-per-pixel scale and offset by its container top, so a scroll is a change of the strip's
 * values followed by a repaint. Pictures are kept per tile index in a hash of their own, apart
 * from the strip, and the selection frame is drawn last over all tiles. A left click on a shown
 * send mark flips the mark in the strip itself; other left and right clicks on a visible tile
 * become tilePressed.
 */
#include "app/StudyStripView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <cmath>

namespace quendril {
namespace {

const QColor kArchivedFrame(0, 255, 0);
const QColor kNotArchivedFrame(68, 68, 255);
constexpr int kMargin = 4;
constexpr int kMarkSize = 18;

} // namespace

StudyStripView::StudyStripView(StudyStrip &strip, QWidget *parent)
    : QWidget(parent), strip_(strip) {
  setObjectName(QStringLiteral("PicturePreview1View"));
  setAutoFillBackground(true);
}

// Rounds to the nearest pixel: with 15 twips per pixel, 100 twips give 6.67, drawn as 7.
int StudyStripView::pixels(int twips) const {
  return int(std::lround(twips / strip_.twipsPerPixel()));
}

// A null pixmap removes the entry, so hasPicture then reports false and the tile is painted plain
// black.
void StudyStripView::setPicture(int index, const QPixmap &picture) {
  if (picture.isNull())
    pictures_.remove(index);
  else
    pictures_.insert(index, picture);
  update();
}

// Also drops the selection to 0, so no frame is drawn until setSelected is called again.
void StudyStripView::clearPictures() {
  pictures_.clear();
  selected_ = 0;
  update();
}

void StudyStripView::setSelected(int index, bool archived) {
  selected_ = index;
  selectedArchived_ = archived;
  update();
}

// Valid indices run from 1 to the strip's lastIndex; anything else gives an empty rectangle. The
// tile's own offset plus the container top gives its top, and each tile spans the widget's width
// less the margin on both sides.
QRect StudyStripView::tileRect(int index) const {
  if (index < 1 || index > strip_.lastIndex())
    return QRect();
  const StripTile &t = strip_.tile(index);
  const int top = pixels(t.top + strip_.containerTop());
  return QRect(kMargin, top, width() - 2 * kMargin, pixels(strip_.tileHeight()));
}

// A square of kMarkSize pixels in the tile's top right corner, 2 pixels in from the top and right
// edges.
QRect StudyStripView::sendMarkRect(int index) const {
  const QRect tile = tileRect(index);
  return QRect(tile.right() - kMarkSize - 2, tile.top() + 2, kMarkSize, kMarkSize);
}

// Hidden tiles are skipped even when their rectangle holds the point; 0 means no tile, which the
// mouse handler takes as nothing to do. Where rectangles overlap, the lowest index wins.
int StudyStripView::tileAt(QPoint point) const {
  for (int i = 1; i <= strip_.lastIndex(); ++i)
    if (strip_.tile(i).visible && tileRect(i).contains(point))
      return i;
  return 0;
}

void StudyStripView::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.fillRect(rect(), palette().window());
  for (int i = 1; i <= strip_.lastIndex(); ++i) {
    const StripTile &t = strip_.tile(i);
    if (!t.visible)
      continue;
    const QRect r = tileRect(i);
    // Tiles scrolled wholly out of the widget are not drawn.
    if (!r.intersects(rect()))
      continue;
    p.fillRect(r, Qt::black);
    auto it = pictures_.constFind(i);
    if (it != pictures_.constEnd())
      p.drawPixmap(r, *it);
    // Caption and send mark at the tile's top.
    QRect caption = r.adjusted(3, 2, -kMarkSize - 6, 0);
    // The caption band is one text line high, on a half-transparent black so the caption stays
    // readable over the picture.
    caption.setHeight(fontMetrics().height() + 2);
    p.fillRect(caption, QColor(0, 0, 0, 140));
    p.setPen(Qt::white);
    p.drawText(caption.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, t.caption);
    if (t.sendMarkShown) {
      const QRect m = sendMarkRect(i);
      p.fillRect(m, Qt::white);
      p.setPen(Qt::black);
      p.drawRect(m.adjusted(0, 0, -1, -1));
      if (t.sendMark) {
        p.setPen(QPen(QColor(0, 120, 0), 3));
        p.drawLine(m.left() + 3, m.center().y(), m.center().x() - 1, m.bottom() - 4);
        p.drawLine(m.center().x() - 1, m.bottom() - 4, m.right() - 3, m.top() + 4);
      }
    }
    // The thin outer frame uses the archived colour for archived tiles; the selection frame below
    // is drawn over it.
    p.setPen(QPen(t.archived ? kArchivedFrame : QColor(90, 90, 90), 1));
    p.drawRect(r.adjusted(0, 0, -1, -1));
  }
  // Drawn after every tile so no neighbour paints over it; a selection on a hidden or removed tile
  // shows nothing.
  if (selected_ >= 1 && selected_ <= strip_.lastIndex() && strip_.tile(selected_).visible) {
    p.setPen(QPen(selectedArchived_ ? kArchivedFrame : kNotArchivedFrame, 3));
    p.drawRect(tileRect(selected_).adjusted(1, 1, -2, -2));
  }
}

void StudyStripView::wheelEvent(QWheelEvent *event) {
  // 120 units are one notch; a touch pad sends fractions of it.
  constexpr int kNotch = 120;
  // Example: a touch pad sending 40, 40, 50 reaches 130 on the third event, giving one notch and
  // keeping 10 for the next; integer division truncates towards zero, so upward turns keep a
  // negative rest the same way.
  wheelRest_ += event->angleDelta().y();
  const int notches = wheelRest_ / kNotch;
  wheelRest_ -= notches * kNotch;
  // The sign is flipped: a wheel turned away from the user gives a positive delta, while the
  // signal counts downward turns as positive.
  if (notches != 0)
    emit wheelTurned(-notches);
  event->accept();
}

void StudyStripView::mousePressEvent(QMouseEvent *event) {
  const QPoint pos = event->position().toPoint();
  const int index = tileAt(pos);
  if (index == 0)
    return;
  // The send mark is handled here and not passed on, so clicking it neither selects nor shows the
  // tile.
  if (event->button() == Qt::LeftButton && strip_.tile(index).sendMarkShown &&
      sendMarkRect(index).contains(pos)) {
    strip_.tile(index).sendMark = !strip_.tile(index).sendMark;
    update();
    emit sendMarkToggled(index);
    return;
  }
  // Only left and right clicks are reported, as 1 and 2; middle and other buttons are dropped.
  const int button =
      event->button() == Qt::RightButton ? 2 : (event->button() == Qt::LeftButton ? 1 : 0);
  if (button)
    emit tilePressed(index, button, event->globalPosition().toPoint());
}

} // namespace quendril
