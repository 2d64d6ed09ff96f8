#pragma once
// The working parts of the main window: the current patient, the viewer with its
// tools and overlay, the study strip. It connects the window's controls to them;
// the main window only routes the rest.
#include "app/StationParts.h"
#include "records/PatientContext.h"
#include "records/Registration.h"
#include "records/StudyStrip.h"
#include "review/Overlay.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <memory>

class QAction;

namespace quendril {

struct Station;
class MainFormUi;
class ViewerTools;
class StudyStripView;
class StudyController;
class PresetsForm;
class DicomImport;
class OrientationTools;
class ImageBuilder;
class ImportSink;
class ScanFolder;
class ExposurePipeline;
class ReceivedPipeline;
class FileOpenCommand;
class XRayCommand;
class StatusLine;
class PatientGate;
class FileChooser;

class Workspace : public QObject {
  Q_OBJECT
public:
  Workspace(Station &station, MainFormUi &ui, QWidget *window);
  ~Workspace() override;

  PatientContext &panel() { return panel_; }
  Registration &registration() { return *registration_; }
  ViewerTools &tools() { return *tools_; }
  StudyController &study() { return *study_; }
  StudyStrip &strip() { return strip_; }
  DicomImport &dicomImport() { return *import_; }

  ScanFolder &scanFolder() { return *scanFolder_; }
  ImageBuilder &imageBuilder() { return *builder_; }
  ExposurePipeline &exposures() { return *exposures_; }
  ReceivedPipeline &received() { return *received_; }
  /// The intake pass starts once the station is ready and stops for good at exit,
  /// after the exposures in flight are stored and registered.
  void startIntake();
  void stopIntake();

  XRayCommand &xray() { return *xray_; }
  /// Panel 1 of the status bar: states and notices of every command.
  StatusLine &statusLine() { return *status_; }
  /// The X-ray command of the toolbar key, the touch button and the menu.
  void startXRay();
  /// The X-ray key shows whether a patient is ready for the exposure.
  void setXRayReady(bool ready);
  /// The X-ray key shows "ready" while a patient is current.
  void showXrayReady();
  /// LoadVarianModeSelectMenu: the detector mode menu lists the mode folders of the
  /// detector program (at start-up, and again whenever a preset was saved).
  void loadDetectorModes();
  /// Remembers the mode the detector is set to (Scanner/DetectorMode).
  void rememberDetectorMode(const QString &mode);

  /// The dialogs choosing files for the import and the open command; none: the
  /// window's own file dialogs. Tests answer them with their own chooser.
  void setFileChooser(FileChooser *chooser);
  /// The "DICOM Image..." command: files from disk into the database under their
  /// own patients.
  void importDicomFiles();

  /// Commands that work now; the window disables the others.
  const QSet<QObject *> &builtCommands() const { return built_; }
  /// The viewer's grid: 1, 2 or 4 cells.
  void setLayoutCells(int cells);
  /// Rewrites the shown images' patient lines after a correction.
  void refreshOverlay();
  /// Images in the viewer of patient `oldId` take the corrected patient, as their
  /// files did, so that writing them back keeps the correction.
  void patientCorrected(const QString &oldId, const PatientRecord &patient);
  /// The strip's and viewer's areas changed size.
  void relayout();
  /// SaveCurrentImage: the shown image written into Export, with the stored file it
  /// will replace; none when nothing is shown.
  std::optional<SavedImage> saveShownImage();
  /// The shown image's display state for writing it back.
  std::optional<DisplayState> shownState() const;
  /// "Apply" and the touch preset "OK": the chosen body part's preset on the shown image.
  void applyPreset();

private:
  class ViewerSites;
  class WindowFiles;
  class IntakeSite;
  void wireViewer();
  void wireStrip();
  void wirePanel();
  void wirePresets();
  void wireIntake();
  void wireExport();
  void wireAcquisition();
  /// The busy cursor while the image source is looked for or takes the picture.
  void showSourceBusy(bool busy);
  void openPresets();
  void setTouchTool(QObject *button, int mode);
  /// The tool keys and touch buttons show the tool that is on.
  void showToolMode(int mode);
  /// Status bar panel 3: the exposure index of the shown image.
  void showExposureText(const QString &text);
  /// Status bar panel 2: the number of images of the study.
  void showImageCountText(const QString &text);
  /// A freshly loaded image's overlay lines, whose zoom and window lines the tools keep.
  void buildOverlayOf(viewer::ViewerImage &image);
  /// A freshly loaded image's patient on the panel, its exposure index in the status bar.
  void loadPatientOf(const viewer::ViewerImage &image);
  /// The crop tool's rectangle cut out of the shown image.
  void cutOut(const imaging::Label &rect);
  /// H of the overlay: the height of one viewer cell.
  int overlayHeight() const;
  void relayoutOverlays();
  QStringList overlayFields(const dicom::DicomObject &image) const;
  void onTrigger(QObject *command, std::function<void()> action);
  void connectDetectorMode(QAction *entry);

  Station &station_;
  MainFormUi &ui_;
  QWidget *window_;
  PatientContext panel_;
  std::unique_ptr<ViewerSites> sites_;
  std::unique_ptr<Registration> registration_;
  std::unique_ptr<ViewerTools> tools_;
  StudyStrip strip_;
  StudyStripView *stripView_ = nullptr;
  std::unique_ptr<StudyController> study_;
  std::unique_ptr<DicomImport> import_;
  std::unique_ptr<OrientationTools> orientation_;
  std::unique_ptr<ImportSink> sink_;
  std::unique_ptr<ImageBuilder> builder_;
  std::unique_ptr<ExposurePipeline> exposures_;
  std::unique_ptr<ReceivedPipeline> received_;
  std::unique_ptr<IntakeSite> intakeSite_;
  ScanFolder *scanFolder_ = nullptr;
  std::unique_ptr<WindowFiles> files_;
  FileChooser *chooser_ = nullptr; ///< the files' dialogs: files_ or the tests' chooser
  std::unique_ptr<FileOpenCommand> fileOpen_;
  XRayCommand *xray_ = nullptr;
  StatusLine *status_ = nullptr;
  bool sourceBusyShown_ = false;
  PatientGate *gate_ = nullptr;
  OverlayLines overlay_;
  QPointer<PresetsForm> presets_;
  QSet<QObject *> built_;
  QString designModeCaption_;
};

} // namespace quendril
