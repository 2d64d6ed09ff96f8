#pragma once
// A raster file from the detector's acquisition program, a scanner or the file-open
// command becomes a DICOM image of the current patient and study: it opens the study
// and series when none is open, numbers the image, gives it the window and orientation
// of its body part, writes it into the image store and hands it to the strip and the
// database.
//
// Contract with the intake pass: ImportImage and finishExposure (the last of its three
// steps, which ExposurePipeline runs apart) return the new SOP Instance UID only
// when the exposure is safe, that is when
//   1. its DICOM file is complete on disk in the image store (written under a
//      temporary name, flushed and renamed into place), and
//   2. its Images row is committed (ImportSink::registerImage returned true).
// Only then may the caller delete the source file. An empty result means the source
// must be kept (the intake moves it to "scans/failed"); the image store then holds no
// partial file of this exposure. The image store is never written outside
// `ImageStorageDir`, and files there are named by UIDs the workstation made.
#include "dicom/DicomObject.h"
#include "intake/BuildAttributes.h"
#include "records/PatientContext.h"
#include "review/Presets.h"
#include "viewer/ViewerImage.h"

#include <QDateTime>
#include <QImage>
#include <QSet>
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

/// The Images row of a new exposure, under the patient it was taken for.
struct NewImageRow {
  PatientRecord patient;
  QString instanceUid;
  QString studyDate;   ///< (0008,0020) "yyyymmdd"
  QString studyTime;   ///< (0008,0030) "HHMMSS"
  QString studyUid;    ///< the study the exposure was taken into
  QString contentTime; ///< (0008,0033) "HHMMSS"
};

/// Everything one exposure's image is made of, taken on the user-interface thread at
/// the moment the exposure is taken in: its patient, study, series, number, body-part
/// preset and the settings of that moment. The image is built from this alone, so it
/// may be built on a worker thread while the operator goes on, and an exposure stays
/// with the patient it was taken for whatever the window shows meanwhile.
struct ExposureOrder {
  QString path;
  QString fileName;
  QString instanceUid;
  PatientRecord patient;
  BodypartPreset preset;
  CurrentStudy study; ///< its imageCounter is this image's number
  int seriesNumber = 1;
  QString seriesDate;
  QString seriesTime;
  QString acquired;     ///< acquisition and content time "HHMMSS": the moment of exposure
  QString acquiredDate; ///< acquisition and content date "yyyymmdd", the same moment
  // The settings of that moment.
  QString sopClassSetting;
  QString modality;
  QString institution;
  QString storeDir;
  build::SpacingSources spacing;
  QString softwareVersion;
  int language = 1;
  bool debug = false;
};

/// An exposure's image stored in the image store, not yet shown nor registered.
struct BuiltExposure {
  QString file;
  NewImageRow row;
  /// The stored image ready for the viewer, so that its file is not read again.
  std::shared_ptr<viewer::ViewerImage> image;
  /// Its tile picture, made on the worker as well.
  QImage preview;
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
  /// `image` is the file's content and `preview` its tile picture when already made
  /// (either may be null).
  virtual void showImage(const QString &file, const std::shared_ptr<viewer::ViewerImage> &image,
                         const QImage &preview) = 0;
  /// AddImages2Database for the current patient. True only when the row is committed;
  /// false keeps the source file for a later import.
  virtual bool registerImage(const NewImageRow &row) = 0;
  /// Busy cursor while an exposure is built.
  virtual void setBusy(bool /*busy*/) {}
  /// ClearStudy: the study on screen was opened only to look at its images and a new
  /// exposure begins a study of its own; its tiles and the viewer are emptied.
  virtual void closeStudyOnScreen() {}
};

class ImageBuilder {
public:
  /// `programVersion` is "major.minor.revision"; `lutFolder` holds the body-part presets.
  ImageBuilder(const Settings &settings, const MeasureSettings &measure, PatientContext &panel,
               ImportSink &sink, QString lutFolder, QString programVersion);

  /// ImportImage: builds, stores, shows and registers one exposure from `path`.
  /// Returns its SOP Instance UID, or empty when the exposure is not safely stored and
  /// registered (see the contract above). Failures are logged as "Main ImportImage".
  /// The three steps below, one after the other.
  QString ImportImage(const QString &path, const QString &fileName);

  /// Takes an exposure in (user-interface thread): opens the study and series when
  /// none is open, numbers the image and notes its patient and preset. None when no
  /// study could be opened.
  std::optional<ExposureOrder> takeExposure(const QString &path, const QString &fileName);

  /// Builds the exposure's image and writes it into the image store (any thread; uses
  /// nothing but the order). None when the source is refused or the store cannot take
  /// the file; nothing of the exposure is then left in the store.
  static std::optional<BuiltExposure> storeExposure(const ExposureOrder &order);

  /// Shows a stored exposure and commits its row (user-interface thread). Returns its
  /// SOP Instance UID once the row is committed, else empty. The image joins the strip
  /// and the viewer only while its study is still the one on screen.
  QString finishExposure(const ExposureOrder &order, const std::optional<BuiltExposure> &built);

  /// CreateDicomImage: the DICOM image of one raster file with the order's patient
  /// data and the body part's window and orientation; none when the file is missing
  /// or refused (logged as "MainForm CreateDicomImage").
  /// `keepPixels` receives the raster's pixels, so that the viewer need not decode them.
  static std::optional<dicom::DicomObject>
  CreateDicomImage(const ExposureOrder &order,
                   std::shared_ptr<const imaging::PixelImage> *keepPixels = nullptr);

  /// The camera has written `path` into the scan folder: a snapshot, whose pixel size is
  /// the camera's, not a detector mode's.
  void noteCameraSnapshot(const QString &path);

  /// Replaces the clock used for study, series and acquisition times (tests). An empty
  /// function restores the system clock.
  void setClock(std::function<QDateTime()> clock);

private:
  QDateTime now() const;
  void openStudyAndSeries();
  void startSeries(CurrentStudy &study, const QDateTime &when);
  QString seriesDate() const;
  QString seriesTime() const;

  const Settings &settings_;
  const MeasureSettings &measure_;
  PatientContext &panel_;
  ImportSink &sink_;
  QString lutFolder_;
  QString programVersion_;
  std::function<QDateTime()> clock_;
  /// The series this workstation started, with its date and time; a series opened
  /// elsewhere (a chosen tile, the worklist) has none of its own here.
  QString ownSeriesUid_;
  QString ownSeriesDate_;
  QString ownSeriesTime_;
  QSet<QString> cameraSnapshots_;
};

} // namespace quendril
