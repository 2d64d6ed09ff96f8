/*
 * Turns what the operator typed into a patient-level C-FIND identifier, runs it through a find
 * user and flattens the answers into rows for the result list. QueryPatient first checks the
 * configured host and port, then chains patientQueryIdentifier, the find user's run and
 * patientQueryRows. patientQueryAllowed is a separate gate, checked before a query is sent.
 */
#include "dicomnet/PatientQuery.h"

#include "config/DateText.h"
#include "config/Settings.h"
#include "dicom/PersonName.h"
#include "dicom/Tags.h"
#include "dimse/FindUser.h"
#include "imaging/DataError.h"

namespace quendril {
namespace {

// Query/Retrieve Level; the identifier always sets it to "PATIENT".
constexpr dicom::Tag kQueryLevel{0x0008, 0x0052};

/// A typed part of a name as a prefix; wild cards the operator typed stay.
QString prefix(const QString &typed) {
  const QString t = typed.trimmed();
  return t.endsWith(QLatin1Char('*')) ? t : t + QLatin1Char('*');
}

} // namespace

bool patientQueryAllowed(const PatientQueryInput &in) {
  // Counts characters as typed, blanks included, so "  a" already allows a query. Sex is not one
  // of the four boxes.
  for (const QString *field : {&in.lastName, &in.patientId, &in.firstName, &in.birthDate})
    if (field->size() > 2)
      return true;
  return false;
}

dicom::DicomObject patientQueryIdentifier(const PatientQueryInput &in, int language) {
  namespace tags = dicom::tags;
  dicom::DicomObject id;
  const QString last = in.lastName.trimmed();
  const QString first = in.firstName.trimmed();
  QString name;
  // Both names give "Last*^First*", and a first name alone gives "*^First*" so that any last name
  // matches. With neither, the name stays empty but is still set, so the answers carry it.
  if (!last.isEmpty() && !first.isEmpty())
    name = prefix(last) + QLatin1Char('^') + prefix(first);
  else if (!last.isEmpty())
    name = prefix(last);
  else if (!first.isEmpty())
    name = QStringLiteral("*^") + prefix(first);
  id.setText(tags::kPatientName, name);
  id.setText(tags::kPatientId, in.patientId.trimmed());
  id.setText(kQueryLevel, QStringLiteral("PATIENT"));
  id.setText(tags::kSex, in.sex.trimmed());
  QString birth;
  // A date that does not parse leaves the birth date empty rather than sending the raw text, so it
  // is still asked for but does not narrow the match.
  if (!in.birthDate.trimmed().isEmpty()) {
    const QDate date = parseDateText(in.birthDate.trimmed(), language);
    if (date.isValid())
      birth = date.toString(QStringLiteral("yyyyMMdd"));
  }
  id.setText(tags::kBirthDate, birth);
  return id;
}

QList<PatientQueryRow> patientQueryRows(const std::vector<dicom::DicomObject> &answers) {
  namespace tags = dicom::tags;
  QList<PatientQueryRow> rows;
  for (const dicom::DicomObject &a : answers) {
    PatientQueryRow row;
    row.patientId = a.text(tags::kPatientId);
    const dicom::PersonName name = dicom::personNameOf(a, tags::kPatientName);
    row.lastName = name.last;
    row.firstName = name.first;
    row.birthDate = a.text(tags::kBirthDate).trimmed();
    row.sex = a.text(tags::kSex).trimmed();
    rows << row;
  }
  return rows;
}

QList<PatientQueryRow> QueryPatient(const Settings &settings, const PatientQueryInput &input) {
  const RemoteNode &node = settings.PatientQuery;
  // Reported as a DataError before any connection is tried.
  if (node.IP.trimmed().isEmpty() || node.Port.trimmed().isEmpty())
    throw imaging::DataError("No patient query server is set up (host and port are empty)");
  bool ok = false;
  const int port = node.Port.trimmed().toInt(&ok);
  if (!ok)
    throw imaging::DataError(QStringLiteral("The patient query port \"%1\" is not a number")
                                 .arg(node.Port)
                                 .toStdString());
  dimse::FindUser user(dimse::QueryRoot::Patient, {node.IP, port, node.AET, settings.LocalAET});
  return patientQueryRows(user.run(patientQueryIdentifier(input, settings.Language)));
}

} // namespace quendril
