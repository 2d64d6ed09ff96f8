#pragma once
// Shows the study strip's tiles: thumbnail, caption, send mark and the selection
// frame, scrolled by the strip's scroll value.
#include "records/StudyStrip.h"

#include <QHash>
#include <QPixmap>
#include <QWidget>

namespace quendril {

class StudyStripView : public QWidget {
  Q_OBJECT
public:
  StudyStripView(StudyStrip &strip, QWidget *parent = nullptr);

  /// The thumbnail picture of a tile (empty: the tile shows no picture).
  void setPicture(int index, const QPixmap &picture);
  void clearPictures();
  bool hasPicture(int index) const { return pictures_.contains(index); }

  /// The tile carrying the selection frame, 0 for none; green for archived images.
  void setSelected(int index, bool archived);
  int selected() const { return selected_; }

  /// Screen rectangle of a tile and of its send mark.
  QRect tileRect(int index) const;
  QRect sendMarkRect(int index) const;
  int tileAt(QPoint point) const;

signals:
  /// Buttons: 1 left, 2 right.
  void tilePressed(int index, int button, QPoint globalPos);
  void sendMarkToggled(int index);
  /// The mouse wheel turned over the strip: whole notches, positive downwards.
  void wheelTurned(int notches);

protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void wheelEvent(QWheelEvent *event) override;

private:
  int pixels(int twips) const;

  StudyStrip &strip_;
  QHash<int, QPixmap> pictures_;
  int selected_ = 0;
  int wheelRest_ = 0; ///< a touch pad's part of a notch, kept for the next event
  bool selectedArchived_ = false;
};

} // namespace quendril
