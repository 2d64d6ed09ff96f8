#pragma once
// Every statement the workstation issues against the local database, one named
// operation each. All values are bound as parameters, so a quote or anything else
// inside a name never changes a statement.
//
// Each operation opens the connection when needed and leaves it open; the calling
// procedure closes it when it finishes. A failing statement throws Failure, which the
// calling procedure logs under its own name.
#include "records/Records.h"

#include <QList>
#include <QStringList>
#include <functional>
#include <optional>

namespace quendril {

class LocalDatabase;

/// A date or date and time as the database stores it (ISO text, read as it stands,
/// without a time zone); invalid when the text is none.
QDate storedDate(QByteArrayView text);
QDateTime storedDateTime(QByteArrayView text);
/// A stored date and time in its parts, for readers of thousands of them: plain
/// "yyyy-MM-dd hh:mm:ss" is read digit by digit, anything else the long way.
struct StoredMoment {
  bool valid = false;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
StoredMoment storedMoment(QByteArrayView text);

/// A LIKE name pattern ("%" wild card, "\" escapes) as the patients' search keys
/// (NameKey) are matched: what the search finds by a name.
QString searchKeyPattern(const QString &namePattern);

class LocalRecords {
public:
  explicit LocalRecords(LocalDatabase &db) : db_(db) {}

  LocalDatabase &database() { return db_; }

  // --- patients ---
  /// PATCOUNT: how many patients carry this ID (0 or 1).
  int countPatient(const QString &patId);
  /// IDs of the patients with exactly this name and birth date.
  QStringList findPatientIds(const QString &lastName, const QString &firstName,
                             const QDate &birthdate);
  void insertPatient(const PatientRow &row);
  std::optional<PatientRow> readPatient(const QString &patId);
  /// Rewrites a stored patient (its ID included) with the corrected data.
  void updatePatient(const QString &storedId, const PatientRow &row);
  /// Moves all images of a patient whose ID changed to the new ID.
  /// Every image of a patient, except those whose identity is in question, goes to
  /// another ID.
  void movePatientImages(const QString &oldPatId, const QString &newPatId);
  QStringList patientsWithoutImages();
  void deletePatient(const QString &patId);

  // --- images ---
  /// IMGCOUNT: how many images carry this SOP instance UID (0 or 1).
  int countImage(const QString &instanceUid);
  void insertImage(const ImageRecord &row);
  /// Moves one image of the open study to another patient.
  void moveImageToPatient(const QString &instanceUid, const QString &patId);
  /// Marks an image whose identity is in question, or clears the mark (None).
  void setImageIdentity(const QString &instanceUid, IdentityMark mark);
  IdentityMark imageIdentity(const QString &instanceUid);
  /// The patients with images of `studyUid` that carry `mark`.
  QStringList patientsOfStudy(const QString &studyUid, IdentityMark mark);
  /// The patients who have images whose identity is in question.
  QSet<QString> patientsWithMarkedImages();
  /// The images of a patient whose identity is in question.
  QStringList markedImages(const QString &patId);
  /// The image rows' patient IDs, by instance UID (the store audit, corrections).
  std::optional<QString> patientOfImage(const QString &instanceUid);
  QStringList imageUidsOfPatient(const QString &patId);
  /// The sent state of an image; nothing when the image is not registered.
  std::optional<bool> imageArchived(const QString &instanceUid);
  void deleteImage(const QString &instanceUid);
  void markArchived(const QString &instanceUid);
  /// Order and study UIDs already recorded for an accession number.
  QList<AccessionStudy> studiesOfAccession(const QString &accessionNumber);
  /// The studies in which patient `patId` has images of an accession number.
  QList<AccessionStudy> studiesOfAccession(const QString &accessionNumber, const QString &patId);
  /// The patients other than `patId` that have images of an accession number (ID and
  /// name; the name is empty for an image whose patient row is missing), sorted by ID.
  QList<PatientRow> otherPatientsOfAccession(const QString &accessionNumber, const QString &patId);

  // --- search and image browser ---
  /// Patients whose last name matches `namePattern` (LIKE, "%" wild card) as its search
  /// key does (searchKeyPattern) and, when given, whose ID matches `idPattern`; sorted
  /// by key, name and ID.
  QList<PatientRow> searchPatients(const QString &namePattern,
                                   const std::optional<QString> &idPattern);
  /// Studies of matching patients; with a period, those whose StudyDate lies between
  /// the two days at midnight (both limits included).
  QList<StudyRow> searchStudies(const QString &namePattern, const std::optional<QString> &idPattern,
                                const std::optional<QDate> &from, const std::optional<QDate> &to);
  /// The studies of searchStudies, in its order, as SQLite holds them (UTF-8, valid
  /// only during the call): for the search list, which makes its lines of thousands of
  /// them without any row in between.
  struct StoredStudy {
    QByteArrayView studyUid, patientId, lastName, firstName, studyDate, birthdate, sex;
  };
  void forEachStudy(const QString &namePattern, const std::optional<QString> &idPattern,
                    const std::optional<QDate> &from, const std::optional<QDate> &to,
                    const std::function<void(const StoredStudy &)> &each);
  /// All images of one patient, newest first.
  QList<ImageListRow> imagesOfPatient(const QString &patId, const QString &lastName,
                                      const QString &firstName);
  /// All images of one study, newest first.
  QList<ImageListRow> imagesOfStudy(const QString &studyUid);

  // --- clean-up lists (images with their patient) ---
  /// Images whose study began, and which came to this station, at or before midnight
  /// of `cutoff`.
  QList<ViewImageRow> imagesUpTo(const QDate &cutoff);
  int countImagesUpTo(const QDate &cutoff);
  QList<ViewImageRow> sentImages();
  int countSentImages();
  QList<ViewImageRow> unsentImages();
  int countUnsentImages();
  QList<ViewImageRow> allImages();
  int countAllImages();

private:
  int count(const QString &statement, const QVariantList &values);
  QList<ViewImageRow> viewRows(const QString &statement, const QVariantList &values);

  LocalDatabase &db_;
};

} // namespace quendril
