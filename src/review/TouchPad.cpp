#include "review/TouchPad.h"

#include "config/Settings.h"
#include "review/ViewerTools.h"
#include "viewer/ViewerImage.h"
#include "viewer/ViewerWidget.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace quendril {
namespace {

using viewer::ViewerImage;

// Direction patterns of the pad buttons, row by row: flags a, b, c, d.
const char *const kPatterns[kPadButtons] = {"0 1 1 0", "0 0 1 0", "1 0 1 0", "0 1 0 0", nullptr,
                                            "1 0 0 0", "0 1 0 1", "0 0 0 1", "1 0 0 1"};

int sign(bool up, bool down) {
  return (up ? 1 : 0) - (down ? 1 : 0);
}

} // namespace

std::optional<PadFlags> padPattern(int index) {
  if (index < 0 || index >= kPadButtons || !kPatterns[index])
    return std::nullopt;
  const QStringList f = QString::fromLatin1(kPatterns[index]).split(QLatin1Char(' '));
  auto on = [&f](int i) { return f.value(i) == QLatin1String("1"); };
  return PadFlags{on(0), on(1), on(2), on(3)};
}

void applyPadStep(ViewerImage &image, PadMode mode, const PadFlags &flags, QSize cell) {
  if (mode == PadMode::Pan) {
    int x = image.scrollX() + kPadStep * sign(flags.a, flags.b);
    int y = image.scrollY() + kPadStep * sign(flags.d, flags.c);
    if (cell.isValid()) {
      // The picture's edges may come to the cell's middle, not beyond; a picture
      // already further out (zoomed or turned since) is not pulled back.
      const QSize shown = image.renderer().displayedImageSize();
      const double zoom = image.displayedZoom();
      auto keep = [](int next, int now, int low, int high) {
        return std::clamp(next, std::min(low, now), std::max(high, now));
      };
      x = keep(x, image.scrollX(), -cell.width() / 2,
               int(std::lround(shown.width() * zoom)) - cell.width() / 2);
      y = keep(y, image.scrollY(), -cell.height() / 2,
               int(std::lround(shown.height() * zoom)) - cell.height() / 2);
    }
    image.setScroll(x, y);
    return;
  }
  // The width's size changes, its sign (an inverted image) stays.
  const int width = image.windowWidth();
  const int size = std::max(1, std::abs(width) + kPadStep * sign(flags.a, flags.b));
  image.setWindow(width < 0 ? -size : size,
                  image.windowLevel() + kPadStep * sign(flags.c, flags.d));
}

void centrePicture(ViewerImage &image, QSize cell) {
  ViewerTools::FreezeFit(image);
  const QSize shown = image.renderer().displayedImageSize();
  const double zoom = image.displayedZoom();
  image.setScroll(int(std::nearbyint((shown.width() * zoom - cell.width()) / 2)),
                  int(std::nearbyint((shown.height() * zoom - cell.height()) / 2)));
}

TouchPad::TouchPad(ViewerTools &tools, const Settings &settings, QObject *parent)
    : QObject(parent), tools_(tools), settings_(settings) {
  repeat_.setSingleShot(true);
  repeat_.setInterval(kPadPauseMs);
  connect(&repeat_, &QTimer::timeout, this, &TouchPad::step);
}

TouchPad::~TouchPad() = default;

void TouchPad::setMode(PadMode mode) {
  release();
  mode_ = mode;
}

void TouchPad::press(int index) {
  release();
  steps_ = 0;
  auto image = tools_.current();
  if (!image)
    return;
  if (index == kPadCentre) {
    if (mode_ == PadMode::Pan) {
      centrePicture(*image, currentCell());
    } else {
      image->restoreDefaultWindow();
    }
    shown(*image);
    return;
  }
  const auto flags = padPattern(index);
  if (!flags)
    return;
  flags_ = *flags;
  image_ = image;
  image_->setResampling(1, 1);
  if (mode_ == PadMode::Pan)
    ViewerTools::FreezeFit(*image_);
  step();
}

void TouchPad::step() {
  if (!image_)
    return;
  // The image may have left the viewer meanwhile (a new exposure, another tile):
  // the held button then has nothing left to change.
  if (tools_.current() != image_) {
    image_->setResampling(3, 4);
    image_.reset();
    return;
  }
  applyPadStep(*image_, mode_, flags_, currentCell());
  ++steps_;
  shown(*image_);
  repeat_.start();
}

QSize TouchPad::currentCell() const {
  viewer::ViewerWidget &viewer = tools_.viewer();
  const int cell = viewer.currentIndex() > 0 ? viewer.currentIndex() : 1;
  return viewer.drawRect(cell).size();
}

void TouchPad::release() {
  repeat_.stop();
  if (!image_)
    return;
  auto image = std::move(image_);
  image_.reset();
  image->setResampling(3, 4);
  if (tools_.current() == image)
    tools_.viewer().refresh();
}

void TouchPad::shown(ViewerImage &image) {
  // The window line, the strip's view state and the screen show the new values.
  const int line = tools_.windowLabelIndex;
  if (line >= 1 && line <= image.labels.size())
    image.labels[line - 1].text =
        QStringLiteral("W: %1 L: %2").arg(image.windowWidth()).arg(image.windowLevel());
  if (const auto list = tools_.viewStateList()) {
    if (ViewStateEntry *e = list->entryFor(image.file())) {
      e->width = image.windowWidth();
      e->level = image.windowLevel();
      e->zoom = image.zoom();
      e->scrollX = image.scrollX();
      e->scrollY = image.scrollY();
    }
  }
  tools_.viewer().refresh();
  // As with the window drag, a secondary display shows the same window.
  if (mode_ == PadMode::Window && settings_.SecDisp == 1)
    tools_.windowChangedOnPad(image.windowWidth(), image.windowLevel());
}

} // namespace quendril
