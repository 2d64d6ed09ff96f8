/*
 * Formats dates and times as fixed-width digit strings, and derives a scale-division index from a
 * numeric text.
 */
#include "config/Stamps.h"

namespace quendril {

QString DateStamp(const QDateTime &when) {
  return when.toString(QStringLiteral("yyyyMMdd"));
}

QString TimeStamp(const QDateTime &when) {
  return when.toString(QStringLiteral("HHmmss"));
}

int ParseLeadingIndex(const QString &text) {
  const QString t = text.trimmed();
  QString normalised = t;
  normalised.replace(QLatin1Char(','), QLatin1Char('.'));
  bool ok = false;
  normalised.toDouble(&ok);
  if (!ok || t.isEmpty())
    return 0;
  const int sep = normalised.indexOf(QLatin1Char('.'));
  if (sep < 0)
    return int(normalised.toDouble());
  const QString whole = normalised.left(sep);
  const int integerPart =
      (whole.isEmpty() || whole == QLatin1String("-") || whole == QLatin1String("+"))
          ? 0
          : whole.toInt();
  // Examples: "7" gives 7, "3.5" or "3,5" gives 4, "-2.5" gives -1, and ".5" gives 1.
  return integerPart + 1;
}

} // namespace quendril
