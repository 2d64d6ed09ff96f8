// The secondary display: the copy it shows, its own window drag, what it does
// without a monitor right of the main window, and when it follows the main viewer.
#include "review/SecondaryForm.h"
#include "config/Settings.h"
#include "dicom/DicomObject.h"
#include "lang/Language.h"
#include "lang/MessageService.h"
#include "review/SecondaryFormFollow.h"
#include "support/TempStation.h"
#include "support/TestImages.h"
#include "viewer/ViewerImage.h"
#include "viewer/ViewerWidget.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMouseEvent>
#include <QScreen>
#include <gtest/gtest.h>

using namespace quendril;
using dicom::DicomObject;
using dicom::Tag;
using viewer::ViewerImage;

namespace {

// Builds a 200 x 100 12-bit ramp whose pixel value is x * 10 (0 to 1990), with stored window
// centre 1000 (0028,1050) and width 2000 (0028,1051). The optional callback may add more tags
// before the frame is decoded into the shared PixelImage.
std::shared_ptr<ViewerImage> image(const std::function<void(DicomObject &)> &extra = {}) {
  DicomObject o = test::greyImage(200, 100, 12, [](int x, int) { return uint16_t(x * 10); });
  o.setText(Tag{0x0028, 0x1050}, QStringLiteral("1000"));
  o.setText(Tag{0x0028, 0x1051}, QStringLiteral("2000"));
  // An empty std::function is skipped, so image() alone gives the plain ramp.
  if (extra)
    extra(o);
  // Frame 0 is decoded before the object's own pixel data is released, so the ViewerImage gets the
  // pixels only through this shared PixelImage.
  auto pixels = std::make_shared<const imaging::PixelImage>(o.pixels(0));
  o.releasePixelData();
  return std::make_shared<ViewerImage>(std::move(o), pixels, QStringLiteral("a.dcm"));
}

// secondaryCopy must take its display values from the stored tags, not from the viewer's current
// state. The expectations tie 0019,0020 to edge strength, 0019,0021 to edge length, 0019,0022 to
// rotate and 0019,0023 to flip, and the stored 2000/1000 window wins over the 333/111 set here.
TEST(SecondaryCopy, ShowsTheImageAsStoredWithItsOwnDisplayValues) {
  auto shown = image([](DicomObject &o) {
    o.setText(Tag{0x0019, 0x0020}, QStringLiteral("15"));
    o.setText(Tag{0x0019, 0x0021}, QStringLiteral("3"));
    o.setText(Tag{0x0019, 0x0022}, QStringLiteral("1"));
    o.setText(Tag{0x0019, 0x0023}, QStringLiteral("2"));
  });
  // The main viewer's own changes are not the stored ones.
  shown->setWindow(333, 111);
  // Rotate 3 and fit off are viewer-side changes; the copy must come back with the stored rotate 1
  // and with fit on.
  shown->setRotate(3);
  shown->setFit(false);
  auto copy = secondaryCopy(*shown);
  EXPECT_NE(copy, shown);
  EXPECT_EQ(copy->windowWidth(), 2000);
  EXPECT_EQ(copy->windowLevel(), 1000);
  EXPECT_DOUBLE_EQ(copy->edgeStrength(), 15);
  EXPECT_EQ(copy->edgeLength(), 3);
  EXPECT_EQ(copy->rotate(), 1);
  EXPECT_EQ(copy->flip(), 2);
  EXPECT_TRUE(copy->fit());
  EXPECT_EQ(copy->sharedPixels(), shown->sharedPixels()) << "the pixels are not copied";
  EXPECT_EQ(copy->object().sopInstanceUid(), shown->object().sopInstanceUid());
  // A change to the copy stays on the secondary display.
  copy->object().setText(Tag{0x0019, 0x0019}, QStringLiteral("Hand"));
  copy->setWindow(5, 5);
  EXPECT_FALSE(shown->object().has(Tag{0x0019, 0x0019}));
  EXPECT_EQ(shown->windowWidth(), 333);
}

// An empty 0019,0022 leaves rotate at 0 and a missing 0019,0020 leaves edge strength at 0. The
// valid 0019,0023 of "1" still sets flip 1, so one bad value does not discard the others.
TEST(SecondaryCopy, MissingOrEmptyDisplayValuesLeaveTheDefaults) {
  auto copy = secondaryCopy(*image([](DicomObject &o) {
    o.setText(Tag{0x0019, 0x0022}, QString());
    o.setText(Tag{0x0019, 0x0023}, QStringLiteral("1"));
  }));
  EXPECT_EQ(copy->rotate(), 0);
  EXPECT_EQ(copy->flip(), 1);
  EXPECT_DOUBLE_EQ(copy->edgeStrength(), 0);
}

// Fixture: a temporary station, the language file read from its GUI folder, and a main window
// covering the primary screen with the form as its child.
struct Secondary : ::testing::Test {
  test::TempStation st;
  Settings settings;
  ScriptedMessageService messages;
  std::unique_ptr<Language> language;
  QMainWindow main;
  std::unique_ptr<SecondaryForm> form;

  void SetUp() override {
    language = std::make_unique<Language>(st.path(QStringLiteral("GUI/guilang.dat")), 1);
    // The only screen, taken whole by the main window.
    main.setGeometry(QGuiApplication::primaryScreen()->geometry());
    main.show();
    form = std::make_unique<SecondaryForm>(settings, messages, *language, &main);
    form->resize(600, 400);
  }
  // Reads the station's error log as UTF-8, so tests can count or search the logged messages.
  QString errorLog() const { return QString::fromUtf8(st.read(QStringLiteral("Logs/Error.log"))); }

  // Builds the event with both the widget-local and the matching global position, then delivers it
  // synchronously with sendEvent, so its effect is visible as soon as this returns.
  void mouse(QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons held) {
    viewer::ViewerWidget &dv2 = form->viewer();
    QMouseEvent e(type, QPointF(p), dv2.mapToGlobal(QPointF(p)), button, held, Qt::NoModifier);
    QApplication::sendEvent(&dv2, &e);
  }
  // A drag is a press, one move with the button still held, and a release with no buttons held.
  void drag(Qt::MouseButton button, QPoint from, QPoint to) {
    mouse(QEvent::MouseButtonPress, from, button, button);
    mouse(QEvent::MouseMove, to, Qt::NoButton, button);
    mouse(QEvent::MouseButtonRelease, to, button, Qt::NoButton);
  }
};

// Exactly one screen is required. Two ShowImage calls must log the missing-monitor message only
// once, with the ShowImage context, and showBeside must report false.
TEST_F(Secondary, WithoutAMonitorRightOfTheMainWindowItStaysClosedAndSaysSoOnce) {
  ASSERT_EQ(QGuiApplication::screens().size(), 1);
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Secondary Display"));
  EXPECT_FALSE(form->place().found());
  auto a = image();
  form->ShowImage(*a);
  form->ShowImage(*a);
  EXPECT_FALSE(form->isVisible());
  EXPECT_FALSE(form->showBeside(QStringLiteral("SecondaryForm Form_Load")));
  // It keeps the image for when a monitor is there.
  ASSERT_TRUE(form->shown());
  EXPECT_EQ(form->viewer().count(), 1);
  EXPECT_EQ(errorLog().count(QStringLiteral("No monitor right of the main window")), 1)
      << errorLog().toStdString();
  EXPECT_TRUE(errorLog().contains(QStringLiteral("SecondaryForm ShowImage")));
}

// Showing the form by hand stands for a form already on a right monitor. screensChanged on a
// single-screen setup must hide it but keep the image.
TEST_F(Secondary, LosingItsMonitorClosesTheDisplayInsteadOfCoveringTheMainWindow) {
  form->ShowImage(*image());
  form->show(); // as it was on a monitor right of the main window
  form->screensChanged();
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(form->shown()) << "the image stays for when the monitor is back";
  EXPECT_TRUE(errorLog().contains(QStringLiteral("The monitor of the secondary display is gone")));
}

// A second ShowImage replaces the first rather than adding a tile, and clearImages drops both the
// tile and shown(). The final applyWindow only has to complete when nothing is shown.
TEST_F(Secondary, ANewImageReplacesTheShownOne) {
  auto a = image(), b = image();
  form->ShowImage(*a);
  form->ShowImage(*b);
  ASSERT_EQ(form->viewer().count(), 1);
  EXPECT_EQ(form->shown()->object().sopInstanceUid(), b->object().sopInstanceUid());
  form->clearImages();
  EXPECT_EQ(form->viewer().count(), 0);
  EXPECT_FALSE(form->shown());
  form->applyWindow(10, 20); // nothing shown: nothing to change
}

// applyWindow copies width and level onto the shown copy. applyGeometry sets rotate and flip and
// turns fit back on; fit is switched off first so that the reset is visible.
TEST_F(Secondary, TheMainViewersWindowAndGeometryReachTheShownImage) {
  form->ShowImage(*image());
  form->applyWindow(640, 320);
  EXPECT_EQ(form->shown()->windowWidth(), 640);
  EXPECT_EQ(form->shown()->windowLevel(), 320);
  form->shown()->setFit(false);
  form->applyGeometry(3, 1);
  EXPECT_EQ(form->shown()->rotate(), 3);
  EXPECT_EQ(form->shown()->flip(), 1);
  EXPECT_TRUE(form->shown()->fit());
}

// A right drag changes only the secondary copy, and the viewer is resized first so that the drag
// points lie inside it.
TEST_F(Secondary, OnlyARightDragWindowsTheImageShownHereAndOnlyHere) {
  auto a = image();
  form->ShowImage(*a);
  form->viewer().resize(400, 200);
  auto shown = form->shown();
  const int width = shown->windowWidth(), level = shown->windowLevel();
  // The range of the ramp (0..1990) gives a drag step of 2.
  drag(Qt::RightButton, QPoint(100, 100), QPoint(110, 120));
  EXPECT_EQ(shown->windowWidth(), width + 20);
  EXPECT_EQ(shown->windowLevel(), level - 40);
  // After the release the copy must not be framed, and its first resampling must be back at 3.
  EXPECT_FALSE(shown->framed);
  EXPECT_EQ(shown->resamplingFirst(), 3) << "back to the normal resampling after the drag";
  // The main image `a` keeps its stored 2000, because the form windows its own copy.
  EXPECT_EQ(a->windowWidth(), 2000) << "the main viewer's image keeps its window";
  // Left and middle drags must leave the window unchanged and must not add a second tile to the
  // viewer.
  for (Qt::MouseButton other : {Qt::LeftButton, Qt::MiddleButton}) {
    drag(other, QPoint(100, 100), QPoint(150, 150));
    EXPECT_EQ(shown->windowWidth(), width + 20);
    EXPECT_EQ(shown->windowLevel(), level - 40);
    EXPECT_EQ(shown->scrollX(), form->shown()->scrollX());
    EXPECT_EQ(form->viewer().count(), 1) << "no magnifier";
  }
}

// update(viewer, current) reports Show for a newly loaded image, Clear once when the viewer
// empties, and None otherwise. shownElsewhere and cleared record what the secondary display
// already has, so that update does not repeat it.
TEST(SecondaryFollow, ShowsWhatTheViewerLoadsAndEmptiesWithIt) {
  viewer::ViewerWidget viewer;
  SecondaryFollow follow;
  using Step = SecondaryFollow::Step;
  // An empty viewer before anything was shown gives None, not Clear.
  EXPECT_EQ(follow.update(viewer, nullptr), Step::None) << "nothing shown yet";

  auto a = image();
  viewer.append(a);
  EXPECT_EQ(follow.update(viewer, a), Step::Show);
  EXPECT_EQ(follow.update(viewer, a), Step::None) << "a redraw shows nothing new";

  // A grid of two: picking the other shown image is no new image.
  auto b = image();
  viewer.append(b);
  // Moving between tiles of the same load picks no new image, whichever tile is current.
  EXPECT_EQ(follow.update(viewer, a), Step::None);
  EXPECT_EQ(follow.update(viewer, b), Step::None);

  // The same tile loaded again comes as a new image.
  viewer.clear();
  // A fresh ViewerImage after a clear counts as new, even though its pixels match the earlier one.
  auto again = image();
  viewer.append(again);
  EXPECT_EQ(follow.update(viewer, again), Step::Show);

  viewer.clear();
  // Clear is reported once; the next update on the same empty viewer gives None.
  EXPECT_EQ(follow.update(viewer, nullptr), Step::Clear) << "the study closed";
  EXPECT_EQ(follow.update(viewer, nullptr), Step::None);

  // Shown by the reset command: the follow does not show it twice.
  auto c = image();
  viewer.append(c);
  // Marking c as already shown suppresses its Show. After cleared, emptying the viewer gives None
  // instead of a second Clear.
  follow.shownElsewhere(c);
  EXPECT_EQ(follow.update(viewer, c), Step::None);
  follow.cleared();
  viewer.clear();
  EXPECT_EQ(follow.update(viewer, nullptr), Step::None) << "already empty";
}

} // namespace
