/*
 * Shows a copy of an image from the main viewer in its own top-level window, on the monitor that
 * placeSecondary finds from the main window's frame. ShowImage replaces the viewer's content with
 * a copy built by secondaryCopy and opens the window maximised there when it is hidden.
 * applyWindow and applyGeometry change only that copy. A right-button drag windows the copy
 * through this window's own ViewerTools, and the window hides itself when a screen is removed and
 * no place remains.
 */
#include "review/SecondaryForm.h"

#include "config/Twips.h"
#include "dicom/Tags.h"
#include "lang/Language.h"
#include "log/Failure.h"
#include "log/Log.h"
#include "review/ViewerTools.h"
#include "viewer/ViewerImage.h"
#include "viewer/ViewerWidget.h"

#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>

namespace quendril {
namespace {

using namespace dicom::tags;
using viewer::ViewerImage;

const QString kWhereShow = QStringLiteral("SecondaryForm ShowImage");
// Room the viewer leaves to the window's right and bottom edges, in twips.
constexpr double kViewerMarginX = 100;
constexpr double kViewerMarginY = 200;
// Button value 2 is matched exactly on press and release, and as a bit of the held buttons on
// move.
constexpr int kRightButton = 2;

} // namespace

std::shared_ptr<ViewerImage> secondaryCopy(const ViewerImage &image) {
  auto copy = std::make_shared<ViewerImage>(image.object().clone(false), image.sharedPixels(),
                                            image.file());
  const dicom::DicomObject &o = copy->object();
  auto stored = [&o](dicom::Tag tag) { return o.number(tag).value_or(0.0); };
  // Each stored tag overrides the copy's value on its own, and a missing tag keeps the copy's
  // current value. The edge is set in two steps, each keeping the other half of the strength and
  // length pair.
  if (o.hasValue(kEdgeStrength))
    copy->setEdge(stored(kEdgeStrength), copy->edgeLength());
  if (o.hasValue(kEdgeLength))
    copy->setEdge(copy->edgeStrength(), int(stored(kEdgeLength)));
  if (o.hasValue(kRotate))
    copy->setRotate(int(stored(kRotate)));
  if (o.hasValue(kFlip))
    copy->setFlip(int(stored(kFlip)));
  // Fit is switched on so the copy is scaled to this window's viewer.
  copy->setFit(true);
  return copy;
}

SecondaryForm::SecondaryForm(const Settings &settings, MessageService &messages, Language &language,
                             QWidget *mainWindow)
    : QWidget(mainWindow, Qt::Window), mainWindow_(mainWindow) {
  setObjectName(QStringLiteral("SecondaryForm"));
  setWindowTitle(language.ComponentText(QStringLiteral("SecondaryForm.Caption")));
  setStyleSheet(QStringLiteral("#SecondaryForm { background: black; }"));
  // The operator keeps working in the main window when the display opens.
  setAttribute(Qt::WA_ShowWithoutActivating);
  dv2_ = new viewer::ViewerWidget(this);
  dv2_->setObjectName(QStringLiteral("dv2"));
  drag_ = std::make_unique<ViewerTools>(*dv2_, settings, messages, language);
  forwardRightButton();
  // Only screen removal is watched: screensChanged then hides the window if its place is gone.
  connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this] { screensChanged(); });
}

SecondaryForm::~SecondaryForm() = default;

void SecondaryForm::forwardRightButton() {
  // Only the right button is handled here: it windows the image shown on this display
  // alone, with the same drag as the main viewer's. The other buttons do nothing.
  using viewer::ViewerWidget;
  connect(dv2_, &ViewerWidget::mouseDown, this, [this](int button, int, int x, int y) {
    if (button != kRightButton)
      return;
    drag_->pressButton(kRightButton, 0, x, y);
    // image(1) is the position that ShowImage selects after appending, so the press acts on the
    // copy being shown.
    if (auto image = dv2_->image(1))
      image->framed = false;
  });
  connect(dv2_, &ViewerWidget::mouseMove, this, [this](int buttons, int, int x, int y) {
    if (buttons & kRightButton)
      drag_->movePointer(kRightButton, 0, x, y);
  });
  connect(dv2_, &ViewerWidget::mouseUp, this, [this](int button, int, int x, int y) {
    if (button == kRightButton)
      drag_->releaseButton(kRightButton, 0, x, y);
  });
}

std::shared_ptr<ViewerImage> SecondaryForm::shown() const {
  return dv2_->image(1);
}

void SecondaryForm::ShowImage(const ViewerImage &image) {
  runLoggedAndGoOn(kWhereShow, [&] {
    // The viewer is cleared before appending, so the new copy takes position 1 in place of the
    // previous one.
    drag_->ClearViewer();
    dv2_->append(secondaryCopy(image));
    dv2_->setCurrentIndex(1);
  });
  // The window is placed only when hidden; once open it keeps its place for later images.
  if (!isVisible())
    showBeside(kWhereShow);
}

SecondaryPlace SecondaryForm::place() const {
  QList<QRect> areas;
  for (const QScreen *screen : QGuiApplication::screens())
    areas << screen->geometry();
  const QRect frame = mainWindow_ ? mainWindow_->frameGeometry() : QRect();
  return placeSecondary(frame, areas);
}

bool SecondaryForm::showBeside(const QString &where) {
  const SecondaryPlace at = place();
  if (!at.found()) {
    // The missing-monitor failure is logged once per run of failed placements; a successful
    // placement resets the flag.
    if (!placeMissingLogged_)
      log::LogError(kErrCondition,
                    QStringLiteral("No monitor right of the main window: the secondary display "
                                   "stays closed"),
                    where);
    placeMissingLogged_ = true;
    return false;
  }
  placeMissingLogged_ = false;
  if (mainWindow_)
    setWindowIcon(mainWindow_->windowIcon());
  QScreen *screen = QGuiApplication::screens().value(at.screen);
  // The window moves to the target screen and area before maximising, so the maximise happens on
  // that monitor.
  if (screen)
    setScreen(screen);
  setGeometry(at.area);
  showMaximized();
  return true;
}

void SecondaryForm::screensChanged() {
  // Nothing happens while the window is hidden or still has a place. Otherwise it hides, and the
  // next ShowImage tries to place it again.
  if (!isVisible() || place().found())
    return;
  log::LogError(kErrCondition,
                QStringLiteral("The monitor of the secondary display is gone: it closes"),
                QStringLiteral("SecondaryForm Form_Resize"));
  hide();
}

void SecondaryForm::restoreFromMinimised() {
  // The minimised bit is replaced by maximised, and the other window-state bits are kept.
  if (isMinimized())
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
}

void SecondaryForm::clearImages() {
  drag_->ClearViewer();
}

void SecondaryForm::applyWindow(int width, int level) {
  // Without a shown copy this does nothing.
  if (auto image = shown()) {
    image->setWindow(width, level);
    dv2_->refresh();
  }
}

void SecondaryForm::applyGeometry(int rotate, int flip) {
  if (auto image = shown()) {
    image->setRotate(rotate);
    image->setFlip(flip);
    // Fit is reset after rotating, so the turned image is scaled to the viewer again.
    image->setFit(true);
    dv2_->refresh();
  }
}

void SecondaryForm::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // Resizes are ignored while minimised, and the viewer keeps its last geometry.
  if (isMinimized())
    return;
  const double dpi = logicalDpiX() > 0 ? logicalDpiX() : 96;
  // At 96 dpi the 100 and 200 twip margins are about 7 and 13 pixels; std::max keeps the viewer at
  // least 1×1 in a tiny window.
  dv2_->setGeometry(0, 0, std::max(1, width() - twips::toPixels(kViewerMarginX, dpi)),
                    std::max(1, height() - twips::toPixels(kViewerMarginY, dpi)));
}

} // namespace quendril
