// Connects the camera commands of the main window to the camera run: the preview in
// place of the viewer, the snapshot, the measuring buttons, the settings dialog and
// the identifier dialog between subjects.
#include "app/MainFormUi.h"
#include "app/Station.h"
#include "app/StationParts.h"
#include "app/WorkdayWiring.h"
#include "config/Twips.h"
#include "intake/ImageBuilder.h"
#include "intake/ScanFolder.h"
#include "log/Failure.h"
#include "log/Log.h"
#include "measure/CameraRun.h"
#include "measure/CameraSettingsForm.h"
#include "measure/VideoPreview.h"
#include "patient/PatientDialogSite.h"
#include "patient/QuickIdForm.h"
#include "review/ViewerTools.h"

#include <QAction>
#include <QEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <optional>

namespace quendril {
namespace {

/// The main window as the camera run sees it.
class WindowCameraSite : public QObject, public CameraSite {
public:
  explicit WindowCameraSite(const CameraParts &parts)
      : QObject(&parts.window), window_(parts.window), ui_(parts.ui), station_(parts.station),
        tools_(parts.tools), builder_(parts.builder), scanFolder_(parts.scanFolder),
        patientSite_(parts.patientSite), viewer_(parts.ui.DV), video_(parts.ui.VideoCapture1) {
    preview_ = new VideoPreview(video_);
    // The video window takes the viewer's place and follows it when the window is
    // laid out again.
    viewer_->installEventFilter(this);
    video_->installEventFilter(this);
    window_.installEventFilter(this);
  }

  /// The video window lies exactly where the viewer is laid out.
  void followViewer() {
    if (viewer_ && video_ && video_->geometry() != viewer_->geometry())
      video_->setGeometry(viewer_->geometry());
  }

  VideoPreview &preview() { return *preview_; }

  void clearViewer() override { tools_.ClearViewer(); }

  std::shared_ptr<viewer::ViewerImage> shownImage() override {
    viewer::ViewerWidget &dv = *ui_.DV;
    if (dv.count() < 1)
      return nullptr;
    if (auto current = tools_.current())
      return current;
    return dv.image(1);
  }

  void redrawViewer() override { ui_.DV->refresh(); }

  void pictureWritten(const QString &path) override {
    // Its pixel size is the camera's, for the video measurement.
    builder_.noteCameraSnapshot(path);
    scanFolder_.fileComplete(path);
  }

  void showVideo(bool video) override {
    MainFormUi &ui = ui_;
    if (video) {
      ui.VideoCapture1->setGeometry(ui.DV->geometry());
      ui.VideoCapture1->show();
      ui.VideoCapture1->raise();
      ui.DV->hide();
    } else {
      ui.VideoCapture1->hide();
      ui.DV->show();
    }
  }

  void placeButton(int index) override {
    MainFormUi &ui = ui_;
    QPushButton *button = ui.cmdMess.value(index);
    if (!button)
      return;
    const double dpi = window_.screen() ? window_.screen()->logicalDotsPerInch() : 96.0;
    const QRect viewer = ui.DV->geometry();
    if (index == 0) {
      button->move(viewer.right() - button->width() - twips::toPixels(300, dpi),
                   viewer.top() + viewer.height() / 3);
    } else if (QPushButton *above = ui.cmdMess.value(index - 1)) {
      button->move(above->x(), above->geometry().bottom() + 1 + twips::toPixels(100, dpi));
    }
    button->raise();
  }

  QString askNextSubject() override {
    Station &st = station_;
    QuickIdForm form(
        *st.language, lastId_,
        [this](const QString &digits) { registerQuickIdPatient(patientSite_, digits); }, &window_);
    form.setWindowIcon(window_.windowIcon());
    if (form.exec() != QDialog::Accepted || form.confirmedId().isEmpty())
      return {};
    lastId_ = form.confirmedId();
    return lastId_;
  }

  void setCaption(const QString &caption) override {
    // The title the window had before the series' own caption: the new subject's
    // patient caption, when the identifier dialog made that patient current.
    if (window_.windowTitle() != seriesCaption_)
      titleBefore_ = window_.windowTitle();
    seriesCaption_ = caption;
    window_.setWindowTitle(caption);
  }
  QDate today() override { return QDate::currentDate(); }
  void restoreCaption() override {
    if (titleBefore_ && window_.windowTitle() == seriesCaption_)
      window_.setWindowTitle(*titleBefore_);
    titleBefore_.reset();
    seriesCaption_.clear();
  }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    // Only geometry: the filter also sees the window's children go while it is taken
    // down, when nothing of it may be asked.
    const QEvent::Type type = event->type();
    if (type != QEvent::Resize && type != QEvent::Move)
      return QObject::eventFilter(watched, event);
    if (watched == viewer_)
      followViewer();
    else if (watched == video_ && type == QEvent::Resize)
      preview_->setGeometry(video_->rect());
    // The window lays the viewer out after this filter has seen its resize (and a
    // hidden viewer hears of its new size only when shown again): follow it afterwards.
    else if (watched == static_cast<QObject *>(&window_) && type == QEvent::Resize)
      QTimer::singleShot(0, this, [this] { followViewer(); });
    return QObject::eventFilter(watched, event);
  }

private:
  QWidget &window_;
  MainFormUi &ui_;
  Station &station_;
  ViewerTools &tools_;
  ImageBuilder &builder_;
  ScanFolder &scanFolder_;
  PatientDialogSite &patientSite_;
  QPointer<QWidget> viewer_;
  QPointer<QWidget> video_;
  VideoPreview *preview_ = nullptr;
  QString lastId_;
  std::optional<QString> titleBefore_; ///< the window's title under the series' caption
  QString seriesCaption_;              ///< the caption the series set last
};

CameraRun::Buttons buttonsOf(MainFormUi &ui) {
  CameraRun::Buttons b;
  b.click = ui.cmdClick;
  for (int i = 0; i < 3; ++i)
    b.mess[i] = ui.cmdMess.value(i);
  return b;
}

/// The settings dialog: OK stores both sets of settings and starts the camera
/// mode, or lets a running one take the new settings.
void openCameraSettings(QWidget &window, Station &st, CameraRun &run, VideoPreview &preview) {
  CameraSettingsForm form(*st.language, *st.messages, st.programTitle, st.measure, run.video(),
                          &window);
  form.setWindowIcon(window.windowIcon());
  if (form.exec() != QDialog::Accepted)
    return;
  st.measure = form.measure();
  const bool measureSaved = SaveMeasureSettings(*st.store, st.measure);
  const bool videoSaved = saveVideoSettings(*st.store, form.video());
  if (!measureSaved || !videoSaved)
    log::LogError(kErrPathAccess, QStringLiteral("Cannot store the camera settings"),
                  QStringLiteral("frmSettings cmdOK_Click"));
  run.setVideo(form.video());
  preview.stretch = form.video().stretch;
  if (run.inSeries())
    run.restartCamera();
  else
    run.beginSeries();
}

} // namespace

CameraRun &wireCamera(const CameraParts &parts, QSet<QObject *> &built) {
  Station &st = parts.station;
  MainFormUi &ui = parts.ui;
  QWidget &window = parts.window;
  auto *site = new WindowCameraSite(parts);
  CameraRunContext context{st.folder,    st.measure,      *st.language,
                           *st.messages, st.programTitle, st.settings.ScannerDebug != 0};
  auto *run = new CameraRun(context, *site, buttonsOf(ui), &window);
  run->setObjectName(QStringLiteral("CameraRun"));
  const VideoSettings video = loadVideoSettings(*st.store);
  run->setVideo(video);
  site->preview().stretch = video.stretch;
  VideoPreview *preview = &site->preview();
  QObject::connect(&run->grabber(), &CameraGrabber::frameReady, preview, [run, preview, site] {
    site->followViewer();
    preview->setFrame(run->grabber().latestFrame());
  });

  if (ui.cmdClick) {
    QObject::connect(ui.cmdClick, &QPushButton::clicked, run, [run] { run->cmdClick_Click(); });
    built.insert(ui.cmdClick);
  }
  for (int i = 0; i < ui.cmdMess.size() && i < 3; ++i) {
    QObject::connect(ui.cmdMess[i], &QPushButton::clicked, run,
                     [run, i] { run->cmdMess_Click(i); });
    built.insert(ui.cmdMess[i]);
  }
  if (ui.mnuSettingsQuendril) {
    QObject::connect(
        ui.mnuSettingsQuendril, &QAction::triggered, run,
        [w = &window, s = &st, run, preview] { openCameraSettings(*w, *s, *run, *preview); });
    built.insert(ui.mnuSettingsQuendril);
  }
  // The close request stops the grabber before anything else of the exit.
  parts.parts.attachCamera(run);
  return *run;
}

} // namespace quendril
