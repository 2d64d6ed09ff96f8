#pragma once
// The procedure step a radiographer performs for a worklist order, as the department's
// information system hears of it: opened "IN PROGRESS" with the first exposure, closed
// "COMPLETED" with every image still kept, or "DISCONTINUED" when none was. The RIS
// matches it to the order by the scheduled step's identifiers, and the archive's images
// to it by the series and instance UIDs listed at the close.
#include "dicom/DicomObject.h"
#include "records/Records.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace quendril {

/// One image taken during the step.
struct PerformedImage {
  QString sopClassUid;
  QString sopInstanceUid;
  QString seriesUid;
  QString seriesDescription;
  QString protocolName;
  QString performingPhysician; ///< person name, all component groups
  QString operatorsName;       ///< person name, all component groups
};

/// The patient the step was performed on, as the images carry her.
struct StepPatient {
  QString name; ///< the whole person name
  QString id;
  QString issuer;
  QString birthDate; ///< yyyymmdd
  QString sex;
};

/// Who performed the step: this station.
struct StepStation {
  QString aeTitle;
  QString name;
  QString location;
  QString modality;
  QString retrieveAeTitle; ///< where the images can be fetched: the archive they are sent to
};

struct PerformedStep {
  QString stepUid; ///< the SOP Instance UID the workstation gave the step
  QString stepId;  ///< Performed Procedure Step ID
  ScheduledOrder order;
  StepPatient patient;
  StepStation station;
  QString studyUid;
  QString studyId;
  QDateTime started;
  QDateTime ended; ///< set when the study is closed
  QList<PerformedImage> images;

  bool completed() const { return !images.isEmpty(); }
};

/// The image's own identity and who took it.
PerformedImage performedImageOf(const dicom::DicomObject &image);

/// A step opened at `now` by the first exposure of an order. The patient comes from
/// the exposure, the whole name from the worklist when it gave one.
PerformedStep beginStep(const ScheduledOrder &order, const dicom::DicomObject &firstExposure,
                        const StepStation &station, const QDateTime &now);

/// The N-CREATE attributes: "IN PROGRESS", no end, no series yet.
dicom::DicomObject inProgressAttributes(const PerformedStep &step);
/// The N-SET attributes of the close: "COMPLETED" with every image by series, or
/// "DISCONTINUED" when no image is left.
dicom::DicomObject closingAttributes(const PerformedStep &step);

} // namespace quendril
