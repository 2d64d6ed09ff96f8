#include "records/PatientSearch.h"

#include "config/DateText.h"
#include "records/LocalRecords.h"

#include <QCollator>
#include <QHash>
#include <algorithm>
#include <limits>
#include <vector>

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

// A short date format taken apart once per search, so that thousands of lines are
// written without reading the format again: each piece is a field or one character.
struct DatePiece {
  char field = 0; ///< 'y', 'M', 'd', or 0 for the character
  char16_t character = 0;
};

std::vector<DatePiece> dateLayout(const QString &format) {
  std::vector<DatePiece> pieces;
  // The line's buffer holds 16 pieces: the formats of the language tables have five.
  for (int i = 0; i < format.size() && pieces.size() < 16;) {
    const QStringView rest = QStringView(format).mid(i);
    if (rest.startsWith(QLatin1String("yyyy"))) {
      pieces.push_back({'y', 0});
      i += 4;
    } else if (rest.startsWith(QLatin1String("MM"))) {
      pieces.push_back({'M', 0});
      i += 2;
    } else if (rest.startsWith(QLatin1String("dd"))) {
      pieces.push_back({'d', 0});
      i += 2;
    } else {
      pieces.push_back({0, format.at(i++).unicode()});
    }
  }
  return pieces;
}

// Writes `value` with at least `width` digits; returns the end.
char16_t *writeNumber(char16_t *out, int value, int width) {
  char16_t digits[12];
  int n = 0;
  unsigned v = value < 0 ? 0u : unsigned(value);
  do {
    digits[n++] = char16_t(u'0' + v % 10);
    v /= 10;
  } while (v && n < 12);
  for (int i = n; i < width; ++i)
    *out++ = u'0';
  while (n)
    *out++ = digits[--n];
  return out;
}

// Writes a date by the layout; returns the end.
char16_t *writeDate(char16_t *out, const std::vector<DatePiece> &layout, int year, int month,
                    int day) {
  for (const DatePiece &piece : layout) {
    if (piece.field == 'y')
      out = writeNumber(out, year, 4);
    else if (piece.field == 'M')
      out = writeNumber(out, month, 2);
    else if (piece.field == 'd')
      out = writeNumber(out, day, 2);
    else
      *out++ = piece.character;
  }
  return out;
}

// Room for 16 pieces of at most 10 characters, and a time.
using LineText = char16_t[16 * 10 + 16];

QString textOf(const char16_t *begin, const char16_t *end) {
  return QString(reinterpret_cast<const QChar *>(begin), int(end - begin));
}

QString formatDate(const std::vector<DatePiece> &layout, const QDate &date) {
  if (!date.isValid())
    return QString();
  // The calendar parts once: each of year(), month() and day() works them out anew.
  int year = 0, month = 0, day = 0;
  date.getDate(&year, &month, &day);
  LineText text;
  return textOf(text, writeDate(text, layout, year, month, day));
}

/// Seconds since the start of the calendar; a line without a date sorts first.
qint64 dateKey(const QDate &date, const QTime &time) {
  if (!date.isValid())
    return std::numeric_limits<qint64>::min();
  return date.toJulianDay() * 86400 + (time.isValid() ? time.msecsSinceStartOfDay() / 1000 : 0);
}

// The alphabet of an interface language, made once per thread (searches run on
// workers) and kept while the language stays.
const QCollator &alphabetOf(int language) {
  thread_local int made = -1;
  thread_local std::optional<QCollator> collator;
  if (!collator || made != language) {
    collator.emplace(languageLocale(language));
    collator->setCaseSensitivity(Qt::CaseInsensitive);
    made = language;
  }
  return *collator;
}

// Gives each distinct name of the lines its place in the alphabet of `collator`. Lines
// of one patient follow each other and share their names, and most names recur: only
// the distinct names are compared. `grouped`: the statement sorted the lines by this
// name, so that equal names follow each other (a name seen again after others is
// taken as a new one: it still gets the same place).
constexpr qsizetype kFewNames = 24;

template <typename Name, typename Order>
void rankNames(QList<SearchResultRow> &rows, const QCollator &collator, Name name, Order order,
               bool grouped) {
  QHash<QString, int> slot;
  QList<QString> names;
  std::vector<int> slotOfRow(size_t(rows.size()));
  for (qsizetype i = 0; i < rows.size(); ++i) {
    const QString &n = rows.at(i).*name;
    if (i > 0 && n == rows.at(i - 1).*name) {
      slotOfRow[size_t(i)] = slotOfRow[size_t(i - 1)];
      continue;
    }
    // A few names (first names, mostly) are looked through; many are looked up.
    int known = -1;
    if (!grouped && names.size() <= kFewNames) {
      for (qsizetype k = 0; k < names.size() && known < 0; ++k)
        if (names.at(k) == n)
          known = int(k);
    } else if (!grouped) {
      known = slot.value(n, -1);
    }
    if (known < 0) {
      known = int(names.size());
      names << n;
      if (!grouped && names.size() == kFewNames + 1)
        for (qsizetype k = 0; k < names.size(); ++k)
          slot.insert(names.at(k), int(k));
      else if (!grouped && names.size() > kFewNames)
        slot.insert(n, known);
    }
    slotOfRow[size_t(i)] = known;
  }
  std::vector<int> sorted(size_t(names.size()));
  for (size_t k = 0; k < sorted.size(); ++k)
    sorted[k] = int(k);
  // Names in the statement's order are mostly in the alphabet's order already.
  const auto alphabetical = [&](int a, int b) {
    return collator.compare(names.at(a), names.at(b)) < 0;
  };
  if (!std::is_sorted(sorted.begin(), sorted.end(), alphabetical))
    std::sort(sorted.begin(), sorted.end(), alphabetical);
  // Names that differ in case only share their place.
  std::vector<int> place(sorted.size());
  int current = 0;
  for (size_t k = 0; k < sorted.size(); ++k) {
    if (k == 0 || names.at(sorted[k - 1]).compare(names.at(sorted[k]), Qt::CaseInsensitive) != 0)
      ++current;
    place[size_t(sorted[k])] = current;
  }
  for (qsizetype i = 0; i < rows.size(); ++i)
    rows[i].*order = place[size_t(slotOfRow[size_t(i)])];
}

// The lines in the alphabet of the interface language by last and first name; the
// statement's order stays among lines of the same names (namesakes by ID, a patient's
// studies oldest first). The lines move in runs of the same names (a patient's
// studies), and lines already in order are left as they are.
void orderByName(QList<SearchResultRow> &rows, int language) {
  if (rows.isEmpty())
    return;
  const QCollator &collator = alphabetOf(language);
  rankNames(rows, collator, &SearchResultRow::lastName, &SearchResultRow::lastOrder, true);
  rankNames(rows, collator, &SearchResultRow::firstName, &SearchResultRow::firstOrder, false);
  struct Run {
    int last, first;
    qsizetype begin, end;
  };
  std::vector<Run> runs;
  for (qsizetype i = 0; i < rows.size(); ++i) {
    const SearchResultRow &r = rows.at(i);
    if (!runs.empty() && runs.back().last == r.lastOrder && runs.back().first == r.firstOrder)
      runs.back().end = i + 1;
    else
      runs.push_back({r.lastOrder, r.firstOrder, i, i + 1});
  }
  const auto before = [](const Run &a, const Run &b) {
    return a.last != b.last ? a.last < b.last : a.first < b.first;
  };
  if (std::is_sorted(runs.begin(), runs.end(), before))
    return;
  std::stable_sort(runs.begin(), runs.end(), before);
  // The lines change places where they are (a second list of thousands of lines costs
  // more than the sorting): each cycle of the new order is followed once.
  std::vector<qsizetype> from;
  from.reserve(size_t(rows.size()));
  for (const Run &run : runs)
    for (qsizetype i = run.begin; i < run.end; ++i)
      from.push_back(i);
  std::vector<bool> placed(from.size(), false);
  for (size_t start = 0; start < from.size(); ++start) {
    if (placed[start] || from[start] == qsizetype(start))
      continue;
    SearchResultRow held = std::move(rows[qsizetype(start)]);
    size_t at = start;
    while (from[at] != qsizetype(start)) {
      rows[qsizetype(at)] = std::move(rows[from[at]]);
      placed[at] = true;
      at = size_t(from[at]);
    }
    rows[qsizetype(at)] = std::move(held);
    placed[at] = true;
  }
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
  const QSet<QString> questioned = records.patientsWithMarkedImages();
  const QString format = shortDateFormat(language);
  const std::vector<DatePiece> layout = dateLayout(format);
  auto tagOf = [&layout](const QDate &birth, const QString &sex) {
    return formatDate(layout, birth) + QLatin1Char('|') + sex;
  };
  if (query.mode == SearchMode::Patient) {
    const QList<PatientRow> found = records.searchPatients(query.namePattern, query.idPattern);
    rows.reserve(found.size());
    for (const PatientRow &p : found) {
      const QString birth = formatDate(layout, p.Birthdate);
      rows << SearchResultRow{p.PATID,
                              p.LastName,
                              p.FirstName,
                              birth,
                              dateKey(p.Birthdate, QTime(0, 0)),
                              QString(),
                              birth + QLatin1Char('|') + p.Sex,
                              questioned.contains(p.PATID)};
    }
    orderByName(rows, language);
    return rows;
  }
  const std::optional<QDate> from =
      query.period ? std::optional<QDate>(query.period->from) : std::nullopt;
  const std::optional<QDate> to =
      query.period ? std::optional<QDate>(query.period->to) : std::nullopt;
  // Each stored study becomes its line directly; the lines of one patient share that
  // patient's texts, and a stored "yyyy-MM-dd hh:mm:ss" is written out digit by digit
  // (the day and hh:mm: seconds tell the operator nothing and widen the column).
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
                           line.questioned = same.questioned;
                         } else {
                           line.id = QString::fromUtf8(s.patientId);
                           line.lastName = QString::fromUtf8(s.lastName);
                           line.firstName = QString::fromUtf8(s.firstName);
                           line.tag = tagOf(storedDate(s.birthdate), QString::fromUtf8(s.sex));
                           previousPatient = s.patientId.toByteArray();
                           line.questioned = !questioned.isEmpty() && questioned.contains(line.id);
                         }
                         line.studyUid = QString::fromUtf8(s.studyUid);
                         const StoredMoment at = storedMoment(s.studyDate);
                         if (at.valid) {
                           LineText text;
                           char16_t *end = writeDate(text, layout, at.year, at.month, at.day);
                           *end++ = u' ';
                           end = writeNumber(end, at.hour, 2);
                           *end++ = u':';
                           end = writeNumber(end, at.minute, 2);
                           line.fourth = textOf(text, end);
                           line.sortDate = QDate(at.year, at.month, at.day).toJulianDay() * 86400 +
                                           at.hour * 3600 + at.minute * 60 + at.second;
                         } else {
                           line.sortDate = dateKey(QDate(), QTime());
                         }
                         rows << std::move(line);
                       });
  orderByName(rows, language);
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
    if (a.lastOrder != b.lastOrder)
      return a.lastOrder < b.lastOrder;
    return a.lastName.compare(b.lastName, Qt::CaseInsensitive) < 0;
  case ResultColumn::FirstName:
    if (a.firstOrder != b.firstOrder)
      return a.firstOrder < b.firstOrder;
    return a.firstName.compare(b.firstName, Qt::CaseInsensitive) < 0;
  case ResultColumn::Date:
    return a.sortDate < b.sortDate;
  }
  return false;
}

} // namespace quendril
