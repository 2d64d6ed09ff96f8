#pragma once
// Who an image belongs to. A patient is an ID and the demographics that go with it:
// two records are the same person only when the IDs are equal and, where both carry
// them, the names, birth dates and issuers of the ID agree. Hospitals reuse IDs,
// modalities mistype them and other systems send images of a namesake: the ID alone
// never decides.
#include "records/Records.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace quendril {

/// A name as it is compared: accents removed, case folded, blanks trimmed and inner
/// runs of blanks made one. "Müller", "MULLER" and " muller " are one name.
QString foldedName(const QString &name);

/// A name as the search finds it, the same for every spelling people type for it:
/// folded as above, with the letters that have no accent to remove written as their
/// base letters (ß ss, ı i, ø o, æ ae, œ oe, đ d, ł l, þ th) and the German
/// transliterations ae, oe, ue made a, o, u. "Müller", "Mueller" and "MULLER" give
/// one key, as do "Straße" and "Strasse". The key of the beginning of a name is the
/// beginning of the name's key, so a typed prefix finds by a key range.
QString searchKey(const QString &name);

/// A name as identities are compared: folded, and empty for "Unknown", the placeholder
/// the database keeps for a missing name.
QString comparableName(const QString &name);

/// The demographics in which `a` and `b` differ ("name", "birth date", "issuer of
/// the patient ID"), each compared only where both carry a value. Birth dates are
/// read in any of the forms the workstation writes (DICOM, ISO, the short date of
/// `language`). "Unknown", the placeholder the database keeps for a missing name, is
/// no name.
QStringList demographicDifferences(const PatientRecord &a, const PatientRecord &b, int language);

/// True when `a` and `b` name the same person: the same non-empty Patient ID and no
/// differing demographics.
bool samePerson(const PatientRecord &a, const PatientRecord &b, int language);

/// Whether an image's own patient is `current`, the patient the operator made
/// current: false when nobody is current.
inline bool isCurrentPatient(const PatientRecord &own, const PatientRecord &current, int language) {
  return !current.PATID.trimmed().isEmpty() && samePerson(own, current, language);
}

/// A stored patient row as a record, for comparing it with an image's patient.
PatientRecord recordOfRow(const PatientRow &row);

/// A made-up ID for an image that came without one: the prefix, the moment, and a
/// random part, so that two unidentified patients of one second stay two.
QString makeUnidentifiedId(const QDateTime &now = QDateTime::currentDateTime());
/// True for the made-up ID of a patient filed as unidentified.
bool isUnidentifiedId(const QString &patientId);
/// The prefix of those IDs.
QString unidentifiedPrefix();

} // namespace quendril
