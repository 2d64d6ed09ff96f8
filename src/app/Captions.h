#pragma once
// Fills a window's texts from the language tables. Widgets, actions and menus name
// their key in the dynamic properties "langKey" and "langTable" ("components" or
// "titles"); combo boxes list their entries' keys in "langItems", list views their
// column headings in "langColumns". A key without a text gives an empty caption.
#include <QString>

class QObject;
class QWidget;

namespace quendril {

class Language;

/// Sets every language-dependent text below `window` (the window itself included).
/// Failures are logged with `where` and the filling goes on with the next control.
void applyCaptions(QWidget *window, Language &language, const QString &where);

/// Marks an object as taking its text from the components or titles table.
void setCaptionKey(QObject *object, const QString &key, bool titlesTable = false);

} // namespace quendril
