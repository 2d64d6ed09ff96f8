/*
 * Turns DICOM images and operator-entered patient data into Patient and Images rows through
 * LocalRecords, and writes a patient back into DICOM objects. Records are read from an image with
 * patientRecordOf, normalised by patientRowOf or insertImage, and written only after a count or
 * read shows the row is missing, so existing rows are never overwritten. Each public procedure
 * wraps its database steps in runLogged or runLoggedAndGoOn under a fixed place name and closes
 * the database when it is done. FileOwnImage marks the image when its demographics differ from the
 * stored patient of its ID. unusedPatientId keeps the last issued ID in lastIssued_ so that IDs
 * made by one Registration keep rising.
 */
#include "records/Registration.h"

#include "config/DateText.h"
#include "config/Settings.h"
#include "dicom/DicomObject.h"
#include "dicom/PersonName.h"
#include "dicom/Tags.h"
#include "log/Failure.h"
#include "log/Log.h"
#include "records/LocalDatabase.h"
#include "records/LocalRecords.h"
#include "records/PatientIdentity.h"

#include <QFileInfo>
#include <algorithm>
#include <cstdlib>

namespace quendril {
namespace {

using namespace dicom::tags;

// Place names passed to the log and to runLogged, one per procedure, so that a logged error shows
// which step failed.
const QString kWherePatient = QStringLiteral("Mainform AddPatient2Database");
const QString kWhereRegister = QStringLiteral("Mainform RegisterImageData");
const QString kWhereAddImages = QStringLiteral("Mainform AddImages2Database");
const QString kWhereApply = QStringLiteral("Mainform ApplyCurrentPatientSettingsToImages");
const QString kWhereUpdate = QStringLiteral("Mainform UpdateDicomImages");

// Stored instead of an empty accession number or body part, so that those columns are never left
// blank.
const QString kNoAccession = QStringLiteral("000000000|000");
const QString kUnknown = QStringLiteral("Unknown");

using dicom::Tag;
// Image Comments: kept with the panel's comment by LoadPatientData and UpdateDicomImages.
constexpr Tag kImageComments{0x0020, 0x4000};

// A processed image (Image Type DERIVED) that carries its own caption (body part and
// level) is listed by that caption and by the time it was made, so that the browser
// tells it from its original.
bool listedAsDerived(const dicom::DicomObject &image) {
  // Image Type is tested only by its start, so "DERIVED\PRIMARY" and "DERIVED\SECONDARY" both
  // count; without a Bodypart Name the image is listed like an original.
  return image.text(kImageType).trimmed().startsWith(QLatin1String("DERIVED")) &&
         image.hasValue(kBodypartName);
}

QString orDefault(const QString &value, const QString &fallback) {
  // A value of only blanks counts as missing, but a non-blank value is returned untrimmed.
  return value.trimmed().isEmpty() ? fallback : value;
}

} // namespace

PatientRecord patientRecordOf(const dicom::DicomObject &o) {
  PatientRecord r;
  // alphabetic=ideographic=phonetic: the first group that carries a name.
  const dicom::PersonName name = dicom::personNameOf(o, kPatientName);
  r.LastName = name.last;
  r.FirstName = name.first;
  // The ID is trimmed, so an ID padded to even length in the file matches the stored row.
  r.PATID = o.patientId().trimmed();
  r.Birthdate = o.text(kBirthDate).trimmed();
  // Sex is cut to its first character and padded to exactly one: an empty value becomes " ", which
  // patientRowOf later stores as "O".
  r.Sex = o.text(kSex).trimmed().left(1).leftJustified(1, QLatin1Char(' '));
  r.AccessionNumber = o.text(kAccession).trimmed();
  // Body part and study description stay empty when the element is absent, so that orDefault fills
  // them with "Unknown" when the image is registered.
  if (o.hasValue(kBodyPart))
    r.Bodypart = o.text(kBodyPart).trimmed();
  if (o.hasValue(kStudyDescription))
    r.StudyDescription = o.text(kStudyDescription).trimmed();
  r.IssuerOfPatientID = o.text(kIssuerOfPatientId).trimmed();
  return r;
}

QString NewPatientID(const QDateTime &now) {
  // Fourteen digits at one-second resolution, so two IDs made within the same second are equal;
  // unusedPatientId steps past such collisions.
  return now.toString(QStringLiteral("yyyyMMddHHmmss"));
}

PatientRow patientRowOf(const PatientRecord &r, int language) {
  // A birth date that parseDateText cannot read yields an invalid QDate, which is stored as no
  // birth date.
  return PatientRow{r.PATID, orDefault(r.LastName, kUnknown), orDefault(r.FirstName, kUnknown),
                    parseDateText(r.Birthdate, language),
                    r.Sex.trimmed().isEmpty() ? QStringLiteral("O") : r.Sex.trimmed().left(1)};
}

QDate studyDateFromText(const QString &text, int language) {
  return parseDateText(text, language);
}

QTime timeFromText(const QString &text) {
  const QString t = text.trimmed();
  // Formats are tried longest first. A prefix counts only when it is the whole text or is followed
  // by '.', so fractions are dropped but trailing digits are not. For example, "123045.5" gives
  // 12:30:45 and "1230" gives 12:30, while "12304" gives an invalid time, because "HHmm" and "HH"
  // are each followed by a digit.
  for (const char *format : {"HHmmss", "HH:mm:ss", "HHmm", "HH:mm", "HH"}) {
    const QTime time = QTime::fromString(t.left(int(qstrlen(format))), QString::fromLatin1(format));
    if (time.isValid() &&
        (t.size() == int(qstrlen(format)) || t.at(int(qstrlen(format))) == QLatin1Char('.')))
      return time;
  }
  // An invalid time tells insertImage to store midnight.
  return QTime();
}

Registration::Registration(LocalRecords &records, const Settings &settings)
    : records_(records), settings_(settings) {}

bool Registration::debug() const {
  // Only the value 1 turns on the debug lines; any other value keeps them off.
  return settings_.ScannerDebug == 1;
}

void Registration::insertPatient(const PatientRecord &r) {
  if (debug())
    log::LogDebug(QStringLiteral("Adding patient to database"));
  // An unknown birth date stays unknown: a made-up one would be taken for the
  // patient's own and set every later image that carries the real one against it.
  if (!r.Birthdate.trimmed().isEmpty() && !parseDateText(r.Birthdate, settings_.Language).isValid())
    log::LogError(kErrConversion,
                  QStringLiteral("Birth date \"%1\" of patient %2 is not a date; stored without")
                      .arg(r.Birthdate, r.PATID),
                  kWherePatient);
  records_.insertPatient(patientRowOf(r, settings_.Language));
  if (debug())
    log::LogDebug(QStringLiteral("OK"));
}

void Registration::AddPatient2Database(const PatientContext &current) {
  const PatientRecord r = current.read();
  // Without an ID nothing is written, because the ID is the key that every image row refers to.
  if (r.PATID.trimmed().isEmpty()) {
    log::LogError(kErrCondition,
                  QStringLiteral("Failed to add patient to database (no patid found!)"),
                  QStringLiteral("AddPatient2Database"));
    return;
  }
  int count = 0;
  runLoggedAndGoOn(kWherePatient, [&] { count = records_.countPatient(r.PATID); });
  // An existing patient row is left as it is, even when the panel shows other names or dates.
  if (count == 0)
    runLoggedAndGoOn(kWherePatient, [&] { insertPatient(r); });
  else if (debug())
    log::LogDebug(QStringLiteral("Patient already exists, skipping db entry."));
  // The connection is closed here whether or not anything was written.
  records_.database().CloseDatabase();
}

bool Registration::AddPatient2Database(PatientRecord &r) {
  bool exists = false;
  runLoggedAndGoOn(kWherePatient, [&] {
    // A given ID is trusted as it stands and is not matched against name or birth date.
    if (!r.PATID.trimmed().isEmpty()) {
      exists = records_.countPatient(r.PATID) > 0;
      return;
    }
    // Without an ID, the first stored patient with the same names and birth date is taken, and the
    // record gets that ID back through `r`.
    const QStringList ids = records_.findPatientIds(r.LastName, r.FirstName,
                                                    parseDateText(r.Birthdate, settings_.Language));
    if (!ids.isEmpty()) {
      r.PATID = ids.first();
      exists = true;
    }
  });
  // Reached only when no ID was given and no match was found: a fresh clock-made ID is assigned.
  if (r.PATID.trimmed().isEmpty())
    runLoggedAndGoOn(kWherePatient, [&] { r.PATID = unusedPatientId(); });
  bool registered = exists;
  if (!exists)
    registered = runLogged(kWherePatient, [&] { insertPatient(r); });
  else if (debug())
    log::LogDebug(QStringLiteral("Patient already exists, skipping db entry."));
  records_.database().CloseDatabase();
  // False when the insert failed or when no ID could be assigned, so the caller files nothing
  // under an empty ID.
  return registered && !r.PATID.isEmpty();
}

// Clock-made IDs collide when two patients arrive within one second: the next second
// that no stored patient has is taken, so that two patients are never merged.
QString Registration::unusedPatientId() {
  QDateTime when = QDateTime::currentDateTime();
  // lastIssued_ keeps this object's IDs rising: a second call within the same second starts one
  // second after the previous ID, before the database is even asked.
  if (when <= lastIssued_)
    when = lastIssued_.addSecs(1);
  // At most 100000 consecutive seconds are tried before giving up with a Failure.
  for (int tries = 0; tries < 100000; ++tries, when = when.addSecs(1)) {
    const QString id = NewPatientID(when);
    if (records_.countPatient(id) == 0) {
      lastIssued_ = when;
      return id;
    }
  }
  throw Failure(kErrCondition, QStringLiteral("No free patient ID could be made"));
}

bool Registration::RegisterOwnImage(const dicom::DicomObject &image) {
  return FileOwnImage(image).registered;
}

FiledImage Registration::FileOwnImage(const dicom::DicomObject &image, IdentityMark mark) {
  FiledImage filed;
  PatientRecord owner = patientRecordOf(image);
  filed.owner = owner;
  // Both keys are needed: the image row refers to the patient by ID and is listed under its study.
  if (owner.PATID.isEmpty() || image.studyUid().trimmed().isEmpty()) {
    log::LogError(kErrCondition,
                  QStringLiteral("Image %1 names no patient or study; not registered")
                      .arg(image.sopInstanceUid()),
                  kWhereRegister);
    return filed;
  }
  // A stored patient with this ID but other demographics is another person as far as
  // anyone can tell: the image is filed as it is, under its ID, and marked, so that
  // nobody's data is overwritten and the operator can settle who it is.
  std::optional<PatientRow> stored;
  // If the patient cannot be read, nothing is filed, since the conflict check cannot be made.
  if (!runLogged(kWhereRegister, [&] { stored = records_.readPatient(owner.PATID); }))
    return filed;
  if (stored) {
    if (debug())
      log::LogDebug(QStringLiteral("Patient already exists, skipping db entry."));
    filed.differences = demographicDifferences(owner, recordOfRow(*stored), settings_.Language);
    // A conflict mark is set only when the caller passed None, so an image already marked
    // Unidentified keeps that mark even when its demographics differ.
    if (!filed.differences.isEmpty() && mark == IdentityMark::None) {
      mark = IdentityMark::Conflict;
      log::LogError(kErrCondition,
                    QStringLiteral(
                        "Image %1 carries patient ID %2 with another %3 (\"%4\", born %5) than the "
                        "stored patient (\"%6\", born %7): filed unchanged and marked as a "
                        "conflict")
                        .arg(image.sopInstanceUid().trimmed(), owner.PATID,
                             filed.differences.join(QStringLiteral(" and ")),
                             owner.LastName + QLatin1Char('^') + owner.FirstName, owner.Birthdate,
                             stored->LastName + QLatin1Char('^') + stored->FirstName,
                             stored->Birthdate.toString(QStringLiteral("yyyyMMdd"))),
                    kWhereRegister);
    }
  } else if (!AddPatient2Database(owner)) {
    return filed;
  }
  filed.mark = mark;
  const QString uid = image.sopInstanceUid().trimmed();
  // A derived image is listed by its Content Time and its caption, with '^' in the caption shown
  // as spaces. Other images use Acquisition Time when present, else Content Time.
  const bool derived = listedAsDerived(image);
  const QString imageTime = image.hasValue(kAcquisitionTime) && !derived
                                ? image.text(kAcquisitionTime)
                                : image.text(kContentTime);
  PatientRecord listed = owner;
  if (derived)
    listed.Bodypart = image.text(kBodypartName).replace(QLatin1Char('^'), QLatin1Char(' '));
  int count = 0;
  // If the count fails, runLogged is false and count is not positive, so neither branch runs and
  // registered stays false.
  if (runLogged(kWhereRegister, [&] { count = records_.countImage(uid); }) && count == 0)
    filed.registered = runLogged(kWhereRegister, [&] {
      insertImage(listed, uid, image.text(kStudyDate), image.text(kStudyTime),
                  image.studyUid().trimmed(), imageTime, mark);
    });
  else if (count > 0)
    filed.registered = runLogged(kWhereRegister, [&] {
      // An image that is already registered gets no new row; only a non-None mark is written onto
      // it, and it counts as registered.
      if (mark != IdentityMark::None)
        records_.setImageIdentity(uid, mark);
    });
  // Closed on the paths that reach this point; the early returns above leave the connection as it
  // is.
  records_.database().CloseDatabase();
  return filed;
}

void Registration::insertImage(const PatientRecord &r, const QString &instanceUid,
                               const QString &studyDate, const QString &studyTime,
                               const QString &studyUid, const QString &imageTime,
                               IdentityMark mark) {
  QDate date = studyDateFromText(studyDate, settings_.Language);
  // An unreadable or missing study date is stored as the current date, so that every row has a day
  // to sort and search by.
  if (!date.isValid())
    date = QDate::currentDate();
  ImageRecord row;
  row.FKeyPatID1 = r.PATID;
  row.AccessionNumber = orDefault(r.AccessionNumber, kNoAccession);
  row.Bodypart = orDefault(r.Bodypart, kUnknown);
  row.InstanceUID = instanceUid;
  row.StudyUID = studyUid;
  const QTime studyClock = timeFromText(studyTime);
  // The study's time of day is combined with its date, with midnight when the study time is
  // unreadable.
  row.StudyDate = QDateTime(date, studyClock.isValid() ? studyClock : QTime(0, 0));
  const QTime imageClock = timeFromText(imageTime);
  row.ImageTime = imageClock.isValid() ? imageClock : QTime(0, 0);
  // Callers other than FileOwnImage leave the default mark None.
  row.Identity = mark;
  records_.insertImage(row);
}

bool Registration::RegisterImageData(const PatientRecord &record, const QString &instanceUid,
                                     const QString &studyDate, const QString &studyTime,
                                     const QString &studyUid, const QString &imageTime) {
  int count = 0;
  // Registers the image only when its instance UID is not already stored, so it can be called
  // again for the same image.
  runLoggedAndGoOn(kWhereRegister, [&] { count = records_.countImage(instanceUid); });
  if (count == 0)
    runLoggedAndGoOn(kWhereRegister, [&] {
      insertImage(record, instanceUid, studyDate, studyTime, studyUid, imageTime);
    });
  records_.database().CloseDatabase();
  return true;
}

void Registration::AddImages2Database(const PatientContext &current, const QString &instanceUid,
                                      const QString &studyDate, const QString &studyTime,
                                      const QString &studyUid, const QString &imageTime) {
  // Reads the current patient from the context, then files the image like the overload below.
  AddImages2Database(current.read(), instanceUid, studyDate, studyTime, studyUid, imageTime);
}

void Registration::AddImages2Database(const PatientRecord &patient, const QString &instanceUid,
                                      const QString &studyDate, const QString &studyTime,
                                      const QString &studyUid, const QString &imageTime) {
  // Unlike RegisterImageData, nothing here checks whether the instance UID is already registered.
  runLoggedAndGoOn(kWhereAddImages, [&] {
    insertImage(patient, instanceUid, studyDate, studyTime, studyUid, imageTime);
  });
  records_.database().CloseDatabase();
}

LoadedPatient Registration::LoadPatientData(PatientContext &current,
                                            const dicom::DicomObject &image,
                                            bool imagePropertiesOnly) {
  LoadedPatient result;
  // The panel's comment is replaced by the image's comment, or cleared when the image has none.
  current.setImageComment(image.hasValue(kImageComments) ? image.text(kImageComments) : QString());
  if (image.hasValue(kExposureIndex))
    result.exposureIndex = exposureWord + QLatin1Char(' ') + image.text(kExposureIndex).trimmed();
  // Returns with the comment and exposure index set, before any database access.
  if (imagePropertiesOnly)
    return result;
  // The patient of a shown image is always registered: its own patient, never the
  // panel's, and the panel is left as the operator set it.
  PatientRecord own = patientRecordOf(image);
  if (own.PATID.isEmpty())
    return result;
  int count = 0;
  runLoggedAndGoOn(kWherePatient, [&] { count = records_.countPatient(own.PATID); });
  // AddPatient2Database closes the database itself, so the close is needed only on the branch
  // where the patient already exists.
  if (count == 0)
    AddPatient2Database(own);
  else
    records_.database().CloseDatabase();
  // Reached for every image that names a patient ID, once its registration has been tried.
  result.fromDatabase = true;
  return result;
}

void writePatientInto(dicom::DicomObject &image, const PatientRecord &r, int language) {
  image.setText(kPatientId, r.PATID);
  // Only the first name group is written, with last and first name joined by '^'.
  image.setText(kPatientName, r.LastName + QLatin1Char('^') + r.FirstName);
  const QDate birth = parseDateText(r.Birthdate, language);
  // An unreadable birth date is written as an empty value, not passed on as typed.
  image.setText(kBirthDate,
                birth.isValid() ? birth.toString(QStringLiteral("yyyyMMdd")) : QString());
  image.setText(kSex, r.Sex.trimmed());
}

void Registration::writePatient(dicom::DicomObject &image, const PatientRecord &r) const {
  writePatientInto(image, r, settings_.Language);
  image.setText(kStudyDescription, r.StudyDescription);
  image.setText(kAccession, r.AccessionNumber);
  image.setText(kBodyPart, r.Bodypart);
}

void Registration::UpdateDicomImages(const PatientContext &context, dicom::DicomObject &image,
                                     const std::optional<DisplayState> &shown) {
  const PatientRecord r = context.read();
  runLoggedAndGoOn(kWhereUpdate, [&] {
    // The panel's patient goes into an image only when the image is theirs. Sharing
    // the open study proves nothing, and an image without a patient is not claimed:
    // a correction of the patient rewrites its images on its own.
    const QString own = image.patientId().trimmed();
    const QString current = r.PATID.trimmed();
    // Ownership is decided by isCurrentPatient on the image's own attributes, so an image with a
    // different or empty ID keeps its patient data.
    const bool belongs = isCurrentPatient(patientRecordOf(image), r, settings_.Language);
    if (belongs)
      writePatient(image, r);
    else if (!current.isEmpty())
      log::LogError(kErrCondition,
                    QStringLiteral("Image of patient %1 (%2) kept its patient data; the panel "
                                   "shows %3 (%4)")
                        .arg(own, image.text(kPatientName), current,
                             r.LastName + QLatin1Char('^') + r.FirstName),
                    kWhereUpdate);
    if (!shown)
      return;
    // The comment and display state are written only for the shown image, after the patient check.
    image.setText(kImageComments, context.imageComment().trimmed());
    // The viewer keeps an inverted image's width negative; DICOM allows only a
    // positive Window Width.
    image.setNumber(kWindowWidth, std::max(1, std::abs(shown->windowWidth)));
    image.setNumber(kWindowCenter, shown->windowLevel);
    image.setNumber(kEdgeStrength, shown->edgeStrength);
    image.setNumber(kEdgeLength, shown->edgeLength);
    image.setNumber(kRotate, shown->rotate);
    image.setNumber(kFlip, shown->flip);
  });
}

} // namespace quendril
