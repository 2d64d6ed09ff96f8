/*
 * Runs the main window's start-up as a fixed series of steps, each wrapped so that a failure is
 * logged under "MainForm Form_Load" and the next step still runs. The order builds up: folders
 * first, then recovery of interrupted work and the local database, then captions and lists, and
 * only then is the window shown and intake started. Early steps only collect their findings in
 * report_, and tellOperator shows them once the window is visible. openPatientDialog is a separate
 * entry point outside run.
 */
#include "app/MainFormLoad.h"

#include "app/AppointmentProgram.h"
#include "app/MainWindow.h"
#include "app/Station.h"
#include "app/StationParts.h"
#include "app/StatusLine.h"
#include "app/WorkingFolders.h"
#include "app/Workspace.h"
#include "config/Twips.h"
#include "intake/ScanFolder.h"
#include "log/Failure.h"
#include "log/Log.h"
#include "patient/FieldEditForm.h"
#include "records/DatabaseFile.h"
#include "records/StoreRecovery.h"
#include "review/BodypartList.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QTemporaryFile>

namespace quendril {
namespace {

const QString kWhere = QStringLiteral("MainForm Form_Load");

// mkpath comes first, so a missing folder is created rather than reported unwritable; the probe
// file is removed when the QTemporaryFile goes out of scope.
bool folderWritable(const QString &folder) {
  QDir().mkpath(folder);
  QTemporaryFile probe(folder + QStringLiteral("/.write-test-XXXXXX"));
  return probe.open();
}

} // namespace

MainFormLoad::MainFormLoad(Station &station, MainWindow &window, StationParts &parts)
    : station_(station), window_(window), parts_(parts) {}

// A throw ends only the step it came from; run goes on with the next one.
void MainFormLoad::step(void (MainFormLoad::*fn)()) {
  runLoggedAndGoOn(kWhere, [this, fn] { (this->*fn)(); });
}

void MainFormLoad::run() {
  step(&MainFormLoad::prepareWindow);
  step(&MainFormLoad::outputFolders);
  step(&MainFormLoad::placeWindow);
  step(&MainFormLoad::scratchFolders);
  step(&MainFormLoad::intakeFolders);
  step(&MainFormLoad::localDatabase);
  step(&MainFormLoad::finishInterruptedWork);
  step(&MainFormLoad::captions);
  step(&MainFormLoad::bodyparts);
  step(&MainFormLoad::receiver);
  step(&MainFormLoad::panelAndGeometry);
  step(&MainFormLoad::showWindow);
  step(&MainFormLoad::tellOperator);
  step(&MainFormLoad::diskSpace);
  step(&MainFormLoad::appointmentImport);
  step(&MainFormLoad::secondaryDisplay);
}

// The parts' new-patient dialog goes first; only when it reports false does the window's own
// dialog open in New mode.
void MainFormLoad::openPatientDialog() {
  runLoggedAndGoOn(kWhere, [this] {
    if (!parts_.openNewPatientDialog(&window_))
      quendril::openPatientDialog(window_.patientSite(), PatientEntryMode::New);
  });
}

void MainFormLoad::prepareWindow() {
  // The window is marked as loading until showWindow clears the mark.
  window_.setLoading(true);
  window_.setWindowTitle(station_.programTitle + QLatin1Char(' ') + station_.versionText);
  if (!station_.iconPath.isEmpty())
    window_.setWindowIcon(QIcon(station_.iconPath));
  window_.workspace().statusLine().showStationNotice(station_.notice);
  window_.workspace().setXRayReady(false);
  // File dialogs start in the program folder.
  station_.fileDialogFolder = station_.folder.root();
}

void MainFormLoad::outputFolders() {
  // Each folder is created in its own wrapper, so one failing folder does not keep the others from
  // being made.
  runLoggedAndGoOn(kWhere, [this] { ensurePatientIdCounter(station_.folder); });
  for (const QString &rel : ProgramFolder::outputFolders())
    runLoggedAndGoOn(kWhere, [&] { makeFolder(station_.folder.path(rel)); });
}

/// The settings themselves were read when the station was opened, before the window was
/// built; here the window takes its stored place.
void MainFormLoad::placeWindow() {
  // A DPI of 0 falls back to 96. At 96 DPI the 1440 twips of an inch are 96 pixels, so a stored X
  // of 1440 moves the window to 96.
  const double dpi = window_.logicalDpiX() > 0 ? window_.logicalDpiX() : 96;
  window_.move(twips::toPixels(station_.settings.PositionX, dpi),
               twips::toPixels(station_.settings.PositionY, dpi));
}

void MainFormLoad::scratchFolders() {
  const ProgramFolder &f = station_.folder;
  runLoggedAndGoOn(kWhere, [&] { makeFolder(f.exportFolder()); });
  runLoggedAndGoOn(kWhere, [&] { makeFolder(f.scratch()); });
  runLoggedAndGoOn(kWhere, [&] { emptyScratchFolder(f, station_.settings.ImageStorageDir); });
  // Not wrapped: when the storage folder cannot be made, the step ends here and partial images are
  // not looked for.
  makeFolder(station_.settings.ImageStorageDir);
  runLoggedAndGoOn(kWhere, [&] { removePartialImages(station_.settings.ImageStorageDir); });
}

void MainFormLoad::intakeFolders() {
  const ProgramFolder &f = station_.folder;
  for (const QString &rel : ProgramFolder::intakeFolders())
    runLoggedAndGoOn(kWhere, [&] { makeFolder(f.path(rel)); });
  runLoggedAndGoOn(kWhere, [&] { makeFolder(f.path(QStringLiteral("RAW"))); });
  runLoggedAndGoOn(kWhere, [&] { makeFolder(f.path(QStringLiteral("RAW/failed"))); });
  // Only recorded here; the operator hears of it in tellOperator.
  report_.logsWritable = folderWritable(f.logs());
}

// What a crash cut in half is finished first: a stored exposure's source is removed,
// not set aside for a second import. Exposures still in the scan folder wait for the
// operator to say whose they are, DICOM files go by the patient they name, and
// anything else is set aside, never imported nor deleted.
void MainFormLoad::finishInterruptedWork() {
  runLoggedAndGoOn(kWhere, [&] {
    recoverStore(*station_.journal, *station_.records, window_.workspace().registration());
  });
  // Each part of the recovery has its own wrapper, so a failed store recovery still lets the
  // scan-folder leftovers be held and set aside.
  runLoggedAndGoOn(kWhere, [&] {
    report_.heldScans = window_.workspace().scanFolder().holdLeftovers();
    for (const QString &file : report_.heldScans)
      log::LogError(kErrCondition,
                    QStringLiteral("Left in the scan folder by an earlier run: %1 waits until the "
                                   "operator says whose exposure it is")
                        .arg(file),
                    kWhere);
  });
  runLoggedAndGoOn(kWhere, [&] {
    report_.leftoverScans = setAsideLeftoverScans(station_.folder, &ScanFolder::isIntakeFile);
  });
}

void MainFormLoad::localDatabase() {
  const DatabaseFileCheck check =
      ensureLocalDatabase(station_.folder.localDatabase(), station_.folder.defaultDatabase(),
                          station_.settings.ImageStorageDir);
  // Both findings are stored before the throw so tellOperator can still warn. The lock is
  // recognised by "locked" in the problem text, matched case-sensitively.
  report_.databaseSetAside = check.setAsidePath;
  report_.databaseLocked = check.problem.contains(QStringLiteral("locked"));
  if (!check.problem.isEmpty())
    throw Failure(kErrDatabase, check.problem);
}

void MainFormLoad::captions() {
  window_.InitFormControls();
}

void MainFormLoad::bodyparts() {
  const QStringList names = readBodypartList(station_.folder.lutFolder());
  // The stored body part index and the number of names read from the LUT folder together give the
  // list's starting entry.
  window_.fillBodypartLists(names,
                            bodypartSelection(station_.settings.BodypartIndex, int(names.size())));
  window_.workspace().loadDetectorModes();
}

void MainFormLoad::receiver() {
  const Settings &s = station_.settings;
  // The port range check keeps the quint16 cast from wrapping: 70000 would become 4464. Port 0
  // never starts the receiver.
  if (s.AutoListen == 1 && s.ReceivingPort > 0 && s.ReceivingPort <= 65535)
    parts_.startReceiver(quint16(s.ReceivingPort));
}

void MainFormLoad::panelAndGeometry() {
  runLoggedAndGoOn(kWhere, [this] { window_.showTouchPanel(station_.settings.TouchScreen == 1); });
  runLoggedAndGoOn(kWhere, [this] { window_.restoreGeometryFromSettings(); });
  runLoggedAndGoOn(kWhere, [this] {
    QTabWidget *tabs = window_.ui().SSTab1;
    const int tab = station_.settings.InitTab;
    // A stored tab outside the control falls back to the first: InitTab 5 with three tabs gives
    // tab 0.
    tabs->setCurrentIndex(tab >= 0 && tab < tabs->count() ? tab : 0);
  });
}

void MainFormLoad::showWindow() {
  // Loading ends before the window is shown, and intake starts only once it is visible; the layout
  // follows.
  window_.setLoading(false);
  window_.showRestored();
  window_.workspace().startIntake();
  window_.applyLayout();
  // Restores one level of an override cursor, if one is set.
  if (QApplication::overrideCursor())
    QApplication::restoreOverrideCursor();
}

void MainFormLoad::tellOperator() {
  // Warnings and notices come only now, over the shown window: missing log access, a database set
  // aside or locked, held scans and moved leftovers, with counts as message arguments.
  if (!report_.logsWritable)
    station_.message(MessageId::LogsNotWritable, MessageIcon::Warning);
  if (!report_.databaseSetAside.isEmpty()) {
    const QString text =
        station_.language->message(MessageId::DatabaseSetAside).arg(report_.databaseSetAside);
    station_.messages->show(MessageIcon::Warning, text, MessageButtons::Ok, station_.programTitle);
  }
  if (report_.databaseLocked) {
    const QString text =
        station_.language->message(MessageId::DatabaseLocked).arg(station_.folder.localDatabase());
    station_.messages->show(MessageIcon::Warning, text, MessageButtons::Ok, station_.programTitle);
  }
  if (!report_.heldScans.isEmpty()) {
    const QString text =
        station_.language->message(MessageId::HeldScansWaiting).arg(report_.heldScans.size());
    station_.messages->show(MessageIcon::Information, text, MessageButtons::Ok,
                            station_.programTitle);
  }
  if (!report_.leftoverScans.isEmpty()) {
    const QString text =
        station_.language->message(MessageId::LeftoverScansMoved).arg(report_.leftoverScans.size());
    station_.messages->show(MessageIcon::Information, text, MessageButtons::Ok,
                            station_.programTitle);
  }
}

void MainFormLoad::diskSpace() {
  // The station's own check runs first, then the window parts' check, which is given the window.
  station_.CheckDiskSpace();
  parts_.checkDiskSpace(&window_);
}

void MainFormLoad::appointmentImport() {
  // The appointment program starts here only as its StartWhenWanted rule allows.
  runAppointmentProgram(station_, AppointmentRule::StartWhenWanted, kWhere);
}

// Line breaks in the message become spaces, so it shows as one line in the status line.
void MainFormLoad::secondaryDisplay() {
  // Switched on without its monitor: a notice, not a question at every start.
  if (station_.settings.SecDisp == 1 && !parts_.showSecondaryDisplay())
    window_.workspace().statusLine().notify(
        station_.language->message(MessageId::NoSecondaryMonitor)
            .replace(QLatin1Char('\n'), QLatin1Char(' ')));
}

} // namespace quendril
