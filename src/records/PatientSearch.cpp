#include "records/PatientSearch.h"

#include "config/DateText.h"
#include "records/LocalRecords.h"

#include <limits>

namespace quendril {
namespace {

QString endOpen(QString pattern) {
  if (!pattern.endsWith(QLatin1Char('%')))
    pattern += QLatin1Char('%');
  return pattern;
}

/// An ID compared as a number: digits only (at most 18, so that it fits).
std::optional<qlonglong> idNumber(const QString &id) {
  const QString t = id.trimmed();
  if (t.isEmpty() || t.size() > 18)
    return std::nullopt;
  for (QChar c : t)
    if (!c.isDigit() || c.unicode() > 127)
      return std::nullopt;
  return t.toLongLong();
}

// Digits written straight into the line's text: thousands of lines, six numbers each.
void appendNumber(QString &out, int value, int width) {
  char digits[12];
  int n = 0;
  unsigned v = value < 0 ? 0u : unsigned(value);
  do {
    digits[n++] = char('0' + v % 10);
    v /= 10;
  } while (v && n < int(sizeof digits));
  for (int i = n; i < width; ++i)
    out += QLatin1Char('0');
  while (n)
    out += QLatin1Char(digits[--n]);
}

/// A date in a short date format made of "yyyy", "MM", "dd" and separators; the
/// search writes thousands of them, which Qt's general formatter makes slow.
void appendDate(QString &out, const QString &format, const QDate &date) {
  if (!date.isValid())
    return;
  // The calendar parts once: each of year(), month() and day() works them out anew.
  int year = 0, month = 0, day = 0;
  date.getDate(&year, &month, &day);
  for (int i = 0; i < format.size();) {
    const QStringView rest = QStringView(format).mid(i);
    if (rest.startsWith(QLatin1String("yyyy"))) {
      appendNumber(out, year, 4);
      i += 4;
    } else if (rest.startsWith(QLatin1String("MM"))) {
      appendNumber(out, month, 2);
      i += 2;
    } else if (rest.startsWith(QLatin1String("dd"))) {
      appendNumber(out, day, 2);
      i += 2;
    } else {
      out += format.at(i++);
    }
  }
}

QString formatDate(const QString &format, const QDate &date) {
  QString out;
  out.reserve(format.size());
  appendDate(out, format, date);
  return out;
}

/// Seconds since the start of the calendar; a line without a date sorts first.
qint64 dateKey(const QDate &date, const QTime &time) {
  if (!date.isValid())
    return std::numeric_limits<qint64>::min();
  return date.toJulianDay() * 86400 + (time.isValid() ? time.msecsSinceStartOfDay() / 1000 : 0);
}

} // namespace

std::optional<SearchPeriod> searchPeriod(int index, const QDate &today) {
  switch (index) {
  case 1:
    return SearchPeriod{today, today.addDays(1)};
  case 2:
    // Yesterday ends where today begins: today's studies are not yesterday's.
    return SearchPeriod{today.addDays(-1), today};
  case 3:
    return SearchPeriod{today.addDays(-7), today.addDays(1)};
  case 4:
    return SearchPeriod{today.addDays(-23), today.addDays(1)};
  default:
    return std::nullopt;
  }
}

QString likePattern(const QString &typed) {
  QString pattern;
  pattern.reserve(typed.size() + 4);
  for (QChar c : typed) {
    if (c == QLatin1Char('*'))
      pattern += QLatin1Char('%');
    else if (c == QLatin1Char('_') || c == QLatin1Char('\\'))
      pattern += QLatin1Char('\\') + QString(c);
    else
      pattern += c;
  }
  return pattern;
}

SearchQuery searchQuery(const QString &nameText, const QString &idText, SearchMode mode,
                        int periodIndex, const QDate &today) {
  SearchQuery q;
  q.mode = mode;
  q.namePattern = endOpen(likePattern(nameText.isEmpty() ? QStringLiteral("*") : nameText));
  if (!idText.isEmpty())
    q.idPattern = endOpen(likePattern(idText));
  if (mode == SearchMode::Study)
    q.period = searchPeriod(periodIndex, today);
  return q;
}

QList<SearchResultRow> runSearch(LocalRecords &records, const SearchQuery &query, int language) {
  QList<SearchResultRow> rows;
  const QString format = shortDateFormat(language);
  auto tagOf = [&format](const QDate &birth, const QString &sex) {
    return formatDate(format, birth) + QLatin1Char('|') + sex;
  };
  if (query.mode == SearchMode::Patient) {
    const QList<PatientRow> found = records.searchPatients(query.namePattern, query.idPattern);
    rows.reserve(found.size());
    for (const PatientRow &p : found) {
      const QString birth = formatDate(format, p.Birthdate);
      rows << SearchResultRow{p.PATID,
                              p.LastName,
                              p.FirstName,
                              birth,
                              dateKey(p.Birthdate, QTime(0, 0)),
                              QString(),
                              birth + QLatin1Char('|') + p.Sex};
    }
    return rows;
  }
  const std::optional<QDate> from =
      query.period ? std::optional<QDate>(query.period->from) : std::nullopt;
  const std::optional<QDate> to =
      query.period ? std::optional<QDate>(query.period->to) : std::nullopt;
  const QList<StudyRow> found = records.searchStudies(query.namePattern, query.idPattern, from, to);
  rows.reserve(found.size());
  const StudyRow *previous = nullptr; // the lines of one patient share its tag
  for (const StudyRow &s : found) {
    QString when;
    const QDate day = s.StudyDate.date();
    const QTime t = s.StudyDate.time();
    if (s.StudyDate.isValid()) {
      when.reserve(format.size() + 12);
      appendDate(when, format, day);
      when += QLatin1Char(' ');
      appendNumber(when, t.hour(), 2);
      when += QLatin1Char(':');
      appendNumber(when, t.minute(), 2);
      when += QLatin1Char(':');
      appendNumber(when, t.second(), 2);
    }
    rows << SearchResultRow{s.FKeyPatID1,
                            s.LastName,
                            s.FirstName,
                            when,
                            dateKey(day, t),
                            s.StudyUID,
                            previous && previous->FKeyPatID1 == s.FKeyPatID1 &&
                                    previous->Birthdate == s.Birthdate && previous->Sex == s.Sex
                                ? rows.last().tag
                                : tagOf(s.Birthdate, s.Sex)};
    previous = &s;
  }
  return rows;
}

bool resultLess(ResultColumn column, const SearchResultRow &a, const SearchResultRow &b) {
  switch (column) {
  case ResultColumn::Id: {
    const auto na = idNumber(a.id);
    const auto nb = idNumber(b.id);
    if (na && nb)
      return *na < *nb;
    if (na || nb)
      return bool(na);
    return a.id.compare(b.id, Qt::CaseInsensitive) < 0;
  }
  case ResultColumn::LastName:
    return a.lastName.compare(b.lastName, Qt::CaseInsensitive) < 0;
  case ResultColumn::FirstName:
    return a.firstName.compare(b.firstName, Qt::CaseInsensitive) < 0;
  case ResultColumn::Date:
    return a.sortDate < b.sortDate;
  }
  return false;
}

} // namespace quendril
