// Connects the enhancement commands of the main window to their controller: the three
// level buttons, the filter menu and the touch filter buttons run the enhancement at
// their level; "Preview" (button and menu) opens the preview of the three levels.
#include "app/MainFormUi.h"
#include "app/ProcessTools.h"
#include "app/Station.h"
#include "app/StatusLine.h"
#include "app/WorkdayWiring.h"
#include "enhance/EnhanceBodypart.h"
#include "enhance/EnhanceController.h"
#include "enhance/EnhanceLevels.h"
#include "enhance/ImgProcPreview.h"
#include "enhance/OriginalImage.h"
#include "lang/Language.h"
#include "lang/MessageService.h"
#include "log/Failure.h"
#include "log/Log.h"
#include "records/LocalDatabase.h"
#include "records/PatientContext.h"
#include "records/Registration.h"
#include "review/Orientation.h"
#include "review/ViewerTools.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

namespace quendril {
namespace {

using enhance::EnhanceController;
using enhance::EnhanceSource;

/// The body part of the panel in use: the touch list or the combo box.
QString chosenBodypart(const Settings &settings, MainFormUi &ui) {
  // Only TouchScreen 1 reads the touch list; then a list without a selected item gives an empty
  // body part even when the combo box shows one.
  if (settings.TouchScreen == 1) {
    if (ui.lstBodypart && ui.lstBodypart->currentItem())
      return ui.lstBodypart->currentItem()->text().trimmed();
    return QString();
  }
  return ui.cmbBodypart ? ui.cmbBodypart->currentText().trimmed() : QString();
}

/// The main window as enhancement sees it.
class WindowEnhanceSite : public enhance::EnhanceSite {
public:
  // The site keeps references only, so the parts it was built from must outlive it.
  explicit WindowEnhanceSite(const EnhanceParts &parts)
      : ui_(parts.ui), station_(parts.station), tools_(parts.tools),
        registration_(parts.registration), panel_(parts.panel) {}

  /// The shown image as enhancement starts from it: the current patient and the
  /// display state written into its attributes (UpdateDicomImages), its pixels as stored.
  std::optional<EnhanceSource> shownImage() override {
    const auto shown = tools_.current();
    // No current image gives no source, and callers then do nothing.
    if (!shown)
      return std::nullopt;
    EnhanceSource source;
    source.object = shown->object().clone(false);
    // The image's own body part, before the current patient's order data are written in.
    source.bodyPart = enhance::ownBodypart(source.object);
    registration_.UpdateDicomImages(panel_, source.object, displayStateOf(*shown));
    source.pixels = shown->sharedPixels();
    source.rotate = shown->rotate();
    source.flip = shown->flip();
    return source;
  }

  QString chosenBodyPart() override { return chosenBodypart(station_.settings, ui_); }

  // The database is closed after the query whether it failed or not; a failure is logged and
  // leaves the identifiers read until then.
  QStringList studyImages(const QString &studyUid) override {
    QStringList uids;
    runLoggedAndGoOn(QStringLiteral("cmdImgEnhancement"), [&] {
      for (const ImageListRow &row : station_.records->imagesOfStudy(studyUid))
        uids << row.InstanceUID;
    });
    station_.database->CloseDatabase();
    return uids;
  }

  QString locateEdge() override {
    return findProgram(station_.folder.root(), QStringLiteral("edge.exe"));
  }

  // A failed count is logged and answers false, as an unknown identifier does.
  bool registered(const QString &uid) override {
    bool found = false;
    runLoggedAndGoOn(QStringLiteral("cmdImgEnhancement"),
                     [&] { found = station_.records->countImage(uid) > 0; });
    station_.database->CloseDatabase();
    return found;
  }

private:
  MainFormUi &ui_;
  Station &station_;
  ViewerTools &tools_;
  Registration &registration_;
  PatientContext &panel_;
};

// Owned by the window as its QObject parent. site_ is declared before controller_ and so is built
// first, which the controller's constructor needs because it receives site_ by reference.
class EnhanceService : public QObject {
public:
  explicit EnhanceService(const EnhanceParts &parts)
      : QObject(&parts.window), window_(parts.window), ui_(parts.ui), station_(parts.station),
        site_(parts),
        controller_(parts.station.settings, parts.station.folder, *parts.station.language,
                    *parts.station.messages, parts.station.programTitle, site_, this) {
    controller_.setObjectName(QStringLiteral("EnhanceController"));
    // The loop counts exposures while the open study is still the one the result belongs to and
    // its counter is below the given number: with the counter at 3 and number 5, exposures are
    // counted until the counter reaches 5.
    connect(&controller_, &EnhanceController::numberGiven, this,
            [panel = &parts.panel](const QString &studyUid, int number) {
              // The open study's next exposure is numbered above the result.
              while (panel->study().studyUid == studyUid && panel->study().imageCounter < number)
                panel->countExposure();
            });
    // The controller's status texts go straight to the window's status line.
    connect(&controller_, &EnhanceController::statusText, &parts.status, &StatusLine::notify);
  }

  EnhanceController &controller() { return controller_; }

  /// cmdFilterPreview / mnuProcessingPreview: the preview, modal, when an image is shown.
  void openPreview() {
    const QString where = QStringLiteral("ImgProcPreview Timer1");
    std::optional<EnhanceSource> shown;
    // A throw while reading the shown image is logged and leaves shown empty, so the preview then
    // stays closed just as with no image.
    runLoggedAndGoOn(where, [&] { shown = site_.shownImage(); });
    if (!shown)
      return;
    Station &st = station_;
    // The preview, too, shows the levels of the original, never of a result.
    enhance::StartingImage start;
    // startingImage takes over the shown source; when it yields no source, start.problem says why
    // and goes into both the log and the operator's warning.
    runLoggedAndGoOn(where, [&] {
      start = enhance::startingImage(std::move(*shown), st.settings.ImageStorageDir);
    });
    std::optional<EnhanceSource> &source = start.source;
    if (!source) {
      log::LogError(kErrCondition, start.problem, where);
      st.messages->show(MessageIcon::Warning,
                        st.language->message(MessageId::OriginalImageMissing).arg(start.problem),
                        MessageButtons::Ok, st.programTitle);
      return;
    }
    // The LUT folder and body part name come from both the image's own body part and the one
    // chosen on the panel.
    const enhance::EnhanceBodypart part = enhance::bodypartFor(
        source->bodyPart, chosenBodypart(st.settings, ui_), st.folder.lutFolder());
    // Level names are built for indices 0 to 2, the same indices the level commands pass to
    // runLevel.
    enhance::PreviewContext context{st.settings,
                                    st.folder,
                                    *st.language,
                                    *st.messages,
                                    *st.store,
                                    st.programTitle,
                                    part.folder,
                                    {enhance::levelName(*st.language, 0),
                                     enhance::levelName(*st.language, 1),
                                     enhance::levelName(*st.language, 2)},
                                    part.name,
                                    start.original,
                                    &controller_};
    // Modal: exec returns only when the preview closes. The preview gets the same controller that
    // runs the level commands.
    enhance::ImgProcPreview preview(std::move(context), std::move(*source), &window_);
    preview.setWindowIcon(window_.windowIcon());
    preview.exec();
  }

private:
  QWidget &window_;
  MainFormUi &ui_;
  Station &station_;
  WindowEnhanceSite site_;
  EnhanceController controller_;
};

} // namespace

// Commands that are null in this form are skipped, and each wired one goes into built. The
// connections use the controller or the service as context object, so they end with them.
void wireEnhancement(const EnhanceParts &parts, QSet<QObject *> &built) {
  auto *service = new EnhanceService(parts);
  EnhanceController *controller = &service->controller();
  MainFormUi &ui = parts.ui;
  const auto level = [&](QObject *command, int index) {
    if (!command)
      return;
    if (auto *action = qobject_cast<QAction *>(command))
      QObject::connect(action, &QAction::triggered, controller,
                       [controller, index] { controller->runLevel(index); });
    else if (auto *button = qobject_cast<QAbstractButton *>(command))
      QObject::connect(button, &QAbstractButton::clicked, controller,
                       [controller, index] { controller->runLevel(index); });
    built.insert(command);
  };
  // At most three level buttons are wired, button i running level i.
  for (int i = 0; i < ui.cmdImgEnhancement.size() && i < 3; ++i)
    level(ui.cmdImgEnhancement[i], i);
  // Menu and touch commands map weak or soft to 0, medium to 1 and strong to 2.
  level(ui.mnuImageFilterWeak, 0);
  level(ui.mnuImageFilterMedium, 1);
  level(ui.mnuImageFilterStrong, 2);
  level(ui.cmdTouchFilterSoft, 0);
  level(ui.cmdTouchFilterMedium, 1);
  level(ui.cmdTouchFilterStrong, 2);

  // The preview button and the preview menu entry open the same modal preview.
  if (ui.cmdFilterPreview) {
    QObject::connect(ui.cmdFilterPreview, &QAbstractButton::clicked, service,
                     [service] { service->openPreview(); });
    built.insert(ui.cmdFilterPreview);
  }
  if (ui.mnuProcessingPreview) {
    QObject::connect(ui.mnuProcessingPreview, &QAction::triggered, service,
                     [service] { service->openPreview(); });
    built.insert(ui.mnuProcessingPreview);
  }
}

} // namespace quendril
