/*
 * Shows a list of viewer images in a grid of cells, using 1-based indices throughout, and turns Qt
 * mouse and wheel events into signals with numeric button and modifier codes. Each image is drawn
 * into its cell, or into its display rectangle when it has one, so later images can cover earlier
 * ones; hit testing therefore searches from the last image back. Painting gives each renderer its
 * rectangle's size, adds the image's labels and frame, and then draws the widget's overlay labels
 * above all images. Changes to the list or grid repaint only while redraw is on.
 */
#include "viewer/ViewerWidget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <cmath>

namespace quendril::viewer {
namespace {

// Codes are bit values (left 1, right 2, middle 4) so buttonsCode can combine them; any other
// button gives 0.
int buttonCode(Qt::MouseButton b) {
  switch (b) {
  case Qt::LeftButton:
    return 1;
  case Qt::RightButton:
    return 2;
  case Qt::MiddleButton:
    return 4;
  default:
    return 0;
  }
}

int buttonsCode(Qt::MouseButtons b) {
  return (b & Qt::LeftButton ? 1 : 0) | (b & Qt::RightButton ? 2 : 0) |
         (b & Qt::MiddleButton ? 4 : 0);
}

// Shift is 1, Control 2 and Alt 4, combined, so Shift with Alt gives 5.
int shiftCode(Qt::KeyboardModifiers m) {
  return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) |
         (m & Qt::AltModifier ? 4 : 0);
}

} // namespace

ViewerWidget::ViewerWidget(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("DV"));
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAutoFillBackground(false);
}

std::shared_ptr<ViewerImage> ViewerWidget::image(int index) const {
  // Indices are 1-based; 0 and anything past the end give no image.
  if (index < 1 || index > images_.size())
    return nullptr;
  return images_[index - 1];
}

void ViewerWidget::append(std::shared_ptr<ViewerImage> image) {
  images_.push_back(std::move(image));
  refresh();
}

void ViewerWidget::removeAt(int index) {
  if (index < 1 || index > images_.size())
    return;
  images_.removeAt(index - 1);
  // The current index is pulled back to the new last image, and becomes 0 when the list is empty.
  if (current_ > images_.size())
    current_ = int(images_.size());
  refresh();
}

void ViewerWidget::clear() {
  images_.clear();
  current_ = 0;
  refresh();
}

void ViewerWidget::setCurrentIndex(int index) {
  // Out-of-range indices are ignored and leave the current image unchanged; no repaint is
  // requested.
  if (index >= 1 && index <= images_.size())
    current_ = index;
}

void ViewerWidget::setGrid(int columns, int rows) {
  columns_ = std::max(1, columns);
  rows_ = std::max(1, rows);
  refresh();
}

QRect ViewerWidget::cellRect(int index) const {
  const int i = index - 1;
  // Indices past cellCount() get an empty rectangle, so paint skips those images unless they carry
  // a display rectangle.
  if (i < 0 || i >= cellCount())
    return QRect();
  const int col = i % columns_;
  const int row = i / columns_;
  // Edges come from integer division of the full size, so the cells fill the widget exactly: width
  // 1001 in two columns gives 0..500 and 500..1001.
  const int x0 = width() * col / columns_, x1 = width() * (col + 1) / columns_;
  const int y0 = height() * row / rows_, y1 = height() * (row + 1) / rows_;
  return QRect(x0, y0, x1 - x0, y1 - y0);
}

QRect ViewerWidget::drawRect(int index) const {
  const auto img = image(index);
  if (img && !img->displayRect.isEmpty()) {
    const QRectF r = img->displayRect;
    // Display rectangles are in thousandths, so left 500 on an 800-pixel-wide widget starts at x
    // 400.
    return QRect(int(std::lround(r.left() * width() / 1000.0)),
                 int(std::lround(r.top() * height() / 1000.0)),
                 int(std::lround(r.width() * width() / 1000.0)),
                 int(std::lround(r.height() * height() / 1000.0)));
  }
  return cellRect(index);
}

int ViewerWidget::hitTest(QPoint point) const {
  // The search runs from the last image back, so an image drawn later wins over the cell beneath
  // it.
  for (int i = int(images_.size()); i >= 1; --i) {
    const QRect r = drawRect(i);
    if (r.isValid() && r.contains(point))
      return i;
  }
  return 0;
}

QPointF ViewerWidget::imagePixelAt(int index, QPoint point) const {
  const auto img = image(index);
  if (!img)
    return QPointF(-1, -1);
  const QRect r = drawRect(index);
  // The point is made relative to the drawn rectangle before the renderer maps it to image pixels.
  return img->renderer().imagePointAt(QPointF(point - r.topLeft()));
}

void ViewerWidget::setRedraw(bool on) {
  redraw_ = on;
  // Turning redraw back on repaints at once, catching up on changes made while it was off.
  if (on)
    update();
}

void ViewerWidget::refresh() {
  if (redraw_)
    update();
}

void ViewerWidget::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  // The widget is marked opaque, so the whole area is filled before any image is drawn.
  painter.fillRect(rect(), Qt::black);
  for (int i = 1; i <= images_.size(); ++i) {
    const QRect r = drawRect(i);
    if (!r.isValid() || r.isEmpty())
      continue;
    ViewerImage &img = *images_[i - 1];
    // The renderer is sized to the rectangle before picture(), so each repaint follows the current
    // rectangle size.
    img.renderer().setCellSize(r.size());
    QImage picture = img.renderer().picture();
    if (!img.labels.isEmpty()) {
      // The picture is converted to 32-bit RGB before the labels are drawn, whatever format the
      // renderer returned.
      picture = picture.convertToFormat(QImage::Format_RGB32);
      imaging::drawLabels(picture, img.renderer(), img.labels, img.pixelSpacingX(),
                          img.pixelSpacingY());
    }
    painter.drawImage(r.topLeft(), picture);
    if (img.framed) {
      // Style 3 draws dotted; any other value draws solid.
      QPen pen(img.frameColor, 1, img.frameStyle == 3 ? Qt::DotLine : Qt::SolidLine);
      painter.setPen(pen);
      painter.drawRect(r.adjusted(0, 0, -1, -1));
    }
  }
  // The widget's own overlay labels come after every image, so they stay on top.
  for (const imaging::Label &label : overlay) {
    if (!label.visible)
      continue;
    painter.setFont(label.font);
    const int flags = int(label.alignment) | Qt::TextDontClip;
    // Only light text gets the four-way dark shadow; dark text is drawn plain.
    if (label.textColor.lightness() >= 128) {
      // The same dark edge as the image's own labels, readable over bright anatomy.
      painter.setPen(QColor(0, 0, 0));
      for (const QPointF shift : {QPointF(-1, -1), QPointF(1, -1), QPointF(-1, 1), QPointF(1, 1)})
        painter.drawText(label.rect.translated(shift), flags, label.text);
    }
    painter.setPen(label.textColor);
    painter.drawText(label.rect, flags, label.text);
  }
}

void ViewerWidget::mousePressEvent(QMouseEvent *event) {
  pressedButton_ = buttonCode(event->button());
  moved_ = false;
  const QPoint p = event->position().toPoint();
  emit mouseDown(pressedButton_, shiftCode(event->modifiers()), p.x(), p.y());
}

void ViewerWidget::mouseMoveEvent(QMouseEvent *event) {
  // Once a button is held during a move, moved stays true for the rest of the press; plain
  // hovering does not count.
  moved_ = moved_ || event->buttons() != Qt::NoButton;
  const QPoint p = event->position().toPoint();
  emit mouseMove(buttonsCode(event->buttons()), shiftCode(event->modifiers()), p.x(), p.y());
}

void ViewerWidget::mouseReleaseEvent(QMouseEvent *event) {
  const QPoint p = event->position().toPoint();
  const int button = buttonCode(event->button());
  emit mouseUp(button, shiftCode(event->modifiers()), p.x(), p.y());
  // A click is reported after mouseUp, and only for a press that never moved with a button held.
  if (!moved_)
    emit clicked(button, p.x(), p.y());
  pressedButton_ = 0;
}

void ViewerWidget::wheelEvent(QWheelEvent *event) {
  // Whole notches only; high-resolution wheels add up their fractions.
  wheelRemainder_ += event->angleDelta().y();
  // Integer division truncates towards zero, so remainders of either sign carry over: deltas of 60
  // and 60 give one step, and -150 gives -1 step and keeps -30.
  const int steps = wheelRemainder_ / 120;
  wheelRemainder_ %= 120;
  if (steps != 0) {
    const QPoint p = event->position().toPoint();
    emit wheel(steps, p.x(), p.y());
  }
  // The event is accepted even without a whole step, so a fraction is not passed on to the parent.
  event->accept();
}

} // namespace quendril::viewer
