#include "app/Station.h"

#include "app/Version.h"

namespace quendril {

Station::Station(const QString &programFolder)
    : folder(programFolder), store(std::make_unique<SettingsStore>(folder.root())),
      settings(defaultSettings(folder.root())),
      language(std::make_unique<Language>(folder.languageDatabase(), ReadLanguageSetting(*store))),
      database(std::make_unique<LocalDatabase>(folder.localDatabase())),
      records(std::make_unique<LocalRecords>(*database)),
      versionText(QStringLiteral("Version %1.%2.%3")
                      .arg(kVersionMajor)
                      .arg(kVersionMinor)
                      .arg(kVersionPatch)) {
  settings.Language = language->languageSetting();
}

MessageAnswer Station::message(int id, MessageIcon icon, MessageButtons buttons) {
  if (!messages)
    return ScriptedMessageService::defaultAnswer(buttons);
  return messages->show(icon, language->message(id), buttons, programTitle);
}

} // namespace quendril
