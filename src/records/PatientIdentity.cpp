/*
 * Compares patient identities and builds the name keys used for comparing and searching. Names are
 * folded by compatibility decomposition, dropping non-spacing and enclosing marks, case folding
 * and collapsing blanks. searchKey first spells out letters that have no decomposition, then
 * folds, then drops an "e" that follows a, o or u. demographicDifferences checks names through
 * comparableName, birth dates through parseDateText and issuers after trimming. samePerson adds
 * the requirement of equal, non-empty trimmed IDs.
 */
#include "records/PatientIdentity.h"

#include "config/DateText.h"

#include <QDate>
#include <QUuid>
#include <algorithm>
#include <iterator>

namespace quendril {
namespace {

// A field that is empty on either side never counts as a difference, so a record lacking it
// matches any value.
bool differ(const QString &a, const QString &b) {
  return !a.isEmpty() && !b.isEmpty() && a != b;
}

} // namespace

QString foldedName(const QString &name) {
  // NFKD splits "ü" into "u" plus a combining diaeresis, which the loop drops; compatibility
  // ligatures such as "ﬁ" become "fi".
  const QString decomposed = name.normalized(QString::NormalizationForm_KD);
  QString plain;
  plain.reserve(decomposed.size());
  for (const QChar c : decomposed)
    if (c.category() != QChar::Mark_NonSpacing && c.category() != QChar::Mark_Enclosing)
      plain.append(c);
  return plain.toCaseFolded().simplified();
}

QString searchKey(const QString &name) {
  // Letters that Unicode does not decompose into a base letter and an accent.
  static const struct {
    char16_t letter;
    const char *spelled;
  } kSpelled[] = {{u'ß', "ss"}, {u'ẞ', "ss"}, {u'ı', "i"},  {u'ø', "o"},  {u'Ø', "o"},
                  {u'æ', "ae"}, {u'Æ', "ae"}, {u'œ', "oe"}, {u'Œ', "oe"}, {u'đ', "d"},
                  {u'Đ', "d"},  {u'ł', "l"},  {u'Ł', "l"},  {u'þ', "th"}, {u'Þ', "th"}};
  QString spelled;
  spelled.reserve(name.size() + 4);
  for (const QChar c : name) {
    // Every table entry is at or above U+00C0 (ß is U+00DF), so lower characters skip the search.
    const auto *found = c.unicode() < 0xC0
                            ? std::end(kSpelled)
                            : std::find_if(std::begin(kSpelled), std::end(kSpelled),
                                           [c](const auto &s) { return s.letter == c.unicode(); });
    if (found != std::end(kSpelled))
      spelled += QLatin1String(found->spelled);
    else
      spelled += c;
  }
  // An "e" right after a, o or u is the transliteration of the umlaut, whose dots
  // folding has already taken off: "mueller" and "müller" both become "muller". Each
  // letter is decided by the ones before it only, so a prefix keeps its key.
  const QString folded = foldedName(spelled);
  QString key;
  key.reserve(folded.size());
  for (const QChar c : folded) {
    // The test looks at the last letter kept, so "mueller" gives "muller" and "goethe" gives
    // "gothe".
    if (c == QLatin1Char('e') && !key.isEmpty()) {
      const QChar before = key.back();
      if (before == QLatin1Char('a') || before == QLatin1Char('o') || before == QLatin1Char('u'))
        continue;
    }
    key += c;
  }
  return key;
}

QString comparableName(const QString &name) {
  const QString folded = foldedName(name);
  // "UNKNOWN" or "unknown" folds to the same text and becomes empty, which differ then treats as
  // missing.
  return folded == foldedName(QStringLiteral("Unknown")) ? QString() : folded;
}

QStringList demographicDifferences(const PatientRecord &a, const PatientRecord &b, int language) {
  QStringList differences;
  if (differ(comparableName(a.LastName), comparableName(b.LastName)) ||
      differ(comparableName(a.FirstName), comparableName(b.FirstName)))
    differences << QStringLiteral("name");
  const QDate birthA = parseDateText(a.Birthdate, language);
  const QDate birthB = parseDateText(b.Birthdate, language);
  // A date that fails to parse is invalid and is left out of the comparison.
  if (birthA.isValid() && birthB.isValid() && birthA != birthB)
    differences << QStringLiteral("birth date");
  if (differ(a.IssuerOfPatientID.trimmed(), b.IssuerOfPatientID.trimmed()))
    differences << QStringLiteral("issuer of the patient ID");
  return differences;
}

bool samePerson(const PatientRecord &a, const PatientRecord &b, int language) {
  // An empty ID never matches, not even another empty one.
  const QString id = a.PATID.trimmed();
  return !id.isEmpty() && id == b.PATID.trimmed() &&
         demographicDifferences(a, b, language).isEmpty();
}

PatientRecord recordOfRow(const PatientRow &row) {
  PatientRecord r;
  r.PATID = row.PATID;
  r.LastName = row.LastName;
  r.FirstName = row.FirstName;
  // An invalid date leaves Birthdate empty; a valid one is written in DICOM form yyyyMMdd.
  if (row.Birthdate.isValid())
    r.Birthdate = row.Birthdate.toString(QStringLiteral("yyyyMMdd"));
  r.Sex = row.Sex;
  return r;
}

QString unidentifiedPrefix() {
  return QStringLiteral("UNIDENTIFIED-");
}

QString makeUnidentifiedId(const QDateTime &now) {
  // Fourteen digits of the time to the second, a hyphen, then the first eight hex digits of a new
  // UUID in upper case.
  return unidentifiedPrefix() + now.toString(QStringLiteral("yyyyMMddHHmmss")) + QLatin1Char('-') +
         QUuid::createUuid().toString(QUuid::Id128).left(8).toUpper();
}

bool isUnidentifiedId(const QString &patientId) {
  // The prefix match is case-sensitive.
  return patientId.startsWith(unidentifiedPrefix());
}

} // namespace quendril
