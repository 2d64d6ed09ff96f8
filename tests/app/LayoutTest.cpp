/*
 * Checks computeMainLayout, which turns the window's client size, screen resolution and touch flag
 * into the rectangles of the main window's areas; the expectations convert fixed lengths with
 * dpi/1440 and round to the nearest pixel.
 */
#include "app/MainLayout.h"

#include <gtest/gtest.h>

using namespace quendril;

// At 96 dpi the tab column is 267 pixels wide (4000*96/1440 = 266.7) and ends 10 pixels from the
// right edge, and the bottom panel band is 87 high, leaving 813 for the strip and its step
// buttons; at 144 dpi these are 400, 15 and 130.
TEST(Layout, TabsKeepTheirWidthAtTheRightAndTheStripLeavesThePanelBand) {
  const struct {
    double dpi;
    bool touch;
  } cases[] = {{96, false}, {96, true}, {144, false}};
  for (const auto &c : cases) {
    MainLayoutInput in;
    in.client = QSize(1600, 900);
    in.dpi = c.dpi;
    in.touch = c.touch;
    const MainLayoutResult r = computeMainLayout(in);
    const int px4000 = int(std::nearbyint(4000 * c.dpi / 1440));
    const int px150 = int(std::nearbyint(150 * c.dpi / 1440));
    const int px1300 = int(std::nearbyint(1300 * c.dpi / 1440));
    EXPECT_EQ(r.tabs.width(), px4000);
    EXPECT_EQ(r.tabs.right() + 1, 1600 - px150);
    EXPECT_EQ(r.tabs.height(), 900);
    // The frame ends right where the tabs begin, and the viewer fills the frame to the right of
    // the strip's scroll area.
    EXPECT_EQ(r.frame.right() + 1, r.tabs.left());
    EXPECT_EQ(r.panel.height(), px1300);
    EXPECT_EQ(r.panel.bottom(), 899);
    EXPECT_EQ(r.strip.height() + r.stepButtons.height(), 900 - px1300);
    // Step buttons get height only on a touch screen.
    EXPECT_EQ(c.touch, r.stepButtons.height() > 0);
    EXPECT_EQ(r.viewer.left(), r.stripScroll.right() + 1);
    EXPECT_EQ(r.viewer.right(), r.frame.right());
  }
}

// A 100 by 50 client, smaller than the fixed lengths, still gives no negative width or height.
TEST(Layout, TinyWindowsGiveEmptyButValidAreas) {
  MainLayoutInput in;
  in.client = QSize(100, 50);
  const MainLayoutResult r = computeMainLayout(in);
  for (const QRect &rect : {r.tabs, r.frame, r.panel, r.strip, r.stripScroll, r.viewer}) {
    EXPECT_GE(rect.width(), 0);
    EXPECT_GE(rect.height(), 0);
  }
}
