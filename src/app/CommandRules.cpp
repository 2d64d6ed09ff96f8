/*
 * Decides whether the worklist command may open, and builds the single argument passed to the help
 * program.
 */
#include "app/CommandRules.h"

#include "config/Settings.h"

namespace quendril {

bool worklistAvailable(const Settings &s) {
  const bool nodeConfigured = !s.WorklistRemoteIP.isEmpty() && !s.WorklistRemoteAET.isEmpty() &&
                              !s.WorklistRemotePort.isEmpty();
  return nodeConfigured || s.ImportLocalGDT != 0;
}

QString helpArgument(const QString &windowCaption, const QString &helpMenuText,
                     const QString &languageName) {
  // The search is case-sensitive: caption "Station Version 2", menu "Help" and language "English"
  // give "Station Help|English".
  const int at = windowCaption.indexOf(QLatin1String("Version"));
  const QString head = at < 0 ? windowCaption : windowCaption.left(at);
  return head + helpMenuText + QLatin1Char('|') + languageName;
}

} // namespace quendril
