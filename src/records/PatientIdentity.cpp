#include "records/PatientIdentity.h"

#include "config/DateText.h"

#include <QDate>
#include <QUuid>

namespace quendril {
namespace {

bool differ(const QString &a, const QString &b) {
  return !a.isEmpty() && !b.isEmpty() && a != b;
}

} // namespace

QString foldedName(const QString &name) {
  const QString decomposed = name.normalized(QString::NormalizationForm_KD);
  QString plain;
  plain.reserve(decomposed.size());
  for (const QChar c : decomposed)
    if (c.category() != QChar::Mark_NonSpacing && c.category() != QChar::Mark_Enclosing)
      plain.append(c);
  return plain.toCaseFolded().simplified();
}

QString comparableName(const QString &name) {
  const QString folded = foldedName(name);
  return folded == foldedName(QStringLiteral("Unknown")) ? QString() : folded;
}

QStringList demographicDifferences(const PatientRecord &a, const PatientRecord &b, int language) {
  QStringList differences;
  if (differ(comparableName(a.LastName), comparableName(b.LastName)) ||
      differ(comparableName(a.FirstName), comparableName(b.FirstName)))
    differences << QStringLiteral("name");
  const QDate birthA = parseDateText(a.Birthdate, language);
  const QDate birthB = parseDateText(b.Birthdate, language);
  if (birthA.isValid() && birthB.isValid() && birthA != birthB)
    differences << QStringLiteral("birth date");
  if (differ(a.IssuerOfPatientID.trimmed(), b.IssuerOfPatientID.trimmed()))
    differences << QStringLiteral("issuer of the patient ID");
  return differences;
}

bool samePerson(const PatientRecord &a, const PatientRecord &b, int language) {
  const QString id = a.PATID.trimmed();
  return !id.isEmpty() && id == b.PATID.trimmed() &&
         demographicDifferences(a, b, language).isEmpty();
}

PatientRecord recordOfRow(const PatientRow &row) {
  PatientRecord r;
  r.PATID = row.PATID;
  r.LastName = row.LastName;
  r.FirstName = row.FirstName;
  if (row.Birthdate.isValid())
    r.Birthdate = row.Birthdate.toString(QStringLiteral("yyyyMMdd"));
  r.Sex = row.Sex;
  return r;
}

QString unidentifiedPrefix() {
  return QStringLiteral("UNIDENTIFIED-");
}

QString makeUnidentifiedId(const QDateTime &now) {
  return unidentifiedPrefix() + now.toString(QStringLiteral("yyyyMMddHHmmss")) + QLatin1Char('-') +
         QUuid::createUuid().toString(QUuid::Id128).left(8).toUpper();
}

bool isUnidentifiedId(const QString &patientId) {
  return patientId.startsWith(unidentifiedPrefix());
}

} // namespace quendril
