#pragma once
// Where the main window's large areas go when the window is resized. Distances are
// kept in twips, as the layout rules are written, and converted once here.
#include <QRect>
#include <QSize>

namespace quendril {

struct MainLayoutInput {
  QSize client;               ///< the central area below menus and toolbars, pixels
  int imageToolbarBottom = 0; ///< pixels from the central area's top
  double dpi = 96;
  bool touch = false;
};

struct MainLayoutResult {
  QRect tabs;        ///< SSTab1: right edge, fixed width, full height
  QRect frame;       ///< frmImage: below the image toolbar, left of the tabs
  QRect panel;       ///< picDefault or picTouch: the band along the frame's bottom
  QRect strip;       ///< PicturePreview: the study strip
  QRect stripScroll; ///< Scrollbar1 beside the strip
  QRect stepButtons; ///< touch mode: cmdTouchPreviewUp/Down below the strip
  QRect viewer;      ///< DV: what is left of the frame
};

inline constexpr double kTabsWidthTwips = 4000;
inline constexpr double kTabsRightGapTwips = 150;
inline constexpr double kStripHeightLessTwips = 1300;
inline constexpr double kStripWidthTwips = 2400;
inline constexpr double kScrollWidthTwips = 255;
inline constexpr double kTouchStepButtonsTwips = 600;

MainLayoutResult computeMainLayout(const MainLayoutInput &in);

} // namespace quendril
