#pragma once
// The detector's acquisition modes, as the detector menu `mnuVarianModeSelect` lists them.
//
// The flat-panel detector's own acquisition program keeps one folder per mode below
// Scanner/VarianPath; a mode folder's name begins with its two-digit number ("01 Chest",
// "12 Extremities"). The workstation only lists them: the detector program applies a
// mode itself. The operator tells the workstation which mode the detector is set to by
// choosing it in the menu; each mode's pixel pitch is kept in the settings
// (Settings::DetectorPitches), entered in the options dialog's detector tab.
#include "config/Settings.h"

#include <QList>
#include <QString>

namespace quendril {

struct DetectorMode {
  QString caption; ///< the folder's name
  int tag = 0;     ///< the number formed by the first two characters ("01" -> 1)
  bool visible = true;
  bool checked = false;
};

/// LoadVarianModeSelectMenu: one entry per sub-folder of `varianPath` whose name begins
/// with a digit, sorted by name (case ignored) so the menu keeps one order from run to run.
/// Empty when the folder does not exist or holds no mode: the menu then shows only its
/// design entry ("mnuVarianMode_0"), and entries of an earlier listing are removed.
QList<DetectorMode> LoadVarianModeSelectMenu(const QString &varianPath);

/// The pixel pitch of the mode the detector is set to (Scanner/DetectorMode); an empty
/// pitch when no mode is chosen or its pitch is not known.
DetectorPitch pitchOfCurrentMode(const Settings &settings);

} // namespace quendril
