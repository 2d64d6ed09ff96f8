#include "intake/OrderAttributes.h"

#include "dicom/PersonName.h"
#include "dicom/Tags.h"

namespace quendril::build {
namespace {

using dicom::DicomObject;
using dicom::Tag;
using namespace dicom::tags;

void setIfGiven(DicomObject &object, Tag tag, const QString &value) {
  if (!value.isEmpty())
    object.setText(tag, value);
}

/// A coded entry goes out only whole: value, scheme and meaning are each required of a
/// code, and a part of one would not be understood by the reader.
void appendCode(DicomObject &object, Tag sequence, const OrderCode &code) {
  if (code.value.isEmpty() || code.scheme.isEmpty() || code.meaning.isEmpty())
    return;
  DicomObject item;
  item.setText(kCodeValue, code.value);
  item.setText(kCodingScheme, code.scheme);
  item.setText(kCodeMeaning, code.meaning);
  object.appendItem(sequence, item);
}

/// One item of the Request Attributes Sequence: the requested procedure and the
/// scheduled step this image was acquired for.
DicomObject requestItem(const ScheduledOrder &order) {
  DicomObject item;
  setIfGiven(item, kRequestedProcedureId, order.requestedProcedureId);
  setIfGiven(item, kAccession, order.accessionNumber);
  setIfGiven(item, kStudyUid, order.studyInstanceUid);
  setIfGiven(item, kRequestedProcedureDescription, order.requestedProcedureDescription);
  appendCode(item, kRequestedProcedureCodes, order.requestedProcedureCode);
  setIfGiven(item, kStepDescription, order.scheduledStepDescription);
  for (const OrderCode &code : order.scheduledProtocolCodes)
    appendCode(item, kProtocolCodes, code);
  setIfGiven(item, kStepId, order.scheduledStepId);
  return item;
}

QString folded(const QString &text) {
  QString t = text.trimmed();
  return t.replace(QChar(0x00B4), QLatin1Char('\'')).toCaseFolded();
}

} // namespace

bool orderNamesPatient(const QString &wholeName, const PatientRecord &patient) {
  const dicom::PersonName name = dicom::parsePersonName(wholeName);
  return !name.isEmpty() && folded(name.last) == folded(patient.LastName) &&
         folded(name.first) == folded(patient.FirstName);
}

void writeOrder(DicomObject &image, const ScheduledOrder &order, const PatientRecord &patient) {
  if (order.isEmpty())
    return;
  if (!patient.AccessionNumber.isEmpty())
    image.setText(kAccession, patient.AccessionNumber);
  else
    setIfGiven(image, kAccession, order.accessionNumber);
  setIfGiven(image, kRequestedProcedureId, order.requestedProcedureId);
  setIfGiven(image, kRequestedProcedureDescription, order.requestedProcedureDescription);
  setIfGiven(image, kStepId, order.scheduledStepId);
  setIfGiven(image, kStepDescription, order.scheduledStepDescription);
  image.remove(kRequestAttributes);
  image.appendItem(kRequestAttributes, requestItem(order));
  if (patient.StudyDescription.isEmpty())
    setIfGiven(image, kStudyDescription, order.requestedProcedureDescription);
  setIfGiven(image, kReferringPhysician, order.referringPhysician);
  setIfGiven(image, kAdmissionId, order.admissionId);
  // The ideographic and phonetic forms of a name travel only with the name they belong
  // to: a patient corrected in the panel since keeps the panel's name alone.
  if (orderNamesPatient(order.patientName, patient))
    image.setText(kPatientName, order.patientName);
}

} // namespace quendril::build
