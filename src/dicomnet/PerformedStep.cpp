/*
 * Builds the data of a Modality Performed Procedure Step. beginStep fills a PerformedStep from the
 * worklist order and the first exposure. inProgressAttributes turns it into the N-CREATE data set,
 * and closingAttributes turns it into the N-SET data set once the images and end time are set. The
 * helpers in the unnamed namespace shape sequence items and clip text to the SH and LO lengths.
 * Several tags, sequences among them, are first given empty text, and items are appended
 * afterwards where there is something to list.
 */
#include "dicomnet/PerformedStep.h"

#include "dicom/Tags.h"

namespace quendril {
namespace {

using dicom::DicomObject;
using dicom::Tag;

// Tags used only here; the shared ones come from dicom::tags.
const Tag kSpecificCharacterSet{0x0008, 0x0005};
const Tag kSopClassUid{0x0008, 0x0016};
const Tag kRetrieveAeTitle{0x0008, 0x0054};
const Tag kCodeValue{0x0008, 0x0100};
const Tag kCodingScheme{0x0008, 0x0102};
const Tag kCodeMeaning{0x0008, 0x0104};
const Tag kReferencedStudySequence{0x0008, 0x1110};
const Tag kReferencedPatientSequence{0x0008, 0x1120};
const Tag kProcedureCodeSequence{0x0008, 0x1032};
const Tag kSeriesDescription{0x0008, 0x103E};
const Tag kPerformingPhysician{0x0008, 0x1050};
const Tag kOperatorsName{0x0008, 0x1070};
const Tag kReferencedImageSequence{0x0008, 0x1140};
const Tag kReferencedSopClass{0x0008, 0x1150};
const Tag kReferencedSopInstance{0x0008, 0x1155};
const Tag kIssuerOfPatientId{0x0010, 0x0021};
const Tag kProtocolName{0x0018, 0x1030};
const Tag kStudyId{0x0020, 0x0010};
const Tag kRequestedProcedureDescription{0x0032, 0x1060};
const Tag kScheduledStepDescription{0x0040, 0x0007};
const Tag kScheduledProtocolCodeSequence{0x0040, 0x0008};
const Tag kScheduledStepId{0x0040, 0x0009};
const Tag kReferencedNonImageSequence{0x0040, 0x0220};
const Tag kPerformedStationAeTitle{0x0040, 0x0241};
const Tag kPerformedStationName{0x0040, 0x0242};
const Tag kPerformedLocation{0x0040, 0x0243};
const Tag kStepStartDate{0x0040, 0x0244};
const Tag kStepStartTime{0x0040, 0x0245};
const Tag kStepEndDate{0x0040, 0x0250};
const Tag kStepEndTime{0x0040, 0x0251};
const Tag kStepStatus{0x0040, 0x0252};
const Tag kStepId{0x0040, 0x0253};
const Tag kStepDescription{0x0040, 0x0254};
const Tag kProcedureTypeDescription{0x0040, 0x0255};
const Tag kPerformedProtocolCodeSequence{0x0040, 0x0260};
const Tag kScheduledStepSequence{0x0040, 0x0270};
const Tag kPerformedSeriesSequence{0x0040, 0x0340};
const Tag kRequestedProcedureId{0x0040, 0x1001};

/// Short strings (SH) hold 16 characters, long ones (LO) 64.
QString shortString(const QString &text) {
  // Trims before clipping, so "  Room 12  " gives "Room 12", and a 20-character name keeps its
  // first 16.
  return text.trimmed().left(16);
}
QString longString(const QString &text) {
  return text.trimmed().left(64);
}

void appendCode(DicomObject &data, Tag sequence, const OrderCode &code) {
  // A code for which isEmpty() holds adds no item at all, rather than an item with empty values.
  if (code.isEmpty())
    return;
  DicomObject item;
  item.setText(kCodeValue, code.value);
  item.setText(kCodingScheme, code.scheme);
  item.setText(kCodeMeaning, code.meaning);
  data.appendItem(sequence, item);
}

void setCodes(DicomObject &data, Tag sequence, const QList<OrderCode> &codes) {
  // The sequence tag is set even when the list is empty or every code in it is empty.
  data.setText(sequence, QString());
  for (const OrderCode &code : codes)
    appendCode(data, sequence, code);
}

QString dicomDate(const QDateTime &when) {
  // An invalid time gives empty text; otherwise 14:05:09 on a day gives "140509" from dicomTime
  // and the day's eight digits from dicomDate.
  return when.isValid() ? when.toString(QStringLiteral("yyyyMMdd")) : QString();
}
QString dicomTime(const QDateTime &when) {
  return when.isValid() ? when.toString(QStringLiteral("HHmmss")) : QString();
}

// The study UID falls back to the one from the first exposure when the worklist gave none.
DicomObject scheduledStepItem(const PerformedStep &step) {
  const ScheduledOrder &o = step.order;
  DicomObject item;
  item.setText(dicom::tags::kStudyUid,
               o.studyInstanceUid.isEmpty() ? step.studyUid : o.studyInstanceUid);
  // The worklist answer's study reference is not kept; the study is named by its UID.
  item.setText(kReferencedStudySequence, QString());
  item.setText(dicom::tags::kAccession, o.accessionNumber);
  item.setText(kRequestedProcedureId, o.requestedProcedureId);
  item.setText(kRequestedProcedureDescription, longString(o.requestedProcedureDescription));
  item.setText(kScheduledStepId, o.scheduledStepId);
  item.setText(kScheduledStepDescription, longString(o.scheduledStepDescription));
  setCodes(item, kScheduledProtocolCodeSequence, o.scheduledProtocolCodes);
  return item;
}

// Series-level attributes come from the first image of the series. The later images add only their
// references.
DicomObject seriesItem(const PerformedImage &first, const QString &retrieveAeTitle) {
  DicomObject item;
  item.setText(dicom::tags::kSeriesUid, first.seriesUid);
  item.setText(kSeriesDescription, first.seriesDescription);
  item.setText(kPerformingPhysician, first.performingPhysician);
  item.setText(kProtocolName, first.protocolName);
  item.setText(kOperatorsName, first.operatorsName);
  item.setText(kRetrieveAeTitle, retrieveAeTitle);
  item.setText(kReferencedImageSequence, QString());
  item.setText(kReferencedNonImageSequence, QString());
  return item;
}

/// One item per series, in the order the series began, each listing its images.
void setPerformedSeries(DicomObject &data, const PerformedStep &step) {
  // Series follow the order of their first image: images in series A, B, A give two items, A with
  // two references and then B with one.
  data.setText(kPerformedSeriesSequence, QString());
  QStringList series;
  for (const PerformedImage &image : step.images)
    if (!series.contains(image.seriesUid))
      series << image.seriesUid;
  for (const QString &uid : series) {
    DicomObject item;
    bool first = true;
    for (const PerformedImage &image : step.images) {
      if (image.seriesUid != uid)
        continue;
      // seriesItem starts the item with an empty image reference sequence, and every image of the
      // series, the first included, then appends its reference.
      if (first)
        item = seriesItem(image, step.station.retrieveAeTitle);
      first = false;
      DicomObject reference;
      reference.setText(kReferencedSopClass, image.sopClassUid);
      reference.setText(kReferencedSopInstance, image.sopInstanceUid);
      item.appendItem(kReferencedImageSequence, reference);
    }
    data.appendItem(kPerformedSeriesSequence, item);
  }
}

} // namespace

// Every field is trimmed, and the person names are kept whole.
PerformedImage performedImageOf(const DicomObject &image) {
  PerformedImage p;
  p.sopClassUid = image.sopClassUid().trimmed();
  p.sopInstanceUid = image.sopInstanceUid().trimmed();
  p.seriesUid = image.seriesUid().trimmed();
  p.seriesDescription = image.text(kSeriesDescription).trimmed();
  p.protocolName = image.text(kProtocolName).trimmed();
  p.performingPhysician = image.text(kPerformingPhysician).trimmed();
  p.operatorsName = image.text(kOperatorsName).trimmed();
  return p;
}

PerformedStep beginStep(const ScheduledOrder &order, const DicomObject &firstExposure,
                        const StepStation &station, const QDateTime &now) {
  PerformedStep step;
  step.stepUid = dicom::newUid();
  // Unique on this station: one step begins at most once a second.
  step.stepId = now.toString(QStringLiteral("yyyyMMddHHmmss"));
  step.order = order;
  step.station = station;
  step.started = now;
  step.studyUid = firstExposure.studyUid().trimmed();
  // The department finds the study by its requested procedure.
  step.studyId = shortString(order.requestedProcedureId);
  StepPatient &p = step.patient;
  // The name and issuer prefer the worklist's values and fall back to the exposure's. ID, birth
  // date and sex always come from the exposure.
  p.name = order.patientName.trimmed().isEmpty() ? firstExposure.patientName().trimmed()
                                                 : order.patientName.trimmed();
  p.id = firstExposure.patientId().trimmed();
  p.issuer = order.issuerOfPatientId.trimmed().isEmpty()
                 ? firstExposure.text(kIssuerOfPatientId).trimmed()
                 : order.issuerOfPatientId.trimmed();
  p.birthDate = firstExposure.text(dicom::tags::kBirthDate).trimmed();
  p.sex = firstExposure.text(dicom::tags::kSex).trimmed();
  return step;
}

DicomObject inProgressAttributes(const PerformedStep &step) {
  DicomObject data;
  data.setText(kSpecificCharacterSet, QString());
  data.appendItem(kScheduledStepSequence, scheduledStepItem(step));
  data.setText(dicom::tags::kPatientName, step.patient.name);
  data.setText(dicom::tags::kPatientId, step.patient.id);
  // The issuer is sent only when known; the other patient fields are set even when empty.
  if (!step.patient.issuer.isEmpty())
    data.setText(kIssuerOfPatientId, step.patient.issuer);
  data.setText(dicom::tags::kBirthDate, step.patient.birthDate);
  data.setText(dicom::tags::kSex, step.patient.sex);
  data.setText(kReferencedPatientSequence, QString());
  data.setText(kStepId, step.stepId);
  data.setText(kPerformedStationAeTitle, step.station.aeTitle);
  data.setText(kPerformedStationName, shortString(step.station.name));
  data.setText(kPerformedLocation, shortString(step.station.location));
  data.setText(kStepStartDate, dicomDate(step.started));
  data.setText(kStepStartTime, dicomTime(step.started));
  data.setText(kStepStatus, QStringLiteral("IN PROGRESS"));
  data.setText(kStepDescription, longString(step.order.requestedProcedureDescription));
  // Both descriptions come from the requested procedure description, each clipped to 64
  // characters.
  data.setText(kProcedureTypeDescription, longString(step.order.requestedProcedureDescription));
  data.setText(kProcedureCodeSequence, QString());
  appendCode(data, kProcedureCodeSequence, step.order.requestedProcedureCode);
  // End date and time stay empty at creation; closingAttributes fills them from step.ended.
  data.setText(kStepEndDate, QString());
  data.setText(kStepEndTime, QString());
  data.setText(dicom::tags::kModality, step.station.modality);
  data.setText(kStudyId, step.studyId);
  // The protocol performed is the one scheduled: the station has no protocol of its own.
  setCodes(data, kPerformedProtocolCodeSequence, step.order.scheduledProtocolCodes);
  // Empty at creation; the series are listed only in the closing attributes.
  data.setText(kPerformedSeriesSequence, QString());
  return data;
}

DicomObject closingAttributes(const PerformedStep &step) {
  DicomObject data;
  // completed() holds when at least one image is left. A step whose images were all removed closes
  // as DISCONTINUED with an empty series list.
  data.setText(kStepStatus,
               step.completed() ? QStringLiteral("COMPLETED") : QStringLiteral("DISCONTINUED"));
  data.setText(kStepEndDate, dicomDate(step.ended));
  data.setText(kStepEndTime, dicomTime(step.ended));
  // The protocol codes are sent again at the close, next to the series.
  setCodes(data, kPerformedProtocolCodeSequence, step.order.scheduledProtocolCodes);
  setPerformedSeries(data, step);
  return data;
}

} // namespace quendril
