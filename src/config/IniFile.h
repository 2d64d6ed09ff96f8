#pragma once
// Private-profile INI files (Splash.ini, wlform.ini, bodyroi.ini, rerevizi.dat):
// "[Section]" headers and "Key=Value" lines; section and key names match without
// regard to case; values are read back exactly as written, trimmed of surrounding blanks.
#include <QList>
#include <QPair>
#include <QString>

namespace quendril {

/// Reads one key. A missing file, section or key gives `defaultValue`. Like the
/// platform reader with a buffer of `size` characters, the answer is cut to size - 1.
QString ReadIniString(const QString &section, const QString &key, const QString &defaultValue,
                      const QString &file, int size = 256);

/// Writes one key, creating the file and section when missing. Returns false when
/// the file cannot be written; the file is then left as it was.
bool WriteIniString(const QString &section, const QString &key, const QString &value,
                    const QString &file);

/// Writes several keys of one section in a single write of the file (temporary file,
/// renamed into place): afterwards either all of them or none are changed.
bool WriteIniStrings(const QString &section, const QList<QPair<QString, QString>> &keyValues,
                     const QString &file);

/// Removes one key; true when the file is as wanted afterwards.
bool DeleteIniKey(const QString &section, const QString &key, const QString &file);

} // namespace quendril
