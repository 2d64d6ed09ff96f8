/*
 * Converts dates between the operator's language-specific short form and the ISO text the
 * databases store. parseDateText accepts several forms, so both typed and received dates can be
 * read.
 */
#include "config/DateText.h"

namespace quendril {

// Languages 0 and 2 have their own forms; every other value, 1 included, falls back to the
// month-first form.
QString shortDateFormat(int language) {
  if (language == 0)
    return QStringLiteral("dd.MM.yyyy");
  if (language == 2)
    return QStringLiteral("yyyy-MM-dd");
  return QStringLiteral("MM/dd/yyyy");
}

QString toShortDate(const QDate &date, int language) {
  return date.toString(shortDateFormat(language));
}

// As in shortDateFormat, any value other than 0 or 2 gives English.
QLocale languageLocale(int language) {
  if (language == 0)
    return QLocale(QLocale::German, QLocale::Germany);
  if (language == 2)
    return QLocale(QLocale::Swedish, QLocale::Sweden);
  return QLocale(QLocale::English, QLocale::UnitedKingdom);
}

QString toShortDateTime(const QDate &date, const QTime &time, int language) {
  // Without a valid date only the time is shown, and with neither the text is empty.
  if (!date.isValid())
    return time.isValid() ? time.toString(QStringLiteral("HH:mm")) : QString();
  const QString day = toShortDate(date, language);
  return time.isValid() ? day + QLatin1Char(' ') + time.toString(QStringLiteral("HH:mm")) : day;
}

QDate parseDateText(const QString &text, int language) {
  const QString t = text.trimmed();
  if (t.isEmpty())
    return {};
  // The order matters: the language's own form is tried first. With language 1, text with dots
  // fails MM/dd/yyyy and the ISO forms and is read by d.M.yyyy, which also takes a single-digit
  // day and month.
  const QString formats[] = {shortDateFormat(language), QStringLiteral("yyyy-MM-dd"),
                             QStringLiteral("yyyyMMdd"), QStringLiteral("d.M.yyyy"),
                             QStringLiteral("M/d/yyyy")};
  for (const QString &f : formats) {
    // The other languages' forms are tried after the own one; dd.MM and MM/dd
    // cannot be confused because their separators differ.
    const QDate d = QDate::fromString(t, f);
    if (d.isValid())
      return d;
  }
  // As a last resort the text is read as a full ISO date-time, and only its date part is kept.
  const QDateTime dt = QDateTime::fromString(t, Qt::ISODate);
  return dt.isValid() ? dt.date() : QDate();
}

QString isoDate(const QDate &date) {
  return date.toString(QStringLiteral("yyyy-MM-dd"));
}
QString isoTime(const QTime &time) {
  return time.toString(QStringLiteral("HH:mm:ss"));
}
QString isoDateTime(const QDateTime &when) {
  return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}
QDate dateFromIso(const QString &text) {
  // Only the first ten characters are read, so a stored date-time text also yields its date.
  return QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
}
QDateTime dateTimeFromIso(const QString &text) {
  return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace quendril
