#pragma once
// The rows of the local database and the records that travel with an exposure.
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTime>

namespace quendril {

/// Patient and order data that travel with an exposure. Empty text marks a missing
/// value; defaults are applied only when a row is written.
struct PatientRecord {
  QString PATID{};
  QString LastName{};
  QString FirstName{};
  QString Birthdate{}; ///< as entered or as read from DICOM
  QString Sex{};       ///< one character
  QString Bodypart{};
  QString StudyDescription{};
  QString AccessionNumber{};
  QString IssuerOfPatientID{}; ///< (0010,0021), where the patient's ID was issued
};

/// What an image row says about its patient's identity.
enum class IdentityMark {
  None = 0,
  /// The image came from another system without a Patient ID: it is filed under a
  /// made-up patient of its own until the operator says whose it is.
  Unidentified = 1,
  /// The image carries the ID of a stored patient with other demographics: filed
  /// unchanged under that ID until a correction says who it is.
  Conflict = 2,
};

/// One coded entry of an order: Code Value, Coding Scheme Designator, Code Meaning.
struct OrderCode {
  QString value;
  QString scheme;
  QString meaning;
  bool isEmpty() const { return value.isEmpty() && scheme.isEmpty() && meaning.isEmpty(); }
  bool operator==(const OrderCode &) const = default;
};

/// The order an examination is performed for, as the worklist provider scheduled it.
/// Every exposure taken for it carries these values, so that the RIS and the archive
/// can match the images to the order, and the performed procedure step names it.
/// Empty for an examination that was not taken from the worklist.
struct ScheduledOrder {
  QString accessionNumber;
  QString studyInstanceUid;
  QString requestedProcedureId;
  QString requestedProcedureDescription;
  OrderCode requestedProcedureCode;
  QString scheduledStepId;
  QString scheduledStepDescription;
  QList<OrderCode> scheduledProtocolCodes;
  QString referringPhysician; ///< person name as sent, all component groups
  QString admissionId;
  QString patientName;          ///< the whole person name, all component groups
  QString specificCharacterSet; ///< of the answer the names came in
  QString issuerOfPatientId;
  bool isEmpty() const {
    return accessionNumber.isEmpty() && studyInstanceUid.isEmpty() &&
           requestedProcedureId.isEmpty() && scheduledStepId.isEmpty();
  }
  bool operator==(const ScheduledOrder &) const = default;
};

/// One row of table Patient.
struct PatientRow {
  QString PATID;
  QString LastName;
  QString FirstName;
  QDate Birthdate;
  QString Sex;
};

/// One row of table Images.
struct ImageRecord {
  QString FKeyPatID1;
  QString AccessionNumber;
  QString Bodypart;
  QString InstanceUID;
  QString StudyUID;
  QDateTime StudyDate; ///< date of the study with its time
  QTime ImageTime;
  bool Archived = false;
  IdentityMark Identity = IdentityMark::None;
  /// When the image came to this station; invalid means now, as it is recorded.
  QDateTime Arrived;
};

/// One row of view_images (an image with its patient).
struct ViewImageRow {
  QString InstanceUID;
  QString StudyUID;
  QString FKeyPatID1;
  QString LastName;
  QString FirstName;
  QDate Birthdate;
  QString Sex;
  QDateTime StudyDate;
  QTime ImageTime;
  QString Bodypart;
  bool Archived = false;
};

/// One study found by the study search.
struct StudyRow {
  QString StudyUID;
  QString FKeyPatID1;
  QString LastName;
  QString FirstName;
  QDateTime StudyDate;
  QDate Birthdate;
  QString Sex;
};

/// One image of the image browser's lists.
struct ImageListRow {
  QString InstanceUID;
  QString StudyUID;
  QString FKeyPatID1;
  QDateTime StudyDate;
  QTime ImageTime;
  QString Bodypart;
  bool Archived = false;
};

/// One appointment of the local appointment list (view_termin).
struct AppointmentRow {
  QString TerminZeit;
  QString LastName;
  QString FirstName;
  QString Birthdate;
  QString PATID;
  QString Sex;
  QString AccessionNumber;
  QString TerminBodypart;
  QString StudyDescription;
};

/// Order and study of an accession number that already has images.
struct AccessionStudy {
  QString AccessionNumber;
  QString StudyUID;
  QString FKeyPatID1; ///< the patient whose images they are
};

} // namespace quendril
