#pragma once
// The image viewer: a collection of images shown in a grid of cells, with the
// mouse events the viewing tools work from.
#include "viewer/ViewerImage.h"

#include <QList>
#include <QWidget>
#include <memory>

namespace quendril::viewer {

class ViewerWidget : public QWidget {
  Q_OBJECT
public:
  explicit ViewerWidget(QWidget *parent = nullptr);

  // Image collection; indices count from 1.
  int count() const { return int(images_.size()); }
  std::shared_ptr<ViewerImage> image(int index) const;
  void append(std::shared_ptr<ViewerImage> image);
  void removeAt(int index);
  void clear();

  /// The current image (the target of the toolbar commands); 0 when none.
  int currentIndex() const { return current_; }
  void setCurrentIndex(int index);

  void setGrid(int columns, int rows);
  int columns() const { return columns_; }
  int rows() const { return rows_; }
  /// Images beyond the cells are not shown.
  int cellCount() const { return columns_ * rows_; }
  QRect cellRect(int index) const;
  /// The rectangle an image is drawn in: its display rectangle (thousandths of the
  /// viewer) when set, else its cell.
  QRect drawRect(int index) const;

  /// The image under a viewer point (1-based), 0 when none. The magnifier is found
  /// first, as it lies on top.
  int hitTest(QPoint point) const;
  /// The image pixel (of the unrotated image) under a viewer point.
  QPointF imagePixelAt(int index, QPoint point) const;

  /// Labels of the viewer itself, in viewer pixels, drawn over every image (a side
  /// marker being placed).
  QList<imaging::Label> overlay;

  /// Switches redrawing off while many changes are made.
  void setRedraw(bool on);
  void refresh();

signals:
  /// Buttons: 1 left, 2 right, 4 middle; shift: 1 shift, 2 control, 4 alt.
  void mouseDown(int button, int shift, int x, int y);
  void mouseMove(int button, int shift, int x, int y);
  void mouseUp(int button, int shift, int x, int y);
  void clicked(int button, int x, int y);
  /// Positive towards the user.
  void wheel(int steps, int x, int y);

protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void wheelEvent(QWheelEvent *event) override;

private:
  QList<std::shared_ptr<ViewerImage>> images_;
  int current_ = 0;
  int columns_ = 1, rows_ = 1;
  bool redraw_ = true;
  int pressedButton_ = 0;
  bool moved_ = false;
  int wheelRemainder_ = 0;
};

} // namespace quendril::viewer
