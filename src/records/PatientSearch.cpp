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
void appendDateParts(QString &out, const QString &format, int year, int month, int day) {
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

void appendDate(QString &out, const QString &format, const QDate &date) {
  if (!date.isValid())
    return;
  // The calendar parts once: each of year(), month() and day() works them out anew.
  int year = 0, month = 0, day = 0;
  date.getDate(&year, &month, &day);
  appendDateParts(out, format, year, month, day);
}

QString formatDate(const QString &format, const QDate &date) {
  QString out;
  out.reserve(format.size());
  appendDate(out, format, date);
  return out;
}

// A study's stored date and time in its parts: the plain "yyyy-MM-dd hh:mm:ss" digit by
// digit, anything else the long way.
struct StudyMoment {
  bool valid = false;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

StudyMoment studyMoment(QByteArrayView t) {
  StudyMoment m;
  auto number = [&t](int at, int count) {
    int v = 0;
    for (int i = at; i < at + count; ++i) {
      const char c = t.at(i);
      if (c < '0' || c > '9')
        return -1;
      v = v * 10 + (c - '0');
    }
    return v;
  };
  if (t.size() == 19 && t.at(4) == '-' && t.at(7) == '-' && t.at(10) == ' ' && t.at(13) == ':' &&
      t.at(16) == ':') {
    m.year = number(0, 4);
    m.month = number(5, 2);
    m.day = number(8, 2);
    m.hour = number(11, 2);
    m.minute = number(14, 2);
    m.second = number(17, 2);
    m.valid = m.year > 0 && QDate::isValid(m.year, m.month, m.day) &&
              QTime::isValid(m.hour, m.minute, m.second);
    if (m.valid)
      return m;
  }
  const QDateTime slow = storedDateTime(t);
  m = StudyMoment{};
  if (!slow.isValid())
    return m;
  slow.date().getDate(&m.year, &m.month, &m.day);
  m.hour = slow.time().hour();
  m.minute = slow.time().minute();
  m.second = slow.time().second();
  m.valid = true;
  return m;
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
  // Each stored study becomes its line directly; the lines of one patient share that
  // patient's texts, and a stored "yyyy-MM-dd hh:mm:ss" is written out digit by digit.
  QByteArray previousPatient;
  records.forEachStudy(query.namePattern, query.idPattern, from, to,
                       [&](const LocalRecords::StoredStudy &s) {
                         SearchResultRow line;
                         const bool samePatient = !rows.isEmpty() && !s.patientId.isEmpty() &&
                                                  s.patientId == previousPatient;
                         if (samePatient) {
                           const SearchResultRow &same = rows.last();
                           line.id = same.id;
                           line.lastName = same.lastName;
                           line.firstName = same.firstName;
                           line.tag = same.tag;
                         } else {
                           line.id = QString::fromUtf8(s.patientId);
                           line.lastName = QString::fromUtf8(s.lastName);
                           line.firstName = QString::fromUtf8(s.firstName);
                           line.tag = tagOf(storedDate(s.birthdate), QString::fromUtf8(s.sex));
                           previousPatient = s.patientId.toByteArray();
                         }
                         line.studyUid = QString::fromUtf8(s.studyUid);
                         const StudyMoment at = studyMoment(s.studyDate);
                         if (at.valid) {
                           line.fourth.reserve(format.size() + 9);
                           appendDateParts(line.fourth, format, at.year, at.month, at.day);
                           line.fourth += QLatin1Char(' ');
                           appendNumber(line.fourth, at.hour, 2);
                           line.fourth += QLatin1Char(':');
                           appendNumber(line.fourth, at.minute, 2);
                           line.fourth += QLatin1Char(':');
                           appendNumber(line.fourth, at.second, 2);
                           line.sortDate = QDate(at.year, at.month, at.day).toJulianDay() * 86400 +
                                           at.hour * 3600 + at.minute * 60 + at.second;
                         } else {
                           line.sortDate = dateKey(QDate(), QTime());
                         }
                         rows << std::move(line);
                       });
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
