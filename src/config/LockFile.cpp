/*
 * Maps the five SettingsLock fields to keys of the Rerevizi section through one table. Reading and
 * writing therefore always cover the same keys.
 */
#include "config/LockFile.h"

#include "config/IniFile.h"

namespace quendril {
namespace {

const QString kLockSection = QStringLiteral("Rerevizi");

struct LockKey {
  const char *name;
  int SettingsLock::*field;
  const char *defaultText;
};

// The tab flags default to 1 (open), the modality-LUT switch to 0.
constexpr LockKey kLockKeys[] = {
    {"T1bUc", &SettingsLock::T1bUc, "1"}, {"T2bCu", &SettingsLock::T2bCu, "1"},
    {"T3CbU", &SettingsLock::T3CbU, "1"}, {"T4rs4", &SettingsLock::T4rs4, "1"},
    {"Xmlt1", &SettingsLock::Xmlt1, "0"},
};

} // namespace

void readSettingsLock(const QString &file, SettingsLock &lock) {
  for (const LockKey &k : kLockKeys) {
    bool ok = false;
    // Parsed as a short: text that is not a number or is out of range leaves the field as it was.
    const int v = ReadIniString(kLockSection, QString::fromLatin1(k.name),
                                QString::fromLatin1(k.defaultText), file, 256)
                      .trimmed()
                      .toShort(&ok);
    if (ok)
      lock.*(k.field) = v;
  }
}

bool writeSettingsLock(const QString &file, const SettingsLock &lock) {
  QList<QPair<QString, QString>> values;
  for (const LockKey &k : kLockKeys)
    values.append({QString::fromLatin1(k.name), QString::number(lock.*(k.field))});
  return WriteIniStrings(kLockSection, values, file);
}

} // namespace quendril
