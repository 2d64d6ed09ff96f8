// The touch commands of the main window: the window/level pad opened by "Width/Level"
// and "Pan", the preset "OK", and the secondary display following the main viewer.
#include "app/AppFixture.h"
#include "app/StudyController.h"
#include "app/Workspace.h"
#include "app/WorkstationParts.h"
#include "config/Twips.h"
#include "review/SecondaryForm.h"
#include "review/ViewerTools.h"
#include "review/WLForm.h"
#include "support/TimeScale.h"
#include "viewer/ViewerWidget.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTest>

using namespace quendril;
using dicom::DicomObject;
using dicom::Tag;

namespace {

struct TouchCommands : test::AppFixture {
  QString exposure() {
    return storedExposure(QStringLiteral("1.2.1"), [](DicomObject &o) {
      o.setText(Tag{0x0019, 0x0024}, QStringLiteral("Original"));
    });
  }
  StudyController &study() { return window->workspace().study(); }
  ViewerTools &tools() { return window->workspace().tools(); }
  // Looks the pad up by object name on each call, so it returns null until a touch command has
  // created it and must not be called after `window` is reset.
  WLForm *pad() const { return window->findChild<WLForm *>(QStringLiteral("WLForm")); }
  SecondaryForm *secondary() const {
    return window->findChild<SecondaryForm *>(QStringLiteral("SecondaryForm"));
  }
  /// Lets the queued work of the window run (the secondary display follows after it).
  void settle() {
    // Runs several passes because work run in one pass may queue more work that the secondary
    // display waits on.
    for (int i = 0; i < 5; ++i)
      QApplication::processEvents();
  }
  void rightDrag(QPoint from, QPoint to) {
    viewer::ViewerWidget &dv = *window->ui().DV;
    // The `held` argument is the button state after the event: the press and the move report the
    // right button held, and the release reports none, as real mouse events do.
    auto send = [&dv](QEvent::Type type, QPoint p, Qt::MouseButton b, Qt::MouseButtons held) {
      QMouseEvent e(type, QPointF(p), dv.mapToGlobal(QPointF(p)), b, held, Qt::NoModifier);
      QApplication::sendEvent(&dv, &e);
    };
    send(QEvent::MouseButtonPress, from, Qt::RightButton, Qt::RightButton);
    send(QEvent::MouseMove, to, Qt::NoButton, Qt::RightButton);
    send(QEvent::MouseButtonRelease, to, Qt::RightButton, Qt::NoButton);
  }
  /// Holds pad button `index` until it has taken `steps` steps; returns the steps taken.
  int hold(int index, int steps) {
    // Presses without releasing, so the pad keeps stepping on its own until the release below.
    QPushButton *button = pad()->button(index);
    QTest::mousePress(button, Qt::LeftButton);
    QElapsedTimer t;
    t.start();
    // Polls every millisecond until the pad reports enough steps or the scaled five-second limit
    // passes. The pad may step again before the release lands, and may not reach `steps` on
    // timeout, so the count read after release is returned and callers check against that count.
    while (pad()->pad().steps() < steps && t.elapsed() < test::scaledMs(5000))
      QTest::qWait(1);
    QTest::mouseRelease(button, Qt::LeftButton);
    return pad()->pad().steps();
  }
};

TEST_F(TouchCommands, WidthLevelAndPanOpenOnePadCaptionedAfterTheirButton) {
  start();
  study().CreateThumbnailImage(exposure());
  auto image = tools().current();
  ASSERT_TRUE(image);
  MainFormUi &ui = window->ui();
  // All three touch keys must already be enabled once an image is current.
  for (QAbstractButton *b : {static_cast<QAbstractButton *>(ui.cmdTouchWL),
                             static_cast<QAbstractButton *>(ui.cmdTouchPan),
                             static_cast<QAbstractButton *>(ui.cmdTouchFilterOK)})
    EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();

  ui.cmdTouchWL->click();
  ASSERT_TRUE(pad());
  EXPECT_TRUE(pad()->isVisible());
  EXPECT_EQ(pad()->windowTitle(), ui.cmdTouchWL->text());
  // Opacity is set as 150 of 255.
  EXPECT_NEAR(pad()->windowOpacity(), 150.0 / 255.0, 0.01);
  EXPECT_EQ(pad()->pad().mode(), PadMode::Window);
  // Values are read before holding so the expected change can be computed from the real step
  // count.
  const int width = image->windowWidth(), level = image->windowLevel();
  // In window mode, button index 2 raises width and level by 10 per step. For example, width 400
  // and level 40 held for 3 steps give 430 and 70.
  const int steps = hold(2, 3);
  ASSERT_GE(steps, 3);
  EXPECT_FALSE(pad()->pad().holding()) << "the release ends the loop";
  EXPECT_EQ(image->windowWidth(), width + 10 * steps);
  EXPECT_EQ(image->windowLevel(), level + 10 * steps);
  // `windowLabelIndex` counts from 1 while `labels` counts from 0. The label must show the same
  // values that the image now has.
  EXPECT_EQ(image->labels.value(tools().windowLabelIndex - 1).text,
            QStringLiteral("W: %1 L: %2").arg(width + 10 * steps).arg(level + 10 * steps));

  ui.cmdTouchPan->click();
  // Pan does not make a second form: the same pad gets the Pan caption and switches mode.
  EXPECT_EQ(window->findChildren<WLForm *>().size(), 1) << "one pad, reused";
  EXPECT_EQ(pad()->windowTitle(), ui.cmdTouchPan->text());
  EXPECT_NE(ui.cmdTouchPan->text(), ui.cmdTouchWL->text());
  EXPECT_EQ(pad()->pad().mode(), PadMode::Pan);
  const int sy = image->scrollY();
  const int panned = hold(7, 2);
  // In pan mode, button index 7 moves the vertical scroll by 10 per step and leaves the window
  // width from the previous hold untouched.
  EXPECT_EQ(image->scrollY(), sy + 10 * panned);
  EXPECT_EQ(image->windowWidth(), width + 10 * steps);
}

TEST_F(TouchCommands, ThePadOpensWhereItWasLastClosed) {
  start();
  window->ui().cmdTouchWL->click();
  ASSERT_TRUE(pad());
  // First opening: inside the viewer's bottom right corner.
  const QRect viewer(window->ui().DV->mapToGlobal(QPoint(0, 0)), window->ui().DV->size());
  // The viewer rectangle is built in global coordinates so it can be compared with the pad's
  // top-level geometry.
  EXPECT_TRUE(viewer.contains(pad()->geometry().center()));
  pad()->move(40, 60);
  const QPoint at = pad()->pos();
  pad()->close();
  // Closing stores the position converted by `twips::fromPixels` at the pad's logical dpi and
  // rounded to the nearest integer, so the same conversion rebuilds the expected `xpos` entry.
  const double dpi = pad()->logicalDpiX();
  const QString ini = QString::fromUtf8(st.read(QStringLiteral("Forms/wlform.ini")));
  EXPECT_TRUE(ini.contains(
      QStringLiteral("xpos=%1").arg(qint64(std::nearbyint(twips::fromPixels(at.x(), dpi))))))
      << ini.toStdString();
  window->ui().cmdTouchPan->click();
  // Opening by the other command restores the stored position exactly.
  EXPECT_EQ(pad()->pos(), at);
  pad()->close();

  // A position of a screen that is gone: the pad still opens within reach.
  st.write(QStringLiteral("Forms/wlform.ini"), "[wlform]\r\nxpos=99000\r\nypos=-45000\r\n");
  // The stored position lies far outside any screen, so opening must pull the pad back until at
  // least 40 by 40 pixels of its frame overlap the primary screen's available area.
  window->ui().cmdTouchWL->click();
  const QRect onScreen =
      QGuiApplication::primaryScreen()->availableGeometry().intersected(pad()->frameGeometry());
  EXPECT_GE(onScreen.width(), 40);
  EXPECT_GE(onScreen.height(), 40);
  pad()->close();
}

TEST_F(TouchCommands, AWindowClosedWhileTheFingerIsDownLeavesNothingRunning) {
  // The setting makes a secondary display exist, so its teardown mid-press is covered too.
  setting("GUI", "SecDisp", QStringLiteral("1"));
  start();
  study().CreateThumbnailImage(exposure());
  settle();
  window->ui().cmdTouchWL->click();
  // The press starts the pad's repeat loop and is never released.
  QTest::mousePress(pad()->button(2), Qt::LeftButton);
  ASSERT_TRUE(pad()->pad().holding());
  // The pad and the secondary display go with the main window, mid-press.
  load.reset();
  window.reset();
  // The wait gives any leftover timer of the stepping loop time to fire. Afterwards no top-level
  // widget named "WLForm" may remain.
  QTest::qWait(test::scaledMs(50));
  EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty() ||
              std::none_of(QApplication::topLevelWidgets().cbegin(),
                           QApplication::topLevelWidgets().cend(),
                           [](QWidget *w) { return w->objectName() == QLatin1String("WLForm"); }));
}

TEST_F(TouchCommands, PresetOkAppliesTheChosenBodypartExactlyAsApply) {
  // The preset file for body part "Hand" is written before start so the window can offer it. The
  // expectations below read edge strength 1.5, edge length 2, rotation 1 and flip 1 from it, with
  // the window width left as loaded.
  st.write(QStringLiteral("LUT/Hand/defaultwl.ini"),
           "-300 | 200\r\n15 | 2\r\n3\r\n1\r\n1\r\n1\r\n3\r\n");
  start();
  // The same steps run once per button on a fresh exposure, so both buttons must produce identical
  // image settings.
  for (const char *name : {"cmdApply", "cmdTouchFilterOK"}) {
    study().CreateThumbnailImage(exposure());
    auto image = tools().current();
    ASSERT_TRUE(image);
    const int width = image->windowWidth();
    // On the touch panel the body part is chosen from the touch list.
    QListWidget *list = window->ui().lstBodypart;
    // `[0]` takes the first exact match, so the list must contain a "Hand" entry or this line
    // fails.
    list->setCurrentRow(list->row(list->findItems(QStringLiteral("Hand"), Qt::MatchExactly)[0]));
    window->findChild<QAbstractButton *>(QString::fromLatin1(name))->click();
    EXPECT_EQ(image->object().text(Tag{0x0019, 0x0019}), QStringLiteral("Hand")) << name;
    EXPECT_DOUBLE_EQ(image->edgeStrength(), 1.5) << name;
    EXPECT_EQ(image->edgeLength(), 2) << name;
    EXPECT_EQ(image->rotate(), 1) << name;
    EXPECT_EQ(image->flip(), 1) << name;
    EXPECT_EQ(image->windowWidth(), width) << name;
    // The selection goes back to row 0 so the next round starts from the same choice.
    list->setCurrentRow(0);
  }
}

TEST_F(TouchCommands, FilterOpensThePanelOfOkAndAPressWhileOpenClosesIt) {
  start();
  // The touch panel is shown first so the filter key can take presses.
  window->showTouchPanel(true);
  QAbstractButton *key = window->ui().cmdTouchFilter;
  QWidget *panel = window->ui().picFilter;
  ASSERT_TRUE(key->isEnabled());
  ASSERT_TRUE(panel->isHidden());
  // Pressed: the panel is there at once; lifted: it stays, and the key shows it.
  QTest::mousePress(key, Qt::LeftButton);
  EXPECT_FALSE(panel->isHidden());
  QTest::mouseRelease(key, Qt::LeftButton);
  EXPECT_FALSE(panel->isHidden());
  EXPECT_TRUE(key->isChecked());
  EXPECT_TRUE(window->ui().cmdTouchFilterOK->isEnabled());
  // Pressed while open: still open under the finger, closed when it lifts.
  QTest::mousePress(key, Qt::LeftButton);
  EXPECT_FALSE(panel->isHidden());
  QTest::mouseRelease(key, Qt::LeftButton);
  EXPECT_TRUE(panel->isHidden());
  EXPECT_FALSE(key->isChecked());
}

TEST_F(TouchCommands, TheSecondaryDisplayFollowsTheMainViewer) {
  setting("GUI", "SecDisp", QStringLiteral("1"));
  start();
  // Both exposures are stored before any is loaded, so `b` is the newer one.
  const QString a = exposure(), b = exposure();
  study().CreateThumbnailImage(a);
  settle();
  ASSERT_TRUE(secondary());
  // An empty string stands for "nothing shown", so the comparisons fail rather than dereference
  // null.
  auto uidShown = [this] {
    return secondary()->shown() ? secondary()->shown()->object().sopInstanceUid() : QString();
  };
  EXPECT_EQ(uidShown(), tools().current()->object().sopInstanceUid());
  EXPECT_EQ(secondary()->windowTitle(), window->windowTitle());
  study().CreateThumbnailImage(b);
  settle();
  EXPECT_EQ(uidShown(), DicomObject::read(b).sopInstanceUid()) << "the newest exposure";
  // Selecting tile 1 shows the first exposure, `a`, on both displays.
  study().ImgPrev_MouseDown(1, 1);
  settle();
  EXPECT_EQ(uidShown(), DicomObject::read(a).sopInstanceUid()) << "the selected tile";

  window->ui().mnuRight->trigger();
  EXPECT_EQ(secondary()->shown()->rotate(), tools().current()->rotate());
  window->ui().mnuHoriz->trigger();
  EXPECT_EQ(secondary()->shown()->flip(), tools().current()->flip());

  // A right-drag on the main viewer changes its window. The secondary display must copy the
  // result.
  rightDrag(QPoint(200, 200), QPoint(230, 180));
  EXPECT_EQ(secondary()->shown()->windowWidth(), tools().current()->windowWidth());
  EXPECT_EQ(secondary()->shown()->windowLevel(), tools().current()->windowLevel());

  // Reset: the display shows the image again, as stored.
  const auto before = secondary()->shown();
  // The secondary display gets its own window first, so the checks after reset prove it was
  // reloaded, as a new image object with the main window's width and no rotation.
  secondary()->applyWindow(3, 3);
  window->ui().cmdTouchReset->click();
  settle();
  EXPECT_NE(secondary()->shown(), before);
  EXPECT_EQ(secondary()->shown()->windowWidth(), tools().current()->windowWidth());
  EXPECT_EQ(secondary()->shown()->rotate(), 0);

  // The study closed: the next patient never sees the last one's image there.
  window->ui().mnuFileNew->trigger();
  settle();
  EXPECT_EQ(secondary()->viewer().count(), 0);
  EXPECT_EQ(window->findChildren<SecondaryForm *>().size(), 1) << "created once, reused";
}

TEST_F(TouchCommands, TheWindowAfterARightClickGoesOnlyToTheSameImage) {
  setting("GUI", "SecDisp", QStringLiteral("1"));
  setting("GUI", "UpdateSecDisp", QStringLiteral("1"));
  start();
  study().CreateThumbnailImage(exposure());
  study().CreateThumbnailImage(exposure());
  study().ImgPrev_MouseDown(1, 1);
  // The two-cell layout shows both exposures. Tile 1 is in cell 1 and is the image on the
  // secondary display.
  window->ui().toolbarAction(QStringLiteral("tbLayout"), QStringLiteral("disp2"))->trigger();
  settle();
  viewer::ViewerWidget &dv = *window->ui().DV;
  ASSERT_EQ(dv.count(), 2);
  ASSERT_TRUE(secondary() && secondary()->shown());
  const QString shownUid = secondary()->shown()->object().sopInstanceUid();
  ASSERT_EQ(shownUid, dv.image(1)->object().sopInstanceUid());
  // Each cell gets a distinct window so the copied values show which cell they came from.
  dv.image(1)->setWindow(1111, 555);
  dv.image(2)->setWindow(2222, 777);
  auto rightClick = [&dv](int cell) {
    const QPoint p = dv.drawRect(cell).center();
    for (auto [type, button, held] :
         {std::tuple{QEvent::MouseButtonPress, Qt::RightButton, Qt::MouseButtons(Qt::RightButton)},
          std::tuple{QEvent::MouseButtonRelease, Qt::RightButton, Qt::MouseButtons()}}) {
      QMouseEvent e(type, QPointF(p), dv.mapToGlobal(QPointF(p)), button, held, Qt::NoModifier);
      QApplication::sendEvent(&dv, &e);
    }
  };
  // The value 3 marks the secondary display's own window. A right-click on cell 2 must leave it,
  // and one on cell 1 must replace it with 1111 and 555 without switching the shown image.
  secondary()->applyWindow(3, 3);
  rightClick(2);
  EXPECT_EQ(secondary()->shown()->windowWidth(), 3) << "another image's window stays off";
  rightClick(1);
  EXPECT_EQ(secondary()->shown()->windowWidth(), 1111);
  EXPECT_EQ(secondary()->shown()->windowLevel(), 555);
  EXPECT_EQ(secondary()->shown()->object().sopInstanceUid(), shownUid);
}

TEST_F(TouchCommands, WithoutTheSettingNoSecondaryDisplayIsMade) {
  // Without `SecDisp`, loading, rotating, dragging and resetting must not create a SecondaryForm.
  start();
  study().CreateThumbnailImage(exposure());
  settle();
  window->ui().mnuRight->trigger();
  rightDrag(QPoint(200, 200), QPoint(230, 180));
  window->ui().cmdTouchReset->click();
  settle();
  EXPECT_FALSE(secondary());
}

// The station with its own parts, as the program runs it.
struct OwnParts : TouchCommands {
  // The station's own workstation parts, handed to both the window and the loader by reference.
  std::unique_ptr<WorkstationParts> own;

  // Each object is built after the ones it takes by reference: station, parts, window, then
  // loader. `run()` performs start-up.
  void startOwn() {
    station = std::make_unique<Station>(st.root());
    station->messages = &messages;
    station->language->LoadMessages();
    own = std::make_unique<WorkstationParts>(*station);
    window = std::make_unique<MainWindow>(*station, *own);
    load = std::make_unique<MainFormLoad>(*station, *window, *own);
    load->run();
  }
  // After the base teardown, the loader is released before the window it refers to.
  void TearDown() override {
    TouchCommands::TearDown();
    load.reset();
    window.reset();
  }
};

TEST_F(OwnParts, WithoutAMonitorBesideTheMainWindowStartUpLeavesTheDisplayClosed) {
  setting("GUI", "SecDisp", QStringLiteral("1"));
  startOwn();
  // The test needs a single screen, so no monitor can lie beside the main window.
  ASSERT_EQ(QGuiApplication::screens().size(), 1);
  // Start-up creates the secondary form but leaves it hidden and writes an error-log entry from
  // its load.
  ASSERT_TRUE(secondary()) << "start-up made it";
  EXPECT_FALSE(secondary()->isVisible());
  EXPECT_TRUE(errorLog().contains(QStringLiteral("SecondaryForm Form_Load")))
      << errorLog().toStdString();
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  // Every visible top-level window must overlap the primary screen.
  for (QWidget *w : QApplication::topLevelWidgets()) {
    if (w->isVisible()) {
      EXPECT_TRUE(screen.intersects(w->frameGeometry())) << w->objectName().toStdString();
    }
  }

  // It still holds the image, and exit empties and closes it.
  const QString a = exposure();
  study().CreateThumbnailImage(a);
  settle();
  ASSERT_TRUE(secondary()->shown());
  // Exit must empty the hidden display's viewer and keep it hidden.
  window->mnuExit_Click();
  EXPECT_EQ(secondary()->viewer().count(), 0);
  EXPECT_FALSE(secondary()->isVisible());
  // Showing it never left a file behind for the exit to carry into the image store.
  const QStringList stored =
      QDir(station->settings.ImageStorageDir).entryList({QStringLiteral("*.dcm")}, QDir::Files);
  EXPECT_EQ(stored, QStringList{QFileInfo(a).fileName()});
  EXPECT_TRUE(QDir(st.path(QStringLiteral("Export"))).isEmpty());
}

} // namespace
