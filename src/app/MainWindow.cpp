/*
 * Builds the main window and ties its commands together. The constructor creates the widget tree
 * and the Workspace, wires the window's own commands and the network and workday services, then
 * disables every command whose part is not built; InitFormControls later adds captions and
 * explanatory tool tips. The body-part combo box and touch list mirror each other through
 * bodypartChosen, with fillingLists_ stopping echo loops, and the chosen index is saved. Window
 * geometry is kept in twips in the "GUI" settings section, and every resize re-places the large
 * areas through computeMainLayout. The close box and all exit commands lead to mnuExit_Click,
 * which runs each shutdown step as its own runLoggedAndGoOn call.
 */
#include "app/MainWindow.h"

#include "app/Captions.h"
#include "app/CommandRules.h"
#include "app/MainLayout.h"
#include "app/NetworkWiring.h"
#include "app/PatientSite.h"
#include "app/ProcessTools.h"
#include "app/Station.h"
#include "app/StationParts.h"
#include "app/StudyController.h"
#include "app/WorkdayWiring.h"
#include "app/WorkingFolders.h"
#include "app/Workspace.h"
#include "config/FileOps.h"
#include "config/Twips.h"
#include "intake/AcquisitionControl.h"
#include "log/Failure.h"
#include "log/Log.h"
#include "patient/FieldEditForm.h"
#include "review/ViewerTools.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTabBar>
#include <QTreeWidget>

namespace quendril {
namespace {

// Where-texts for the logged steps; kGui is the settings section that holds the window's size,
// position and maximised flag.
const QString kWhereCaptions = QStringLiteral("MainForm InitFormControls");
const QString kWhereExit = QStringLiteral("MainForm mnuExit_Click");
const QString kGui = QStringLiteral("GUI");

// Removes every mnemonic marker, so "&Exit" becomes "Exit" in tool tips, the stored image source
// and the help argument.
QString plainCaption(QString text) {
  text.remove(QLatin1Char('&'));
  return text;
}

} // namespace

// The order matters: the tree must exist before Workspace takes ui_, and disableUnbuiltCommands
// comes last because it reads workspace_->builtCommands() and networkBuilt_ after both wiring
// calls have been given it.
MainWindow::MainWindow(Station &station, StationParts &parts, QWidget *parent)
    : QMainWindow(parent), station_(station), parts_(parts) {
  setObjectName(QStringLiteral("MainForm"));
  ui_.setupUi(this, station_.folder.path(QStringLiteral("icons")));
  workspace_ = new Workspace(station_, ui_, this);
  wireCommands();
  wireNetworkServices(*this, networkBuilt_);
  wireWorkdayServices(*this, networkBuilt_);
  disableUnbuiltCommands();
}

MainWindow::~MainWindow() = default;

// Created on first use and owned by the window through the unique_ptr, so every dialog opened from
// here shares one site.
PatientDialogSite &MainWindow::patientSite() {
  if (!patientSite_)
    patientSite_ = std::make_unique<WindowPatientSite>(*this);
  return *patientSite_;
}

// Falls back to 96 when the device reports no positive DPI, so twip conversions never divide by
// zero.
double MainWindow::dpi() const {
  const int d = logicalDpiX();
  return d > 0 ? d : 96;
}

void MainWindow::wireCommands() {
  // Both helpers skip a null control, so a control the tree lacks is simply left unconnected.
  auto onTrigger = [this](QAction *action, auto slot) {
    if (action)
      connect(action, &QAction::triggered, this, slot);
  };
  auto onClick = [this](QAbstractButton *button, auto slot) {
    if (button)
      connect(button, &QAbstractButton::clicked, this, slot);
  };

  // Orderly exit from every place that offers it.
  onTrigger(ui_.toolbarAction(QStringLiteral("tbGeneral"), QStringLiteral("exit")),
            [this] { mnuExit_Click(); });
  onTrigger(ui_.mnuExit, [this] { mnuExit_Click(); });
  onClick(ui_.cmdTouchExit, [this] { mnuExit_Click(); });

  // Worklist: one rule for the toolbar key, the touch button and the menu.
  onTrigger(ui_.toolbarAction(QStringLiteral("tbGeneral"), QStringLiteral("worklist")),
            [this] { openWorklist(); });
  onTrigger(ui_.mnuWorklist, [this] { openWorklist(); });
  onClick(ui_.cmdTouchWkl, [this] { openWorklist(); });

  // Patient entry, correction and the emergency patient.
  for (QObject *c : QList<QObject *>{ui_.cmdNewPatient, ui_.cmdTouchNewPat, ui_.mnuNewPatient}) {
    // The list mixes actions and buttons, so the cast picks the matching signal; a null entry
    // fails both casts and is skipped.
    if (auto *a = qobject_cast<QAction *>(c))
      connect(a, &QAction::triggered, this,
              [this] { openPatientDialog(patientSite(), PatientEntryMode::New); });
    else if (auto *b = qobject_cast<QAbstractButton *>(c))
      connect(b, &QAbstractButton::clicked, this,
              [this] { openPatientDialog(patientSite(), PatientEntryMode::New); });
  }
  // The overlay is refreshed only when the dialog reports a change.
  const auto editPatient = [this] {
    runLoggedAndGoOn(QStringLiteral("MainForm cmdEditPatient_Click"), [this] {
      if (openPatientDialog(patientSite(), PatientEntryMode::Edit))
        workspace_->refreshOverlay();
    });
  };
  onClick(ui_.cmdEditPatient, editPatient);
  // A double click on the patient panel corrects the patient as well.
  connect(ui_.ListView1, &QTreeWidget::itemDoubleClicked, this, [editPatient] { editPatient(); });
  onTrigger(ui_.toolbarAction(QStringLiteral("tbGeneral"), QStringLiteral("notfall")),
            [this] { startEmergency(patientSite(), [this] { workspace_->startXRay(); }); });
  onClick(ui_.cmdTouchEmergency,
          [this] { startEmergency(patientSite(), [this] { workspace_->startXRay(); }); });

  // Viewer layouts.
  const int cells[] = {1, 2, 4};
  // disp1 starts checked; setLayoutCells then keeps exactly the chosen key checked.
  for (int n : cells) {
    QAction *a = ui_.toolbarAction(QStringLiteral("tbLayout"), QStringLiteral("disp%1").arg(n));
    if (!a)
      continue;
    a->setCheckable(true);
    a->setChecked(n == 1);
    onTrigger(a, [this, n] { setLayoutCells(n); });
  }

  // The index is captured by value, so entry i always passes i: 0 ICR scanner, 1 detector, 2
  // TWAIN.
  for (int i = 0; i < ui_.mnuFileSourceOption.size(); ++i)
    onTrigger(ui_.mnuFileSourceOption[i], [this, i] { chooseSource(i); });
  onTrigger(ui_.mnuHelp, [this] { startHelp(); });
  // Shows title, version and notice on three lines in one information box.
  onTrigger(ui_.mnuInfoAbout, [this] {
    station_.messages->show(MessageIcon::Information,
                            station_.programTitle + QLatin1Char('\n') + station_.versionText +
                                QLatin1Char('\n') + station_.notice,
                            MessageButtons::Ok, station_.programTitle);
  });

  // Body-part lists: the combo box of the default panel and the touch list agree.
  onClick(ui_.cmdListUp, [this] { moveBodypartSelection(-1); });
  onClick(ui_.cmdListDown, [this] { moveBodypartSelection(+1); });
  // activated fires only on user choice, not on programmatic setCurrentIndex; currentRowChanged
  // below does fire on programmatic changes, which is why bodypartChosen is guarded.
  if (ui_.cmbBodypart)
    connect(ui_.cmbBodypart, QOverload<int>::of(&QComboBox::activated), this,
            [this](int index) { bodypartChosen(index, false); });
  if (ui_.lstBodypart)
    connect(ui_.lstBodypart, &QListWidget::currentRowChanged, this,
            [this](int row) { bodypartChosen(row, true); });
}

// Starts from what the workspace and network wiring report as built, adds the commands this window
// handles itself, and disables everything else with the "notBuilt" mark that InitFormControls
// reads.
void MainWindow::disableUnbuiltCommands() {
  // Commands whose part is not built are disabled, never faked.
  QSet<QObject *> built = workspace_->builtCommands() + networkBuilt_;
  auto keep = [&built](QObject *o) {
    if (o)
      built.insert(o);
  };
  keep(ui_.toolbarAction(QStringLiteral("tbGeneral"), QStringLiteral("exit")));
  keep(ui_.mnuExit);
  keep(ui_.cmdTouchExit);
  for (const char *key : {"disp1", "disp2", "disp4"})
    keep(ui_.toolbarAction(QStringLiteral("tbLayout"), QString::fromLatin1(key)));
  for (QAction *a : ui_.mnuFileSourceOption)
    keep(a);
  keep(ui_.mnuHelp);
  keep(ui_.mnuInfoAbout);
  keep(ui_.cmdListUp);
  keep(ui_.cmdListDown);
  for (QObject *c :
       QList<QObject *>{ui_.cmdNewPatient, ui_.cmdTouchNewPat, ui_.mnuNewPatient,
                        ui_.cmdEditPatient, ui_.cmdTouchEmergency,
                        ui_.toolbarAction(QStringLiteral("tbGeneral"), QStringLiteral("notfall"))})
    keep(c);
  // Worklist commands stay enabled only when a worklist dialog exists; otherwise they fall to the
  // disabled set.
  if (hasWorklistDialog()) {
    keep(ui_.toolbarAction(QStringLiteral("tbGeneral"), QStringLiteral("worklist")));
    keep(ui_.mnuWorklist);
    keep(ui_.cmdTouchWkl);
  }
  for (QAction *a : ui_.allActions()) {
    // Separators and actions standing for submenus are never disabled, so the menus stay
    // reachable.
    if (a->isSeparator() || a->menu() || built.contains(a))
      continue;
    a->setEnabled(false);
    a->setProperty("notBuilt", true);
  }
  // findChildren searches the whole tree, so buttons of both panels and the tab pages are covered.
  const QList<QAbstractButton *> buttons = findChildren<QAbstractButton *>();
  for (QAbstractButton *b : buttons) {
    // Qt's own buttons (a tab bar's scroll arrows, a dialog's) are no commands.
    if (built.contains(b) || b->objectName().isEmpty() ||
        b->objectName().startsWith(QLatin1String("qt_")) || qobject_cast<QTabBar *>(b->parent()))
      continue;
    b->setEnabled(false);
    b->setProperty("notBuilt", true);
  }
  // The search fields go with the search command.
  if (!built.contains(ui_.cmdSearch))
    for (QWidget *w :
         QList<QWidget *>{ui_.cboPeriod, ui_.txtSearch.value(0), ui_.txtSearch.value(1)})
      if (w)
        w->setEnabled(false);
}

// Must run after the constructor, since it reads the "notBuilt" marks. A disabled "&Print" gets
// the tip "Print", a line break, then the not-available message.
void MainWindow::InitFormControls() {
  applyCaptions(this, *station_.language, kWhereCaptions);
  runLoggedAndGoOn(kWhereCaptions, [this] { setPatientPanelHeadings(); });
  // A disabled command says by its tip why nothing happens.
  const QString notYet = station_.language->message(MessageId::CommandNotAvailable);
  for (QAction *a : ui_.allActions())
    if (a->property("notBuilt").toBool())
      a->setToolTip(plainCaption(a->text()) + QStringLiteral("\n") + notYet);
  for (QAbstractButton *b : findChildren<QAbstractButton *>())
    if (b->property("notBuilt").toBool())
      b->setToolTip(plainCaption(b->text()) + QStringLiteral("\n") + notYet);
}

// Rows 1 to 8 take keys "ListView1.Item(1)" to "ListView1.Item(8)"; with PatientCaptions 1, rows 1
// and 3 use "PAT" keys such as "ListView1.Item(3)PAT". The loop stops early if the panel has fewer
// rows.
void MainWindow::setPatientPanelHeadings() {
  QTreeWidget *panel = ui_.ListView1;
  if (!panel)
    return;
  Language &lang = *station_.language;
  const bool wasOpen = lang.isOpen();
  // The language database is closed again only if it was closed before, leaving its state as
  // found.
  lang.OpenLanguageDb();
  const bool patientCaptions = station_.settings.PatientCaptions == 1;
  for (int i = 1; i <= 8 && i - 1 < panel->topLevelItemCount(); ++i) {
    QString key = QStringLiteral("ListView1.Item(%1)").arg(i);
    if (patientCaptions && (i == 1 || i == 3))
      key += QStringLiteral("PAT");
    panel->topLevelItem(i - 1)->setText(0, lang.TitleText(key));
  }
  if (!wasOpen)
    lang.CloseLanguageDb();
}

// The guard is held while clearing, filling and selecting, so signals from these changes neither
// re-enter bodypartChosen nor overwrite the saved index.
void MainWindow::fillBodypartLists(const QStringList &names, int selected) {
  fillingLists_ = true;
  ui_.cmbBodypart->clear();
  ui_.cmbBodypart->addItems(names);
  ui_.lstBodypart->clear();
  ui_.lstBodypart->addItems(names);
  ui_.cmbBodypart->setCurrentIndex(selected);
  ui_.lstBodypart->setCurrentRow(selected);
  // A selected index of -1 gives an empty label, and an index past the list gives an empty name
  // from value().
  ui_.lblCurFilter->setText(selected >= 0 ? names.value(selected) : QString());
  fillingLists_ = false;
}

// An index of -1, as sent when a list is cleared, is ignored. The guard stops the other list's
// change signal from calling back here while it is mirrored.
void MainWindow::bodypartChosen(int index, bool fromTouchList) {
  if (fillingLists_ || index < 0)
    return;
  fillingLists_ = true;
  if (fromTouchList) {
    ui_.lblCurFilter->setText(ui_.lstBodypart->item(index) ? ui_.lstBodypart->item(index)->text()
                                                           : QString());
    ui_.cmbBodypart->setCurrentIndex(index);
  } else {
    ui_.lstBodypart->setCurrentRow(index);
    ui_.lblCurFilter->setText(ui_.cmbBodypart->itemText(index));
  }
  fillingLists_ = false;
  // The choice is kept in memory and in the store under "Default"/"BodypartIndex" for the next
  // start.
  station_.settings.BodypartIndex = index;
  station_.store->setValue(kAppDorivel, QStringLiteral("Default"), QStringLiteral("BodypartIndex"),
                           QString::number(index));
}

// Clamped to the list: with 5 entries and index 4, a step of +1 gives clamp(5,0,4)=4, equal to the
// current index, so nothing happens. bodypartChosen is called directly because setCurrentIndex
// emits no activated.
void MainWindow::moveBodypartSelection(int step) {
  QComboBox *combo = ui_.cmbBodypart;
  if (combo->count() == 0)
    return;
  const int next = std::clamp(combo->currentIndex() + step, 0, combo->count() - 1);
  if (next == combo->currentIndex())
    return;
  combo->setCurrentIndex(next);
  bodypartChosen(next, false);
}

// applyLayout must follow the visibility change, because it detects touch mode from picTouch's
// visibility.
void MainWindow::showTouchPanel(bool touch) {
  ui_.picTouch->setVisible(touch);
  ui_.picDefault->setVisible(!touch);
  ui_.cmdTouchPreviewUp->setVisible(touch);
  ui_.cmdTouchPreviewDown->setVisible(touch);
  applyLayout();
}

// Stored values are twips; a missing or unreadable entry falls back, and Maximized falls back to
// 1, which keeps the maximised state and skips the rest.
void MainWindow::restoreGeometryFromSettings() {
  SettingsStore &store = *station_.store;
  auto number = [&](const char *key, qint64 fallback) {
    bool ok = false;
    const qint64 v =
        store.value(kAppDorivel, kGui, QString::fromLatin1(key)).trimmed().toLongLong(&ok);
    return ok ? v : fallback;
  };
  if (number("Maximized", 1) != 0)
    return; // keeps the maximised design state
  setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized));
  const double d = dpi();
  const int left = twips::toPixels(double(number("WinLeft", 0)), d);
  const int top = twips::toPixels(double(number("WinTop", 0)), d);
  // The width and height fallbacks are the current size turned into twips and back, and a
  // non-positive result keeps the current size.
  int width =
      twips::toPixels(double(number("WinWidth", qint64(twips::fromPixels(this->width(), d)))), d);
  int height =
      twips::toPixels(double(number("WinHeight", qint64(twips::fromPixels(this->height(), d)))), d);
  if (width <= 0)
    width = this->width();
  if (height <= 0)
    height = this->height();
  QRect wanted(left, top, width, height);
  // A screen that is gone since the last run must not leave the window out of reach.
  if (QScreen *screen = QGuiApplication::primaryScreen()) {
    const QRect avail = screen->availableVirtualGeometry();
    if (!avail.intersects(wanted))
      wanted.moveTopLeft(avail.topLeft());
  }
  resize(wanted.size());
  move(wanted.topLeft());
}

// A missing or unreadable flag counts as maximised, matching the fallback in
// restoreGeometryFromSettings.
void MainWindow::showRestored() {
  bool ok = false;
  const int maximized =
      station_.store->value(kAppDorivel, kGui, QStringLiteral("Maximized"), QStringLiteral("1"))
          .trimmed()
          .toInt(&ok);
  if (!ok || maximized != 0)
    showMaximized();
  else
    show();
}

// Nothing is stored while loading, exiting, minimised or hidden. When maximised, only the flag is
// written, so the last normal rectangle survives. At 96 dpi a twip is 1/15 pixel, so 100 px is
// stored as 1500.
void MainWindow::storeGeometry() {
  if (loading_ || exiting_ || isMinimized() || !isVisible())
    return;
  SettingsStore &store = *station_.store;
  if (isMaximized()) {
    store.setValue(kAppDorivel, kGui, QStringLiteral("Maximized"), QStringLiteral("1"));
    return;
  }
  const double d = dpi();
  auto tw = [d](int px) {
    return QString::number(qint64(std::nearbyint(twips::fromPixels(px, d))));
  };
  store.setValues(kAppDorivel, kGui,
                  {{QStringLiteral("Maximized"), QStringLiteral("0")},
                   {QStringLiteral("WinLeft"), tw(pos().x())},
                   {QStringLiteral("WinTop"), tw(pos().y())},
                   {QStringLiteral("WinWidth"), tw(width())},
                   {QStringLiteral("WinHeight"), tw(height())}});
}

// Both panels get the same band, since only one is visible. The workspace relayouts after DV has
// its new geometry.
void MainWindow::applyLayout() {
  if (!ui_.centralWidget)
    return;
  MainLayoutInput in;
  in.client = ui_.centralWidget->size();
  in.dpi = dpi();
  in.touch = ui_.picTouch->isVisibleTo(this);
  const MainLayoutResult r = computeMainLayout(in);
  ui_.SSTab1->setGeometry(r.tabs);
  ui_.frmImage->setGeometry(r.frame);
  ui_.picDefault->setGeometry(r.panel);
  ui_.picTouch->setGeometry(r.panel);
  ui_.PicturePreview->setGeometry(r.strip);
  ui_.Scrollbar1->setGeometry(r.stripScroll);
  ui_.DV->setGeometry(r.viewer);
  workspace_->relayout();
  if (in.touch) {
    const QRect b = r.stepButtons;
    // The step band is split in two; an odd width goes to the lower button, so 201 pixels give 100
    // and 101.
    ui_.cmdTouchPreviewUp->setGeometry(b.x(), b.y(), b.width() / 2, b.height());
    ui_.cmdTouchPreviewDown->setGeometry(b.x() + b.width() / 2, b.y(), b.width() - b.width() / 2,
                                         b.height());
  }
}

void MainWindow::resizeEvent(QResizeEvent *event) {
  QMainWindow::resizeEvent(event);
  // Skipped while loading or minimised, so a zero-size client area never reaches the layout or the
  // store.
  if (loading_ || isMinimized())
    return;
  applyLayout();
  storeGeometry();
}

void MainWindow::moveEvent(QMoveEvent *event) {
  QMainWindow::moveEvent(event);
  storeGeometry();
}

void MainWindow::changeEvent(QEvent *event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange)
    storeGeometry();
}

// Once exiting_ is set, the close that mnuExit_Click itself issues is accepted. Before that, the
// video is stopped and left and top are saved only for a normal window; the event is ignored so
// the orderly exit can run.
void MainWindow::closeEvent(QCloseEvent *event) {
  if (exiting_) {
    event->accept();
    return;
  }
  runLoggedAndGoOn(kWhereExit, [this] { parts_.stopVideo(); });
  if (!isMinimized() && !isMaximized()) {
    const double d = dpi();
    station_.store->setValue(
        kAppDorivel, kGui, QStringLiteral("WinLeft"),
        QString::number(qint64(std::nearbyint(twips::fromPixels(pos().x(), d)))));
    station_.store->setValue(
        kAppDorivel, kGui, QStringLiteral("WinTop"),
        QString::number(qint64(std::nearbyint(twips::fromPixels(pos().y(), d)))));
  }
  // The close box runs the orderly exit instead of just closing the window.
  event->ignore();
  mnuExit_Click();
}

// Runs once: receiver, acquisition, secondary display, saving the shown image, clearing the study,
// moving exported images, emptying transfer folders, clean-up, closing other windows, then this
// one.
void MainWindow::mnuExit_Click() {
  if (exiting_)
    return;
  exiting_ = true;
  Station &st = station_;
  runLoggedAndGoOn(kWhereExit, [this] {
    if (parts_.receiverListening())
      parts_.stopReceiver();
  });
  runLoggedAndGoOn(kWhereExit, [this] {
    workspace_->xray().cancel();
    workspace_->stopIntake();
    parts_.stopIntake();
  });
  runLoggedAndGoOn(kWhereExit, [this, &st] {
    if (st.settings.SecDisp == 1)
      parts_.closeSecondaryDisplay();
  });
  runLoggedAndGoOn(kWhereExit, [this] {
    if (!parts_.viewerHasImage() && !workspace_->tools().current())
      return;
    // The tool's current image is saved through the workspace, otherwise the viewer's image
    // through the parts; the file is moved only when both paths are known.
    const std::optional<SavedImage> saved =
        workspace_->tools().current() ? workspace_->saveShownImage() : parts_.saveCurrentImage();
    if (saved && !saved->writtenFile.isEmpty() && !saved->storeTarget.isEmpty())
      MoveFile(saved->writtenFile, saved->storeTarget);
  });
  runLoggedAndGoOn(kWhereExit, [this] {
    workspace_->study().ClearStudy();
    parts_.clearStudy();
  });
  runLoggedAndGoOn(kWhereExit,
                   [&st] { moveExportedImagesToStore(st.folder, st.settings.ImageStorageDir); });
  runLoggedAndGoOn(kWhereExit, [&st] { emptyTransferFolders(st.folder); });
  // RequestAutoDelete wins over AutoDelete; the flag passed tells offerCleanUp which of the two
  // applies.
  runLoggedAndGoOn(kWhereExit, [this, &st] {
    if (st.settings.RequestAutoDelete == 1)
      parts_.offerCleanUp(this, true);
    else if (st.settings.AutoDelete == 1)
      parts_.offerCleanUp(this, false);
  });
  // Other visible top-level windows are closed first, then this window, whose closeEvent now
  // accepts because exiting_ is set.
  const QList<QWidget *> windows = QApplication::topLevelWidgets();
  for (QWidget *w : windows)
    if (w != this && w->isVisible())
      w->close();
  close();
  emit exitFinished();
}

// Without a configured worklist the user gets a notice instead of an empty dialog.
void MainWindow::openWorklist() {
  if (!worklistAvailable(station_.settings)) {
    station_.message(MessageId::NoWorklistSetUp, MessageIcon::Information);
    return;
  }
  openWorklistDialog(false);
}

// The dialog callable may be unset, in which case nothing opens.
void MainWindow::openWorklistDialog(bool emergency) {
  if (worklistDialog_)
    worklistDialog_(emergency);
}

// Warns before storing the entry's plain caption as "Image"/"Source"; the action group keeps the
// checkmark on one entry.
void MainWindow::chooseSource(int index) {
  QAction *entry = ui_.mnuFileSourceOption.value(index);
  if (!entry)
    return;
  station_.message(MessageId::ImageSourceChanging, MessageIcon::Warning);
  station_.store->setValue(kAppDorivel, QStringLiteral("Image"), QStringLiteral("Source"),
                           plainCaption(entry->text()));
}

// Without help.exe under the root folder nothing happens; a start that returns 0 is logged.
void MainWindow::startHelp() {
  const QString program = findProgram(station_.folder.root(), QStringLiteral("help.exe"));
  if (program.isEmpty())
    return;
  const QString argument = helpArgument(windowTitle(), plainCaption(ui_.mnuHelp->text()),
                                        station_.language->languageName());
  if (startDetached(program, {argument}, station_.folder.root()) == 0)
    log::LogError(kErrGeneral, QStringLiteral("Cannot start %1").arg(program),
                  QStringLiteral("MainForm mnuHelp_Click"));
}

// Checkmarks are set by hand, so only the chosen disp key stays checked even when the change comes
// from elsewhere.
void MainWindow::setLayoutCells(int cells) {
  layoutCells_ = cells;
  workspace_->setLayoutCells(cells);
  for (int n : {1, 2, 4})
    if (QAction *a = ui_.toolbarAction(QStringLiteral("tbLayout"), QStringLiteral("disp%1").arg(n)))
      a->setChecked(n == cells);
}

} // namespace quendril
