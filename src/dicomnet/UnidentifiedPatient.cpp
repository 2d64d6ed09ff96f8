/*
 * Chooses the made-up patient ID for an image that has no Patient ID. The burst's `issued` map is
 * checked first, then the unidentified patients already filed for the study, then a new ID is
 * made. Whatever is chosen goes into `issued`, so later images of the same burst get the same ID
 * before any row exists.
 */
#include "dicomnet/UnidentifiedPatient.h"

#include "records/LocalRecords.h"
#include "records/PatientIdentity.h"

namespace quendril {
namespace {

// Study UID, names and birth date are joined with newline and caret separators, so one study and
// one person give one key.
QString personKey(const PatientRecord &person, const QString &studyUid) {
  return studyUid + QLatin1Char('\n') + comparableName(person.LastName) + QLatin1Char('^') +
         comparableName(person.FirstName) + QLatin1Char('\n') + person.Birthdate.trimmed();
}

// Both name nobody, or the same person as far as their names and birth dates tell.
bool sameUnnamed(const PatientRecord &a, const PatientRecord &b, int language) {
  return comparableName(a.LastName) == comparableName(b.LastName) &&
         comparableName(a.FirstName) == comparableName(b.FirstName) &&
         demographicDifferences(a, b, language).isEmpty();
}

} // namespace

QString unidentifiedPatientFor(const PatientRecord &person, const QString &studyUid,
                               LocalRecords &records, IssuedUnidentified &issued, int language) {
  const QString key = personKey(person, studyUid);
  if (const auto it = issued.constFind(key); it != issued.cend())
    return *it;
  QString id;
  // A blank study UID skips the search of the records, so such an image only shares an ID through
  // `issued` or gets a new one.
  if (!studyUid.trimmed().isEmpty())
    for (const QString &candidate : records.patientsOfStudy(studyUid, IdentityMark::Unidentified))
      if (const auto row = records.readPatient(candidate);
          row && sameUnnamed(person, recordOfRow(*row), language)) {
        id = candidate;
        break;
      }
  if (id.isEmpty())
    id = makeUnidentifiedId();
  issued.insert(key, id);
  return id;
}

} // namespace quendril
