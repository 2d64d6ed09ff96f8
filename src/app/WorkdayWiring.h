#pragma once
// The services of the working day beyond acquisition and the network: the patient
// search with its image browser, the clean-up of old studies, the options dialog with
// its settings lock, the touch window/level pad with the secondary display, the image
// enhancement with its preview, and the camera's snapshot and measurement run. As
// with the network services, each creates its controller (owned by the window) and
// connects its own commands in its own file, and adds the commands it built to `built`.
#include <QSet>

class QObject;
class QWidget;

namespace quendril {

class MainWindow;
class MainFormUi;
struct Station;
class StationParts;
class ViewerTools;
class Registration;
class PatientContext;
class StatusLine;
class ImageBuilder;
class ScanFolder;
class PatientDialogSite;
class CameraRun;

/// What the touch window/level pad and the secondary display are wired to.
struct TouchPadParts {
  QWidget &window; ///< the main window: owner, caption
  MainFormUi &ui;
  Station &station;
  ViewerTools &tools;
  StationParts &parts; ///< opens and closes the secondary display at start-up and exit
};

/// What the enhancement commands and the preview are wired to.
struct EnhanceParts {
  QWidget &window; ///< the main window: owner, icon
  MainFormUi &ui;
  Station &station;
  ViewerTools &tools;
  Registration &registration;
  PatientContext &panel;
  StatusLine &status;
};

/// What the camera's snapshot and measurement run are wired to.
struct CameraParts {
  QWidget &window; ///< the main window: owner, caption, screen, layout
  MainFormUi &ui;
  Station &station;
  ViewerTools &tools;
  ImageBuilder &builder;
  ScanFolder &scanFolder;
  PatientDialogSite &patientSite;
  StationParts &parts; ///< stops the grabber at the close request
};

void wireSearch(MainWindow &window, QSet<QObject *> &built);
void wireCleanUp(MainWindow &window, QSet<QObject *> &built);
void wireOptions(MainWindow &window, QSet<QObject *> &built);
void wireTouchPad(const TouchPadParts &parts, QSet<QObject *> &built);
void wireEnhancement(const EnhanceParts &parts, QSet<QObject *> &built);
/// The camera run, owned by the window.
CameraRun &wireCamera(const CameraParts &parts, QSet<QObject *> &built);
/// The touch pad, the enhancement and the camera of the main window.
void wireReviewServices(MainWindow &window, QSet<QObject *> &built);

inline void wireWorkdayServices(MainWindow &window, QSet<QObject *> &built) {
  wireSearch(window, built);
  wireCleanUp(window, built);
  wireOptions(window, built);
  wireReviewServices(window, built);
}

} // namespace quendril
