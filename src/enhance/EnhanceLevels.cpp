/*
 * Maps a level number to its components-table key and translated name, and joins body part and
 * level name with a caret for storage or a blank for display.
 */
#include "enhance/EnhanceLevels.h"

#include "lang/Language.h"

#include <QtGlobal>

namespace quendril::enhance {

QString levelKey(int level) {
  // An out-of-range level is clamped, so -1 gives key 0 and 5 gives key 2.
  return QStringLiteral("EnhanceLevel_%1").arg(qBound(0, level, kLevelCount - 1));
}

QString levelName(Language &language, int level) {
  return language.ComponentText(levelKey(level));
}

QString resultCaption(const QString &bodyPart, const QString &levelName) {
  return storedResultName(bodyPart, levelName).replace(QLatin1Char('^'), QLatin1Char(' '));
}

QString storedResultName(const QString &bodyPart, const QString &levelName) {
  if (bodyPart.isEmpty())
    return levelName;
  return bodyPart + QLatin1Char('^') + levelName;
}

} // namespace quendril::enhance
