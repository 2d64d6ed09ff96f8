#pragma once
// The DICOM network services of the main window: sending to the archive nodes, the
// image receiver and its status window, the worklist and patient query, film printing.
// Each service creates its controller (owned by the window) and connects its own
// commands in its own file; the main window calls them once, before it disables the
// commands that are not built, and each adds the commands it built to `built`.
#include <QSet>

class QObject;

namespace quendril {

class MainWindow;

void wireSending(MainWindow &window, QSet<QObject *> &built);
void wireReceiving(MainWindow &window, QSet<QObject *> &built);
void wireWorklist(MainWindow &window, QSet<QObject *> &built);
void wirePrinting(MainWindow &window, QSet<QObject *> &built);
void wireProcedureSteps(MainWindow &window);

inline void wireNetworkServices(MainWindow &window, QSet<QObject *> &built) {
  wireSending(window, built);
  wireReceiving(window, built);
  wireWorklist(window, built);
  wirePrinting(window, built);
  wireProcedureSteps(window);
}

} // namespace quendril
