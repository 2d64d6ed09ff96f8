#pragma once
// A raster file from the detector's acquisition program, a scanner or the file-open
// command becomes a DICOM image of the current patient and study: it opens the study
// and series when none is open, numbers the image, gives it the window and orientation
// of its body part, writes it into the image store and hands it to the strip and the
// database.
//
// Contract with the intake pass: ImportImage returns the new SOP Instance UID only
// when the exposure is safe, that is when
//   1. its DICOM file is complete on disk in the image store (written under a
//      temporary name, flushed and renamed into place), and
//   2. its Images row is committed (ImportSink::registerImage returned true).
// Only then may the caller delete the source file. An empty result means the source
// must be kept (the intake moves it to "scans/failed"); the image store then holds no
// partial file of this exposure. The image store is never written outside
// `ImageStorageDir`, and files there are named by UIDs the workstation made.
#include "records/PatientPanel.h"
#include "toolkit/DicomObject.h"
#include "viewer/Presets.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

namespace quendril {

struct Settings;
struct MeasureSettings;

/// The shown image written back before a new exposure takes the viewer: where it was
/// written and the stored file it replaces.
struct ShownImageCopy {
  QString writtenFile;
  QString storeTarget;
};

/// The Images row of a new exposure (the current patient supplies the rest).
struct NewImageRow {
  QString instanceUid;
  QString studyDate;   ///< (0008,0020) "yyyymmdd"
  QString studyTime;   ///< (0008,0030) "HHMMSS"
  QString studyUid;    ///< the current study
  QString contentTime; ///< (0008,0033) "HHMMSS"
};

/// What a new exposure asks of the main window: the strip, the viewer, the database
/// and the body-part choice. The window plugs in StudyController::CreateThumbnailImage,
/// Registration::AddImages2Database and the orientation code's SaveCurrentImage.
class ImportSink {
public:
  virtual ~ImportSink() = default;

  /// The body part selected in the main window; its preset shapes the new image.
  virtual QString selectedBodypart() const = 0;
  /// The preset read for the new exposure, kept as the window's current preset.
  virtual void presetInUse(const BodypartPreset & /*preset*/) {}
  /// SaveCurrentImage: writes the image shown in the viewer into the export folder
  /// before the new one replaces it; none when nothing is shown. The copy is moved
  /// over its stored file once the new image is registered.
  virtual std::optional<ShownImageCopy> saveShownImage() = 0;
  /// CreateThumbnailImage: adds a tile and a thumbnail for a file of the image store
  /// and shows it in the viewer.
  virtual void showImage(const QString &file) = 0;
  /// AddImages2Database for the current patient. True only when the row is committed;
  /// false keeps the source file for a later import.
  virtual bool registerImage(const NewImageRow &row) = 0;
  /// Busy cursor while an exposure is built.
  virtual void setBusy(bool /*busy*/) {}
};

class ImageBuilder {
public:
  /// `programVersion` is "major.minor.revision"; `lutFolder` holds the body-part presets.
  ImageBuilder(const Settings &settings, const MeasureSettings &measure, PatientPanel &panel,
               ImportSink &sink, QString lutFolder, QString programVersion);

  /// ImportImage: builds, stores, shows and registers one exposure from `path`.
  /// Returns its SOP Instance UID, or empty when the exposure is not safely stored and
  /// registered (see the contract above). Failures are logged as "Main ImportImage".
  QString ImportImage(const QString &path, const QString &fileName);

  /// CreateDicomImage: the DICOM image of one raster file with the current patient's
  /// data and the body part's window and orientation; none when the file is missing
  /// or refused (logged as "MainForm CreateDicomImage").
  std::optional<toolkit::DicomObject> CreateDicomImage(const QString &path, const QString &fileName,
                                                       int imageNumber, int seriesNumber,
                                                       const QString &studyUid,
                                                       const QString &seriesUid);

  /// Replaces the clock used for study, series and acquisition times (tests). An empty
  /// function restores the system clock.
  void setClock(std::function<QDateTime()> clock);

private:
  QDateTime now() const;
  void openStudyAndSeries();
  void startSeries(const QDateTime &when);
  QString seriesDate() const;
  QString seriesTime() const;
  bool debug() const;

  const Settings &settings_;
  const MeasureSettings &measure_;
  PatientPanel &panel_;
  ImportSink &sink_;
  QString lutFolder_;
  QString programVersion_;
  std::function<QDateTime()> clock_;
  /// The series this workstation started, with its date and time; a series opened
  /// elsewhere (a chosen tile, the worklist) has none of its own here.
  QString ownSeriesUid_;
  QString ownSeriesDate_;
  QString ownSeriesTime_;
};

} // namespace quendril
