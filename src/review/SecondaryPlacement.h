#pragma once
// Which screen the secondary display opens on. Its left edge goes where the main
// window ends, so it lands on the monitor right of the workstation's own and fills
// it. It never opens over the main window's own screen and never off every screen:
// without a monitor to the right there is no place for it.
#include <QList>
#include <QRect>

namespace quendril {

struct SecondaryPlace {
  int screen = -1; ///< index into the screens, -1 when there is no place
  QRect area;      ///< that screen's geometry, which the maximised window fills
  bool found() const { return screen >= 0; }
};

/// The screen whose area holds the point right of the main window (its left plus its
/// width, at its top); when that is the main window's own screen (or no screen), the
/// nearest screen that begins at or beyond the right edge of the main window's
/// screen. `mainFrame` is the main window's frame, `screens` the screens' geometries,
/// all in the desktop's coordinates. The main window's screen is the one holding the
/// centre of its frame (the one it overlaps most when none does).
SecondaryPlace placeSecondary(const QRect &mainFrame, const QList<QRect> &screens);

} // namespace quendril
