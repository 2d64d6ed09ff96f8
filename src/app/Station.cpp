#include "app/Station.h"

#include "app/Version.h"
#include "records/DiskSpace.h"

#include <QScopeGuard>

namespace quendril {

Station::Station(const QString &programFolder)
    : folder(programFolder), store(std::make_unique<SettingsStore>(folder.root())),
      settings(defaultSettings(folder.root())),
      language(std::make_unique<Language>(folder.languageDatabase(), ReadLanguageSetting(*store))),
      database(std::make_unique<LocalDatabase>(folder.localDatabase())),
      records(std::make_unique<LocalRecords>(*database)),
      journal(std::make_unique<StoreJournal>(folder.path(QStringLiteral("journal")))),
      versionText(QStringLiteral("Version %1.%2.%3")
                      .arg(kVersionMajor)
                      .arg(kVersionMinor)
                      .arg(kVersionPatch)) {
  // Read before any window or controller exists: a constructor that reads a setting
  // sees the administrator's value, never the default.
  LoadSettings(*store, folder.root(), settings);
  LoadMeasureSettings(*store, measure);
  settings.Language = language->languageSetting();
  availableBytes = [](const QString &folder) { return quendril::availableBytes(folder); };
}

bool Station::CheckDiskSpace() {
  // The intake checks after every DICOM import, also while a clean-up it started is
  // still open: one clean-up at a time.
  if (cleanUpRunning || !diskSpaceLow(availableBytes(folder.root())))
    return false;
  cleanUpRunning = true;
  const auto done = qScopeGuard([this] { cleanUpRunning = false; });
  if (settings.RequestAutoDelete == 1) {
    message(MessageId::LowDiskSpace, MessageIcon::Warning);
    if (cleanUpOldStudies)
      cleanUpOldStudies(true);
    return true;
  }
  if (cleanUpOldStudies)
    cleanUpOldStudies(false);
  if (diskSpaceLow(availableBytes(folder.root())))
    message(MessageId::LowDiskSpace, MessageIcon::Warning);
  return true;
}

MessageAnswer Station::message(MessageId id, MessageIcon icon, MessageButtons buttons) {
  if (!messages)
    return ScriptedMessageService::defaultAnswer(buttons);
  return messages->show(icon, language->message(id), buttons, programTitle);
}

} // namespace quendril
