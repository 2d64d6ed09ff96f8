// Which monitor the secondary display opens on: the one right of the main window,
// never the main window's own, never none.
#include "review/SecondaryPlacement.h"

#include <gtest/gtest.h>

using namespace quendril;

namespace {

// Each case lists the main window, the screen list and the expected index into that list, where -1
// means none. The cases fix these rules: a screen that sits lower still counts, one above does
// not, the nearer of two right-hand screens wins, and a main window mostly on the right monitor
// counts as being on it.
TEST(SecondaryPlacement, TheMonitorRightOfTheMainWindowOrNone) {
  const QRect left(0, 0, 1920, 1080), right(1920, 0, 1280, 1024);
  const QRect lower(1920, 600, 1280, 1024); // right, but lower than the main window's top
  const QRect farRight(3200, 0, 1920, 1080);
  const QRect above(0, -1080, 1920, 1080);
  const struct {
    const char *what;
    QRect main;
    QList<QRect> screens;
    int expected;
  } cases[] = {
      {"maximised on the left of two", left, {left, right}, 1},
      {"a window on the left of two", {100, 100, 800, 600}, {left, right}, 1},
      {"screens listed in another order", left, {right, left}, 0},
      {"the next monitor sits lower", left, {left, lower}, 1},
      {"three side by side, main in the middle", right, {left, right, farRight}, 2},
      {"three, main on the left: the nearer one", left, {farRight, left, right}, 2},
      {"main on the right monitor: nothing right of it", right, {left, right}, -1},
      {"one monitor, maximised", left, {left}, -1},
      {"one monitor, a small window", {100, 100, 800, 600}, {left}, -1},
      {"the other monitor is above", left, {left, above}, -1},
      {"no screens", left, {}, -1},
      {"main window across two monitors, mostly left", {1000, 0, 1200, 800}, {left, right}, 1},
      {"main window across two monitors, mostly right", {1800, 0, 1200, 800}, {left, right}, -1},
  };
  // found() must agree with the index not being negative for every case, including an empty screen
  // list.
  for (const auto &c : cases) {
    const SecondaryPlace p = placeSecondary(c.main, c.screens);
    EXPECT_EQ(p.screen, c.expected) << c.what;
    EXPECT_EQ(p.found(), c.expected >= 0) << c.what;
    if (c.expected >= 0) {
      // area is checked only when a screen was found; it must be that screen's full rectangle.
      EXPECT_EQ(p.area, c.screens[c.expected]) << c.what;
    }
  }
}

} // namespace
