#pragma once
// Registering patients and images in the local database, moving the open study to
// a corrected patient, loading a patient from a chosen image and writing the current
// patient into DICOM objects.
#include "records/PatientContext.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

namespace quendril {

struct Settings;
class LocalRecords;
namespace dicom {
class DicomObject;
}

/// The display state of the shown image that is kept with it in group 0019.
struct DisplayState {
  double edgeStrength = 0; ///< (0019,0020)
  int edgeLength = 0;      ///< (0019,0021)
  int rotate = 0;          ///< (0019,0022)
  int flip = 0;            ///< (0019,0023)
  int windowWidth = 0;
  int windowLevel = 0;
};

/// How an image was filed under its own patient.
struct FiledImage {
  bool registered = false; ///< its row is there
  IdentityMark mark = IdentityMark::None;
  PatientRecord owner;     ///< the patient its own attributes name
  QStringList differences; ///< where they differ from the stored patient of that ID
};

/// What loading a patient from an image asks of the window.
struct LoadedPatient {
  bool fromDatabase = false; ///< the patient row was found and the panel filled
  QString exposureIndex;     ///< "EXI: ..." for status panel 3, empty when none
};

/// A patient ID made by the system: the local date and time as 14 digits.
QString NewPatientID(const QDateTime &now = QDateTime::currentDateTime());

/// The patient an image names in its own attributes. A person name with component
/// groups (alphabetic=ideographic=phonetic) gives its names from the first group that
/// is not empty; the file keeps all groups.
PatientRecord patientRecordOf(const dicom::DicomObject &image);
/// Writes a patient's ID, name, birth date ("yyyymmdd") and sex into an image.
void writePatientInto(dicom::DicomObject &image, const PatientRecord &patient, int language);

/// The Patient row of `patient` as the database keeps it: "Unknown" for a missing name,
/// "O" for a missing sex, no birth date when none (or none readable) is given.
PatientRow patientRowOf(const PatientRecord &patient, int language);

/// Database form of a study or image date and time given as DICOM text
/// ("yyyymmdd", "hhmmss[.ffffff]") or as the operator typed them.
QDate studyDateFromText(const QString &text, int language);
QTime timeFromText(const QString &text);

/// Registering patients and images as rows. It holds no current patient and may run on
/// any thread with its own `records`; the procedures about the current patient are
/// handed the context they read.
class Registration {
public:
  Registration(LocalRecords &records, const Settings &settings);

  /// The word before the exposure index in status panel 3, from the language tables.
  QString exposureWord = QStringLiteral("EXI:");

  /// AddPatient2Database: registers the current patient (after ReadCurrentPatient);
  /// an existing row is never changed.
  void AddPatient2Database(const PatientContext &current);
  /// Registers `record`; without an ID the patient is looked up by name and birth
  /// date, else given a new ID that no patient has had yet. Returns true once the
  /// patient's row is there; false when it could not be written.
  bool AddPatient2Database(PatientRecord &record);
  /// Registers an image under the patient and study its own attributes name (the
  /// patient too, when missing). True once its row is there.
  bool RegisterOwnImage(const dicom::DicomObject &image);
  /// RegisterOwnImage with what became of it: an image whose demographics differ from
  /// the stored patient of its ID is filed unchanged and marked as a conflict (logged);
  /// `mark` is kept for an image already known to be unidentified.
  FiledImage FileOwnImage(const dicom::DicomObject &image, IdentityMark mark = IdentityMark::None);
  /// Registers one image of `record` unless its instance UID is already registered.
  bool RegisterImageData(const PatientRecord &record, const QString &instanceUid,
                         const QString &studyDate, const QString &studyTime,
                         const QString &studyUid, const QString &imageTime);
  /// Registers one image of the current patient.
  void AddImages2Database(const PatientContext &current, const QString &instanceUid,
                          const QString &studyDate, const QString &studyTime,
                          const QString &studyUid, const QString &imageTime);
  /// Registers one image of `patient`, the patient the exposure was taken for.
  void AddImages2Database(const PatientRecord &patient, const QString &instanceUid,
                          const QString &studyDate, const QString &studyTime,
                          const QString &studyUid, const QString &imageTime);
  /// A shown image's comment and exposure index, and its own patient registered when
  /// missing. Showing an image never makes its patient current nor opens its study:
  /// only the operator does that.
  LoadedPatient LoadPatientData(PatientContext &current, const dicom::DicomObject &image,
                                bool imagePropertiesOnly);
  /// Writes the current patient into an image of that same patient, and for the shown
  /// image its display state and comment, before it is saved, enhanced or sent. An
  /// image of another patient keeps its own patient data.
  void UpdateDicomImages(const PatientContext &current, dicom::DicomObject &image,
                         const std::optional<DisplayState> &shown);

private:
  void insertPatient(const PatientRecord &record);
  QString unusedPatientId();
  void insertImage(const PatientRecord &record, const QString &instanceUid,
                   const QString &studyDate, const QString &studyTime, const QString &studyUid,
                   const QString &imageTime, IdentityMark mark = IdentityMark::None);
  bool debug() const;
  void writePatient(dicom::DicomObject &image, const PatientRecord &record) const;

  LocalRecords &records_;
  const Settings &settings_;
  QDateTime lastIssued_;
};

} // namespace quendril
