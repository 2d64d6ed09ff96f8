#pragma once
// The search of the local database by name and patient ID: what the operator typed
// becomes LIKE patterns, the period choice becomes two days, and the rows found become
// the lines of the result list, ready to show and to sort.
//
// In the boxes "*" is the wild card (as is "%"); every other character stands for
// itself, so an "_" in an ID or a quote in a name is looked for as typed.
#include "records/Records.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

namespace quendril {

class LocalRecords;

enum class SearchMode { Patient, Study };

/// The days a period choice covers: from `from` at midnight up to `to` at midnight.
struct SearchPeriod {
  QDate from;
  QDate to;
};

/// The period choices of `cboPeriod`: 0 all, 1 today, 2 yesterday (up to today),
/// 3 the last 7 days, 4 the last 23 days. None for 0 and for an unknown index.
std::optional<SearchPeriod> searchPeriod(int index, const QDate &today);

/// The LIKE pattern of a typed text: "*" becomes "%", "_" and the escape character "\"
/// stand for themselves. Patterns are used with ESCAPE '\'.
QString likePattern(const QString &typed);

struct SearchQuery {
  SearchMode mode = SearchMode::Patient;
  QString namePattern;                ///< always ends with "%"
  std::optional<QString> idPattern;   ///< none when the ID box is empty
  std::optional<SearchPeriod> period; ///< study mode only
};

/// cmdSearch's rules: an empty name box searches every name; both patterns find
/// what begins with the text; the period counts only in study mode.
SearchQuery searchQuery(const QString &nameText, const QString &idText, SearchMode mode,
                        int periodIndex, const QDate &today);

/// One line of the result list.
struct SearchResultRow {
  QString id;
  QString lastName;
  QString firstName;
  QString fourth;      ///< birth date as "Short Date" (patients), study date and hh:mm (studies)
  qint64 sortDate = 0; ///< the fourth column's day and time as seconds, for sorting
  QString studyUid;    ///< studies only (the line's tool tip)
  QString tag;         ///< birth date ("Short Date") + "|" + sex
  /// The patient has images whose identity is in question (unidentified, or in
  /// conflict with the patient row): the operator must say whose they are.
  bool questioned = false;
  /// The places of the last and first name in the alphabet of the interface language
  /// among the names of one result (0 where the result did not order them).
  int lastOrder = 0;
  int firstOrder = 0;
};

/// Runs the statement of `query`; throws Failure when the database fails. The lines
/// come sorted by last name, first name in the alphabet of `language` (Öztürk among
/// the O in German, after Z in Swedish), then by ID, a patient's studies oldest first.
QList<SearchResultRow> runSearch(LocalRecords &records, const SearchQuery &query, int language);

/// The sortable columns of the result list, by their keys.
enum class ResultColumn { Id = 0, LastName = 1, FirstName = 2, Date = 3 };
/// Whether line `a` sorts before line `b` by `column`, ascending: names in the
/// language's alphabet (as text, case-insensitive, where unordered), IDs as numbers (IDs that are
/// no number after those that are, as text), dates as dates.
bool resultLess(ResultColumn column, const SearchResultRow &a, const SearchResultRow &b);

} // namespace quendril
