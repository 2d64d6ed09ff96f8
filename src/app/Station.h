#pragma once
// Everything the workstation holds for its whole run: the program folder, the
// settings, the language tables, the local database and the message service.
// Windows and subsystems receive what they need from here, so that no window keeps
// state of its own that another part needs.
#include "config/ProgramFolder.h"
#include "config/Settings.h"
#include "config/SettingsStore.h"
#include "lang/Language.h"
#include "lang/MessageService.h"
#include "records/LocalDatabase.h"
#include "records/LocalRecords.h"
#include "records/StoreJournal.h"

#include <QString>
#include <functional>
#include <memory>

namespace quendril {

struct Station {
  /// Opens the settings store and the language tables of `programFolder` and reads the
  /// settings; the local database file is made sure of later, by the main window's load.
  explicit Station(const QString &programFolder);

  ProgramFolder folder;
  std::unique_ptr<SettingsStore> store;
  Settings settings;
  MeasureSettings measure;
  std::unique_ptr<Language> language;
  std::unique_ptr<LocalDatabase> database;
  std::unique_ptr<LocalRecords> records;
  std::unique_ptr<StoreJournal> journal; ///< work on the image store a crash could cut
  MessageService *messages = nullptr;

  QString programTitle = QStringLiteral("Quendril"); ///< "AppTitle" of Splash.ini
  QString versionText;                               ///< "Version 1.2.3"
  QString iconPath;                                  ///< main window icon, empty when none
  QString notice;                                    ///< the splash's notice line
  qint64 gdtProcessId = 0;                           ///< appointment import program, 0 = none
  QString fileDialogFolder;                          ///< where file dialogs start
  /// Free bytes on the file system of a folder (replaced by tests).
  std::function<qint64(const QString &)> availableBytes;

  /// The clean-up the low-disk check starts: with `askFirst` the request dialog, else
  /// the automatic clean-up. Set by the clean-up service; none: only the warning.
  std::function<void(bool askFirst)> cleanUpOldStudies;
  /// True while a clean-up is open: a low-disk check meanwhile does nothing.
  bool cleanUpRunning = false;

  /// The low-disk check: below 100,000,000 free bytes on the program folder's file
  /// system it warns with message 57 and offers the clean-up (RequestAutoDelete), or
  /// runs the automatic clean-up and warns when the space is still short. Returns true
  /// when the space was low.
  bool CheckDiskSpace();

  /// Shows message `id` of the language tables with the program title.
  MessageAnswer message(MessageId id, MessageIcon icon,
                        MessageButtons buttons = MessageButtons::Ok);
};

} // namespace quendril
