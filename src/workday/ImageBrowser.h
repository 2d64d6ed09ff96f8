#pragma once
// The image browser's work, apart from its window: the images of a patient or of a
// study found by the search, opened into the study strip or deleted from the station.
//
// Opening reopens a study to look at it: the images' patient becomes the current
// patient and their study the open one (through the window, see BrowserSite), and the
// study's images get their tiles. Only one study is open at a time, so images of
// another study in the same selection are left out with a message. A study opened to
// look at takes no new exposure: the next one begins a study of its own, unless the
// operator chose the study for new exposures. Another patient's open study is replaced
// only after the operator said so.
#include "records/PatientContext.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace quendril {

class LocalRecords;
class MessageService;
class Language;
class StoreJournal;

/// One line of the browser's grid.
struct BrowserRow {
  QString instanceUid;
  QString studyUid;
  QString patientId;
  QDateTime studyDate; ///< as stored, without a time zone
  QTime imageTime;
  QString bodypart;
  bool archived = false;
  IdentityMark identity = IdentityMark::None; ///< whose image it is, is in question
};

/// What the browser lists: all images of a patient (ID and names) or of one study.
struct BrowserRequest {
  bool byStudy = false;
  QString patientId;
  QString lastName;
  QString firstName;
  QString studyUid;
};

/// What the browser asks of the main window; an empty function is skipped.
struct BrowserSite {
  /// The visible tile of the study strip showing `file`; 0 when none.
  std::function<int(const QString &file)> tileOf;
  /// PerformMouseDownOnThumbnail (index, left button).
  std::function<void(int index)> selectTile;
  /// "Remove Selected" on tile `index`.
  std::function<void(int index)> removeTile;
  /// CreateThumbnailImage.
  std::function<void(const QString &file)> createThumbnail;
  /// MultiImageOpen: while set, new tiles are not each shown.
  std::function<void(bool)> setOpening;
  /// The current patient's ID and the open study's UID.
  std::function<QString()> currentPatientId;
  std::function<QString()> openStudyUid;
  /// An image was deleted from the station (file and row).
  std::function<void(const QString &instanceUid)> imageDeleted;
  /// Closes the open study and makes `patient` current with `study` open.
  std::function<void(const PatientRecord &patient, const CurrentStudy &study)> reopen;
  /// The open study, opened to look at it, takes the next exposures.
  std::function<void()> takeExposuresIntoOpenStudy;
  /// The current patient as the panel shows it.
  std::function<PatientRecord()> currentPatient;
  /// The image store's journal: giving an image to a patient rewrites its file.
  const StoreJournal *journal = nullptr;
};

/// The patient a reopened study brings back: the stored patient, with the order data
/// (accession number, body part, study description) of the image.
PatientRecord reopenedPatient(const PatientRow &stored, const QString &imageFile, int language);
/// The reopened study: its UID and its date and time as stored; a new series begins
/// with the next exposure, so that instance numbers never repeat within a series. It
/// takes new exposures only when `forNewExposures`.
CurrentStudy reopenedStudy(const BrowserRow &row, bool forNewExposures = false);

class ImageBrowser {
public:
  ImageBrowser(LocalRecords &records, QString storeDir, QString exportDir, int language,
               MessageService &messages, Language &texts, BrowserSite site);

  /// Form_Load: the images of the request, newest first. Failures are logged.
  QList<BrowserRow> load(const BrowserRequest &request);

  QString imageFile(const QString &instanceUid) const;
  /// The tile picture of an image; empty when there is none.
  QString thumbnailFile(const QString &instanceUid) const;

  /// cmdOpen_Click: the selected images (grid order) of the first one's study get
  /// their tiles; images already in the strip are not added twice. With
  /// `forNewExposures` (cmdContinue) that study also takes the next exposures.
  void open(const QList<BrowserRow> &selected, bool forNewExposures = false);
  /// Double click: selects the image's tile when it has one, otherwise opens it.
  void openOne(const BrowserRow &row);
  /// The Delete key, after the operator confirmed: each image loses its tile, its
  /// files and its row, each exactly once. Returns the images that are gone (their
  /// grid lines go too); images that could not be deleted are kept whole and named in
  /// a message.
  QStringList remove(const QList<BrowserRow> &selected);
  /// The operator says that the selected images whose identity is in question are the
  /// current patient's: after a question that names both (No by default) each one's
  /// file and row are given to that patient and its mark cleared. Returns the images
  /// given; a failure is told and leaves that image as it was.
  QStringList assignToCurrent(const QList<BrowserRow> &selected);

private:
  /// Makes the row's patient current and its study open unless they already are;
  /// false when it is not (the operator kept another patient, or no patient row).
  bool reopenIfNeeded(const BrowserRow &row, bool forNewExposures);
  /// Whether the operator lets the study of `chosen` replace another current patient
  /// (No by default: the current patient and the open study stay).
  bool mayReplaceCurrent(const PatientRow &chosen);
  /// The stored file, put back from the export folder when only a copy is there.
  QString restoredFile(const QString &instanceUid) const;
  /// Deletes one image; false when its file could not be deleted (nothing changed).
  bool removeOne(const BrowserRow &row, bool *fileWasMissing);

  LocalRecords &records_;
  QString storeDir_;
  QString exportDir_;
  int language_;
  MessageService &messages_;
  Language &texts_;
  BrowserSite site_;
};

} // namespace quendril
