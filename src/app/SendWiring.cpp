/*
 * Connects the main window's send commands to a SendController. The controller reaches the window
 * through WindowSendSite, an adapter over the workspace's study strip, viewer, panel and database.
 * SendService owns both, building the site first so the controller is handed a site that already
 * exists. The service is a child of the window and is destroyed with it. Four triggers lead into
 * the controller: the File menu item and the send button run mnuFileSend_Click, while the touch
 * send button and the X-ray toolbar key run cmdTouchSend_Click.
 */
#include "app/MainWindow.h"
#include "app/NetworkWiring.h"
#include "app/Station.h"
#include "app/StatusLine.h"
#include "app/StudyController.h"
#include "app/StudyStripView.h"
#include "app/Workspace.h"
#include "dicomnet/SendController.h"
#include "patient/FieldEditForm.h"
#include "records/PatientEntry.h"
#include "review/Orientation.h"
#include "review/ViewerTools.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QLabel>

namespace quendril {
namespace {

/// The main window as the send controller sees it.
class WindowSendSite : public SendSite {
public:
  explicit WindowSendSite(MainWindow &window) : window_(window) {}

  // The strip numbers its tiles from 1, so the last index is also the count.
  int tileCount() override { return workspace().strip().lastIndex(); }

  QList<SendTile> tickedTiles() override {
    QList<SendTile> tiles;
    const StudyStrip &strip = workspace().strip();
    for (int i = 1; i <= strip.lastIndex(); ++i) {
      const StripTile &t = strip.tile(i);
      // A tile is sent only if it is visible, its send mark is shown and the mark is ticked. For
      // example, tiles 1 to 3 with only tile 2 ticked give one SendTile with index 2.
      if (t.visible && t.sendMarkShown && t.sendMark)
        tiles.append(SendTile{i, t.file});
    }
    return tiles;
  }

  // True whenever the viewer holds a current image.
  bool viewerHasImage() override { return bool(workspace().tools().current()); }

  std::optional<dicom::DicomObject> shownImage() override {
    const auto shown = workspace().tools().current();
    if (!shown)
      return std::nullopt;
    // The stored file holds every frame and all pixels; the display state of the
    // viewer goes into it with UpdateDicomImages.
    return dicom::DicomObject::read(shown->file());
  }

  QString shownInstanceUid() override {
    const auto shown = workspace().tools().current();
    return shown ? shown->object().sopInstanceUid() : QString();
  }

  void updateDicomImages(dicom::DicomObject &image) override {
    // An empty UID never matches, so an image without one cannot take the viewer's display state,
    // even when nothing is shown. Only the shown image gets that state; every other image gets
    // none.
    const bool shown =
        !image.sopInstanceUid().isEmpty() && image.sopInstanceUid() == shownInstanceUid();
    workspace().registration().UpdateDicomImages(workspace().panel(), image,
                                                 shown ? workspace().shownState()
                                                       : std::optional<DisplayState>());
  }

  dicom::DicomObject makeOrientationPermanent(dicom::DicomObject image) override {
    return MakeOrientationPermanent(std::move(image));
  }

  void untick(int index) override {
    StudyStrip &strip = workspace().strip();
    // Out-of-range indices are ignored. After unticking, the strip is repainted and the image
    // count updated.
    if (index < 1 || index > strip.lastIndex())
      return;
    strip.tile(index).sendMark = false;
    repaintStrip();
    workspace().study().UpdateImageCount();
  }

  void showArchived() override {
    MainFormUi &ui = window_.ui();
    // Shape1's text turns green. The displayed tile, when its index is in range, is marked
    // archived and selected in the strip view.
    QPalette palette = ui.Shape1->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 255, 0));
    ui.Shape1->setPalette(palette);
    const int index = workspace().study().displayedTile();
    StudyStrip &strip = workspace().strip();
    if (index >= 1 && index <= strip.lastIndex()) {
      strip.tile(index).archived = true;
      if (auto *view = window_.findChild<StudyStripView *>())
        view->setSelected(index, true);
    }
    repaintStrip();
  }

  void markArchived(const QString &instanceUid) override {
    Station &station = window_.station();
    // The connection is opened for this statement and closed again, also when it fails.
    try {
      station.database->EnsureDatabaseOpen();
      station.records->markArchived(instanceUid);
    } catch (...) {
      // The close runs before the exception goes on to the caller.
      station.database->CloseDatabase();
      throw;
    }
    station.database->CloseDatabase();
  }

  void setStatusText(const QString &text) override { window_.workspace().statusLine().show(text); }

  void setBusy(bool busy) override {
    // Override cursors stack, so each setBusy(true) needs one setBusy(false). A false with no
    // override left does nothing.
    if (busy)
      QApplication::setOverrideCursor(Qt::WaitCursor);
    else if (QApplication::overrideCursor())
      QApplication::restoreOverrideCursor();
  }

  QWidget *owner() override { return &window_; }

  bool emergencyPatient() override {
    // The emergency case is recognised only by the patient ID entry equalling kEmergencyPatientId.
    return workspace().panel().entry(PanelEntry::PatientId) == kEmergencyPatientId;
  }
  // The worklist dialog is opened with true, for the emergency case.
  void openWorklistForEmergency() override { window_.openWorklistDialog(true); }
  void openPatientEditor() override {
    openPatientDialog(window_.patientSite(), PatientEntryMode::Edit);
  }
  void refreshLabels() override { workspace().refreshOverlay(); }

private:
  Workspace &workspace() { return window_.workspace(); }
  void repaintStrip() {
    if (auto *view = window_.findChild<StudyStripView *>())
      view->update();
  }

  MainWindow &window_;
};

/// The controller and the site it talks to, owned by the window.
class SendService : public QObject {
public:
  // site_ is declared before controller_, so it is constructed first and the controller is handed
  // a site already built.
  explicit SendService(MainWindow &window)
      : QObject(&window), site_(window),
        controller_(window.station().settings, *window.station().language,
                    *window.station().messages, window.station().programTitle, site_, this) {
    controller_.setObjectName(QStringLiteral("SendController"));
  }
  SendController &controller() { return controller_; }

private:
  WindowSendSite site_;
  SendController controller_;
};

} // namespace

void wireSending(MainWindow &window, QSet<QObject *> &built) {
  // Parented to the window, so it is not deleted here; it goes when the window does.
  auto *service = new SendService(window);
  SendController *controller = &service->controller();
  MainFormUi &ui = window.ui();
  if (ui.mnuFileSend) {
    // The controller is the connection's context, so the connection ends when the controller is
    // destroyed.
    QObject::connect(ui.mnuFileSend, &QAction::triggered, controller,
                     [controller] { controller->mnuFileSend_Click(); });
    built.insert(ui.mnuFileSend);
  }
  // cmdSendIMGs_Click only calls mnuFileSend_Click.
  if (ui.cmdSendIMGs) {
    QObject::connect(ui.cmdSendIMGs, &QAbstractButton::clicked, controller,
                     [controller] { controller->mnuFileSend_Click(); });
    built.insert(ui.cmdSendIMGs);
  }
  // The touch button and the toolbar key below share cmdTouchSend_Click.
  if (ui.cmdTouchSend) {
    QObject::connect(ui.cmdTouchSend, &QAbstractButton::clicked, controller,
                     [controller] { controller->cmdTouchSend_Click(); });
    built.insert(ui.cmdTouchSend);
  }
  // The key is wired only if the toolbar has it.
  if (QAction *key = ui.toolbarAction(QStringLiteral("tbXRay"), QStringLiteral("send"))) {
    QObject::connect(key, &QAction::triggered, controller,
                     [controller] { controller->cmdTouchSend_Click(); });
    built.insert(key);
  }
}

} // namespace quendril
