/*
 * Decides per call whether the secondary display shows a new image, clears, or stays as it is.
 * update compares the main viewer's current image with the images held at the previous call and
 * with the one last shown, all kept as weak pointers.
 */
#include "review/SecondaryFormFollow.h"

#include "viewer/ViewerWidget.h"

namespace quendril {

SecondaryFollow::Step SecondaryFollow::update(const viewer::ViewerWidget &viewer,
                                              const std::shared_ptr<viewer::ViewerImage> &current) {
  Step step = Step::None;
  if (viewer.count() == 0) {
    if (showing_)
      step = Step::Clear;
    cleared();
    return step;
  }
  bool seenBefore = false;
  for (const auto &weak : seen_)
    if (weak.lock() == current)
      seenBefore = true;
  if (current && !seenBefore && shown_.lock() != current) {
    step = Step::Show;
    shown_ = current;
    showing_ = true;
  }
  seen_.clear();
  // Viewer images are numbered from 1. These become the next call's "seen" set, so picking one of
  // them later gives no Show.
  for (int i = 1; i <= viewer.count(); ++i)
    seen_ << viewer.image(i);
  return step;
}

void SecondaryFollow::shownElsewhere(const std::shared_ptr<viewer::ViewerImage> &image) {
  shown_ = image;
  showing_ = bool(image);
}

void SecondaryFollow::cleared() {
  seen_.clear();
  shown_.reset();
  showing_ = false;
}

} // namespace quendril
