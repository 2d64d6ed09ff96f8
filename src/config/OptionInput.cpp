/*
 * Checks and normalises the values typed into the options dialog. wholeNumber underlies the port
 * checks and portText.
 */
#include "config/OptionInput.h"

#include <cmath>

#include "config/Settings.h"

#include <QDir>
#include <QTemporaryFile>

namespace quendril::option_input {

bool digitsOnly(const QString &text) {
  for (const QChar c : text)
    if (c < QLatin1Char('0') || c > QLatin1Char('9'))
      return false;
  return true;
}

bool validPort(const QString &text, int lowest) {
  const QString t = text.trimmed();
  if (t.isEmpty())
    return true;
  if (!digitsOnly(t))
    return false;
  // wholeNumber accepts 0 upward, so `lowest` is what keeps a node port of 0 out.
  return wholeNumber(t, lowest, 65535).has_value();
}

QString portText(const QString &text) {
  const QString t = text.trimmed();
  // "00104" becomes "104". Text that is not a port number is returned trimmed but otherwise
  // unchanged.
  const std::optional<int> n = wholeNumber(t, 0, 65535);
  return n ? QString::number(*n) : t;
}

bool validAeTitle(const QString &text) {
  const QString t = text.trimmed();
  if (t.size() > 16)
    return false;
  // The allowed range is space to tilde. The backslash is excluded because DICOM uses it to
  // separate values.
  for (const QChar c : t)
    if (c.unicode() < 0x20 || c.unicode() > 0x7E || c == QLatin1Char('\\'))
      return false;
  return true;
}

std::optional<int> wholeNumber(const QString &text, int lowest, int highest) {
  const QString t = text.trimmed();
  // Nine digits at most keeps toInt within int range. Signs and inner blanks are refused by
  // digitsOnly.
  if (t.isEmpty() || !digitsOnly(t) || t.size() > 9)
    return std::nullopt;
  const int n = t.toInt();
  if (n < lowest || n > highest)
    return std::nullopt;
  return n;
}

std::optional<double> millimetres(const QString &text) {
  QString t = text.trimmed();
  if (t.count(QLatin1Char(',')) == 1 && !t.contains(QLatin1Char('.')))
    t.replace(QLatin1Char(','), QLatin1Char('.'));
  bool ok = false;
  const double v = t.toDouble(&ok);
  if (!ok || !std::isfinite(v) || v <= 0)
    return std::nullopt;
  return v;
}

QString storageFolder(const QString &typed) {
  return withTrailingSlash(typed.trimmed());
}

bool absoluteFolder(const QString &typed) {
  return typed.trimmed().startsWith(QLatin1Char('/'));
}

bool folderUsable(const QString &folder) {
  if (!QDir().mkpath(folder))
    return false;
  // The probe file is created inside `folder` and removed again when `probe` goes out of scope.
  QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".write-test-XXXXXX")));
  return probe.open();
}

} // namespace quendril::option_input
