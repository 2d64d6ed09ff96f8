/*
 * Builds and wires the main window's working parts around the viewer: viewing tools, orientation
 * and cut-out, the study strip and its controller, DICOM import, the scan folder intake with its
 * exposure and received-file pipelines, export, presets and the X-ray command. The constructor
 * creates them in dependency order, then connects menu entries, toolbar keys and touch buttons
 * through onTrigger, which records each command in built_. Small adapter classes answer the parts'
 * callbacks by calling back into the workspace's own steps, so no part sees the window directly.
 * The overlay layout from buildOverlay is shared state whose label indices the viewing tools read.
 */
#include "app/Workspace.h"

#include "app/FileChooser.h"
#include "app/MainFormUi.h"
#include "app/Station.h"
#include "app/StatusLine.h"
#include "app/StudyController.h"
#include "app/StudyStripView.h"
#include "app/Version.h"
#include "config/DateText.h"
#include "config/FileOps.h"
#include "config/SettingsStore.h"
#include "dicomnet/DicomImport.h"
#include "dicomnet/ReceivedPipeline.h"
#include "dicomnet/TransferForm.h"
#include "export/DicomExport.h"
#include "export/EmailExport.h"
#include "export/ExportForm.h"
#include "export/FileOpen.h"
#include "export/PreviewExport.h"
#include "intake/AcquisitionControl.h"
#include "intake/AcquisitionModes.h"
#include "intake/ExposurePipeline.h"
#include "intake/ImageBuilder.h"
#include "intake/PatientGate.h"
#include "intake/ScanFolder.h"
#include "log/Failure.h"
#include "log/Log.h"
#include "records/LocalDatabase.h"
#include "review/Orientation.h"
#include "review/Presets.h"
#include "review/PresetsForm.h"
#include "review/ViewerTools.h"
#include "viewer/ViewerWidget.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QScopeGuard>
#include <QTreeWidget>
#include <algorithm>

namespace quendril {

/// The window around the viewer as the viewing tools, the writing back of the shown
/// image and the study strip see it: each answer is one of the workspace's own steps.
class Workspace::ViewerSites : public ViewerToolsSite, public OrientationSite, public StudySite {
public:
  // Holds only a reference back to the workspace, which owns it through sites_, so it lives no
  // longer than the workspace.
  explicit ViewerSites(Workspace &workspace) : ws_(workspace) {}

  // The viewing tools
  void cutOut(const imaging::Label &rect) override { ws_.cutOut(rect); }
  // A region stored while the presets dialog is not open is dropped.
  void storeBodyRegion(const QRect &region) override {
    if (ws_.presets_)
      ws_.presets_->storeRegion(region);
  }
  void loadPatient(const viewer::ViewerImage &image) override { ws_.loadPatientOf(image); }
  void buildOverlay(viewer::ViewerImage &image) override { ws_.buildOverlayOf(image); }

  // Writing back and cutting out
  void updateDicomImages(dicom::DicomObject &image,
                         const std::optional<DisplayState> &shown) override {
    ws_.registration_->UpdateDicomImages(ws_.panel_, image, shown);
  }
  bool exportJpeg(const viewer::ViewerImage &image, const QString &path) override {
    return ExportFile(image, path);
  }
  void clearViewer() override { ws_.tools_->ClearViewer(); }
  bool registerOwnImage(const dicom::DicomObject &image) override {
    return ws_.registration_->RegisterOwnImage(image);
  }
  // A cut-out's new image gets its tile the same way a stored file does, read from disk.
  void createThumbnail(const QString &file) override { ws_.study_->CreateThumbnailImage(file); }
  void setCursor(Qt::CursorShape shape) override { ws_.ui_.DV->setCursor(shape); }
  void setStatusText(const QString &text) override { ws_.status_->show(text); }
  void setToolMode(int mode) override { ws_.tools_->SetToolMode(mode); }

  // The study strip
  std::optional<SavedImage> saveCurrentImage() override { return ws_.saveShownImage(); }

private:
  Workspace &ws_;
};

/// The window's own file dialogs, and the status bar of the open command.
class Workspace::WindowFiles : public FileChooser, public FileOpenSite {
public:
  explicit WindowFiles(Workspace &workspace) : ws_(workspace) {}

  QStringList chooseDicomFiles() override {
    return QFileDialog::getOpenFileNames(
        ws_.window_, QString(), ws_.station_.fileDialogFolder,
        ws_.station_.language->TitleText(QStringLiteral("FileFilter.DicomImport")));
  }
  QStringList chooseFilesToOpen(const QString &start) override {
    return QFileDialog::getOpenFileNames(
        ws_.window_, QString(), start,
        ws_.station_.language->TitleText(QStringLiteral("FileFilter.Open")));
  }

  // The open command
  QStringList chooseFiles(const QString &start) override {
    // Goes through chooser_ rather than this object, so a chooser set with setFileChooser also
    // answers the open command.
    return ws_.chooser_->chooseFilesToOpen(start);
  }
  void setStatusText(const QString &text) override { ws_.status_->show(text); }

private:
  Workspace &ws_;
};

namespace {

const QColor kToolOn(0x80, 0x80, 0xFF); // 0xFF8080 written blue-green-red

} // namespace

// Order matters: sites_ and registration_ exist before the tools, the tools and strip view before
// the study controller, and import_ before wireIntake, which hands it to the received pipeline and
// sets its show callback.
Workspace::Workspace(Station &station, MainFormUi &ui, QWidget *window)
    : QObject(window), station_(station), ui_(ui), window_(window),
      status_(new StatusLine(ui.statusPanels(), this)) {
  sites_ = std::make_unique<ViewerSites>(*this);
  files_ = std::make_unique<WindowFiles>(*this);
  // The window's own dialogs answer file choices until setFileChooser replaces them.
  chooser_ = files_.get();
  registration_ = std::make_unique<Registration>(*station_.records, station_.settings);
  registration_->exposureWord = station_.language->TitleText(QStringLiteral("Statusbar1.EXI"));
  tools_ = std::make_unique<ViewerTools>(*ui_.DV, station_.settings, *station_.messages,
                                         *station_.language, sites_.get());
  // The tools start from the overlay's default label indices; buildOverlayOf updates them for each
  // image.
  tools_->zoomLabelIndex = overlay_.zoom;
  tools_->windowLabelIndex = overlay_.window;
  orientation_ = std::make_unique<OrientationTools>(station_.settings,
                                                    station_.folder.exportFolder(), *sites_);
  // The strip view is drawn inside PicturePreview, and the form's PicturePreview1 is hidden in its
  // place.
  stripView_ = new StudyStripView(strip_, ui_.PicturePreview);
  ui_.PicturePreview1->hide();
  study_ = std::make_unique<StudyController>(station_, panel_, *registration_, *tools_, *stripView_,
                                             *ui_.Scrollbar1, strip_, *sites_);
  wireViewer();
  wireStrip();
  wirePanel();
  wirePresets();
  import_ = std::make_unique<DicomImport>(panel_, *registration_, *station_.records,
                                          station_.settings, *station_.journal, *station_.language);
  onTrigger(ui_.mnuFileImportDicom, [this] { importDicomFiles(); });
  wireIntake();
  wireExport();
  wireAcquisition();
}

// The chosen icon name is kept on the action as its "image" property, which startXRay reads back,
// so the property and the icon are set together.
void Workspace::setXRayReady(bool ready) {
  QAction *key = ui_.toolbarAction(QStringLiteral("tbXRay"), QStringLiteral("xray"));
  if (!key)
    return;
  const QString image = xrayImageFor(ready);
  key->setProperty("image", image);
  key->setIcon(QIcon(station_.folder.path(QStringLiteral("icons/%1.png").arg(image))));
}

void Workspace::startXRay() {
  QAction *key = ui_.toolbarAction(QStringLiteral("tbXRay"), QStringLiteral("xray"));
  // Without an X-ray key an empty image name is passed on.
  xray_->cmdTouchXRay_Click(key ? key->property("image").toString() : QString());
}

void Workspace::wireAcquisition() {
  xray_ = new XRayCommand(station_.folder, station_.settings, *station_.language,
                          *station_.messages, this);
  // The X-ray command's dialogs open over the main window.
  xray_->setDialogParent(window_);
  connect(xray_, &XRayCommand::working, this, &Workspace::showSourceBusy);
  // The key starts in its not-ready state; the gate and showXrayReady change it later.
  setXRayReady(false);
  for (QObject *c :
       QList<QObject *>{ui_.toolbarAction(QStringLiteral("tbXRay"), QStringLiteral("xray")),
                        ui_.mnuXRay, ui_.cmdTouchXRay})
    onTrigger(c, [this] { startXRay(); });
}

// Rebuilds the detector mode menu from the modes read under the configured path, reusing existing
// actions and adding or removing them until there is one per mode. Example: with three actions and
// two modes the last one is removed; with one action and three modes two are added, named with
// suffixes 1 and 2.
void Workspace::loadDetectorModes() {
  QMenu *menu = ui_.mnuVarianModeSelect;
  QVector<QAction *> &entries = ui_.mnuVarianMode;
  if (!menu || entries.isEmpty())
    return;
  // The first entry's caption is captured once, while still untouched, so it can be restored when
  // the list turns out empty; connecting it only here keeps it from being connected again on later
  // calls.
  if (designModeCaption_.isNull()) {
    designModeCaption_ = entries.first()->text();
    connectDetectorMode(entries.first());
  }
  const QList<DetectorMode> modes = LoadVarianModeSelectMenu(station_.settings.VarianPath);
  // One entry per mode, the design entry being the first; without modes only the
  // design entry stays, with its own caption.
  const qsizetype wanted = std::max<qsizetype>(1, modes.size());
  while (entries.size() > wanted) {
    QAction *surplus = entries.takeLast();
    menu->removeAction(surplus);
    built_.remove(surplus);
    // Also dropped from built_ so no pointer to the deleted action stays there.
    surplus->deleteLater();
  }
  while (entries.size() < wanted) {
    QAction *entry = menu->addAction(QString());
    entry->setObjectName(QStringLiteral("mnuVarianMode_%1").arg(entries.size()));
    entries.append(entry);
    // New entries are connected once, when created, so reused entries keep a single connection.
    connectDetectorMode(entry);
  }
  if (modes.isEmpty()) {
    // The design entry carries no data, which makes its trigger handler return at once.
    entries.first()->setText(designModeCaption_);
    entries.first()->setData(QVariant());
    entries.first()->setCheckable(false);
    return;
  }
  // The detector's own acquisition program applies a mode; the check mark tells which
  // mode the operator has set it to, and so which pixel pitch new exposures carry. A
  // mode chosen earlier that is gone is no longer known; a single mode is the one in use.
  QString &chosen = station_.settings.DetectorMode;
  const bool listed = std::any_of(modes.begin(), modes.end(),
                                  [&](const DetectorMode &m) { return m.caption == chosen; });
  // Example: a stored mode no longer listed is cleared, unless exactly one mode is listed, which
  // then becomes the stored mode.
  if (!listed)
    rememberDetectorMode(modes.size() == 1 ? modes.first().caption : QString());
  for (qsizetype i = 0; i < modes.size(); ++i) {
    QAction *entry = entries[i];
    entry->setText(modes[i].caption);
    entry->setData(modes[i].tag);
    entry->setVisible(modes[i].visible);
    entry->setCheckable(true);
    // chosen refers to the setting itself, so it already holds any value rememberDetectorMode has
    // just stored.
    entry->setChecked(modes[i].caption == chosen);
    entry->setEnabled(true);
    built_.insert(entry);
  }
}

void Workspace::connectDetectorMode(QAction *entry) {
  connect(entry, &QAction::triggered, this, [this, entry] {
    if (!entry->data().isValid())
      return; // the design entry of an empty list
    rememberDetectorMode(entry->text());
    // Only the entry whose caption matches, among entries that carry a mode, stays checked.
    for (QAction *other : std::as_const(ui_.mnuVarianMode))
      other->setChecked(other->data().isValid() && other->text() == entry->text());
  });
}

void Workspace::rememberDetectorMode(const QString &mode) {
  // Nothing is written when the mode is unchanged, so clicking the checked entry again leaves the
  // store alone.
  if (station_.settings.DetectorMode == mode)
    return;
  station_.settings.DetectorMode = mode;
  // The setting has already changed in memory; a failure to store it is only logged.
  if (!station_.store->setValue(kAppDorivel, QStringLiteral("Scanner"),
                                QStringLiteral("DetectorMode"), mode))
    log::LogError(kErrPathAccess,
                  QStringLiteral("The detector mode \"%1\" could not be stored").arg(mode),
                  QStringLiteral("MainForm mnuVarianMode_Click"));
}

namespace {

// What a new exposure asks of the main window, answered by its working parts.
class WorkspaceSink : public ImportSink {
public:
  // save_ is the workspace's saveShownImage, passed as a function so the sink holds no reference
  // to the workspace.
  WorkspaceSink(Station &station, MainFormUi &ui, Registration &registration,
                StudyController &study, std::function<std::optional<SavedImage>()> save)
      : station_(station), ui_(ui), registration_(registration), study_(study),
        save_(std::move(save)) {}

  QString selectedBodypart() const override { return ui_.cmbBodypart->currentText(); }
  // Reduces the saved image to the two paths the intake needs; nothing written gives no copy.
  std::optional<ShownImageCopy> saveShownImage() override {
    const auto saved = save_();
    if (!saved)
      return std::nullopt;
    return ShownImageCopy{saved->writtenFile, saved->storeTarget};
  }
  void showImage(const QString &file, const std::shared_ptr<viewer::ViewerImage> &image,
                 const QImage &preview) override {
    study_.AddExposure(file, image, preview);
  }
  // Reports whether the records hold the instance UID afterwards rather than trusting the add; a
  // failure while counting is logged and counts as not committed. The database is closed after
  // each image either way.
  bool registerImage(const NewImageRow &row) override {
    registration_.AddImages2Database(row.patient, row.instanceUid, row.studyDate, row.studyTime,
                                     row.studyUid, row.contentTime);
    bool committed = false;
    runLoggedAndGoOn(QStringLiteral("Mainform AddImages2Database"),
                     [&] { committed = station_.records->countImage(row.instanceUid) > 0; });
    station_.database->CloseDatabase();
    return committed;
  }
  // The override cursor is restored only while one is set, so a setBusy(false) without a matching
  // setBusy(true) does nothing.
  void setBusy(bool busy) override {
    if (busy)
      QApplication::setOverrideCursor(Qt::WaitCursor);
    else if (QApplication::overrideCursor())
      QApplication::restoreOverrideCursor();
  }
  void closeStudyOnScreen() override { study_.ClearStudy(); }

private:
  Station &station_;
  MainFormUi &ui_;
  Registration &registration_;
  StudyController &study_;
  std::function<std::optional<SavedImage>()> save_;
};

} // namespace

/// The workstation as the scan folder's intake sees it: exposures built on the image
/// pipeline, received files stored on theirs, the disk check and the current patient.
class Workspace::IntakeSite : public ScanFolderSite {
public:
  IntakeSite(Station &station, PatientContext &panel, ExposurePipeline &exposures,
             ReceivedPipeline &received)
      : station_(station), panel_(panel), exposures_(exposures), received_(received) {}

  // Exposures go to the exposure pipeline with their completion callback passed through.
  void startImage(const QString &path, const QString &name, ImageDone done) override {
    exposures_.start(path, name, std::move(done));
  }
  // Reports that DICOM files are taken off the window's thread through startDicom; importDicom
  // answers with an empty result.
  bool takesDicomOffThread() override { return true; }
  DicomIntake importDicom(const QString &, const QString &) override { return {}; }
  void startDicom(const QString &path, const QString &, DicomDone done) override {
    received_.start(path, std::move(done));
  }
  void checkDiskSpace() override { station_.CheckDiskSpace(); }
  // The patient ID as the panel holds it, untrimmed.
  QString currentPatient() override { return panel_.entry(PanelEntry::PatientId); }

private:
  Station &station_;
  PatientContext &panel_;
  ExposurePipeline &exposures_;
  ReceivedPipeline &received_;
};

// Order: the sink needs study_ and registration_, the builder needs the sink, the pipelines need
// the builder and import_, the intake site needs both pipelines, the scan folder needs the site,
// and the gate needs the scan folder. Because waitingChanged is connected before the gate exists,
// gate_ is checked before use.
void Workspace::wireIntake() {
  sink_ = std::make_unique<WorkspaceSink>(station_, ui_, *registration_, *study_,
                                          [this] { return saveShownImage(); });
  builder_ = std::make_unique<ImageBuilder>(
      station_.settings, station_.measure, panel_, *sink_, station_.folder.lutFolder(),
      QStringLiteral("%1.%2.%3").arg(kVersionMajor).arg(kVersionMinor).arg(kVersionPatch));
  // Imported files join the strip and are shown one by one.
  import_->show = [this](const ImportedImage &image) {
    study_->AddImportedImage(image.file, image.caption);
  };
  exposures_ = std::make_unique<ExposurePipeline>(*builder_);
  // Received files are stored and registered on a worker; the window adds their tiles
  // and shows the newest one once a burst is over.
  received_ =
      std::make_unique<ReceivedPipeline>(*import_, *station_.journal, station_.database->path());
  received_->addTile = [this](const ImportedImage &image) {
    study_->AddReceivedTile(image.file, image.caption, image.image, image.thumbnail);
  };
  received_->showLatest = [this](const ImportedImage &image) {
    study_->ShowReceivedImage(image.file, image.image);
  };
  exposures_->setJournal(station_.journal.get());
  intakeSite_ = std::make_unique<IntakeSite>(station_, panel_, *exposures_, *received_);
  scanFolder_ =
      new ScanFolder(station_.folder, station_.settings, *station_.language, *intakeSite_, this);
  // The journal's entry for that source UID is ended when the scan folder reports it finished.
  connect(scanFolder_, &ScanFolder::sourceFinished, this,
          [this](const QString &uid) { station_.journal->end(uid); });
  connect(scanFolder_, &ScanFolder::waitingChanged, this, [this](const WaitingExposures &w) {
    if (gate_)
      gate_->waitingChanged(w);
  });
  // The intake's status texts and notices appear in the status line.
  connect(scanFolder_, &ScanFolder::statusText, status_, &StatusLine::show);
  connect(scanFolder_, &ScanFolder::notice, status_, &StatusLine::notify);
  gate_ = new PatientGate(*scanFolder_, panel_, *station_.messages, *station_.language, this);
  // The gate's readiness drives the X-ray key through setXRayReady.
  connect(gate_, &PatientGate::xrayReadyChanged, this, &Workspace::setXRayReady);
}

void Workspace::startIntake() {
  scanFolder_->start();
}

// The folder watching stops first, then each pipeline is told to finish what it holds.
void Workspace::stopIntake() {
  scanFolder_->stop();
  exposures_->finishAll();
  received_->finishAll();
}

void Workspace::wireExport() {
  onTrigger(ui_.mnuFileExportDicom, [this] {
    // Nothing happens while no image is shown.
    auto image = tools_->current();
    if (!image)
      return;
    exportDicom(image.get(), station_.fileDialogFolder,
                [this](const QString &proposed) -> std::optional<QString> {
                  const QString chosen = QFileDialog::getSaveFileName(
                      window_, QString(), proposed,
                      station_.language->TitleText(QStringLiteral("FileFilter.DicomExport")));
                  if (chosen.isNull())
                    return std::nullopt;
                  return chosen;
                });
  });
  onTrigger(ui_.mnuFileExportEmail, [this] {
    // An empty list means nothing to mail, and the export form does not open.
    const QStringList files = filesToMail(strip_);
    if (files.isEmpty())
      return;
    ExportForm form(station_.folder, files, *station_.language, *station_.messages, window_);
    form.exec();
    // The mailer starts only when the form asked for it before closing.
    if (form.mailRequested())
      startMailer(station_.folder.root(), form.exportFolder());
  });
  fileOpen_ = std::make_unique<FileOpenCommand>(station_.folder, *station_.language,
                                                *station_.messages, *files_);
  onTrigger(ui_.mnuFileOpen, [this] { fileOpen_->run(); });
}

void Workspace::setFileChooser(FileChooser *chooser) {
  // Passing null restores the window's own file dialogs.
  chooser_ = chooser ? chooser : files_.get();
}

void Workspace::importDicomFiles() {
  const QStringList files = chooser_->chooseDicomFiles();
  if (files.isEmpty())
    return;
  // The folder of the first chosen file becomes the start folder of the next dialog.
  station_.fileDialogFolder = QFileInfo(files.first()).absolutePath();
  status_->show(station_.language->message(MessageId::ImportingImages));
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The guard clears the status text and restores the cursor on every way out of the function.
  const auto restore = qScopeGuard([this] {
    status_->show(QString());
    QApplication::restoreOverrideCursor();
  });
  // One file needs no progress window; a batch shows how far it has come.
  std::unique_ptr<TransferForm> progress;
  ImportReport report;
  runReportedAndGoOn(
      QStringLiteral("MainForm mnuFileOpen"),
      [&] {
        // Example: choosing 5 files opens a bar of 5 steps, each import callback advancing it by
        // one; a single file shows no window.
        if (files.size() > 1) {
          progress = std::make_unique<TransferForm>(*station_.language,
                                                    QStringLiteral("TransferForm.Import"),
                                                    int(files.size()), window_);
          progress->show();
        }
        report = import_->ImportDicomToDatabase(files, [&](int) {
          if (progress)
            progress->UpdateProgress();
        });
      },
      [this](const QString &text) { station_.messages->show(MessageIcon::Critical, text); });
  if (progress)
    progress->hide();
  // Each failed file is named without its folder, with its reason, all in one warning.
  if (!report.failures.isEmpty()) {
    QStringList lines;
    for (const ImportFailure &f : report.failures)
      lines << QStringLiteral("%1: %2").arg(QFileInfo(f.file).fileName(), f.reason);
    station_.messages->show(
        MessageIcon::Warning,
        station_.language->message(MessageId::FilesNotImported).arg(lines.join(QLatin1Char('\n'))));
  }
}

// A busy cursor still set at destruction is restored so the application's cursor is not left busy.
Workspace::~Workspace() {
  showSourceBusy(false);
}

void Workspace::showSourceBusy(bool busy) {
  // Only changes are acted on, so each set is paired with one restore on the override cursor
  // stack.
  if (busy == sourceBusyShown_)
    return;
  sourceBusyShown_ = busy;
  // Looking for a device can take seconds; the window stays usable meanwhile.
  if (busy)
    QApplication::setOverrideCursor(Qt::BusyCursor);
  else
    QApplication::restoreOverrideCursor();
}

// Null commands are skipped. Every other command is recorded in built_, even one that is neither
// an action nor a button and so gets no connection.
void Workspace::onTrigger(QObject *command, std::function<void()> action) {
  if (!command)
    return;
  built_.insert(command);
  if (auto *a = qobject_cast<QAction *>(command))
    connect(a, &QAction::triggered, this, [action] { action(); });
  else if (auto *b = qobject_cast<QAbstractButton *>(command))
    connect(b, &QAbstractButton::clicked, this, [action] { action(); });
}

QStringList Workspace::overlayFields(const dicom::DicomObject &image) const {
  // The overlay names the patient the image itself carries, never the panel's: an
  // image shown must not seem to belong to whoever is current.
  const PatientRecord r = patientRecordOf(image);
  // Example: last name "Doe" and first name "Ann" give "Doe, Ann"; without a last name just "Ann".
  QString names = r.LastName;
  if (!r.FirstName.isEmpty())
    names += (names.isEmpty() ? QString() : QStringLiteral(", ")) + r.FirstName;
  // A birth date that cannot be parsed is shown as stored.
  const QDate birth = parseDateText(r.Birthdate, station_.settings.Language);
  return {names,
          r.PATID,
          birth.isValid() ? toShortDate(birth, station_.settings.Language) : r.Birthdate,
          r.Sex.trimmed(),
          r.Bodypart,
          r.StudyDescription,
          r.AccessionNumber};
}

// Sets the mode on the tools; the keys are updated when the tools report the change through
// toolModeChanged.
void Workspace::setTouchTool(QObject * /*button*/, int mode) {
  tools_->SetToolMode(mode);
}

void Workspace::showToolMode(int mode) {
  // The keys show the tool that is on, whoever set it: a finished cut-out hands back
  // to panning, the presets dialog restores the tool it found.
  const struct {
    QAbstractButton *touch;
    const char *key;
    int mode;
  } tools[] = {{ui_.cmdTouchCrop, "roi", kToolCrop},
               {ui_.cmdTouchMagnify, "magnify", kToolMagnify},
               {ui_.cmdTouchROIWL, "roiwl", kToolRoiWindow},
               {ui_.cmdTouchPan, "pan", kToolPan},
               {ui_.cmdTouchWL, nullptr, -1}};
  for (const auto &t : tools) {
    // The window/level touch key is listed with mode -1 and no toolbar key, so it is lit only for
    // mode -1 and has no toolbar state.
    const bool on = t.mode == mode;
    // The touch pan key opens the touch pad; it is not a mouse tool of its own.
    if (t.touch)
      t.touch->setStyleSheet(on && t.touch != ui_.cmdTouchPan
                                 ? QStringLiteral("background-color: %1;").arg(kToolOn.name())
                                 : QString());
    if (!t.key)
      continue;
    // Toolbar keys are made checkable here, so only the key of the current tool shows checked.
    if (QAction *key = ui_.toolbarAction(QStringLiteral("tbImage"), QString::fromLatin1(t.key))) {
      key->setCheckable(true);
      key->setChecked(on);
    }
  }
}

int Workspace::overlayHeight() const {
  // The corner lines belong to each image's cell, not to the whole viewer.
  const int cell = ui_.DV->cellRect(1).height();
  // Without a first cell (height 0) the whole viewer's height is used.
  return cell > 0 ? cell : ui_.DV->height();
}

void Workspace::relayoutOverlays() {
  const int h = overlayHeight();
  // The viewer's image indices run from 1 to count.
  for (int i = 1; i <= ui_.DV->count(); ++i)
    relayoutOverlay(*ui_.DV->image(i), overlay_, h);
}

void Workspace::buildOverlayOf(viewer::ViewerImage &image) {
  Language &language = *station_.language;
  OverlayWords words;
  words.imageNumber = language.TitleText(QStringLiteral("Overlay.ImageNumber"));
  words.language = station_.settings.Language;
  for (const imaging::SpacingKind kind :
       {imaging::SpacingKind::Pixels, imaging::SpacingKind::Detector,
        imaging::SpacingKind::Calibrated})
    words.units[std::size_t(kind)] = language.TitleText(imaging::lengthUnitKey(kind));
  // The overlay gets the image's own patient fields and units for the three spacing kinds in the
  // current language; its zoom and window label indices then go to the tools so their labels land
  // in the right places.
  overlay_ = buildOverlay(image, overlayFields(image.object()), overlayHeight(),
                          station_.settings.VerticalRuler, words);
  tools_->zoomLabelIndex = overlay_.zoom;
  tools_->windowLabelIndex = overlay_.window;
}

void Workspace::loadPatientOf(const viewer::ViewerImage &image) {
  // An empty exposure index leaves the status text as it was.
  const LoadedPatient loaded = registration_->LoadPatientData(panel_, image.object(), false);
  if (!loaded.exposureIndex.isEmpty())
    showExposureText(loaded.exposureIndex);
  showXrayReady();
}

void Workspace::showXrayReady() {
  // Ready only while a patient is current: exposures of nobody are never taken.
  setXRayReady(!panel_.entry(PanelEntry::PatientId).trimmed().isEmpty());
}

void Workspace::showExposureText(const QString &text) {
  status_->showExposure(text);
}

void Workspace::showImageCountText(const QString &text) {
  status_->showImageCount(text);
}

void Workspace::cutOut(const imaging::Label &rect) {
  // The crop tool's rectangle becomes a derived image of the same study; the source,
  // written into Export on the way, goes back over its stored file.
  const auto cut = orientation_->CutROI(tools_->current(), rect);
  // Only a source written on the way is moved back over its stored file; otherwise the store is
  // left alone.
  if (cut && cut->savedSource)
    MoveFile(cut->savedSource->writtenFile, cut->savedSource->storeTarget);
}

// The viewer's mouse and wheel events go straight to the tools; toolbar, menu and touch commands
// are grouped so each group runs the same tool action.
void Workspace::wireViewer() {
  viewer::ViewerWidget &dv = *ui_.DV;
  ViewerTools &t = *tools_;
  connect(&dv, &viewer::ViewerWidget::mouseDown, this,
          [&t](int b, int s, int x, int y) { t.pressButton(b, s, x, y); });
  connect(&dv, &viewer::ViewerWidget::mouseMove, this,
          [&t](int b, int s, int x, int y) { t.movePointer(b, s, x, y); });
  connect(&dv, &viewer::ViewerWidget::mouseUp, this,
          [&t](int b, int s, int x, int y) { t.releaseButton(b, s, x, y); });
  connect(&dv, &viewer::ViewerWidget::clicked, this,
          [&t](int b, int x, int y) { t.click(b, x, y); });
  connect(&dv, &viewer::ViewerWidget::wheel, this,
          [&t](int n, int x, int y) { t.turnWheel(n, x, y); });
  connect(&t, &ViewerTools::contextMenuRequested, this,
          [this](QPoint p) { ui_.mnuImage->popup(ui_.DV->mapToGlobal(p)); });
  connect(&t, &ViewerTools::cursorChanged, this,
          [this](Qt::CursorShape shape) { ui_.DV->setCursor(shape); });
  connect(&t, &ViewerTools::toolModeChanged, this, &Workspace::showToolMode);
  connect(&t, &ViewerTools::exposureText, this, &Workspace::showExposureText);

  auto key = [this](const char *k) {
    return ui_.toolbarAction(QStringLiteral("tbImage"), QString::fromLatin1(k));
  };
  // Zoom steps are relative to the shown image's zoom: 0.1 from 1.0 gives 1.1. Without an image
  // nothing happens.
  auto zoomBy = [&t](double step) {
    if (auto img = t.current())
      t.SetZoom(img->zoom() + step, false);
  };
  for (QObject *c : QList<QObject *>{key("left"), ui_.mnuLeft, ui_.cmdTouchRCCW})
    onTrigger(c, [&t] { t.RotateLeft(); });
  for (QObject *c : QList<QObject *>{key("right"), ui_.mnuRight, ui_.cmdTouchRCW})
    onTrigger(c, [&t] { t.RotateRight(); });
  for (QObject *c : QList<QObject *>{key("fliph"), ui_.mnuHoriz, ui_.cmdTouchFlipHori})
    onTrigger(c, [&t] { t.FlipShownHorizontal(); });
  for (QObject *c : QList<QObject *>{key("flipv"), ui_.mnuVert, ui_.cmdTouchFlipVert})
    onTrigger(c, [&t] { t.FlipShownVertical(); });
  for (QObject *c : QList<QObject *>{key("zoomin"), ui_.cmdTouchZoomIn})
    onTrigger(c, [zoomBy] { zoomBy(0.1); });
  for (QObject *c : QList<QObject *>{key("zoomout"), ui_.cmdTouchZoomOut})
    onTrigger(c, [zoomBy] { zoomBy(-0.1); });
  for (QObject *c : QList<QObject *>{key("invert"), ui_.mnuInvert})
    onTrigger(c, [&t] { t.InvertImage(); });
  for (QObject *c : QList<QObject *>{key("reset"), ui_.cmdTouchReset})
    onTrigger(c, [&t] { t.Reset(); });
  onTrigger(ui_.mnuFit, [&t] { t.FitCurrent(); });
  for (QObject *c : QList<QObject *>{key("pan"), ui_.mnuPan})
    onTrigger(c, [this] { setTouchTool(nullptr, kToolPan); });
  // Cropping hands its rectangle to the cut-out.
  for (QObject *c : QList<QObject *>{key("roi"), ui_.mnuROI})
    onTrigger(c, [this] { setTouchTool(nullptr, kToolCrop); });
  // The touch crop, magnify and ROI keys pass themselves; toolbar and menu entries pass no button.
  onTrigger(ui_.cmdTouchCrop, [this] { setTouchTool(ui_.cmdTouchCrop, kToolCrop); });
  for (QObject *c : QList<QObject *>{key("roiwl"), ui_.mnuROIWL})
    onTrigger(c, [this] { setTouchTool(nullptr, kToolRoiWindow); });
  for (QObject *c : QList<QObject *>{key("magnify"), ui_.mnuMag})
    onTrigger(c, [this] { setTouchTool(nullptr, kToolMagnify); });
  onTrigger(ui_.cmdTouchMagnify, [this] { setTouchTool(ui_.cmdTouchMagnify, kToolMagnify); });
  onTrigger(ui_.cmdTouchROIWL, [this] { setTouchTool(ui_.cmdTouchROIWL, kToolRoiWindow); });

  // Burned-in scale: a new image of the current one goes to the scan folder.
  const struct {
    QAction *entry;
    int mm;
  } scales[] = {
      {ui_.mnuZoom50, 50}, {ui_.mnuZoom100, 100}, {ui_.mnuZoom150, 150}, {ui_.mnuZoom200, 200}};
  // The scaled copy is written into the scan folder, so it comes back through the intake like any
  // new image; a failure is logged and the window goes on.
  auto scale = [this](int mm) {
    auto image = tools_->current();
    if (!image)
      return;
    runLoggedAndGoOn(QStringLiteral("MainForm CreateImageWithScale"), [&] {
      CreateImageWithScale(*image, mm, station_.folder.scans(),
                           station_.settings.ScannerDebug == 1);
    });
  };
  // Each menu entry captures its own length.
  for (const auto &s : scales)
    onTrigger(s.entry, [scale, mm = s.mm] { scale(mm); });
  onTrigger(ui_.mnuImageMarkerR, [&t] { t.StartMarker(QStringLiteral("R")); });
  // An "L" entry that did nothing would mislead: it places the left marker.
  onTrigger(ui_.mnuImageMarkerL, [&t] { t.StartMarker(QStringLiteral("L")); });
  onTrigger(ui_.mnuZoomCustom, [this, scale] {
    if (!tools_->current())
      return;
    bool ok = false;
    const QString answer = QInputDialog::getText(
        window_, station_.language->TitleText(QStringLiteral("InputBoxScaleTitle")),
        station_.language->TitleText(QStringLiteral("InputBoxScaleMessage")), QLineEdit::Normal,
        QStringLiteral("250"), &ok);
    // Only an accepted dialog with a length customScaleLength accepts makes an image; 250 is
    // offered as the default answer.
    if (const auto mm = customScaleLength(answer); ok && mm)
      scale(*mm);
  });
}

void Workspace::wireStrip() {
  StudyController &s = *study_;
  connect(&s, &StudyController::imageCountText, this, &Workspace::showImageCountText);
  connect(&s, &StudyController::exposureText, this, &Workspace::showExposureText);
  connect(&s, &StudyController::patientShown, this, &Workspace::showXrayReady);
  connect(&s, &StudyController::popupRequested, this,
          [this](QPoint global) { ui_.PreviewPopup->popup(global); });
  onTrigger(ui_.PreviewPopupDelete, [&s] { s.PreviewPopupDelete_Click(); });
  onTrigger(ui_.PreviewPopupDeleteChecked, [&s] { s.PreviewPopupDeleteChecked_Click(); });
  onTrigger(ui_.PreviewPopupCheck, [&s] { s.PreviewPopupCheck_Click(); });
  onTrigger(ui_.PreviewPopupUncheck, [&s] { s.PreviewPopupUncheck_Click(); });
  onTrigger(ui_.PreviewPopupCheckOriginals, [&s] { s.PreviewPopupCheckOriginals_Click(); });
  onTrigger(ui_.mnuImageRemove, [&s] {
    // The image menu's delete targets the shown tile, or -1 when nothing is shown, through the
    // same path as the strip's context menu.
    s.setMenuTarget(s.displayedTile() > 0 ? s.displayedTile() : -1);
    s.PreviewPopupDelete_Click();
  });
  onTrigger(ui_.cmdTouchPreviewUp, [&s] { s.scrollUp(); });
  onTrigger(ui_.cmdTouchPreviewDown, [&s] { s.scrollDown(); });
  // New Study and the File menu's New both close the open study.
  for (QObject *c : QList<QObject *>{ui_.cmdNewStudy, ui_.mnuFileNew})
    onTrigger(c, [&s] { s.ClearStudy(); });
}

void Workspace::wirePanel() {
  connect(&panel_, &PatientContext::changed, this, [this] {
    if (gate_)
      gate_->panelChanged();
    QTreeWidget *list = ui_.ListView1;
    // Panel entries 1 to kPanelEntries fill the list's rows in order, stopping early when the list
    // has fewer rows.
    for (int i = 0; i < kPanelEntries && i < list->topLevelItemCount(); ++i)
      list->topLevelItem(i)->setText(1, panel_.entry(PanelEntry(i + 1)));
    // Without the comparison each keystroke would come back through changed and setText, moving
    // the cursor to the end of the line.
    if (ui_.txtImageComment->text() != panel_.imageComment())
      ui_.txtImageComment->setText(panel_.imageComment());
  });
  connect(ui_.txtImageComment, &QLineEdit::textEdited, this,
          [this](const QString &text) { panel_.setImageComment(text); });
}

// The shown image is written into the Export folder; the written file comes back with the stored
// file it is to replace, or nullopt when nothing was written.
std::optional<SavedImage> Workspace::saveShownImage() {
  const auto written =
      orientation_->SaveCurrentImage(tools_->current(), station_.folder.exportFolder());
  if (!written)
    return std::nullopt;
  return SavedImage{written->writtenFile, written->storeTarget};
}

void Workspace::setLayoutCells(int cells) {
  // Example: 1 cell gives 1×1, 2 cells 2×1, 4 cells 2×2; any other count is laid out as 2×1.
  const int columns = cells == 1 ? 1 : 2;
  const int rows = cells == 4 ? 2 : 1;
  tools_->SetLayout(columns, rows);
  relayoutOverlays();
  // In a single cell the current image is fitted and redrawn; larger grids show the strip's
  // selection again instead.
  if (cells == 1) {
    // One cell: the images are fitted to it.
    if (auto image = tools_->current())
      tools_->FitImage(*image);
    ui_.DV->refresh();
    return;
  }
  study_->showSelectionAgain();
}

void Workspace::applyPreset() {
  auto image = tools_->current();
  if (!image)
    return;
  const QString bodypart = ui_.cmbBodypart->currentText();
  // The preset for the selected body part is read from the LUT folder.
  const PresetApplication a = applicationOf(GetWindowOffset(station_.folder.lutFolder(), bodypart));
  // The body part and its geometry and edge settings; the window offsets are for
  // new exposures only.
  image->object().setText(dicom::Tag{0x0019, 0x0019}, a.bodypart);
  image->setEdge(a.edgeStrength, a.edgeLength);
  image->setRotate(a.rotate);
  image->setFlip(a.flip);
  tools_->SetZoom(-1, false);
}

void Workspace::openPresets() {
  // A second request brings the open dialog to the front instead of making another.
  if (presets_) {
    presets_->raise();
    presets_->activateWindow();
    return;
  }
  QStringList names;
  for (int i = 0; i < ui_.cmbBodypart->count(); ++i)
    names << ui_.cmbBodypart->itemText(i);
  presets_ =
      new PresetsForm(station_.folder.lutFolder(), names, tools_->GetToolMode(), station_.settings,
                      *station_.store, *station_.language, *station_.messages, window_);
  // The dialog can switch the tool mode and restore it afterwards, both through the tools'
  // SetToolMode.
  connect(presets_, &PresetsForm::toolModeRequested, tools_.get(), &ViewerTools::SetToolMode);
  connect(presets_, &PresetsForm::toolModeRestored, tools_.get(), &ViewerTools::SetToolMode);
  // A new body part goes into both the combo box and the list so they stay in step.
  connect(presets_, &PresetsForm::bodypartAdded, this, [this](const QString &name) {
    ui_.cmbBodypart->addItem(name);
    ui_.lstBodypart->addItem(name);
  });
  // Saving a preset reloads the detector mode menu.
  connect(presets_, &PresetsForm::presetSaved, this, &Workspace::loadDetectorModes);
  connect(presets_, &PresetsForm::bodypartRemoved, this, [this](const QString &name) {
    const int at = ui_.cmbBodypart->findText(name);
    if (at >= 0)
      ui_.cmbBodypart->removeItem(at);
    const auto items = ui_.lstBodypart->findItems(name, Qt::MatchExactly);
    // Every list item with exactly that name is deleted, which also takes it out of the list.
    for (QListWidgetItem *item : items)
      delete item;
  });
  presets_->show();
}

void Workspace::wirePresets() {
  for (QObject *c : QList<QObject *>{ui_.cmdApply, ui_.cmdTouchFilterOK})
    onTrigger(c, [this] { applyPreset(); });
  for (QObject *c :
       QList<QObject *>{ui_.cmdEditSettings, ui_.mnuViewEditBodypart, ui_.cmdTouchEditSettings})
    onTrigger(c, [this] { openPresets(); });
}

void Workspace::refreshOverlay() {
  for (int i = 1; i <= ui_.DV->count(); ++i)
    relabelOverlay(*ui_.DV->image(i), overlayFields(ui_.DV->image(i)->object()));
  ui_.DV->refresh();
}

void Workspace::patientCorrected(const QString &oldId, const PatientRecord &patient) {
  for (int i = 1; i <= ui_.DV->count(); ++i) {
    dicom::DicomObject &object = ui_.DV->image(i)->object();
    // IDs are compared after trimming; only images of the old ID are rewritten before every
    // overlay is relabelled.
    if (object.patientId().trimmed() == oldId.trimmed())
      writePatientInto(object, patient, station_.settings.Language);
  }
  refreshOverlay();
}

void Workspace::relayout() {
  // The strip view fills the preview box and the controller recomputes its scrolling for the new
  // height before the overlays are laid out again.
  stripView_->setGeometry(ui_.PicturePreview->rect());
  study_->windowResized(ui_.PicturePreview->height());
  relayoutOverlays();
  ui_.DV->refresh();
}

std::optional<DisplayState> Workspace::shownState() const {
  auto image = tools_->current();
  // nullopt when no image is shown.
  if (!image)
    return std::nullopt;
  return displayStateOf(*image);
}

} // namespace quendril
