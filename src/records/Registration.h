#pragma once
// Registering patients and images in the local database, moving the open study to
// a corrected patient, loading a patient from a chosen image and writing the current
// patient into DICOM objects.
#include "records/PatientPanel.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

namespace quendril {

struct Settings;
class LocalRecords;
namespace toolkit {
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

/// What loading a patient from an image asks of the window.
struct LoadedPatient {
  bool fromDatabase = false; ///< the patient row was found and the panel filled
  QString exposureIndex;     ///< "EXI: ..." for status panel 3, empty when none
};

/// A patient ID made by the system: the local date and time as 14 digits.
QString NewPatientID(const QDateTime &now = QDateTime::currentDateTime());

/// Database form of a study or image date and time given as DICOM text
/// ("yyyymmdd", "hhmmss[.ffffff]") or as the operator typed them.
QDate studyDateFromText(const QString &text, int language);
QTime timeFromText(const QString &text);

class Registration {
public:
  Registration(PatientPanel &panel, LocalRecords &records, const Settings &settings);

  /// The word before the exposure index in status panel 3, from the language tables.
  QString exposureWord = QStringLiteral("EXI:");

  /// Registers the current patient (after ReadCurrentPatient); an existing row is
  /// never changed.
  void AddPatient2Database();
  /// Registers `record`; without an ID the patient is looked up by name and birth
  /// date, else given a new ID. Returns true.
  bool AddPatient2Database(PatientRecord &record);
  /// Registers one image of `record` unless its instance UID is already registered.
  bool RegisterImageData(const PatientRecord &record, const QString &instanceUid,
                         const QString &studyDate, const QString &studyTime,
                         const QString &studyUid, const QString &imageTime);
  /// Registers one image of the current patient.
  void AddImages2Database(const QString &instanceUid, const QString &studyDate,
                          const QString &studyTime, const QString &studyUid,
                          const QString &imageTime);
  /// Registers one image of `patient`, the patient the exposure was taken for.
  void AddImages2Database(const PatientRecord &patient, const QString &instanceUid,
                          const QString &studyDate, const QString &studyTime,
                          const QString &studyUid, const QString &imageTime);
  /// Moves the images of the study strip (their files in the image store) to the
  /// current patient ID.
  void ApplyCurrentPatientSettingsToImages(const QStringList &tileFiles,
                                           const QString &imageStorageDir);
  /// Fills the panel (only empty entries) and the current study from an image.
  LoadedPatient LoadPatientData(const toolkit::DicomObject &image, bool imagePropertiesOnly);
  /// Writes the current patient, and for the shown image its display state and
  /// comment, into an image before it is saved, enhanced or sent.
  void UpdateDicomImages(toolkit::DicomObject &image, const std::optional<DisplayState> &shown);

private:
  void insertPatient(const PatientRecord &record);
  void insertImage(const PatientRecord &record, const QString &instanceUid,
                   const QString &studyDate, const QString &studyTime, const QString &studyUid,
                   const QString &imageTime);
  bool debug() const;
  void writePatient(toolkit::DicomObject &image, const PatientRecord &record) const;

  PatientPanel &panel_;
  LocalRecords &records_;
  const Settings &settings_;
};

} // namespace quendril
