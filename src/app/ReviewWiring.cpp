// Hands the touch pad, the enhancement and the camera exactly the parts of the main
// window each of them works with; none of them depends on another being wired first.
#include "app/MainWindow.h"
#include "app/Station.h"
#include "app/WorkdayWiring.h"
#include "app/Workspace.h"
#include "measure/CameraRun.h"

namespace quendril {

void wireReviewServices(MainWindow &window, QSet<QObject *> &built) {
  Station &station = window.station();
  MainFormUi &ui = window.ui();
  Workspace &ws = window.workspace();
  wireTouchPad(TouchPadParts{window, ui, station, ws.tools(), window.parts()}, built);
  wireEnhancement(
      EnhanceParts{window, ui, station, ws.tools(), ws.registration(), ws.panel(), ws.statusLine()},
      built);
  CameraRun &camera = wireCamera(CameraParts{window, ui, station, ws.tools(), ws.imageBuilder(),
                                             ws.scanFolder(), window.patientSite(), window.parts()},
                                 built);
  // The exit's end stops the grabber too (a close request may have come before it).
  QObject::connect(&window, &MainWindow::exitFinished, &camera, &CameraRun::stopVideo);
}

} // namespace quendril
