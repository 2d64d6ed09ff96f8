#pragma once
// What the viewing tools ask of the window around the viewer: the cut-out of a cropped
// rectangle, the body part's stored region, the patient of a freshly loaded image and
// its overlay lines. The window's wiring answers it; tests answer it with a small fake.
// Everything here is called on the interface thread, while the tools work.
#include "imaging/Label.h"

#include <QRect>

namespace quendril {
namespace viewer {
class ViewerImage;
}

class ViewerToolsSite {
public:
  virtual ~ViewerToolsSite() = default;

  /// The crop tool's rectangle (in viewer pixels of the shown image) becomes a derived
  /// image of the same study.
  virtual void cutOut(const imaging::Label &rect) = 0;
  /// The body-region tool's rectangle (in image pixels) becomes the body part's stored
  /// default region.
  virtual void storeBodyRegion(const QRect &region) = 0;
  /// A freshly loaded image brings its patient into the patient panel.
  virtual void loadPatient(const viewer::ViewerImage &image) = 0;
  /// The overlay lines of a freshly loaded image are built into its labels.
  virtual void buildOverlay(viewer::ViewerImage &image) = 0;
};

} // namespace quendril
