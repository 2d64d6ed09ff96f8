/*
 * Lists the detector's acquisition-mode folders and looks up the pixel pitch of the mode chosen in
 * the settings. LoadVarianModeSelectMenu keeps sub-folders whose names begin with an ASCII digit
 * and takes each one's tag from its leading digits.
 */
#include "intake/AcquisitionModes.h"

#include "log/Failure.h"
#include "log/Log.h"

#include <QDir>

namespace quendril {

namespace {

// The leading digits of the first two characters: "01" -> 1, "12" -> 12, "7a" -> 7.
int modeTag(const QString &name) {
  int tag = 0;
  // At most two digits count, and a name that does not begin with a digit gives 0.
  for (int i = 0; i < 2 && i < name.size() && name.at(i).isDigit(); ++i)
    tag = tag * 10 + name.at(i).digitValue();
  return tag;
}

bool beginsWithDigit(const QString &name) {
  return !name.isEmpty() && name.at(0) >= QLatin1Char('0') && name.at(0) <= QLatin1Char('9');
}

} // namespace

QList<DetectorMode> LoadVarianModeSelectMenu(const QString &varianPath) {
  QList<DetectorMode> modes;
  // If the body stops early, the entries added so far are returned.
  runLoggedAndGoOn(QStringLiteral("MainForm LoadVarianModeSelectMenu"), [&] {
    if (varianPath.isEmpty())
      return;
    const QDir folder(varianPath);
    if (!folder.exists())
      return;
    const QStringList names =
        folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QString &name : names)
      if (beginsWithDigit(name))
        modes.append({name, modeTag(name), true, false});
  });
  return modes;
}

DetectorPitch pitchOfCurrentMode(const Settings &settings) {
  if (settings.DetectorMode.isEmpty())
    return {};
  // A mode missing from the pitch table yields a default-constructed, empty pitch.
  return settings.DetectorPitches.value(settings.DetectorMode);
}

} // namespace quendril
