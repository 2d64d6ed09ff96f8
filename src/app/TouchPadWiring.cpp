#include "app/MainFormUi.h"
#include "app/Station.h"
#include "app/StationParts.h"
#include "app/WorkdayWiring.h"
#include "review/SecondaryForm.h"
#include "review/SecondaryFormFollow.h"
#include "review/TouchPad.h"
#include "review/ViewerTools.h"
#include "review/WLForm.h"
#include "viewer/ViewerWidget.h"

#include <QAbstractButton>
#include <QAction>
#include <QEvent>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace quendril {
namespace {

const QString kWhereSecondaryLoad = QStringLiteral("SecondaryForm Form_Load");

/// The touch window/level pad and the secondary display of the main window.
class TouchPadService : public SecondaryDisplayControl {
public:
  explicit TouchPadService(const TouchPadParts &parts)
      : SecondaryDisplayControl(&parts.window), window_(parts.window), ui_(parts.ui),
        station_(parts.station), tools_(parts.tools) {}

  /// "Width/Level" and "Pan": the pad in that mode, captioned as the button.
  void openPad(PadMode mode, QAbstractButton *button) {
    Station &st = station_;
    if (!form_)
      form_ = new WLForm(tools_, st.settings, *st.language,
                         st.folder.path(QStringLiteral("Forms/wlform.ini")), &window_);
    viewer::ViewerWidget &dv = *ui_.DV;
    QString caption = button ? button->text() : QString();
    caption.remove(QLatin1Char('&'));
    form_->open(mode, caption, QRect(dv.mapToGlobal(QPoint(0, 0)), dv.size()));
  }

  /// Created on first use and kept.
  SecondaryForm &secondary() {
    if (!secondary_) {
      Station &st = station_;
      secondary_ = new SecondaryForm(st.settings, *st.messages, *st.language, &window_);
    }
    return *secondary_;
  }
  bool enabled() const { return station_.settings.SecDisp == 1; }

  /// Start-up: the secondary display opens (empty until an image is shown).
  bool showAtStart() override { return secondary().showBeside(kWhereSecondaryLoad); }
  /// Exit: its images removed and the window closed.
  void closeAtExit() override {
    if (!secondary_)
      return;
    secondary_->clearImages();
    secondary_->close();
    follow_.cleared();
  }

  /// After the main viewer loaded or redrew: the secondary display follows.
  void scheduleFollow() {
    if (followPending_)
      return;
    followPending_ = true;
    QTimer::singleShot(0, this, [this] { followNow(); });
  }

  /// The reset command shows the image again and brings the display back.
  void reset() {
    auto image = tools_.current();
    if (!enabled() || !image)
      return;
    SecondaryForm &f = secondary();
    f.ShowImage(*image);
    f.restoreFromMinimised();
    follow_.shownElsewhere(image);
  }

  void applyWindow(int width, int level) {
    if (!secondary_)
      return;
    // The window a drag ends with goes only to the same image (a right click on
    // another image of the grid leaves the display's image alone); while dragging it
    // follows whatever is shown.
    if (releasing_) {
      const auto shown = secondary_->shown();
      const auto current = tools_.current();
      if (!shown || !current ||
          shown->object().sopInstanceUid() != current->object().sopInstanceUid())
        return;
    }
    secondary_->applyWindow(width, level);
  }
  void applyGeometry(int rotate, int flip) {
    if (secondary_)
      secondary_->applyGeometry(rotate, flip);
  }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    switch (event->type()) {
    case QEvent::Paint:
      // A closed study empties the viewer without loading anything: its next redraw
      // says so.
      scheduleFollow();
      break;
    case QEvent::MouseButtonRelease:
      releasing_ = true; // seen before the viewer's tools handle the release
      break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
      releasing_ = false;
      break;
    default:
      break;
    }
    return QObject::eventFilter(watched, event);
  }

private:
  void followNow() {
    followPending_ = false;
    const auto current = tools_.current();
    const SecondaryFollow::Step step = follow_.update(tools_.viewer(), current);
    if (!enabled())
      return;
    if (step == SecondaryFollow::Step::Show && current) {
      SecondaryForm &f = secondary();
      f.ShowImage(*current);
      // The display names the patient as the main window's caption does.
      f.setWindowTitle(window_.windowTitle());
    } else if (step == SecondaryFollow::Step::Clear && secondary_) {
      secondary_->clearImages();
    }
  }

  QWidget &window_;
  MainFormUi &ui_;
  Station &station_;
  ViewerTools &tools_;
  QPointer<WLForm> form_;
  QPointer<SecondaryForm> secondary_;
  SecondaryFollow follow_;
  bool followPending_ = false;
  bool releasing_ = false;
};

} // namespace

void wireTouchPad(const TouchPadParts &parts, QSet<QObject *> &built) {
  auto *service = new TouchPadService(parts);
  MainFormUi &ui = parts.ui;
  ViewerTools &tools = parts.tools;

  const struct {
    QAbstractButton *button;
    PadMode mode;
  } pads[] = {{ui.cmdTouchWL, PadMode::Window}, {ui.cmdTouchPan, PadMode::Pan}};
  for (const auto &p : pads) {
    if (!p.button)
      continue;
    QObject::connect(p.button, &QAbstractButton::clicked, service,
                     [service, b = p.button, mode = p.mode] { service->openPad(mode, b); });
    built.insert(p.button);
  }
  // "Filter" opens the filter panel that holds "OK"; a press while the panel is open
  // closes it again when the finger lifts, and the key shows whether it is open.
  if (ui.cmdTouchFilter && ui.picFilter) {
    auto openAtPress = std::make_shared<bool>(false);
    QAbstractButton *key = ui.cmdTouchFilter;
    QWidget *panel = ui.picFilter;
    QObject::connect(key, &QAbstractButton::pressed, service, [panel, openAtPress] {
      *openAtPress = !panel->isHidden();
      panel->show();
    });
    QObject::connect(key, &QAbstractButton::released, service, [panel, openAtPress] {
      if (*openAtPress)
        panel->hide();
    });
    QObject::connect(key, &QAbstractButton::clicked, service,
                     [key, panel] { key->setChecked(!panel->isHidden()); });
    built.insert(key);
  }

  // The secondary display follows the main viewer.
  QObject::connect(&tools, &ViewerTools::secondaryWindow, service, &TouchPadService::applyWindow);
  QObject::connect(&tools, &ViewerTools::secondaryGeometry, service,
                   &TouchPadService::applyGeometry);
  // Every image the viewer loads has its overlay built: the display follows once the
  // loading is over.
  QObject::connect(&tools, &ViewerTools::imageLoaded, service, &TouchPadService::scheduleFollow);
  ui.DV->installEventFilter(service);
  // Connected after the viewer's own reset, which restores the image first.
  for (QObject *c :
       QList<QObject *>{ui.toolbarAction(QStringLiteral("tbImage"), QStringLiteral("reset")),
                        ui.cmdTouchReset}) {
    if (auto *a = qobject_cast<QAction *>(c))
      QObject::connect(a, &QAction::triggered, service, [service] { service->reset(); });
    else if (auto *b = qobject_cast<QAbstractButton *>(c))
      QObject::connect(b, &QAbstractButton::clicked, service, [service] { service->reset(); });
  }

  parts.parts.attachSecondaryDisplay(service);
}

} // namespace quendril
