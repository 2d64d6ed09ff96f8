/*
 * Adapts the main window to PatientDialogSite. makeEntry gathers the window's workspace and
 * station parts into a PatientEntryContext and binds the entry's hooks to workspace and window
 * calls. The other accessors forward to the station, so they always reflect its current language,
 * messages, settings and store.
 */
#include "app/PatientSite.h"

#include "app/MainWindow.h"
#include "app/Station.h"
#include "app/StudyController.h"
#include "app/Workspace.h"

namespace quendril {

std::unique_ptr<PatientEntry> WindowPatientSite::makeEntry(PatientEntryMode mode,
                                                           std::function<void()> startExposure) {
  Station &station = window_.station();
  Workspace &ws = window_.workspace();
  // The panel, registration, records and journal come from the live station and workspace. The
  // entry therefore works on the same objects the main window shows.
  PatientEntryContext context{ws.panel(),
                              ws.registration(),
                              *station.records,
                              station.settings,
                              *station.language,
                              *station.messages,
                              station.folder.patientIdCounter(),
                              station.programTitle,
                              station.versionText,
                              station.journal.get(),
                              station.settings.ImageStorageDir};
  PatientEntryHooks hooks;
  // Each hook captures the workspace by reference, and setCaption captures this, so the returned
  // entry must not outlive the main window.
  hooks.clearStudy = [&ws] { ws.study().ClearStudy(); };
  hooks.stripFiles = [&ws] { return ws.strip().visibleFiles(); };
  hooks.setCaption = [this](const QString &caption) { window_.setWindowTitle(caption); };
  hooks.showXrayReady = [&ws] { ws.showXrayReady(); };
  // The caller's exposure start is moved in unchanged as the hook, so this site adds no step
  // around it.
  hooks.startExposure = std::move(startExposure);
  hooks.patientCorrected = [&ws](const QString &oldId, const PatientRecord &patient) {
    ws.patientCorrected(oldId, patient);
  };
  return std::make_unique<PatientEntry>(std::move(context), std::move(hooks), mode);
}

Language &WindowPatientSite::language() {
  return *window_.station().language;
}
MessageService &WindowPatientSite::messages() {
  return *window_.station().messages;
}
const Settings &WindowPatientSite::settings() const {
  return window_.station().settings;
}
SettingsStore &WindowPatientSite::store() {
  return *window_.station().store;
}
QString WindowPatientSite::programTitle() const {
  return window_.station().programTitle;
}
// The main window itself is the owner offered to patient dialogs.
QWidget *WindowPatientSite::owner() {
  return &window_;
}

} // namespace quendril
