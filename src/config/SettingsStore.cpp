#include "config/SettingsStore.h"

#include "files/DurableFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace quendril {
namespace {

QString stationFolder(const QString &programFolder) {
  const QString canonical = QFileInfo(programFolder).absoluteFilePath();
  const QByteArray hash =
      QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
  QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (base.isEmpty())
    base = QDir::homePath() + QStringLiteral("/.config");
  return base + QStringLiteral("/quendril/station-") + QString::fromLatin1(hash);
}

QString fileNameFor(const QString &app) {
  QString name = app;
  name.replace(QLatin1Char('\\'), QLatin1Char('-'));
  name.replace(QLatin1Char('/'), QLatin1Char('-'));
  return name + QStringLiteral(".ini");
}

QString groupKey(const QString &section, const QString &key) {
  return section + QLatin1Char('/') + key;
}

} // namespace

SettingsStore::SettingsStore(const QString &programFolder) : folder_(stationFolder(programFolder)) {
  QDir().mkpath(folder_);
  // A note for the administrator: which program folder these settings belong to.
  QSettings note(folder_ + QStringLiteral("/Station.ini"), QSettings::IniFormat);
  const QString path = QFileInfo(programFolder).absoluteFilePath();
  if (note.value(QStringLiteral("Station/ProgramFolder")).toString() != path)
    note.setValue(QStringLiteral("Station/ProgramFolder"), path);
}

SettingsStore::~SettingsStore() = default;

QSettings &SettingsStore::file(const QString &app) const {
  auto it = files_.find(app);
  if (it == files_.end()) {
    auto settings = std::make_shared<QSettings>(folder_ + QLatin1Char('/') + fileNameFor(app),
                                                QSettings::IniFormat);
    // Every flush goes through a temporary file that is flushed and renamed; commit()
    // then flushes the folder, so that the new file outlives a power cut.
    settings->setAtomicSyncRequired(true);
    it = files_.insert(app, settings);
  }
  return *it.value();
}

bool SettingsStore::commit(QSettings &s) const {
  s.sync();
  return s.status() == QSettings::NoError && files::syncFolder(folder_);
}

QSettings &SettingsStore::writable(const QString &app) {
  // A settings object keeps its first error for good (a file that could not be read
  // or written once): each write starts from a fresh one then.
  if (file(app).status() != QSettings::NoError)
    files_.remove(app);
  return file(app);
}

std::optional<QString> SettingsStore::find(const QString &app, const QString &section,
                                           const QString &key) const {
  const QVariant v = file(app).value(groupKey(section, key));
  if (!v.isValid())
    return std::nullopt;
  // A hand-edited value with commas comes back as a list; it is still one text.
  if (v.typeId() == QMetaType::QStringList)
    return v.toStringList().join(QLatin1Char(','));
  return v.toString();
}

QString SettingsStore::value(const QString &app, const QString &section, const QString &key,
                             const QString &defaultValue) const {
  return find(app, section, key).value_or(defaultValue);
}

bool SettingsStore::setValue(const QString &app, const QString &section, const QString &key,
                             const QString &value) {
  QSettings &s = writable(app);
  s.setValue(groupKey(section, key), value);
  return commit(s);
}

bool SettingsStore::setValues(const QString &app, const QString &section,
                              const QList<QPair<QString, QString>> &keyValues) {
  QSettings &s = writable(app);
  for (const auto &kv : keyValues)
    s.setValue(groupKey(section, kv.first), kv.second);
  return commit(s);
}

bool SettingsStore::setBatch(const QString &app, const QList<Entry> &entries) {
  QSettings &s = writable(app);
  QList<std::pair<QString, QVariant>> before;
  for (const Entry &e : entries) {
    const QString k = groupKey(e.section, e.key);
    before.append({k, s.value(k)});
    s.setValue(k, e.value);
  }
  if (commit(s))
    return true;
  // The file was left as it was; the cache goes back to it as well, so that a later
  // flush of another key does not write half of this batch after all.
  for (auto it = before.crbegin(); it != before.crend(); ++it) {
    if (it->second.isValid())
      s.setValue(it->first, it->second);
    else
      s.remove(it->first);
  }
  return false;
}

bool SettingsStore::remove(const QString &app, const QString &section, const QString &key) {
  QSettings &s = writable(app);
  s.remove(groupKey(section, key));
  return commit(s);
}

QStringList SettingsStore::sections(const QString &app) const {
  return file(app).childGroups();
}

QStringList SettingsStore::keys(const QString &app, const QString &section) const {
  QSettings &s = file(app);
  s.beginGroup(section);
  const QStringList names = s.childKeys();
  s.endGroup();
  return names;
}

} // namespace quendril
