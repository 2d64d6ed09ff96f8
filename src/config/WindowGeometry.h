#pragma once
// Geometry of the secondary windows (worklist, image list, presets ...), in twips,
// kept under Position/<window name> as "left,top,width,height".
#include <QString>

namespace quendril {

class SettingsStore;

struct WindowGeometry {
  qint32 left = 0, top = 0, width = 0, height = 0;
  /// A dialog applies a stored geometry only when it has a size.
  bool usable() const { return width != 0 && height != 0; }
};

/// All zero when the key is missing or empty; a field that does not parse is 0 and
/// the failure is logged.
WindowGeometry GetWindowSettings(const SettingsStore &store, const QString &name);
void SaveWindowSettings(SettingsStore &store, const QString &name, qint32 left, qint32 top,
                        qint32 width, qint32 height);

} // namespace quendril
