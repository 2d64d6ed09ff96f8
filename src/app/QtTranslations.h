#pragma once
// Qt's own texts (the Yes/No/Cancel buttons of message boxes, the file dialog, the
// input dialog) in the interface language, from the translations that Qt ships
// (Debian's qt6-translations-l10n).
#include <QString>

class QCoreApplication;

namespace quendril {

/// The folder Qt's translation files are read from (QLibraryInfo's TranslationsPath).
QString qtTranslationsFolder();

/// Installs Qt's translations for GUI/Language (0 German, 2 Swedish, else English,
/// which needs none) from `folder`. Returns the number of catalogues installed; a
/// language whose files are missing is logged and stays English.
int installQtTranslations(QCoreApplication &app, int languageSetting,
                          const QString &folder = qtTranslationsFolder());

} // namespace quendril
