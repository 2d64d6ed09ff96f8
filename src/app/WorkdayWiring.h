#pragma once
// The services of the working day beyond acquisition and the network: the patient
// search with its image browser, the clean-up of old studies, the options dialog with
// its settings lock, the touch window/level pad with the secondary display, the image
// enhancement with its preview, and the camera's snapshot and measurement run. As
// with the network services, each creates its controller (owned by the window) and
// connects its own commands in its own file, and adds the commands it built to `built`.
#include <QSet>

class QObject;

namespace quendril {

class MainWindow;

void wireSearch(MainWindow &window, QSet<QObject *> &built);
void wireCleanUp(MainWindow &window, QSet<QObject *> &built);
void wireOptions(MainWindow &window, QSet<QObject *> &built);
void wireTouchPad(MainWindow &window, QSet<QObject *> &built);
void wireEnhancement(MainWindow &window, QSet<QObject *> &built);
void wireCamera(MainWindow &window, QSet<QObject *> &built);

inline void wireWorkdayServices(MainWindow &window, QSet<QObject *> &built) {
  wireSearch(window, built);
  wireCleanUp(window, built);
  wireOptions(window, built);
  wireTouchPad(window, built);
  wireEnhancement(window, built);
  wireCamera(window, built);
}

} // namespace quendril
