#pragma once
// What the open study on the screen asks of the main window: the shown image written
// back before another one takes its place. The window's wiring answers it.
#include "app/StationParts.h"

#include <optional>

namespace quendril {

class StudySite {
public:
  virtual ~StudySite() = default;

  /// SaveCurrentImage: the shown image written back (its orientation and window
  /// changes), with the stored file it replaces; none when nothing is written.
  virtual std::optional<SavedImage> saveCurrentImage() = 0;
};

} // namespace quendril
