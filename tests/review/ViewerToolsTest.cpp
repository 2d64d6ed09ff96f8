/*
 * Exercises the viewer's mouse and wheel tools against a real ViewerWidget. Each fixture test
 * writes a synthetic 200 x 100 image into a temporary station and loads it through ViewerTools. It
 * then drives the widget with synthesised Qt mouse events, which the widget's signals forward to
 * the tools' press, move, release and wheel handlers. A scripted message service supplies the
 * yes/no answers the tools ask for and records what was shown, and a stub site records cut-out
 * rectangles. The free-standing rules (drag step, zoom clamp, wheel zoom) are checked as plain
 * functions first.
 */
#include "review/ViewerTools.h"
#include "config/Settings.h"
#include "dicom/DicomObject.h"
#include "lang/Language.h"
#include "lang/MessageService.h"
#include "support/TempStation.h"
#include "support/TestImages.h"

#include <QApplication>
#include <QMouseEvent>
#include <gtest/gtest.h>

using namespace quendril;
using dicom::DicomObject;
using dicom::Tag;
using imaging::PixelImage;

namespace {

// A 200 x 100 16-bit image: a ramp left to right, with a bright square at (20..39, 20..39).
QString writeImage(const test::TempStation &st, const QString &name,
                   const std::function<void(DicomObject &)> &extra = {}) {
  DicomObject o = test::greyImage(200, 100, 12, [](int x, int y) {
    // The square's 4000 lies far above the ramp's top value of 1990 (x = 199). A region drawn
    // inside the square is therefore uniform and easy to tell from the ramp.
    return uint16_t((x >= 20 && x < 40 && y >= 20 && y < 40) ? 4000 : x * 10);
  });
  o.setText(Tag{0x0010, 0x0020}, QStringLiteral("P1"));
  // Level 1000 and width 2000 stored as text; the Reset test expects exactly these back as the
  // image's own window.
  o.setText(Tag{0x0028, 0x1050}, QStringLiteral("1000"));
  o.setText(Tag{0x0028, 0x1051}, QStringLiteral("2000"));
  // Runs after the defaults, so a test can add tags or override these before the file is written.
  if (extra)
    extra(o);
  const QString path = st.path(name);
  o.write(path);
  return path;
}

// The window as the tools see it: the cut-out is recorded, the rest left alone.
struct CutOutSite : ViewerToolsSite {
  // Every rectangle handed to cutOut, in call order, so a test can count how many crops went
  // through.
  QList<imaging::Label> cut;
  void cutOut(const imaging::Label &rect) override { cut << rect; }
  void storeBodyRegion(const QRect &) override {}
  void loadPatient(const viewer::ViewerImage &) override {}
  void buildOverlay(viewer::ViewerImage &) override {}
};

struct Tools : ::testing::Test {
  test::TempStation st;
  Settings settings;
  ScriptedMessageService messages;
  std::unique_ptr<Language> language;
  viewer::ViewerWidget viewer;
  CutOutSite site;
  // An alias so tests can write cut directly; it stays valid because site lives exactly as long as
  // the fixture.
  QList<imaging::Label> &cut = site.cut;
  std::unique_ptr<ViewerTools> tools;

  void SetUp() override {
    // Loaded before the tools are made, since the region test compares a shown question with
    // language->message.
    language = std::make_unique<Language>(st.path(QStringLiteral("GUI/guilang.dat")), 1);
    language->LoadMessages();
    // A shown 400 x 200 widget gives the tools a fixed screen area; the magnifier test probes
    // points 3 pixels inside its corners, (3,3) and (396,196).
    viewer.resize(400, 200);
    viewer.show();
    tools = std::make_unique<ViewerTools>(viewer, settings, messages, *language, &site);
    // The tools are reached only through these connections, so each synthesised QMouseEvent
    // travels widget, then signal, then handler, as it does in the application.
    QObject::connect(&viewer, &viewer::ViewerWidget::mouseDown,
                     [this](int b, int s, int x, int y) { tools->pressButton(b, s, x, y); });
    QObject::connect(&viewer, &viewer::ViewerWidget::mouseMove,
                     [this](int b, int s, int x, int y) { tools->movePointer(b, s, x, y); });
    QObject::connect(&viewer, &viewer::ViewerWidget::mouseUp,
                     [this](int b, int s, int x, int y) { tools->releaseButton(b, s, x, y); });
    QObject::connect(&viewer, &viewer::ViewerWidget::wheel,
                     [this](int n, int x, int y) { tools->turnWheel(n, x, y); });
  }

  std::shared_ptr<viewer::ViewerImage> load(const std::function<void(DicomObject &)> &extra = {}) {
    // EXPECT_TRUE records a failure but still returns, because gtest's ASSERT macros need a
    // function returning void; a caller using a null result stops there.
    auto image = tools->LoadImages2(writeImage(st, QStringLiteral("img.dcm"), extra), true);
    EXPECT_TRUE(image);
    return image;
  }

  void mouse(QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons held,
             Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // The global position is derived from the widget's own mapping, so handlers that read either
    // position get matching values.
    QMouseEvent e(type, QPointF(p), viewer.mapToGlobal(QPointF(p)), button, held, mods);
    QApplication::sendEvent(&viewer, &e);
  }
  void drag(Qt::MouseButton button, QPoint from, QPoint to,
            Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // Press, a move to the midpoint, a move to the end, then release, so handlers working on
    // increments see two steps. During moves the button is NoButton and `held` carries the pressed
    // one, as Qt reports a real drag.
    mouse(QEvent::MouseButtonPress, from, button, button, mods);
    mouse(QEvent::MouseMove, (from + to) / 2, Qt::NoButton, button, mods);
    mouse(QEvent::MouseMove, to, Qt::NoButton, button, mods);
    mouse(QEvent::MouseButtonRelease, to, button, Qt::NoButton, mods);
  }
};

} // namespace

// The cases pin the breakpoints: 1000 and 1001 both give 1, 10000 gives 10 while 10001 drops to 5,
// and 65535 gives 33.
TEST(ViewerRules, DragStepFromTheRangeValue) {
  const struct {
    double m;
    int step;
  } cases[] = {{500, 1},  {1000, 1},   {1001, 1},  {1500, 2},
               {2500, 2}, {10000, 10}, {10001, 5}, {65535, 33}};
  for (const auto &c : cases)
    EXPECT_EQ(dragStep(c.m), c.step) << c.m;
}

TEST(ViewerRules, ZoomClampsAndWheelSteps) {
  // Zoom is held to 0.1..16, yet a negative value passes through unchanged.
  EXPECT_DOUBLE_EQ(clampZoom(16.05), 16);
  EXPECT_DOUBLE_EQ(clampZoom(0.05), 0.1);
  EXPECT_DOUBLE_EQ(clampZoom(-1), -1);
  // A wheel notch moves the exponent k of 2^(k/10) by one, and k is held to -40..40, that is zoom
  // 1/16..16.
  EXPECT_NEAR(wheelZoom(1.0, 1), std::pow(2.0, 0.1), 1e-9);
  EXPECT_NEAR(wheelZoom(1.0, -1), std::pow(2.0, -0.1), 1e-9);
  EXPECT_NEAR(wheelZoom(16.0, 1), 16.0, 1e-9) << "k stops at 40";
  EXPECT_NEAR(wheelZoom(1.0 / 16, -1), std::pow(2.0, -4.0), 1e-9) << "k stops at -40";
}

TEST_F(Tools, RightDragOfTenPixelsWithStepFourMovesTheWindowByForty) {
  // With this tag at 4000 the test expects a drag step of 4, so a 10-pixel drag changes the window
  // by 40.
  auto image = load([](DicomObject &o) { o.setText(Tag{0x0019, 0x0025}, QStringLiteral("4000")); });
  const int w = image->windowWidth(), l = image->windowLevel();
  drag(Qt::RightButton, QPoint(100, 50), QPoint(110, 50));
  EXPECT_EQ(tools->dragStepValue(), 4);
  EXPECT_EQ(image->windowWidth(), w + 40);
  EXPECT_EQ(image->windowLevel(), l);
  // A vertical drag of 10 pixels downward lowers the level by 40 and leaves the width as the first
  // drag left it.
  drag(Qt::RightButton, QPoint(100, 50), QPoint(100, 60));
  EXPECT_EQ(image->windowLevel(), l - 40);
  EXPECT_EQ(image->resamplingFirst(), 3) << "normal resampling after the drag";
}

TEST_F(Tools, ZoomButtonsClampAndTheZoomLineFollows) {
  auto image = load();
  image->labels << imaging::Label{};
  // The index is 1-based: 1 refers to labels[0], the label just appended, which SetZoom rewrites
  // as a percentage.
  tools->zoomLabelIndex = 1;
  image->setZoom(15.95);
  // 15.95 + 0.1 = 16.05 passes the limit, so the zoom is clamped to 16 and the label reads 1600 %.
  tools->SetZoom(image->zoom() + 0.1, false);
  EXPECT_DOUBLE_EQ(image->zoom(), 16);
  EXPECT_EQ(image->labels[0].text, QStringLiteral("1600 %"));
  image->setZoom(0.15);
  // 0.15 - 0.1 = 0.05 is raised to the lower limit 0.1, so the label reads 10 %.
  tools->SetZoom(image->zoom() - 0.1, false);
  EXPECT_DOUBLE_EQ(image->zoom(), 0.1);
  EXPECT_EQ(image->labels[0].text, QStringLiteral("10 %"));
}

TEST_F(Tools, SmallRegionRectanglesAreDiscardedWithoutAQuestion) {
  auto image = load();
  tools->SetToolMode(kToolRoiWindow);
  const int w = image->windowWidth();
  // A 3 x 3 drag is too small to ask about, so it leaves no message, no window change and no
  // leftover rectangle label.
  drag(Qt::LeftButton, QPoint(100, 50), QPoint(103, 53));
  EXPECT_TRUE(messages.shown.isEmpty());
  EXPECT_EQ(image->windowWidth(), w);
  EXPECT_TRUE(image->labels.isEmpty());
  messages.answers << MessageAnswer::No;
  // A 6 x 3 drag is asked about, and the scripted No leaves the window as it was.
  drag(Qt::LeftButton, QPoint(100, 50), QPoint(106, 53));
  EXPECT_EQ(messages.shown.size(), 1) << "a 6 x 3 rectangle is asked about";
  EXPECT_EQ(image->windowWidth(), w);
}

TEST_F(Tools, RegionWindowTakesTheWindowOfThePixelsInside) {
  auto image = load();
  tools->SetToolMode(kToolRoiWindow);
  // The bright square lies at image pixels 20..39; find it on the screen.
  const QPointF a = image->renderer().cellPointOf(QPointF(22, 22));
  const QPointF b = image->renderer().cellPointOf(QPointF(37, 37));
  messages.answers << MessageAnswer::Yes;
  drag(Qt::LeftButton, a.toPoint(), b.toPoint());
  ASSERT_EQ(messages.shown.size(), 1);
  EXPECT_EQ(messages.shown[0].text, language->message(MessageId::UseMarkedAreaQuestion));
  // All the pixels inside are 4000, so the window narrows to width 2 or less around level 4000.
  EXPECT_LE(image->windowWidth(), 2) << "a uniform area gives a narrow window";
  EXPECT_NEAR(image->windowLevel(), 4000, 1);
  // The new level is also written into the image's DICOM object, not only into the display state.
  EXPECT_EQ(image->object().number(Tag{0x0028, 0x1050}), double(image->windowLevel()));
  EXPECT_TRUE(image->labels.isEmpty()) << "the rectangle is removed";
}

TEST_F(Tools, CropAsksAndHandsTheRectangleOver) {
  load();
  tools->SetToolMode(kToolCrop);
  // Answers are used in order: the first crop gets No and hands nothing over, the second gets Yes.
  messages.answers << MessageAnswer::No << MessageAnswer::Yes;
  drag(Qt::LeftButton, QPoint(100, 50), QPoint(150, 80));
  EXPECT_TRUE(cut.isEmpty());
  drag(Qt::LeftButton, QPoint(100, 50), QPoint(150, 80));
  ASSERT_EQ(cut.size(), 1);
  // The rectangle handed over measures 50 x 30, the drag's extent from (100,50) to (150,80).
  EXPECT_EQ(cut[0].rect.size(), QSizeF(50, 30));
}

TEST_F(Tools, PresetRegionModeIgnoresClicks) {
  auto image = load();
  tools->SetToolMode(kToolPresetRoi);
  const int sx = image->scrollX(), w = image->windowWidth();
  // In preset-region mode a left drag neither pans, windows, draws a label nor asks anything.
  drag(Qt::LeftButton, QPoint(100, 50), QPoint(150, 80));
  EXPECT_EQ(image->scrollX(), sx);
  EXPECT_EQ(image->windowWidth(), w);
  EXPECT_TRUE(image->labels.isEmpty());
  EXPECT_TRUE(messages.shown.isEmpty());
}

TEST_F(Tools, PanMovesTheScrollWithThePointer) {
  auto image = load();
  tools->SetToolMode(kToolPan);
  const int sx = image->scrollX(), sy = image->scrollY();
  // The scroll moves opposite to the pointer's offset: 30 pixels right gives scrollX - 30, and 10
  // pixels up gives scrollY + 10.
  drag(Qt::LeftButton, QPoint(100, 50), QPoint(130, 40));
  EXPECT_EQ(image->scrollX(), sx - 30);
  EXPECT_EQ(image->scrollY(), sy + 10);
  // The pan is also stored in the current entry of the view-state list.
  EXPECT_EQ(tools->viewStateList()->currentEntry()->scrollX, sx - 30);
}

// The flip holds two bits. With no rotation a horizontal flip sets bit 0; after a quarter turn
// (rotate 1) the same flip toggles bit 1, so 1 becomes 3.
TEST_F(Tools, FlipOnAQuarterTurnedImageMirrorsTheOtherAxis) {
  auto image = load();
  tools->FlipShownHorizontal();
  EXPECT_EQ(image->flip(), 1);
  tools->RotateLeft();
  EXPECT_EQ(image->rotate(), 1);
  tools->FlipShownHorizontal();
  EXPECT_EQ(image->flip(), 3) << "bit 1 changes, not bit 0";
  tools->RotateRight();
  // Rotation counts modulo 4: from 1, two right turns give 3. A vertical flip at a quarter turn
  // toggles bit 0, so 3 becomes 2.
  tools->RotateRight();
  EXPECT_EQ(image->rotate(), 3);
  tools->FlipShownVertical();
  EXPECT_EQ(image->flip(), 2);
}

TEST_F(Tools, InvertShiftToggleAndResetRestoreTheWindow) {
  auto image = load([](DicomObject &o) {
    // These two private tags give rotate 2 and flip 1 on load, as the following checks expect.
    o.setText(Tag{0x0019, 0x0022}, QStringLiteral("2"));
    o.setText(Tag{0x0019, 0x0023}, QStringLiteral("1"));
  });
  EXPECT_EQ(image->rotate(), 2) << "display state read from the image";
  EXPECT_EQ(image->flip(), 1);
  EXPECT_EQ(image->windowWidth(), 2000);
  tools->InvertImage();
  // Inverting negates the width: 2000 becomes -2000.
  EXPECT_EQ(image->windowWidth(), -2000);
  // Shift-click toggles: the image's own window, then every value it holds.
  mouse(QEvent::MouseButtonPress, QPoint(100, 50), Qt::LeftButton, Qt::LeftButton,
        Qt::ShiftModifier);
  mouse(QEvent::MouseButtonRelease, QPoint(100, 50), Qt::LeftButton, Qt::NoButton,
        Qt::ShiftModifier);
  // The first shift-click brings back the image's own width 2000 and undoes the inversion.
  EXPECT_EQ(image->windowWidth(), 2000);
  mouse(QEvent::MouseButtonPress, QPoint(100, 50), Qt::LeftButton, Qt::LeftButton,
        Qt::ShiftModifier);
  mouse(QEvent::MouseButtonRelease, QPoint(100, 50), Qt::LeftButton, Qt::NoButton,
        Qt::ShiftModifier);
  // The second shift-click spans every stored value: width highest - lowest + 1 and level full /
  // 2, the latter with integer division.
  const int full = image->range().highest - image->range().lowest + 1;
  EXPECT_EQ(image->windowWidth(), full);
  EXPECT_EQ(image->windowLevel(), full / 2);
  tools->RotateLeft();
  image->setWindow(10, 10);
  // Reset undoes both RotateLeft and setWindow(10, 10), returning to the rotation, flip and window
  // read from the file.
  tools->Reset();
  EXPECT_EQ(image->rotate(), 2);
  EXPECT_EQ(image->flip(), 1);
  EXPECT_EQ(image->windowWidth(), 2000);
  EXPECT_EQ(image->windowLevel(), 1000);
}

TEST_F(Tools, WheelZoomKeepsThePixelUnderThePointer) {
  auto image = load();
  const QPoint at(150, 60);
  const QPointF before = viewer.imagePixelAt(1, at);
  const double zoom = image->displayedZoom();
  tools->turnWheel(3, at.x(), at.y());
  // The expected zoom takes k = 10 * log2(displayed zoom), rounded, plus 3 notches. For example, a
  // fitted zoom of 1.9 gives k = nearbyint(9.26 + 3) = 12 and a zoom of 2^1.2.
  EXPECT_NEAR(image->zoom(), std::pow(2.0, std::nearbyint(10 * std::log2(zoom) + 3) / 10), 1e-9);
  const QPointF after = viewer.imagePixelAt(1, at);
  // Zooming is anchored at the pointer, so the same image pixel stays under it to within one
  // pixel.
  EXPECT_NEAR(after.x(), before.x(), 1.0);
  EXPECT_NEAR(after.y(), before.y(), 1.0);
  // The wheel leaves resamplingFirst at 1, unlike the 3 a right drag leaves.
  EXPECT_EQ(image->resamplingFirst(), 1);
}

TEST_F(Tools, MagnifierCentresThePixelUnderThePointerEvenAtTheEdge) {
  auto image = load();
  tools->SetToolMode(kToolMagnify);
  // The centre of the widget and two points 3 pixels inside opposite corners, where the square
  // meets the widget's edge.
  for (const QPoint at : {QPoint(200, 100), QPoint(3, 3), QPoint(396, 196)}) {
    const QPointF pixel = viewer.imagePixelAt(1, at);
    mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    ASSERT_TRUE(tools->magnifierActive());
    ASSERT_EQ(viewer.count(), 2);
    auto magnifier = viewer.image(2);
    // The magnifier is an extra image in the viewer, shown at twice the main image's displayed
    // zoom.
    EXPECT_DOUBLE_EQ(magnifier->zoom(), 2 * image->displayedZoom());
    const QRect square = viewer.drawRect(2);
    EXPECT_NEAR(square.center().x(), at.x(), 2);
    EXPECT_NEAR(square.center().y(), at.y(), 2);
    const QPointF centre = magnifier->renderer().cellPointOf(pixel);
    // The pixel under the pointer lands at (125,125) in the magnifier's coordinates at every
    // probed position, the corners included.
    EXPECT_NEAR(centre.x(), 125, 2);
    EXPECT_NEAR(centre.y(), 125, 2);
    mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(tools->magnifierActive());
    // Releasing removes the magnifier again, leaving only the main image.
    EXPECT_EQ(viewer.count(), 1);
  }
}

TEST_F(Tools, SideMarkerFollowsThePointerAndStaysOnTheImage) {
  auto image = load();
  tools->StartMarker(QStringLiteral("L"));
  // While a marker is being placed, each move puts the overlay's top-left corner at the pointer.
  mouse(QEvent::MouseMove, QPoint(120, 70), Qt::NoButton, Qt::NoButton);
  ASSERT_EQ(viewer.overlay.size(), 1);
  EXPECT_EQ(viewer.overlay[0].rect.topLeft(), QPointF(120, 70));
  const QPointF pixel = viewer.imagePixelAt(1, QPoint(120, 70));
  // A click fixes the marker as an image label at the pixel that was under the pointer, not fixed
  // to the screen, and clears the overlay.
  mouse(QEvent::MouseButtonPress, QPoint(120, 70), Qt::LeftButton, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, QPoint(120, 70), Qt::LeftButton, Qt::NoButton);
  EXPECT_TRUE(viewer.overlay.isEmpty());
  EXPECT_FALSE(tools->placingMarker());
  ASSERT_EQ(image->labels.size(), 1);
  EXPECT_EQ(image->labels[0].text, QStringLiteral("L"));
  EXPECT_FALSE(image->labels[0].fixedToScreen);
  EXPECT_NEAR(image->labels[0].rect.left(), pixel.x(), 1);
  EXPECT_NEAR(image->labels[0].rect.top(), pixel.y(), 1);
}
