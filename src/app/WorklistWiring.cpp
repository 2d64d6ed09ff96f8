// The worklist window of the main window: the menu entry, the touch button and the
// general toolbar key open it (after the main window's configuration check), and the
// send command opens it for the emergency patient.
#include "app/MainFormUi.h"
#include "app/MainWindow.h"
#include "app/NetworkWiring.h"
#include "app/Station.h"
#include "app/StudyController.h"
#include "app/Workspace.h"
#include "dicomnet/WorklistForm.h"

#include <QDir>

namespace quendril {
namespace {

/// Where the protocol log of the worklist query goes when the worklist Debug is 1.
constexpr auto kProtocolLogName = "DICOMWorklist.log";

void openWorklistForm(MainWindow &window, bool emergency) {
  Station &station = window.station();
  Workspace &ws = window.workspace();
  const Settings &s = station.settings;
  WorklistSession::Options options;
  options.source = WorklistSource::fromSettings(s);
  options.useRemote = options.source.configured();
  options.useLocal = s.ImportLocalGDT == 1;
  options.appointmentFile = station.folder.appointmentDatabase();
  if (s.WorklistDebug == 1)
    options.protocolLogFile =
        QDir(station.folder.logs()).filePath(QString::fromLatin1(kProtocolLogName));
  options.language = s.Language;

  WorklistApplyHooks hooks;
  hooks.clearStudy = [&ws] { ws.study().ClearStudy(); };
  hooks.setCaption = [&window](const QString &caption) { window.setWindowTitle(caption); };
  hooks.showXrayReady = [&ws] { ws.showXrayReady(); };
  hooks.stripFiles = [&ws] { return ws.strip().visibleFiles(); };
  hooks.patientCorrected = [&ws](const QString &oldId, const PatientRecord &patient) {
    ws.patientCorrected(oldId, patient);
  };
  WorklistApplyContext apply{ws.panel(),          ws.registration(),     *station.records,
                             *station.messages,   *station.language,     station.programTitle,
                             station.versionText, station.journal.get(), s.ImageStorageDir,
                             s.Language};
  WorklistForm form(WorklistForm::Setup{options, *station.language, *station.messages,
                                        *station.store, s.ScannerDebug != 0, apply, hooks,
                                        emergency},
                    &window);
  form.exec();
}

} // namespace

void wireWorklist(MainWindow &window, QSet<QObject *> &built) {
  window.setWorklistDialog([&window](bool emergency) { openWorklistForm(window, emergency); });
  MainFormUi &ui = window.ui();
  built.insert(ui.toolbarAction(QStringLiteral("tbGeneral"), QStringLiteral("worklist")));
  built.insert(ui.mnuWorklist);
  built.insert(ui.cmdTouchWkl);
}

} // namespace quendril
