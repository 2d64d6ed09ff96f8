// The touch window/level pad: what one step of each button does in window and pan
// mode, the repeat while a button is held and its end at release, and the centre
// button.
#include "review/TouchPad.h"
#include "config/Settings.h"
#include "dicom/DicomObject.h"
#include "lang/Language.h"
#include "lang/MessageService.h"
#include "review/ViewerTools.h"
#include "support/TempStation.h"
#include "support/TestImages.h"
#include "support/TimeScale.h"
#include "viewer/ViewerImage.h"
#include "viewer/ViewerWidget.h"

#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

using namespace quendril;
using dicom::DicomObject;
using dicom::Tag;
using viewer::ViewerImage;

namespace {

// Same ramp as the secondary display tests, pixel x * 10 with stored centre 1000 and width 2000,
// but with a size that callers can choose.
std::shared_ptr<ViewerImage> rampImage(int width = 200, int height = 100) {
  DicomObject o = test::greyImage(width, height, 12, [](int x, int) { return uint16_t(x * 10); });
  o.setText(Tag{0x0028, 0x1050}, QStringLiteral("1000"));
  o.setText(Tag{0x0028, 0x1051}, QStringLiteral("2000"));
  auto pixels = std::make_shared<const imaging::PixelImage>(o.pixels(0));
  o.releasePixelData();
  return std::make_shared<ViewerImage>(std::move(o), pixels, QStringLiteral("ramp.dcm"));
}

// Each button index maps to four direction flags a, b, c, d. The centre, -1 and kPadButtons give
// an empty pattern, and the pattern is dereferenced only after it is checked.
TEST(PadPattern, EachButtonHasItsDirectionsAndTheCentreNone) {
  const struct {
    int index;
    bool a, b, c, d;
  } cases[] = {{0, 0, 1, 1, 0}, {1, 0, 0, 1, 0}, {2, 1, 0, 1, 0}, {3, 0, 1, 0, 0},
               {5, 1, 0, 0, 0}, {6, 0, 1, 0, 1}, {7, 0, 0, 0, 1}, {8, 1, 0, 0, 1}};
  for (const auto &c : cases) {
    const auto f = padPattern(c.index);
    ASSERT_TRUE(f) << c.index;
    EXPECT_EQ(std::tuple(f->a, f->b, f->c, f->d), std::tuple(c.a, c.b, c.c, c.d)) << c.index;
  }
  for (int none : {kPadCentre, -1, kPadButtons})
    EXPECT_FALSE(padPattern(none)) << none;
}

// Per flag, window mode does a: width +10, b: width -10, c: level +10, d: level -10; pan mode does
// a: scrollX +10, b: scrollX -10, c: scrollY -10, d: scrollY +10. Button 0 (b and c) thus gives
// width -10, level +10, scrollX -10, scrollY -10.
TEST(PadStep, OneStepMovesWindowOrPictureByTenUnits) {
  // Window: a/b widen/narrow, c/d raise/lower the level. Pan: a/b scroll X up/down,
  // c lowers scroll Y, d raises it.
  const struct {
    int index;
    int dWidth, dLevel, dScrollX, dScrollY;
  } cases[] = {{0, -10, 10, -10, -10}, {1, 0, 10, 0, -10},  {2, 10, 10, 10, -10},
               {3, -10, 0, -10, 0},    {5, 10, 0, 10, 0},   {6, -10, -10, -10, 10},
               {7, 0, -10, 0, 10},     {8, 10, -10, 10, 10}};
  for (const auto &c : cases) {
    auto image = rampImage();
    image->setFit(false);
    image->setScroll(30, 40);
    image->setWindow(500, 300);
    // Window mode must leave the scroll alone, just as pan mode further down must leave the window
    // alone.
    applyPadStep(*image, PadMode::Window, *padPattern(c.index));
    EXPECT_EQ(image->windowWidth(), 500 + c.dWidth) << c.index;
    EXPECT_EQ(image->windowLevel(), 300 + c.dLevel) << c.index;
    EXPECT_EQ(image->scrollX(), 30) << c.index;
    applyPadStep(*image, PadMode::Pan, *padPattern(c.index));
    EXPECT_EQ(image->scrollX(), 30 + c.dScrollX) << c.index;
    EXPECT_EQ(image->scrollY(), 40 + c.dScrollY) << c.index;
    EXPECT_EQ(image->windowWidth(), 500 + c.dWidth) << "pan leaves the window " << c.index;
  }
}

// Two hundred steps are far more than needed, so each button ends at its limit. From the centred
// -100, -100, button 3 (b) stops at scrollX -200, button 1 (c) at scrollY -150 and button 7 (d) at
// scrollY -50.
TEST(PadStep, PanningStopsWhileThePictureStillCoversTheCellsMiddle) {
  // A 200 x 100 picture at zoom 1 in a 400 x 300 cell: its edges may reach the cell's
  // middle (scroll -200 .. 0 across, -150 .. -50 down), however long a button is held.
  const QSize cell(400, 300);
  const struct {
    int index;
    int scrollX, scrollY;
  } cases[] = {{3, -200, -100}, {5, 0, -100},    {1, -100, -150},
               {7, -100, -50},  {0, -200, -150}, {8, 0, -50}};
  for (const auto &c : cases) {
    auto image = rampImage(200, 100);
    image->renderer().setCellSize(cell);
    image->setFit(false);
    image->setZoom(1.0);
    image->setScroll(-100, -100); // centred
    for (int i = 0; i < 200; ++i)
      applyPadStep(*image, PadMode::Pan, *padPattern(c.index), cell);
    EXPECT_EQ(image->scrollX(), c.scrollX) << c.index;
    EXPECT_EQ(image->scrollY(), c.scrollY) << c.index;
  }
  // A picture already further out is not pulled back, and may come nearer.
  auto image = rampImage(200, 100);
  image->renderer().setCellSize(cell);
  image->setFit(false);
  image->setZoom(1.0);
  // Already past the -200 limit, a step the same way keeps -350 without snapping to -200, while a
  // step back inward (button 5) moves it to -340.
  image->setScroll(-350, 0);
  applyPadStep(*image, PadMode::Pan, *padPattern(3), cell);
  EXPECT_EQ(image->scrollX(), -350);
  applyPadStep(*image, PadMode::Pan, *padPattern(5), cell);
  EXPECT_EQ(image->scrollX(), -340);
}

// Narrowing by 10 clamps at magnitude 1 and keeps the sign: 15 gives 5, 5 gives 1, 1 stays 1, and
// -15 gives -5. Widening an inverted -15 gives -25.
TEST(PadStep, NarrowingNeverTurnsTheWindowInsideOut) {
  // Narrowing stops at one unit; an inverted image stays inverted and widens as such.
  const struct {
    int width;
    int index;
    int expected;
  } cases[] = {{15, 3, 5},  {5, 3, 1},   {1, 3, 1},    {-15, 3, -5},
               {-5, 3, -1}, {-1, 3, -1}, {-15, 5, -25}};
  for (const auto &c : cases) {
    auto image = rampImage();
    image->setWindow(c.width, 100);
    applyPadStep(*image, PadMode::Window, *padPattern(c.index));
    EXPECT_EQ(image->windowWidth(), c.expected) << c.width << " button " << c.index;
  }
}

// Starting from an off-centre scroll, centrePicture must put image pixel (100, 50) within one
// pixel of the cell middle (200, 150), at any zoom and rotation.
TEST(PadCentre, ThePictureLandsInTheMiddleOfItsCellWhateverItsSizeOrTurn) {
  const struct {
    double zoom;
    int rotate;
  } cases[] = {{0.5, 0}, {3.0, 0}, {0.5, 1}, {2.0, 3}};
  const QSize cell(400, 300);
  for (const auto &c : cases) {
    auto image = rampImage(200, 100);
    image->renderer().setCellSize(cell);
    image->setFit(false);
    image->setZoom(c.zoom);
    image->setRotate(c.rotate);
    image->setScroll(-123, 77);
    centrePicture(*image, cell);
    // The image's middle pixel is shown at the cell's middle.
    const QPointF mid = image->renderer().cellPointOf(QPointF(100, 50));
    EXPECT_NEAR(mid.x(), 200, 1.0) << c.zoom << " " << c.rotate;
    EXPECT_NEAR(mid.y(), 150, 1.0) << c.zoom << " " << c.rotate;
  }
}

// Fixture: ViewerTools on a shown 400 x 300 viewer, with each secondaryWindow emission recorded in
// `secondary`. The ramp is written to disk and loaded through LoadImages2.
struct Pad : ::testing::Test {
  test::TempStation st;
  Settings settings;
  ScriptedMessageService messages;
  std::unique_ptr<Language> language;
  viewer::ViewerWidget viewer;
  std::unique_ptr<ViewerTools> tools;
  std::unique_ptr<TouchPad> pad;
  std::shared_ptr<ViewerImage> image;
  QList<QPair<int, int>> secondary;

  void SetUp() override {
    language = std::make_unique<Language>(st.path(QStringLiteral("GUI/guilang.dat")), 1);
    viewer.resize(400, 300);
    viewer.show();
    tools = std::make_unique<ViewerTools>(viewer, settings, messages, *language);
    QObject::connect(tools.get(), &ViewerTools::secondaryWindow,
                     [this](int w, int l) { secondary << qMakePair(w, l); });
    pad = std::make_unique<TouchPad>(*tools, settings);
    DicomObject o = test::greyImage(200, 100, 12, [](int x, int) { return uint16_t(x * 10); });
    o.setText(Tag{0x0028, 0x1050}, QStringLiteral("1000"));
    o.setText(Tag{0x0028, 0x1051}, QStringLiteral("2000"));
    const QString file = st.path(QStringLiteral("img.dcm"));
    o.write(file);
    image = tools->LoadImages2(file, true);
    ASSERT_TRUE(image);
    // A window line as the overlay builds it.
    image->labels << imaging::Label{};
    // windowLabelIndex becomes the label count after one label is appended; the tests then expect
    // the window text in labels.last().
    tools->windowLabelIndex = int(image->labels.size());
  }

  /// Waits until the held button has taken `n` steps.
  void holdFor(int n) {
    // Polls with 1 ms waits until the pad has taken n steps, giving up after a scaled 5 s, so a
    // stuck repeat fails the later assertions instead of hanging.
    QElapsedTimer t;
    t.start();
    while (pad->steps() < n && t.elapsed() < test::scaledMs(5000))
      QTest::qWait(1);
  }
};

// The press takes the first step at once and switches to fast resampling 1. All results are
// computed from steps() after the release, because the repeat count depends on timing. After the
// release the window text, the view state entry and resampling 3/4 must all match.
TEST_F(Pad, HoldingTopRightInWindowModeRaisesWidthAndLevelByTenPerStep) {
  const int width = image->windowWidth(), level = image->windowLevel();
  pad->setMode(PadMode::Window);
  pad->press(2);
  EXPECT_EQ(pad->steps(), 1) << "the first step comes with the press";
  EXPECT_EQ(image->resamplingFirst(), 1) << "fast resampling while held";
  holdFor(5);
  pad->release();
  const int steps = pad->steps();
  ASSERT_GE(steps, 5);
  EXPECT_EQ(image->windowWidth(), width + 10 * steps);
  EXPECT_EQ(image->windowLevel(), level + 10 * steps);
  EXPECT_EQ(image->labels.last().text,
            QStringLiteral("W: %1 L: %2").arg(width + 10 * steps).arg(level + 10 * steps));
  EXPECT_EQ(tools->viewStateList()->currentEntry()->width, width + 10 * steps)
      << "the tile shows the image with this window again";
  EXPECT_EQ(image->resamplingFirst(), 3);
  EXPECT_EQ(image->resamplingSecond(), 4);
  // Released: nothing moves any more.
  QTest::qWait(test::scaledMs(60));
  EXPECT_EQ(pad->steps(), steps);
  EXPECT_EQ(image->windowWidth(), width + 10 * steps);
  EXPECT_FALSE(pad->holding());
}

// Button 7 is d alone, so in pan mode only scrollY rises, by 10 per step, and the view state entry
// records the new scroll.
TEST_F(Pad, HoldingBottomInPanModeScrollsDownTenPixelsPerStep) {
  const int sx = image->scrollX(), sy = image->scrollY();
  const int width = image->windowWidth();
  pad->setMode(PadMode::Pan);
  pad->press(7);
  holdFor(3);
  pad->release();
  const int steps = pad->steps();
  EXPECT_EQ(image->scrollY(), sy + 10 * steps);
  EXPECT_EQ(image->scrollX(), sx);
  EXPECT_EQ(image->windowWidth(), width);
  EXPECT_EQ(tools->viewStateList()->currentEntry()->scrollY, sy + 10 * steps);
}

// Button 5 with an immediate release still takes the first step. The signal must carry the image's
// new width and level only when SecDisp is 1 and the mode is Window.
TEST_F(Pad, TheSecondaryDisplayFollowsWindowStepsWhenSettingsSaySo) {
  // As with the window drag: only with a secondary display, only the window mode.
  const struct {
    int secDisp;
    PadMode mode;
    bool follows;
  } cases[] = {{1, PadMode::Window, true}, {0, PadMode::Window, false}, {1, PadMode::Pan, false}};
  for (const auto &c : cases) {
    secondary.clear();
    settings.SecDisp = c.secDisp;
    pad->setMode(c.mode);
    pad->press(5);
    pad->release();
    EXPECT_EQ(!secondary.isEmpty(), c.follows) << c.secDisp;
    if (c.follows) {
      EXPECT_EQ(secondary.last(), qMakePair(image->windowWidth(), image->windowLevel()));
    }
  }
}

// In window mode the centre restores the stored 2000/1000 without starting a repeat. In pan mode
// it centres the picture in the viewer's first drawing cell.
TEST_F(Pad, TheCentreRestoresTheWindowOrCentresThePictureOnce) {
  pad->setMode(PadMode::Window);
  image->setWindow(77, 33);
  pad->press(kPadCentre);
  EXPECT_FALSE(pad->holding()) << "the centre does not repeat";
  EXPECT_EQ(image->windowWidth(), 2000);
  EXPECT_EQ(image->windowLevel(), 1000);
  EXPECT_EQ(image->labels.last().text, QStringLiteral("W: 2000 L: 1000"));

  pad->setMode(PadMode::Pan);
  image->setScroll(250, -90);
  pad->press(kPadCentre);
  pad->release();
  const QRect cell = viewer.drawRect(1);
  const QPointF mid = image->renderer().cellPointOf(QPointF(100, 50));
  EXPECT_NEAR(mid.x(), cell.width() / 2.0, 1.0);
  EXPECT_NEAR(mid.y(), cell.height() / 2.0, 1.0);
}

// ClearViewer during a hold must end the repeat within a scaled 40 ms, and a later press with no
// image must neither repeat nor change the old image.
TEST_F(Pad, WithoutAnImageOrAfterItLeftTheViewerNothingMoves) {
  pad->setMode(PadMode::Window);
  pad->press(2);
  tools->ClearViewer(); // a new study while the finger is down
  QTest::qWait(test::scaledMs(40));
  EXPECT_FALSE(pad->holding()) << "the loop ends by itself";
  const int width = image->windowWidth();
  pad->press(2);
  QTest::qWait(test::scaledMs(30));
  EXPECT_FALSE(pad->holding());
  EXPECT_EQ(image->windowWidth(), width);
  pad->release();
}

// Indices below 0 or at or past kPadButtons neither start a repeat nor change the window or
// scroll.
TEST_F(Pad, AnOutOfRangeButtonDoesNothing) {
  const int width = image->windowWidth(), sx = image->scrollX();
  for (int index : {-1, kPadButtons, 100}) {
    pad->press(index);
    EXPECT_FALSE(pad->holding());
  }
  EXPECT_EQ(image->windowWidth(), width);
  EXPECT_EQ(image->scrollX(), sx);
}

} // namespace
