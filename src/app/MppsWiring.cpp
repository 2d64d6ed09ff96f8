// The procedure steps of the main window: the first exposure of a worklist order opens
// one, closing the study (next patient, New Study, exit) closes it, and an image the
// image browser deletes leaves it. Failures are told on the status line.
#include "app/MainFormUi.h"
#include "app/MainWindow.h"
#include "app/NetworkWiring.h"
#include "app/Station.h"
#include "app/StatusLine.h"
#include "app/StudyController.h"
#include "app/Workspace.h"
#include "dicomnet/MppsController.h"

#include <QCoreApplication>
#include <QLabel>

namespace quendril {
namespace {

/// At exit the reports owed get this long; what is left goes out after the next start.
constexpr int kExitWaitMs = 3000;

} // namespace

void wireProcedureSteps(MainWindow &window) {
  Station &st = window.station();
  auto *steps =
      new MppsController(st.settings, *st.language,
                         st.folder.path(QStringLiteral("journal/mpps-pending.json")), &window);
  steps->setObjectName(QStringLiteral("MppsController"));
  steps->tellOperator = [&window](const QString &text) {
    window.workspace().statusLine().notify(text);
  };
  StudyController *study = &window.workspace().study();
  QObject::connect(study, &StudyController::exposureStored, steps, &MppsController::exposureStored);
  QObject::connect(study, &StudyController::studyClosing, steps, &MppsController::studyClosed);
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, steps,
                   [steps] { steps->finish(kExitWaitMs); });
}

} // namespace quendril
