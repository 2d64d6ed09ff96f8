#include "app/MainWindow.h"
#include "app/Station.h"
#include "app/StationParts.h"
#include "app/WorkdayWiring.h"
#include "app/Workspace.h"
#include "records/PatientContext.h"
#include "records/StudyStrip.h"
#include "review/ViewerTools.h"
#include "viewer/ViewerImage.h"
#include "workday/CleanUpService.h"

#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>

namespace quendril {
namespace {

// The images the window still works on: the tiles of the open study and the image on
// display. A clean-up keeps them.
QSet<QString> openImages(Workspace &workspace) {
  QSet<QString> uids;
  const StudyStrip &strip = workspace.strip();
  for (int i = 1; i <= strip.lastIndex(); ++i)
    if (!strip.tile(i).file.isEmpty())
      uids.insert(QFileInfo(strip.tile(i).file).completeBaseName());
  if (const auto shown = workspace.tools().current())
    uids.insert(QFileInfo(shown->file()).completeBaseName());
  return uids;
}

} // namespace

void wireCleanUp(MainWindow &window, QSet<QObject *> &built) {
  Station &st = window.station();
  Workspace &ws = window.workspace();
  auto context = [&st, &ws, &window] {
    return CleanUpContext{st.settings,
                          *st.database,
                          *st.records,
                          *st.journal,
                          *st.language,
                          *st.messages,
                          st.programTitle,
                          st.folder.path(QStringLiteral("RAW")),
                          [&ws] { return openImages(ws); },
                          [&ws] { return ws.panel().entry(PanelEntry::PatientId); },
                          {},
                          [&window](const QString &status) {
                            if (QLabel *line = window.ui().StatusBar1Panel.value(1))
                              line->setText(status);
                          }};
  };
  auto *service = new CleanUpService(context, &window);
  // The station's low-disk check reaches the clean-up through the window's parts, as
  // the exit does. Tests build several windows on one station and replace the station
  // before the window: the hook holds the window weakly and nothing else.
  st.cleanUpOldStudies = [w = QPointer<MainWindow>(&window)](bool askFirst) {
    if (w)
      w->parts().offerCleanUp(w, askFirst);
  };
  if (QAction *menu = window.ui().mnuViewCleanUp) {
    QObject::connect(menu, &QAction::triggered, service, [service, &st] {
      // The intake's low-disk check waits while the wizard is open.
      if (st.cleanUpRunning)
        return;
      st.cleanUpRunning = true;
      service->openWizard();
      st.cleanUpRunning = false;
    });
    built.insert(menu);
  }
}

} // namespace quendril
