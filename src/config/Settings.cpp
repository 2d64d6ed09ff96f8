/*
 * Moves the workstation settings between the store and the in-memory Settings. LoadSettings walks
 * the key table, rebuilds the detector pitches and the derived fields, then reads the lock file.
 * SaveSettings writes the table's saved keys and the pitches in one batch, then the lock file.
 * Both keep the image store folder non-empty and ending in "/". The measurement settings and the
 * language key are read and written on their own, outside the table.
 */
#include "config/Settings.h"

#include "config/LockFile.h"
#include "config/SettingsStore.h"
#include "config/SettingsTable.h"

#include <limits>

namespace quendril {
namespace {

QString defaultImageStore(const QString &programFolder) {
  return programFolder + QStringLiteral("/dcmimg/");
}

} // namespace

Settings defaultSettings(const QString &programFolder) {
  Settings s;
  s.ImageStorageDir = defaultImageStore(programFolder);
  return s;
}

QString sopClassForModality(const QString &mod) {
  if (mod == QLatin1String("CR"))
    return kSopComputedRadiography;
  if (mod == QLatin1String("SC"))
    return kSopSecondaryCapture;
  return kSopDigitalXRayPresentation;
}

QString withTrailingSlash(const QString &folder) {
  if (folder.endsWith(QLatin1Char('/')))
    return folder;
  return folder + QLatin1Char('/');
}

QString settingsLockFile(const QString &programFolder) {
  return programFolder + QStringLiteral("/rerevizi.dat");
}

DetectorPitch detectorPitchFromText(const QString &text) {
  DetectorPitch p;
  p.pitch = text.section(QLatin1Char('|'), 0, 0).trimmed();
  // "0.139|1" gives pitch "0.139", calibrated; a text with no "|" has an empty second part and so
  // reads as not calibrated.
  p.calibrated = text.section(QLatin1Char('|'), 1, 1).trimmed() == QLatin1String("1");
  return p;
}

QString detectorPitchText(const DetectorPitch &pitch) {
  return pitch.pitch.trimmed() + QLatin1Char('|') +
         (pitch.calibrated ? QLatin1Char('1') : QLatin1Char('0'));
}

qint32 timeOutMaxFromStored(qint64 stored, qint32 previous) {
  // Computed in 64 bits so that overflow can be seen: 200 gives 20000, while 30000000 gives
  // 3000000000, which is above the 32-bit limit, so the previous value is kept.
  const qint64 product = stored * 100;
  if (product > std::numeric_limits<qint32>::max() || product < std::numeric_limits<qint32>::min())
    return previous;
  return qint32(product);
}

void LoadMeasureSettings(const SettingsStore &store, MeasureSettings &m) {
  const QString section = QStringLiteral("General");
  auto text = [&](const char *key, const char *fallback) {
    return store.value(kAppQuendril, section, QString::fromLatin1(key),
                       QString::fromLatin1(fallback));
  };
  // Accepts True or False in any case, or a number where non-zero means true; any other text
  // leaves the target as it was. A missing key reads as "0", which is false.
  auto flag = [&](const char *key, bool &target) {
    const QString t = text(key, "0").trimmed();
    bool ok = false;
    const double n = t.toDouble(&ok);
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
      target = true;
    else if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
      target = false;
    else if (ok)
      target = n != 0.0;
  };
  m.Pixelsize = text("Pixelsize", "");
  flag("Mess", m.Mess);
  flag("Speaking", m.Speaking);
  bool ok = false;
  const qint32 rate = text("MessRate", "3").trimmed().toInt(&ok);
  if (ok)
    m.MessRate = rate;
  flag("ShowMSG", m.ShowMSG);
}

bool SaveMeasureSettings(SettingsStore &store, const MeasureSettings &m) {
  const QString section = QStringLiteral("General");
  auto boolText = [](bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); };
  bool ok = store.setValue(kAppQuendril, section, QStringLiteral("Pixelsize"), m.Pixelsize);
  ok &= store.setValue(kAppQuendril, section, QStringLiteral("Mess"), boolText(m.Mess));
  ok &= store.setValue(kAppQuendril, section, QStringLiteral("Speaking"), boolText(m.Speaking));
  ok &= store.setValue(kAppQuendril, section, QStringLiteral("MessRate"),
                       QString::number(m.MessRate));
  ok &= store.setValue(kAppQuendril, section, QStringLiteral("ShowMSG"), boolText(m.ShowMSG));
  return ok;
}

int ReadLanguageSetting(const SettingsStore &store) {
  bool ok = false;
  // Parsed as a 16-bit number; text that is not a number or does not fit gives 0.
  const int v = store
                    .value(kAppDorivel, QStringLiteral("GUI"), QStringLiteral("Language"),
                           QStringLiteral("0"))
                    .trimmed()
                    .toShort(&ok);
  return ok ? v : 0;
}

void LoadSettings(const SettingsStore &store, const QString &programFolder, Settings &s) {
  using namespace settings_table;
  for (const KeyDef &def : dorivelKeys()) {
    if (!def.load)
      continue;
    QString fallback = def.defaultText;
    // Only the image store's fallback depends on the program folder; every other key falls back to
    // the table's fixed text.
    if (def.section == QLatin1String("Position") && def.key == QLatin1String("ImageStorageDir"))
      fallback = defaultImageStore(programFolder);
    assign(def, store.value(kAppDorivel, def.section, def.key, fallback), s);
    if (def.key == QLatin1String("ImageStorageDir")) {
      // An empty store setting would put every image into the file system's root.
      if (s.ImageStorageDir.trimmed().isEmpty())
        s.ImageStorageDir = defaultImageStore(programFolder);
      s.ImageStorageDir = withTrailingSlash(s.ImageStorageDir);
    }
  }
  // Cleared first so that modes no longer in the store do not survive a reload.
  s.DetectorPitches.clear();
  for (const QString &mode : store.keys(kAppDorivel, kDetectorModes))
    s.DetectorPitches.insert(mode,
                             detectorPitchFromText(store.value(kAppDorivel, kDetectorModes, mode)));
  // These come after the loop because they read Mod, Institution and Modality_Handle as just
  // loaded.
  s.SopClassUid = sopClassForModality(s.Mod);
  s.InstitutionCopy = s.Institution;
  s.ModalityText = s.Modality_Handle;

  readSettingsLock(settingsLockFile(programFolder), s.Lock);
}

bool SaveSettings(SettingsStore &store, const QString &programFolder, Settings &s,
                  double windowLeftTwips, double windowTopTwips) {
  using namespace settings_table;
  s.PositionX = float(windowLeftTwips);
  s.PositionY = float(windowTopTwips);
  // Normalised before the loop because format() reads the folder from s, and the corrected value
  // also stays in s.
  if (s.ImageStorageDir.trimmed().isEmpty())
    s.ImageStorageDir = defaultImageStore(programFolder);
  s.ImageStorageDir = withTrailingSlash(s.ImageStorageDir);
  // All keys in one flush, then the lock file in one write: a crash while saving
  // leaves each file either as it was or complete.
  QList<SettingsStore::Entry> entries;
  for (const KeyDef &def : dorivelKeys()) {
    if (def.save)
      entries.append({def.section, def.key, format(def, s)});
  }
  for (auto mode = s.DetectorPitches.cbegin(); mode != s.DetectorPitches.cend(); ++mode)
    entries.append({kDetectorModes, mode.key(), detectorPitchText(mode.value())});
  bool allWritten = store.setBatch(kAppDorivel, entries);
  // The lock file is written even when the batch failed; either failure makes the result false.
  allWritten &= writeSettingsLock(settingsLockFile(programFolder), s.Lock);
  return allWritten;
}

} // namespace quendril
