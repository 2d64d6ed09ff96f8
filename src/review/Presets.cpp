/*
 * Reads and writes the per-body-part presets kept under a body-part folder of the LUT folder: a
 * seven-line window, edge and orientation file, a region INI section, and the shared Bodyparts.ini
 * list of names. Every function here that touches the disk first checks the name with
 * isBodypartName, so a name can only select one folder directly below lutFolder. Reading is
 * lenient: an unusable name or a missing file gives a default preset, and read failures go to
 * runLoggedAndGoOn. writePreset and addBodypartName throw Failure and replace their file whole
 * through QSaveFile, while the region and delete calls answer with a bool.
 */
#include "review/Presets.h"

#include "config/IniFile.h"
#include "log/Failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>
#include <cmath>
#include <limits>
#include <optional>

namespace quendril {
namespace {

const QString kPresetFile = QStringLiteral("defaultwl.ini");
const QString kRegionFile = QStringLiteral("bodyroi.ini");
const QString kRegionSection = QStringLiteral("ROIRECT");
// Files are written with CRLF line ends; the readers accept CRLF or LF.
const QLatin1String kLineEnd("\r\n");

// A value of the preset file as a 32-bit integer. Decimal fractions are taken to the
// nearest integer, an exact half to the even neighbour; anything else is not a number.
std::optional<qint32> toNumber(const QString &text) {
  bool ok = false;
  const double v = text.trimmed().toDouble(&ok);
  // Infinities and non-numbers are rejected. "1e3" parses, and "3e9" fails the range check below.
  // Rounding examples: "2.5" gives 2, "3.5" gives 4.
  if (!ok || !std::isfinite(v))
    return std::nullopt;
  const double rounded = std::nearbyint(v);
  if (rounded < double(std::numeric_limits<qint32>::min()) ||
      rounded > double(std::numeric_limits<qint32>::max()))
    return std::nullopt;
  return qint32(rounded);
}

qint32 requireNumber(const QString &text, int line, const QString &file) {
  if (const auto v = toNumber(text))
    return *v;
  throw Failure(kErrConversion,
                QStringLiteral("Line %1 of %2 is not a number: \"%3\"").arg(line).arg(file, text));
}

// Rotation, flip and filter are list positions; anything else would reach the image
// as a rotate or flip state the viewer does not know.
qint32 requirePosition(const QString &text, int line, const QString &file) {
  const qint32 v = requireNumber(text, line, file);
  if (v < 0 || v > 3)
    throw Failure(
        kErrConversion,
        QStringLiteral("Line %1 of %2 is outside 0 to 3: \"%3\"").arg(line).arg(file, text));
  return v;
}

// "a | b" split at the first bar; a missing second part is empty.
std::pair<QString, QString> splitPair(const QString &line) {
  // Only the first bar splits: "a | b | c" gives "a" and "b | c".
  const int bar = line.indexOf(QLatin1Char('|'));
  if (bar < 0)
    return {line.trimmed(), QString()};
  return {line.left(bar).trimmed(), line.mid(bar + 1).trimmed()};
}

// The window fields go onto one line between a bar; a bar or line break typed into
// a field would shift every later value of the file.
QString fieldText(const QString &text) {
  QString t = text;
  // A bar is dropped rather than replaced, so "40|0" is written as "400".
  t.remove(QLatin1Char('|'));
  t.replace(QLatin1Char('\r'), QLatin1Char(' '));
  t.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return t.trimmed();
}

void requireBodypartName(const QString &bodypart) {
  if (!isBodypartName(bodypart))
    throw Failure(kErrPathAccess,
                  QStringLiteral("\"%1\" cannot be used as a body part folder").arg(bodypart));
}

void writeAtomically(const QString &path, const QByteArray &content) {
  QSaveFile file(path);
  // A short write also counts as a failure. QSaveFile writes to a temporary file and renames it on
  // commit, so a failure leaves the old file as it was.
  if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
    throw Failure(kErrPathAccess,
                  QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}

// Reads into `preset` line by line, so that a failure leaves what was read before it.
void readInto(const QString &path, BodypartPreset &preset) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw Failure(kErrPathAccess, QStringLiteral("Cannot read %1").arg(path));
  QString text = QString::fromUtf8(file.readAll());
  // CRLF becomes LF, so files with either line end split the same way.
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  QStringList lines = text.split(QLatin1Char('\n'));
  if (text.endsWith(QLatin1Char('\n')))
    lines.removeLast(); // the last line's end, not an empty line
  // Lines past the seventh are ignored, and a shorter file leaves the remaining fields at their
  // defaults.
  for (int i = 0; i < lines.size() && i < 7; ++i) {
    const int number = i + 1;
    const QString line = lines[i].trimmed();
    switch (number) {
    case 1: {
      const auto [width, level] = splitPair(line);
      preset.widthText = width;
      preset.levelText = level;
      preset.widthOffset = toNumber(width).value_or(0);
      preset.levelOffset = toNumber(level).value_or(0);
      break;
    }
    case 2: {
      const auto [strength, length] = splitPair(line);
      preset.edgeEnhancement = requireNumber(strength, number, path);
      preset.edgeLength = requireNumber(length, number, path);
      break;
    }
    case 5:
      preset.rotation = requirePosition(line, number, path);
      break;
    case 6:
      preset.flip = requirePosition(line, number, path);
      break;
    case 7:
      preset.autoFilter = requirePosition(line, number, path);
      break;
    default: // lines 3 and 4: display states, derived from lines 5 and 6
      break;
    }
  }
}

} // namespace

bool isBodypartName(const QString &name) {
  // The name must be a single path component: not empty, no surrounding spaces, not "." or "..",
  // and no separator, line break or NUL. Joined to lutFolder, it therefore names a folder directly
  // inside it.
  if (name.trimmed().isEmpty() || name != name.trimmed())
    return false;
  if (name == QLatin1String(".") || name == QLatin1String(".."))
    return false;
  for (const QChar c : name) {
    if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('\r') ||
        c == QLatin1Char('\n') || c == QChar(0))
      return false;
  }
  return true;
}

QString bodypartFolder(const QString &lutFolder, const QString &bodypart) {
  // Does no check of its own; the callers that touch the disk check the name first.
  return lutFolder + QLatin1Char('/') + bodypart;
}

QString presetFilePath(const QString &lutFolder, const QString &bodypart) {
  return bodypartFolder(lutFolder, bodypart) + QLatin1Char('/') + kPresetFile;
}

QString bodyRegionFilePath(const QString &lutFolder, const QString &bodypart) {
  return bodypartFolder(lutFolder, bodypart) + QLatin1Char('/') + kRegionFile;
}

int rotationStateFor(int listPosition) {
  // List positions 1 and 3 swap while 0 and 2 stay the same; anything outside 0 to 3 gives state
  // 0.
  static constexpr int kStates[] = {0, 3, 2, 1};
  return listPosition >= 0 && listPosition < 4 ? kStates[listPosition] : 0;
}

BodypartPreset readPreset(const QString &lutFolder, const QString &bodypart, const QString &where) {
  BodypartPreset preset;
  // An unusable name or a missing file gives a default preset whose bodypart stays empty.
  if (!isBodypartName(bodypart))
    return preset;
  const QString path = presetFilePath(lutFolder, bodypart);
  if (!QFileInfo(path).isFile())
    return preset;
  // bodypart is set before reading, so a read that fails part way still names the body part and
  // keeps whatever readInto stored before the failing line.
  preset.bodypart = bodypart;
  runLoggedAndGoOn(where, [&] { readInto(path, preset); });
  return preset;
}

BodypartPreset GetWindowOffset(const QString &lutFolder, const QString &bodypart) {
  return readPreset(lutFolder, bodypart, QStringLiteral("MainForm GetWindowOffset"));
}

void writePreset(const QString &lutFolder, const QString &bodypart, const PresetValues &values) {
  // Every check runs before the folder is created, so a bad name or position leaves the disk
  // untouched.
  requireBodypartName(bodypart);
  for (const int position :
       {values.rotationPosition, values.flipPosition, values.autoFilterPosition}) {
    if (position < 0 || position > 3)
      throw Failure(kErrGeneral,
                    QStringLiteral("List position %1 is outside 0 to 3").arg(position));
  }
  const QString folder = bodypartFolder(lutFolder, bodypart);
  // mkdir creates one level only, so lutFolder must already exist.
  if (!QFileInfo(folder).isDir() && !QDir(lutFolder).mkdir(bodypart))
    throw Failure(kErrPathAccess, QStringLiteral("Cannot create the folder %1").arg(folder));

  const QString bar = QStringLiteral(" | ");
  const QStringList lines = {
      fieldText(values.widthText) + bar + fieldText(values.levelText),
      QString::number(values.edgeEnhancement) + bar + QString::number(values.edgeLength),
      QString::number(rotationStateFor(values.rotationPosition)),
      QString::number(values.flipPosition), // the flip state equals its list position
      QString::number(values.rotationPosition),
      QString::number(values.flipPosition),
      QString::number(values.autoFilterPosition),
  };
  QByteArray content;
  for (const QString &line : lines)
    content += line.toUtf8() + QByteArray(kLineEnd.data(), kLineEnd.size());
  writeAtomically(presetFilePath(lutFolder, bodypart), content);
}

void addBodypartName(const QString &lutFolder, const QString &bodypart) {
  requireBodypartName(bodypart);
  const QString path = lutFolder + QStringLiteral("/Bodyparts.ini");
  QByteArray content;
  QFile file(path);
  if (file.exists()) {
    if (!file.open(QIODevice::ReadOnly))
      throw Failure(kErrPathAccess, QStringLiteral("Cannot read %1").arg(path));
    content = file.readAll();
    file.close();
  }
  QString text = QString::fromUtf8(content);
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  // When the name is already listed, compared against each trimmed line, the function returns here
  // without writing.
  for (const QString &line : text.split(QLatin1Char('\n'))) {
    if (line.trimmed() == bodypart)
      return;
  }
  // A last line with no line end gets one first, so the new name starts its own line. A missing
  // file ends up holding just the new line.
  if (!content.isEmpty() && !content.endsWith('\n'))
    content += QByteArray(kLineEnd.data(), kLineEnd.size());
  content += bodypart.toUtf8() + QByteArray(kLineEnd.data(), kLineEnd.size());
  writeAtomically(path, content);
}

bool deleteBodypart(const QString &lutFolder, const QString &bodypart) {
  if (!isBodypartName(bodypart))
    return false;
  const QString folder = bodypartFolder(lutFolder, bodypart);
  const QFileInfo info(folder);
  // A link in place of a body-part folder: remove the link, never what it points to.
  if (info.isSymLink())
    return QFile::remove(folder);
  // Nothing at that path counts as deleted.
  if (!info.exists())
    return true;
  // A plain file under that name is left in place and reported as a failure.
  if (!info.isDir())
    return false;
  return QDir(folder).removeRecursively();
}

bool writeBodyRegion(const QString &lutFolder, const QString &bodypart, const QRect &region) {
  // The body-part folder must already exist; none is created here.
  if (!isBodypartName(bodypart) || !QFileInfo(bodypartFolder(lutFolder, bodypart)).isDir())
    return false;
  const QString path = bodyRegionFilePath(lutFolder, bodypart);
  const std::pair<const char *, int> keys[] = {
      {"X", region.left()}, {"Y", region.top()}, {"X1", region.width()}, {"Y1", region.height()}};
  // Keys are written one at a time, and a failing key stops the loop with the earlier keys already
  // written. QRect(10, 20, 300, 400) writes X=10, Y=20, X1=300 and Y1=400, so X1 and Y1 hold width
  // and height, not the far corner.
  for (const auto &[key, value] : keys) {
    if (!WriteIniString(kRegionSection, QString::fromLatin1(key), QString::number(value), path))
      return false;
  }
  return true;
}

bool deleteBodyRegion(const QString &lutFolder, const QString &bodypart) {
  if (!isBodypartName(bodypart))
    return false;
  const QString path = bodyRegionFilePath(lutFolder, bodypart);
  // An absent file counts as deleted.
  return !QFileInfo::exists(path) || QFile::remove(path);
}

PresetApplication applicationOf(const BodypartPreset &preset) {
  // Edge enhancement is stored in tenths, so 15 in the file applies as 1.5. The window offsets are
  // not part of the application.
  return {preset.bodypart, preset.edgeEnhancement / 10.0, preset.edgeLength, preset.rotation,
          preset.flip};
}

} // namespace quendril
