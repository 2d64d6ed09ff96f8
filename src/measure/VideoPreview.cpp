/*
 * Paints the latest camera frame centred on black, either scaled to keep its aspect ratio or
 * stretched to fill the widget.
 */
#include "measure/VideoPreview.h"

#include <QPainter>

namespace quendril {

VideoPreview::VideoPreview(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("VideoPreview"));
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void VideoPreview::setFrame(const QImage &frame) {
  frame_ = frame;
  update();
}

void VideoPreview::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
  if (frame_.isNull())
    return;
  QSize size = frame_.size();
  // A 704x576 frame in an 800x600 area scales to 733x600 and is drawn from x 33.
  if (stretch)
    size = this->size();
  else
    size.scale(this->size(), Qt::KeepAspectRatio);
  const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
  p.drawImage(target, frame_);
}

} // namespace quendril
