/*
 * Reads and rewrites INI files line by line, so comments, order and other sections survive. Every
 * call reads the whole file, locate finds the section and key, and writes replace the file through
 * QSaveFile. Section and key names match without regard to case, and a write replaces or inserts a
 * single Key=Value line.
 */
#include "config/IniFile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>

namespace quendril {
namespace {

QStringList readLines(const QString &file, bool *exists = nullptr) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) {
    if (exists)
      *exists = false;
    return {};
  }
  if (exists)
    *exists = true;
  // The file is read as UTF-8 and all line-end styles become \n, so CRLF and lone-CR files parse
  // alike. The empty piece after a final newline is dropped so that it does not count as a line.
  QString text = QString::fromUtf8(f.readAll());
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  QStringList lines = text.split(QLatin1Char('\n'));
  if (!lines.isEmpty() && lines.last().isEmpty())
    lines.removeLast();
  return lines;
}

bool isSectionHeader(const QString &line, QString *name) {
  const QString t = line.trimmed();
  // "[]" counts as a header with an empty name.
  if (t.size() < 2 || !t.startsWith(QLatin1Char('[')) || !t.endsWith(QLatin1Char(']')))
    return false;
  *name = t.mid(1, t.size() - 2).trimmed();
  return true;
}

// Splits "Key = Value"; false for comments and lines without '='.
bool splitKeyLine(const QString &line, QString *key, QString *value) {
  const QString t = line.trimmed();
  if (t.isEmpty() || t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#')))
    return false;
  const int eq = t.indexOf(QLatin1Char('='));
  // eq <= 0 also rejects lines that start with '=', which have no key.
  if (eq <= 0)
    return false;
  *key = t.left(eq).trimmed();
  *value = t.mid(eq + 1).trimmed();
  return true;
}

struct Located {
  int sectionLine = -1; // index of the section header, -1 when missing
  int keyLine = -1;     // index of the key's line, -1 when missing
  int sectionEnd = -1;  // index after the last non-empty line of the section
};

Located locate(const QStringList &lines, const QString &section, const QString &key) {
  Located loc;
  bool inSection = false;
  for (int i = 0; i < lines.size(); ++i) {
    QString name;
    if (isSectionHeader(lines[i], &name)) {
      // Only the first matching section is searched, and the next header ends it. A repeated
      // section later in the file is therefore never read or written.
      if (inSection)
        break;
      inSection = name.compare(section, Qt::CaseInsensitive) == 0;
      if (inSection) {
        loc.sectionLine = i;
        loc.sectionEnd = i + 1;
      }
      continue;
    }
    if (!inSection)
      continue;
    // sectionEnd follows the last non-blank line, so an inserted key lands before the blank lines
    // that part sections. Example: [A], x=1, blank, [B] gives sectionEnd 2, and a new key goes in
    // at index 2, ahead of the blank.
    if (!lines[i].trimmed().isEmpty())
      loc.sectionEnd = i + 1;
    QString k, v;
    // If a key appears twice in the section, the first one wins.
    if (loc.keyLine < 0 && splitKeyLine(lines[i], &k, &v) &&
        k.compare(key, Qt::CaseInsensitive) == 0)
      loc.keyLine = i;
  }
  return loc;
}

bool writeLines(const QString &file, const QStringList &lines) {
  QSaveFile out(file);
  if (!out.open(QIODevice::WriteOnly))
    return false;
  QString text = lines.join(QLatin1Char('\n'));
  if (!lines.isEmpty())
    text += QLatin1Char('\n');
  out.write(text.toUtf8());
  // commit replaces the file only when everything was written; on failure the old file stays as it
  // was.
  return out.commit();
}

} // namespace

QString ReadIniString(const QString &section, const QString &key, const QString &defaultValue,
                      const QString &file, int size) {
  // Mimics a buffer of `size` characters: 256 returns at most 255. A size of 0 or less returns an
  // empty string even when the key exists.
  const int limit = size > 0 ? size - 1 : 0;
  const QStringList lines = readLines(file);
  const Located loc = locate(lines, section, key);
  QString value = defaultValue;
  if (loc.keyLine >= 0) {
    QString k;
    // `value` is overwritten only when the key line is found. A key line with nothing after '='
    // gives an empty value, not the default.
    splitKeyLine(lines[loc.keyLine], &k, &value);
  }
  return value.left(limit);
}

namespace {

void setLine(QStringList &lines, const QString &section, const QString &key, const QString &value) {
  const Located loc = locate(lines, section, key);
  // The line is written without blanks around '=', whatever the file used. The key takes the
  // caller's spelling, replacing the old line entirely.
  const QString entry = key + QLatin1Char('=') + value;
  if (loc.keyLine >= 0) {
    lines[loc.keyLine] = entry;
  } else if (loc.sectionLine >= 0) {
    lines.insert(loc.sectionEnd, entry);
  } else {
    // A new section goes at the end of the file, parted from the last text by one blank line.
    if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
      lines << QString();
    lines << QLatin1Char('[') + section + QLatin1Char(']') << entry;
  }
}

} // namespace

bool WriteIniString(const QString &section, const QString &key, const QString &value,
                    const QString &file) {
  QStringList lines = readLines(file);
  setLine(lines, section, key, value);
  return writeLines(file, lines);
}

bool WriteIniStrings(const QString &section, const QList<QPair<QString, QString>> &keyValues,
                     const QString &file) {
  QStringList lines = readLines(file);
  for (const auto &kv : keyValues)
    setLine(lines, section, kv.first, kv.second);
  return writeLines(file, lines);
}

bool DeleteIniKey(const QString &section, const QString &key, const QString &file) {
  bool exists = false;
  QStringList lines = readLines(file, &exists);
  const Located loc = locate(lines, section, key);
  // A missing file or a missing key is already the wanted state, so nothing is written and true is
  // returned.
  if (!exists || loc.keyLine < 0)
    return true;
  lines.removeAt(loc.keyLine);
  return writeLines(file, lines);
}

} // namespace quendril
