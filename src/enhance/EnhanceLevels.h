#pragma once
// The three enhancement levels by name. A level has one name in each interface language,
// and that name is what the button, the menu entry, the touch button, the preview, the
// caption of a result and its stored description all say.
#include <QString>

namespace quendril {
class Language;
}

namespace quendril::enhance {

inline constexpr int kLevelCount = 3; ///< 0 soft, 1 medium, 2 strong

/// The components-table key of level `level`'s name.
QString levelKey(int level);
/// The name of level `level` in the interface language.
QString levelName(Language &language, int level);

/// What a result of `level` is called on its tile and in the browser: the body part and
/// the level's name, "Hand Medium".
QString resultCaption(const QString &bodyPart, const QString &levelName);
/// The same as kept in the result's body part name (0019,0019): the two parts joined by
/// "^", which the tile and the browser show as a blank.
QString storedResultName(const QString &bodyPart, const QString &levelName);

} // namespace quendril::enhance
