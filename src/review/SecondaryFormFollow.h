#pragma once
// How the secondary display keeps up with the main viewer: an image the viewer has
// just loaded (a selected tile, the newest exposure, a received or reopened image)
// is shown there; an emptied viewer (the study closed) empties it too. Picking
// another of the images already shown in a grid, or redrawing, changes nothing.
#include <QList>
#include <memory>

namespace quendril {

namespace viewer {
class ViewerImage;
class ViewerWidget;
} // namespace viewer

class SecondaryFollow {
public:
  enum class Step { None, Show, Clear };

  /// Looks at the main viewer as it is now and says what the secondary display does.
  Step update(const viewer::ViewerWidget &viewer,
              const std::shared_ptr<viewer::ViewerImage> &current);
  /// The secondary display was given `image` by other means (the reset command).
  void shownElsewhere(const std::shared_ptr<viewer::ViewerImage> &image);
  /// The secondary display was emptied (closed at exit).
  void cleared();

private:
  QList<std::weak_ptr<viewer::ViewerImage>> seen_;
  std::weak_ptr<viewer::ViewerImage> shown_;
  bool showing_ = false;
};

} // namespace quendril
