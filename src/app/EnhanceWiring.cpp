// Connects the enhancement commands of the main window to their controller: the three
// level buttons, the filter menu and the touch filter buttons run the enhancement at
// their level; "Preview" (button and menu) opens the preview of the three levels.
#include "app/MainWindow.h"
#include "app/ProcessTools.h"
#include "app/Station.h"
#include "app/StatusLine.h"
#include "app/WorkdayWiring.h"
#include "app/Workspace.h"
#include "enhance/EnhanceBodypart.h"
#include "enhance/EnhanceController.h"
#include "enhance/EnhanceLevels.h"
#include "enhance/ImgProcPreview.h"
#include "enhance/OriginalImage.h"
#include "lang/Language.h"
#include "lang/MessageService.h"
#include "log/Failure.h"
#include "log/Log.h"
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
QString chosenBodypart(MainWindow &window) {
  MainFormUi &ui = window.ui();
  if (window.station().settings.TouchScreen == 1) {
    if (ui.lstBodypart && ui.lstBodypart->currentItem())
      return ui.lstBodypart->currentItem()->text().trimmed();
    return QString();
  }
  return ui.cmbBodypart ? ui.cmbBodypart->currentText().trimmed() : QString();
}

/// The shown image as enhancement starts from it: the current patient and the display
/// state written into its attributes (UpdateDicomImages), its pixels as stored.
std::optional<EnhanceSource> shownSource(MainWindow &window) {
  Workspace &ws = window.workspace();
  const auto shown = ws.tools().current();
  if (!shown)
    return std::nullopt;
  EnhanceSource source;
  source.object = shown->object().clone(false);
  // The image's own body part, before the current patient's order data are written in.
  source.bodyPart = enhance::ownBodypart(source.object);
  ws.registration().UpdateDicomImages(ws.panel(), source.object, ws.shownState());
  source.pixels = shown->sharedPixels();
  source.rotate = shown->rotate();
  source.flip = shown->flip();
  return source;
}

class EnhanceService : public QObject {
public:
  explicit EnhanceService(MainWindow &window)
      : QObject(&window), window_(window),
        controller_(window.station().settings, window.station().folder, *window.station().language,
                    *window.station().messages, window.station().programTitle, this) {
    controller_.setObjectName(QStringLiteral("EnhanceController"));
    EnhanceController::Hooks &h = controller_.hooks;
    h.shownImage = [&window] { return shownSource(window); };
    h.bodyPart = [&window] { return chosenBodypart(window); };
    h.studyImages = [&window](const QString &studyUid) {
      Station &st = window.station();
      QStringList uids;
      runLoggedAndGoOn(QStringLiteral("cmdImgEnhancement"), [&] {
        for (const ImageListRow &row : st.records->imagesOfStudy(studyUid))
          uids << row.InstanceUID;
      });
      st.database->CloseDatabase();
      return uids;
    };
    h.numberGiven = [&window](const QString &studyUid, int number) {
      // The open study's next exposure is numbered above the result.
      PatientContext &panel = window.workspace().panel();
      while (panel.study().studyUid == studyUid && panel.study().imageCounter < number)
        panel.countExposure();
    };
    h.locateEdge = [&window] {
      return findProgram(window.station().folder.root(), QStringLiteral("edge.exe"));
    };
    h.registered = [&window](const QString &uid) {
      Station &st = window.station();
      bool found = false;
      runLoggedAndGoOn(QStringLiteral("cmdImgEnhancement"),
                       [&] { found = st.records->countImage(uid) > 0; });
      st.database->CloseDatabase();
      return found;
    };
    h.statusText = [&window](const QString &text) { window.workspace().statusLine().notify(text); };
  }

  EnhanceController &controller() { return controller_; }

  /// cmdFilterPreview / mnuProcessingPreview: the preview, modal, when an image is shown.
  void openPreview() {
    const QString where = QStringLiteral("ImgProcPreview Timer1");
    std::optional<EnhanceSource> shown;
    runLoggedAndGoOn(where, [&] { shown = shownSource(window_); });
    if (!shown)
      return;
    Station &st = window_.station();
    // The preview, too, shows the levels of the original, never of a result.
    enhance::StartingImage start;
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
    const enhance::EnhanceBodypart part =
        enhance::bodypartFor(source->bodyPart, chosenBodypart(window_), st.folder.lutFolder());
    enhance::PreviewContext context{
        st.settings,
        st.folder,
        *st.language,
        *st.messages,
        *st.store,
        st.programTitle,
        part.folder,
        {enhance::levelName(*st.language, 0), enhance::levelName(*st.language, 1),
         enhance::levelName(*st.language, 2)},
        part.name,
        start.original,
        [this](const QString &studyUid) { return controller_.takeInstanceNumber(studyUid); }};
    enhance::ImgProcPreview preview(std::move(context), std::move(*source), &window_);
    preview.setWindowIcon(window_.windowIcon());
    preview.exec();
  }

private:
  MainWindow &window_;
  EnhanceController controller_;
};

} // namespace

void wireEnhancement(MainWindow &window, QSet<QObject *> &built) {
  auto *service = new EnhanceService(window);
  EnhanceController *controller = &service->controller();
  MainFormUi &ui = window.ui();
  const auto level = [&](QObject *command, int index) {
    if (!command)
      return;
    if (auto *action = qobject_cast<QAction *>(command))
      QObject::connect(action, &QAction::triggered, controller,
                       [controller, index] { controller->cmdImgEnhancement_Click(index); });
    else if (auto *button = qobject_cast<QAbstractButton *>(command))
      QObject::connect(button, &QAbstractButton::clicked, controller,
                       [controller, index] { controller->cmdImgEnhancement_Click(index); });
    built.insert(command);
  };
  for (int i = 0; i < ui.cmdImgEnhancement.size() && i < 3; ++i)
    level(ui.cmdImgEnhancement[i], i);
  level(ui.mnuImageFilterWeak, 0);
  level(ui.mnuImageFilterMedium, 1);
  level(ui.mnuImageFilterStrong, 2);
  level(ui.cmdTouchFilterSoft, 0);
  level(ui.cmdTouchFilterMedium, 1);
  level(ui.cmdTouchFilterStrong, 2);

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
