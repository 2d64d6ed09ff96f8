#include "app/QtTranslations.h"

#include "config/DateText.h"
#include "log/Log.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace quendril {
namespace {

// Some of Qt's catalogues (Swedish among them) were made before Qt 6 took the texts
// of the standard buttons from "QPlatformTheme"; they still hold the same source texts
// under "QDialogButtonBox". This one answers the new context from the old one.
class ButtonTextTranslator : public QTranslator {
public:
  ButtonTextTranslator(const QTranslator &catalogue, QObject *parent)
      : QTranslator(parent), catalogue_(catalogue) {}
  QString translate(const char *context, const char *sourceText, const char *disambiguation,
                    int n) const override {
    if (qstrcmp(context, "QPlatformTheme") != 0)
      return QString();
    return catalogue_.translate("QDialogButtonBox", sourceText, disambiguation, n);
  }
  bool isEmpty() const override { return false; }

private:
  const QTranslator &catalogue_;
};

} // namespace

QString qtTranslationsFolder() {
  return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

int installQtTranslations(QCoreApplication &app, int languageSetting, const QString &folder) {
  // English is the system's own language: it needs no catalogue.
  if (languageSetting != 0 && languageSetting != 2)
    return 0;
  const QLocale locale = languageLocale(languageSetting);
  int installed = 0;
  // "qt_xx" is either the whole catalogue or a list of the module catalogues; qtbase
  // is named too, so that neither form is missed.
  QTranslator *base = nullptr;
  for (const char *name : {"qtbase", "qt"}) {
    auto *translator = new QTranslator(&app);
    if (!translator->load(locale, QString::fromLatin1(name), QStringLiteral("_"), folder)) {
      delete translator;
      continue;
    }
    QCoreApplication::installTranslator(translator);
    ++installed;
    if (!base)
      base = translator;
  }
  if (!base) {
    log::LogError(-1,
                  QStringLiteral("Qt's translations for %1 are missing in %2; Qt's own buttons "
                                 "and dialogs stay English")
                      .arg(locale.name(), folder),
                  QStringLiteral("MainForm QtTranslations"));
    return 0;
  }
  // Installed last, so asked first; it answers only what the catalogues left open.
  if (base->translate("QPlatformTheme", "Cancel").isEmpty())
    QCoreApplication::installTranslator(new ButtonTextTranslator(*base, &app));
  return installed;
}

} // namespace quendril
