#pragma once
// The per-user settings store: application / section / key with string values.
//
// Each program folder (station) has its own set of INI files under the user's XDG
// config folder, one file per application name ("Dorivel", "Quendril",
// "Dorivel\Printers"), so that two stations of the same user never disturb each other.
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QSettings;

namespace quendril {

class SettingsStore {
public:
  /// Opens the store of the station whose program folder is `programFolder`.
  explicit SettingsStore(const QString &programFolder);
  ~SettingsStore();
  SettingsStore(const SettingsStore &) = delete;
  SettingsStore &operator=(const SettingsStore &) = delete;

  /// Folder holding this station's INI files.
  QString folder() const { return folder_; }

  /// The stored value, or `defaultValue` when the key is missing.
  QString value(const QString &app, const QString &section, const QString &key,
                const QString &defaultValue = QString()) const;
  /// The stored value, or nothing when the key is missing.
  std::optional<QString> find(const QString &app, const QString &section, const QString &key) const;
  /// Writes and flushes one key; false when the store cannot be written.
  bool setValue(const QString &app, const QString &section, const QString &key,
                const QString &value);
  /// Writes several keys of one section with a single flush (window geometry, stored
  /// on every move and resize).
  bool setValues(const QString &app, const QString &section,
                 const QList<QPair<QString, QString>> &keyValues);
  /// One key of a batch write.
  struct Entry {
    QString section, key, value;
  };
  /// Writes keys of any sections of one application in a single flush: the file is
  /// written whole to a temporary file, flushed to disk and renamed into place, so a
  /// crash leaves either every old or every new value, never a mix.
  bool setBatch(const QString &app, const QList<Entry> &entries);
  bool remove(const QString &app, const QString &section, const QString &key);
  /// Section names of one application (the printer entries).
  QStringList sections(const QString &app) const;
  /// Key names of one section.
  QStringList keys(const QString &app, const QString &section) const;

private:
  QSettings &file(const QString &app) const;
  QSettings &writable(const QString &app);
  /// Writes the file out and flushes the folder; true when all of it reached the disk.
  bool commit(QSettings &s) const;

  QString folder_;
  mutable QHash<QString, std::shared_ptr<QSettings>> files_;
};

} // namespace quendril
