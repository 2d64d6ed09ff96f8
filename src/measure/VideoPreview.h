#pragma once
// The camera's newest picture in place of the viewer, painted to fit its area (or
// filling it, stretched).
#include <QImage>
#include <QWidget>

namespace quendril {

class VideoPreview : public QWidget {
public:
  explicit VideoPreview(QWidget *parent);
  void setFrame(const QImage &frame);
  bool stretch = false;

protected:
  void paintEvent(QPaintEvent *) override;

private:
  QImage frame_;
};

} // namespace quendril
