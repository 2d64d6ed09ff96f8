#pragma once
// The rows of the local database and the records that travel with an exposure.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

namespace quendril {

/// Patient and order data that travel with an exposure. Empty text marks a missing
/// value; defaults are applied only when a row is written.
struct PatientRecord {
  QString PATID;
  QString LastName;
  QString FirstName;
  QString Birthdate; ///< as entered or as read from DICOM
  QString Sex;       ///< one character
  QString Bodypart;
  QString StudyDescription;
  QString AccessionNumber;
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
};

} // namespace quendril
