/*
 * Wires the main window's patient search to a SearchController and lets the image browser it opens
 * work on the window's study strip and patient panel. The controller gets the search widgets and
 * two hooks: one makes a found patient current, the other opens the browser. The browser sees the
 * window only through a BrowserSite of lambdas holding references to the window and its workspace,
 * so the window must outlive the browser. Both the search and the browser's reopen make a patient
 * current through makePatientCurrent.
 */
#include "app/MainWindow.h"
#include "app/Station.h"
#include "app/StudyController.h"
#include "app/WorkdayWiring.h"
#include "app/Workspace.h"
#include "config/DateText.h"
#include "dicomnet/MppsController.h"
#include "log/Failure.h"
#include "log/Log.h"
#include "records/PatientEntry.h"
#include "workday/ImagesForm.h"
#include "workday/SearchController.h"

#include <QAction>
#include <QLabel>
#include <QRadioButton>
#include <QTabWidget>

namespace quendril {
namespace {

/// Makes `patient` current, as the operator's choice: the open study is closed
/// first, and `study` (when given) becomes the open one.
void makePatientCurrent(MainWindow &window, const PatientRecord &patient,
                        const CurrentStudy &study) {
  Workspace &ws = window.workspace();
  Station &st = window.station();
  // The open study is cleared and the panel emptied before the new study and patient go in, so
  // nothing of the previous patient stays in the panel.
  ws.study().ClearStudy();
  ws.panel().clear();
  ws.panel().openStudy(study);
  ws.panel().makeCurrent(patient);
  // Registration is given the panel, so it follows makeCurrent. It runs through runLoggedAndGoOn
  // under the click's name.
  runLoggedAndGoOn(QStringLiteral("MainForm PopDBSet_Click"),
                   [&] { ws.registration().AddPatient2Database(ws.panel()); });
  window.setWindowTitle(patientWindowCaption(st.programTitle, st.versionText, patient, false));
  ws.showXrayReady();
}

/// The status line tells which earlier study the next exposures go into.
void sayStudyTakesExposures(MainWindow &window) {
  const Station &st = window.station();
  const QDate date =
      QDate::fromString(window.workspace().panel().study().studyDate, QStringLiteral("yyyyMMdd"));
  // This is panel 1 of the status bar; when the bar has no such panel, nothing is shown.
  if (QLabel *line = window.ui().StatusBar1Panel.value(1))
    line->setText(st.language->message(MessageId::StudyTakesExposures)
                      .arg(toShortDate(date, st.settings.Language)));
}

/// The image browser's view of the main window's study strip.
BrowserSite browserSite(MainWindow &window) {
  Workspace &ws = window.workspace();
  BrowserSite site;
  site.tileOf = [&ws](const QString &file) {
    const StudyStrip &strip = ws.strip();
    // Strip indices run from 1 to lastIndex. The result 0 means no visible tile holds the file; a
    // hidden tile with the same file is skipped.
    for (int i = 1; i <= strip.lastIndex(); ++i)
      if (strip.tile(i).visible && strip.tile(i).file == file)
        return i;
    return 0;
  };
  // Selects the tile as a press of button 1 on its preview would.
  site.selectTile = [&ws](int index) { ws.study().ImgPrev_MouseDown(index, 1); };
  site.removeTile = [&ws](int index) {
    // The preview popup's delete works on the menu target, so the target is set first.
    ws.study().setMenuTarget(index);
    ws.study().PreviewPopupDelete_Click();
  };
  site.createThumbnail = [&ws](const QString &file) { ws.study().CreateThumbnailImage(file); };
  site.setOpening = [&ws](bool opening) { ws.study().browserOpening = opening; };
  site.currentPatientId = [&ws] { return ws.panel().entry(PanelEntry::PatientId); };
  site.currentPatient = [&ws] { return ws.panel().read(); };
  site.journal = window.station().journal.get();
  site.openStudyUid = [&ws] { return ws.panel().study().studyUid; };
  site.imageDeleted = [&window](const QString &uid) {
    // The deletion is reported only when the window has an MppsController child; otherwise nothing
    // is told.
    if (auto *steps = window.findChild<MppsController *>())
      steps->imageDeleted(uid);
  };
  site.reopen = [&window](const PatientRecord &patient, const CurrentStudy &study) {
    makePatientCurrent(window, patient, study);
    if (study.takesExposures)
      sayStudyTakesExposures(window);
  };
  site.takeExposuresIntoOpenStudy = [&window] {
    // Works on a copy of the open study, flags it and opens it again in the panel; the status line
    // then names that study's date.
    CurrentStudy study = window.workspace().panel().study();
    study.takesExposures = true;
    window.workspace().panel().openStudy(study);
    sayStudyTakesExposures(window);
  };
  return site;
}

void openImageBrowser(MainWindow &window, const BrowserRequest &request, const QString &caption) {
  // One browser at a time: one still open is closed first.
  for (ImagesForm *open : window.findChildren<ImagesForm *>())
    open->close();
  Station &st = window.station();
  auto browser = std::make_unique<ImageBrowser>(*st.records, st.settings.ImageStorageDir,
                                                st.folder.exportFolder(), st.settings.Language,
                                                *st.messages, *st.language, browserSite(window));
  auto *form = new ImagesForm(std::move(browser), request, caption, *st.language, *st.messages,
                              *st.store, &window);
  // Deleted on close, so closing it, including by the loop above, frees the form together with the
  // browser moved into it.
  form->setAttribute(Qt::WA_DeleteOnClose);
  // Application-modal, so the main window takes no input while the browser is open.
  form->setWindowModality(Qt::ApplicationModal);
  form->setWindowIcon(window.windowIcon());
  if (QAction *xray = window.ui().toolbarAction(QStringLiteral("tbXRay"), QStringLiteral("xray")))
    xray->setEnabled(true);
  form->show();
}

} // namespace

void wireSearch(MainWindow &window, QSet<QObject *> &built) {
  MainFormUi &ui = window.ui();
  // Without both search boxes, both search-by buttons, the search button, the list and the popup
  // menu, nothing is wired and no command is recorded as built.
  if (!ui.cmdSearch || !ui.lvDatabase || ui.txtSearch.size() < 2 || ui.optSearchBy.size() < 2 ||
      !ui.PopDB)
    return;
  Station &st = window.station();
  SearchWidgets widgets{ui.txtSearch[0], ui.txtSearch[1], ui.optSearchBy[0], ui.optSearchBy[1],
                        ui.cboPeriod,    ui.lblPeriod,    ui.cmdSearch,      ui.lvDatabase,
                        ui.PopDB,        ui.PopDBSet,     ui.PopDBImages};
  SearchHooks hooks;
  hooks.makeCurrent = [&window](const PatientRecord &patient) {
    makePatientCurrent(window, patient, CurrentStudy{});
    // After the patient is made current, the tab widget switches to its page at index 2.
    window.ui().SSTab1->setCurrentIndex(2);
  };
  hooks.openBrowser = [&window](const BrowserRequest &request, const QString &caption) {
    openImageBrowser(window, request, caption);
  };
  // Parented to the window, so it lives as long as the window. The object name lets other code
  // find it with findChild.
  auto *controller = new SearchController(widgets, st.database->path(), st.settings, *st.store,
                                          *st.language, *st.messages, std::move(hooks), &window);
  controller->setObjectName(QStringLiteral("SearchController"));
  // Only the commands go into built; the text boxes, list and period widgets do not.
  for (QObject *command : QList<QObject *>{ui.cmdSearch, ui.optSearchBy[0], ui.optSearchBy[1],
                                           ui.PopDBSet, ui.PopDBImages})
    built.insert(command);
}

} // namespace quendril
