#include "app/MainLayout.h"

#include "config/Twips.h"

#include <algorithm>

namespace quendril {

MainLayoutResult computeMainLayout(const MainLayoutInput &in) {
  auto px = [&](double twips) { return twips::toPixels(twips, in.dpi); };
  MainLayoutResult r;
  const int w = in.client.width();
  const int h = in.client.height();
  const int tabsWidth = px(kTabsWidthTwips);
  const int tabsLeft = std::max(0, w - px(kTabsRightGapTwips) - tabsWidth);
  r.tabs = QRect(tabsLeft, 0, std::min(tabsWidth, w), h);

  const int top = std::clamp(in.imageToolbarBottom, 0, h);
  const int areaWidth = std::max(0, tabsLeft);
  const int areaHeight = std::max(0, h - top);
  r.frame = QRect(0, top, areaWidth, areaHeight);

  // Strip and viewer share the frame's height less the panel band at the bottom, where
  // the buttons of the default or the touch panel sit under the operator's hand.
  const int band = std::min(px(kStripHeightLessTwips), areaHeight);
  const int upper = areaHeight - band;
  r.panel = QRect(0, top + upper, areaWidth, band);
  const int stripWidth = std::min(px(kStripWidthTwips), areaWidth);
  const int scrollWidth = std::min(px(kScrollWidthTwips), std::max(0, areaWidth - stripWidth));
  // In touch mode the step buttons sit below the strip, so it gives up their height.
  const int touchButtons = in.touch ? std::min(px(kTouchStepButtonsTwips), upper) : 0;
  r.strip = QRect(0, top, stripWidth, upper - touchButtons);
  r.stripScroll = QRect(stripWidth, top, scrollWidth, upper - touchButtons);
  r.stepButtons = QRect(0, top + upper - touchButtons, stripWidth + scrollWidth, touchButtons);
  const int viewerLeft = stripWidth + scrollWidth;
  r.viewer = QRect(viewerLeft, top, std::max(0, areaWidth - viewerLeft), upper);
  return r;
}

} // namespace quendril
