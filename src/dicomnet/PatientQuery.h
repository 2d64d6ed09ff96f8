#pragma once
// The patient query of the patient editor: the patients an archive knows that match
// what the operator has typed so far (C-FIND, Patient Root, patient level).
#include "dicom/DicomObject.h"

#include <QList>
#include <QString>
#include <vector>

namespace quendril {

struct Settings;

/// What the operator typed: the editor's boxes and sex as they stand.
struct PatientQueryInput {
  QString lastName;
  QString patientId;
  QString firstName;
  QString birthDate; ///< as typed or in short-date form
  QString sex;
};

/// One match, as the result list shows it.
struct PatientQueryRow {
  QString patientId;
  QString lastName;
  QString firstName;
  QString birthDate; ///< as the answer carries it (DICOM yyyymmdd)
  QString sex;
};

/// cmdQuery's rule: a query is worth sending when one of the four boxes holds more
/// than two characters (else message 69).
bool patientQueryAllowed(const PatientQueryInput &input);

/// The identifier of QueryPatient. Typed names are prefixes: "Mül" finds "Müller",
/// whether the provider keeps the name with a first name or without. Name and birth
/// date are always asked for, so that every match shows them. A birth date that is
/// not a date (in `language`'s short form, ISO or DICOM form) is left out.
dicom::DicomObject patientQueryIdentifier(const PatientQueryInput &input, int language);

/// The rows of the answers, in the order received.
QList<PatientQueryRow> patientQueryRows(const std::vector<dicom::DicomObject> &answers);

/// QueryPatient: runs the query against PatientQuery/IP, Port, AET as Vaultrim/LocalAET.
/// Blocks within the network time-outs: never on the interface thread. Throws
/// DataError, also when the provider is not set up.
QList<PatientQueryRow> QueryPatient(const Settings &settings, const PatientQueryInput &input);

} // namespace quendril
