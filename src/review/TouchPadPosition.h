#pragma once
// Where the touch pad opens: its last position, kept in "Forms/wlform.ini" (section
// "wlform", keys "xpos" and "ypos", left and top in twips), or else the bottom right
// corner of the main viewer. A position that would leave the pad out of reach (a
// screen gone since) gives way to the default one.
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <optional>

namespace quendril {

/// The default position: inside the viewer's right edge, just above the overlay lines of
/// its bottom right corner, so that the pad sits over the image area whatever the
/// viewer's height and leaves the overlay readable.
QPoint defaultPadPosition(const QRect &viewer, QSize pad);

/// A stored coordinate in pixels; none when the text is empty or not a number.
std::optional<int> storedPadCoordinate(const QString &twipsText, double dpi);

/// `pad` when at least a corner square of it lies on one of the screens, so that it
/// can be reached and moved; otherwise `fallback`, itself moved onto the first screen
/// when it is not reachable either.
QPoint reachablePadPosition(const QRect &pad, const QList<QRect> &screens, QPoint fallback);

class TouchPadPosition {
public:
  explicit TouchPadPosition(QString file) : file_(std::move(file)) {}

  /// On loading: "xpos" and "ypos", each where present and not empty, else the
  /// coordinate of `fallback`. A value that is not a number is logged and skipped.
  QPoint load(QPoint fallback, double dpi) const;
  /// On unloading: both coordinates written back. False, logged, when the file
  /// cannot be written.
  bool save(QPoint topLeft, double dpi) const;

  const QString &file() const { return file_; }

private:
  QString file_;
};

} // namespace quendril
