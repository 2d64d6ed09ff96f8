// Every command of the main window (menu entries, toolbar keys, panel and touch
// buttons) is there for the operator and does its work: none is left disabled for want
// of it, and each one, triggered as the operator would, leaves an effect the operator
// can see (a dialog or window, a message, a changed setting, a changed image, a tile).
#include "app/AppFixture.h"
#include "app/MainFormUi.h"
#include "app/OperatorSteps.h"
#include "app/StudyController.h"
#include "app/Workspace.h"
#include "review/ViewerTools.h"
#include "support/TimeScale.h"
#include "viewer/ViewerImage.h"
#include "viewer/ViewerWidget.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <map>

using namespace quendril;
using CommandWalk = test::AppFixture;

namespace {

QString describe(const QWidget *w) {
  const QString name = w->objectName();
  return name.isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : name;
}

bool isOtherWindow(const QWidget *w, const QWidget *main) {
  return w != main && w->isVisible() && !qobject_cast<const QMenu *>(w);
}

/// What the operator can see of the station at one moment, as named lines.
using Sight = std::map<QString, QString>;

struct CommandEffects : test::AppFixture {
  /// The station shown, a patient entered and the study on screen; every question is
  /// answered harmlessly (what was asked is recorded).
  void startWithStudy() {
    start();
    window->resize(1400, 900);
    window->show();
    QApplication::processEvents();
    test::applyNewPatient(*window, *station, QStringLiteral("P1"));
    showStudy();
    messages.answerBy = [](const ScriptedMessageService::Shown &s) {
      return std::optional<MessageAnswer>(ScriptedMessageService::defaultAnswer(s.buttons));
    };
  }

  /// Two original exposures of the open study in the strip, the first one in the viewer.
  void showStudy() {
    if (window->workspace().tools().current())
      return;
    StudyController &study = window->workspace().study();
    for (int i = 0; i < 2; ++i)
      study.CreateThumbnailImage(storedExposure(QStringLiteral("1.2.1"), [](dicom::DicomObject &o) {
        o.setText(dicom::Tag{0x0019, 0x0024}, QStringLiteral("Original"));
      }));
    study.ImgPrev_MouseDown(1, 1);
  }

  /// The change line of message `id`, up to its first inserted value.
  QString message(MessageId id) const {
    return QStringLiteral("message ") +
           station->language->message(id).section(QLatin1Char('%'), 0, 0);
  }

  Sight look() {
    Sight l;
    l[QStringLiteral("parts")] = parts.calls.join(QLatin1Char(','));
    SettingsStore store(st.root());
    for (const QString &section : store.sections(kAppDorivel))
      for (const QString &key : store.keys(kAppDorivel, section))
        l[QStringLiteral("setting ") + section + QLatin1Char('/') + key] =
            store.value(kAppDorivel, section, key);
    Workspace &ws = window->workspace();
    if (auto image = ws.tools().current()) {
      l[QStringLiteral("image")] = QStringLiteral("rotate %1 flip %2 window %3/%4 zoom %5")
                                       .arg(image->rotate())
                                       .arg(image->flip())
                                       .arg(image->windowWidth())
                                       .arg(image->windowLevel())
                                       .arg(image->zoom());
      l[QStringLiteral("edge")] =
          QStringLiteral("%1/%2").arg(image->edgeStrength()).arg(image->edgeLength());
    } else {
      l[QStringLiteral("image")] = QStringLiteral("none");
    }
    l[QStringLiteral("tool")] = QString::number(ws.tools().GetToolMode());
    l[QStringLiteral("layout")] = QString::number(window->layoutCells());
    const StudyStrip &strip = ws.study().strip();
    l[QStringLiteral("tiles")] = QString::number(strip.visibleCount());
    QStringList checked;
    for (int i : strip.checkedIndices())
      checked << QString::number(i);
    l[QStringLiteral("checked")] = checked.join(QLatin1Char(','));
    l[QStringLiteral("filter panel")] =
        window->ui().picFilter->isVisible() ? QStringLiteral("open") : QStringLiteral("closed");
    l[QStringLiteral("search rows")] =
        QString::number(window->ui().lvDatabase->topLevelItemCount());
    for (QWidget *w : QApplication::topLevelWidgets())
      if (isOtherWindow(w, window.get()))
        l[QStringLiteral("window ") + describe(w)] = QStringLiteral("open");
    return l;
  }

  /// Triggers `command` as the operator would, rejecting each modal dialog it opens;
  /// waits (bounded) until `until` holds, if given. Returns what changed, one line each:
  /// "dialog <name>", "message <text>", "<what> = <now>".
  QStringList run(QObject *command, const std::function<bool()> &until = {}) {
    const Sight before = look();
    const qsizetype shownBefore = messages.shown.size();
    QStringList dialogs;
    QTimer closer;
    closer.setInterval(5);
    QObject::connect(&closer, &QTimer::timeout, [&dialogs] {
      if (QWidget *modal = QApplication::activeModalWidget()) {
        dialogs << describe(modal);
        if (auto *d = qobject_cast<QDialog *>(modal))
          d->reject();
        else
          modal->close();
      }
    });
    closer.start();
    if (auto *a = qobject_cast<QAction *>(command))
      a->trigger();
    else if (auto *b = qobject_cast<QAbstractButton *>(command))
      b->click();
    if (until) {
      EXPECT_TRUE(QTest::qWaitFor(until, test::scaledMs(5000)))
          << qPrintable(command->objectName());
    }
    QApplication::processEvents();
    closer.stop();
    const Sight after = look();
    // Windows the command opened are closed again, so the next command opens its own.
    for (QWidget *w : QApplication::topLevelWidgets())
      if (isOtherWindow(w, window.get()))
        w->close();
    QApplication::processEvents();

    QStringList changes;
    for (const QString &d : std::as_const(dialogs))
      changes << QStringLiteral("dialog ") + d;
    for (qsizetype i = shownBefore; i < messages.shown.size(); ++i)
      changes << QStringLiteral("message ") + messages.shown[i].text;
    for (const auto &[key, value] : after) {
      const auto was = before.find(key);
      if (was == before.end() || was->second != value)
        changes << key + QStringLiteral(" = ") + value;
    }
    return changes;
  }
};

} // namespace

TEST_F(CommandWalk, EveryCommandIsEnabled) {
  start();
  QStringList wronglyDisabled, seen;
  auto check = [&](const QString &name, bool enabled) {
    seen << name;
    if (!enabled)
      wronglyDisabled << name;
  };
  for (QAction *a : window->ui().allActions()) {
    if (a->isSeparator() || a->menu() || a->objectName().isEmpty())
      continue;
    // Without detector modes the mode menu holds only its placeholder entry.
    if (a->objectName() == QLatin1String("mnuVarianMode_0") && a->data().isNull())
      continue;
    check(a->objectName(), a->isEnabled());
  }
  for (QAbstractButton *b : window->findChildren<QAbstractButton *>()) {
    if (b->objectName().isEmpty() || b->objectName().startsWith(QLatin1String("qt_")) ||
        qobject_cast<QTabBar *>(b->parent()))
      continue;
    check(b->objectName(), b->isEnabled());
  }
  EXPECT_TRUE(wronglyDisabled.isEmpty()) << wronglyDisabled.join(QLatin1Char(' ')).toStdString();
  // The search fields go with the search command.
  EXPECT_TRUE(window->ui().cboPeriod->isEnabled());
  for (QWidget *field : window->ui().txtSearch)
    EXPECT_TRUE(field->isEnabled());
  // The walk saw the window's commands, not an empty tree.
  for (const char *name : {"mnuOptions", "mnuViewCleanUp", "cmdSearch", "cmdTouchWL", "cmdTouchPan",
                           "cmdTouchFilter", "cmdTouchFilterOK", "mnuExit", "cmdTouchSend",
                           "cmdImgEnhancement_2", "cmdFilterPreview", "cmdClick", "cmdMess_0"})
    EXPECT_TRUE(seen.contains(QString::fromLatin1(name))) << name;
}

TEST_F(CommandEffects, EachCommandLeavesAnEffectTheOperatorSees) {
  startWithStudy();
  MainFormUi &ui = window->ui();
  const auto tool = [](int mode) { return QStringLiteral("tool = %1").arg(mode); };
  const auto withoutPatient = [&] { window->workspace().panel().clear(); };
  const auto searchFound = [&] { return ui.lvDatabase->topLevelItemCount() > 0; };
  struct Row {
    const char *command;
    QString effect;                     ///< the start of one line of what changed
    std::function<void()> prepare = {}; ///< before the command
    std::function<bool()> until = {};   ///< an effect that comes later, waited for
  };
  // In walking order: a row may rely on the state the rows before it left, and the rows
  // that close the study or the patient come last. Before each row the study is shown.
  const std::vector<Row> rows = {
      // The shown image.
      {"tbImage_left", "image = rotate 1 flip 0"},
      {"tbImage_right", "image = rotate 0 flip 0"},
      {"tbImage_fliph", "image = rotate 0 flip 1"},
      {"tbImage_flipv", "image = rotate 0 flip 3"},
      {"tbImage_invert", "image = rotate 0 flip 3 window -"},
      {"tbImage_reset", "image = rotate 0 flip 0 window 3"},
      {"tbImage_zoomin", "image = rotate 0 flip 0 window 3529/1794 zoom 0.67"},
      {"tbImage_zoomout", "image = rotate 0 flip 0 window 3529/1794 zoom 0.57"},
      {"mnuLeft", "image = rotate 1 flip 0"},
      {"mnuRight", "image = rotate 0 flip 0"},
      {"mnuHoriz", "image = rotate 0 flip 1"},
      {"mnuVert", "image = rotate 0 flip 3"},
      {"mnuInvert", "image = rotate 0 flip 3 window -"},
      {"cmdTouchReset", "image = rotate 0 flip 0 window 3"},
      {"cmdTouchRCCW", "image = rotate 1 flip 0"},
      {"cmdTouchRCW", "image = rotate 0 flip 0"},
      {"cmdTouchFlipHori", "image = rotate 0 flip 1"},
      {"cmdTouchFlipVert", "image = rotate 0 flip 3"},
      {"cmdTouchZoomIn", "image = rotate 0 flip 3 window 3529/1794 zoom 0.67"},
      {"cmdTouchZoomOut", "image = rotate 0 flip 3 window 3529/1794 zoom 0.57"},
      {"mnuZoomCustom", "dialog QInputDialog"},
      // Mouse tools and the touch pad.
      {"tbImage_pan", tool(kToolPan)},
      {"tbImage_roi", tool(kToolCrop)},
      {"tbImage_roiwl", tool(kToolRoiWindow)},
      {"tbImage_magnify", tool(kToolMagnify)},
      {"mnuPan", tool(kToolPan)},
      {"mnuMag", tool(kToolMagnify)},
      {"mnuROI", tool(kToolCrop)},
      {"mnuROIWL", tool(kToolRoiWindow)},
      {"cmdTouchMagnify", tool(kToolMagnify)},
      {"cmdTouchROIWL", tool(kToolRoiWindow)},
      {"cmdTouchCrop", tool(kToolCrop)},
      {"cmdTouchPan", "window WLForm = open"},
      {"cmdTouchWL", "window WLForm = open"},
      // Viewer layout.
      {"tbLayout_disp2", "layout = 2"},
      {"tbLayout_disp4", "layout = 4"},
      {"tbLayout_disp1", "layout = 1"},
      // Enhancement: the test station has no edge program, which the operator is told.
      {"mnuImageFilterWeak", message(MessageId::EdgeProgramMissing)},
      {"mnuImageFilterMedium", message(MessageId::EdgeProgramMissing)},
      {"mnuImageFilterStrong", message(MessageId::EdgeProgramMissing)},
      {"cmdImgEnhancement_0", message(MessageId::EdgeProgramMissing)},
      {"cmdImgEnhancement_1", message(MessageId::EdgeProgramMissing)},
      {"cmdImgEnhancement_2", message(MessageId::EdgeProgramMissing)},
      {"cmdTouchFilter", "filter panel = open"},
      {"cmdTouchFilterStrong", message(MessageId::EdgeProgramMissing)},
      {"cmdTouchFilterMedium", message(MessageId::EdgeProgramMissing)},
      {"cmdTouchFilterSoft", message(MessageId::EdgeProgramMissing)},
      {"mnuProcessingPreview", "dialog ImgProcPreview"},
      {"cmdFilterPreview", "dialog ImgProcPreview"},
      // Body parts and their presets.
      {"cmdListDown", "setting Default/BodypartIndex = 1"},
      {"cmdApply", "edge = 0.8/3"}, // the second body part's preset sharpens
      {"cmdTouchFilterOK", "edge = 0.8/3",
       [&] { window->workspace().study().ImgPrev_MouseDown(2, 1); }},
      {"cmdListUp", "setting Default/BodypartIndex = 0"},
      {"mnuViewEditBodypart", "window PresetsForm = open"},
      {"cmdEditSettings", "window PresetsForm = open"},
      {"cmdTouchEditSettings", "window PresetsForm = open"},
      // Files, sending and printing: no archive is configured, which the operator is told.
      {"mnuFileOpen", "dialog QFileDialog"},
      {"mnuFileImportDicom", "dialog QFileDialog"},
      {"mnuFileExportDicom", "dialog QFileDialog"},
      {"mnuFileSend", message(MessageId::NoArchiveForSending)},
      {"cmdSendIMGs", message(MessageId::NoArchiveForSending)},
      {"tbXRay_send", message(MessageId::NoArchiveForSending)},
      {"cmdTouchSend", message(MessageId::NoArchiveForSending)},
      {"mnuPrint", "dialog PrintDialogForm"},
      {"tbImage_print", "dialog PrintDialogForm"},
      {"mnuFileSourceOption_0", message(MessageId::ImageSourceChanging)},
      {"mnuFileSourceOption_1", message(MessageId::ImageSourceChanging)},
      {"mnuFileSourceOption_2", message(MessageId::ImageSourceChanging)},
      // The strip's tiles.
      {"PreviewPopupCheck", "checked = 1,2"},
      {"PreviewPopupUncheck", "checked = "},
      {"PreviewPopupCheckOriginals", "checked = 1,2", [&] { ui.PreviewPopupUncheck->trigger(); }},
      // Windows and dialogs of the station.
      {"mnuViewCleanUp", "dialog CleanUpForm"},
      {"mnuViewRcvStatus", "window StoreStatusForm = open"},
      {"mnuOptions", "dialog OptionForm"},
      {"mnuSettingsQuendril", "dialog frmSettings"},
      {"mnuInfoAbout", QStringLiteral("message ") + station->programTitle},
      {"tbGeneral_worklist", message(MessageId::NoWorklistSetUp)},
      {"mnuWorklist", message(MessageId::NoWorklistSetUp)},
      {"cmdTouchWkl", message(MessageId::NoWorklistSetUp)},
      {"mnuNewPatient", "dialog FieldEditForm"},
      {"cmdNewPatient", "dialog FieldEditForm"},
      {"cmdTouchNewPat", "dialog FieldEditForm"},
      {"cmdEditPatient", "dialog FieldEditForm"},
      // The patient search.
      {"optSearchBy_1", "setting Query/SearchByPatient = 0"},
      {"optSearchBy_0", "setting Query/SearchByPatient = 1"},
      {"cmdSearch", "search rows = 1", {}, searchFound},
      // Camera and measurement.
      {"cmdClick", message(MessageId::CameraNotAvailable)},
      {"cmdMess_0", "dialog jrNewPatient"},
      // Commands that close what is shown: one tile fewer, or none.
      {"mnuImageRemove", "tiles = "},
      {"PreviewPopupDelete", "tiles = "},
      {"mnuFileNew", "tiles = 0"},
      {"cmdNewStudy", "tiles = 0"},
      {"tbGeneral_notfall", "tiles = 0"},
      {"cmdTouchEmergency", "tiles = 0"},
      // X-ray is refused without a patient.
      {"tbXRay_xray", message(MessageId::NoPatientForExposure), withoutPatient},
      {"mnuXRay", message(MessageId::NoPatientForExposure), withoutPatient},
      {"cmdTouchXRay", message(MessageId::NoPatientForExposure), withoutPatient},
  };
  // Commands whose effect needs what this station lacks (a calibrated image, a running
  // measurement, a longer strip, a search hit, a help program, detector modes) are named
  // here, so that a new command cannot slip past the walk unnoticed.
  const QStringList notWalked = {QStringLiteral("mnuFit"),
                                 QStringLiteral("mnuZoom50"),
                                 QStringLiteral("mnuZoom100"),
                                 QStringLiteral("mnuZoom150"),
                                 QStringLiteral("mnuZoom200"),
                                 QStringLiteral("mnuImageMarkerR"),
                                 QStringLiteral("mnuImageMarkerL"),
                                 QStringLiteral("mnuFileExportEmail"),
                                 QStringLiteral("mnuVarianMode_0"),
                                 QStringLiteral("mnuHelp"),
                                 QStringLiteral("PreviewPopupDeleteChecked"),
                                 QStringLiteral("PopDBSet"),
                                 QStringLiteral("PopDBImages"),
                                 QStringLiteral("cmdTouchPreviewUp"),
                                 QStringLiteral("cmdTouchPreviewDown"),
                                 QStringLiteral("cmdMess_1"),
                                 QStringLiteral("cmdMess_2"),
                                 QStringLiteral("mnuExit"),
                                 QStringLiteral("tbGeneral_exit"),
                                 QStringLiteral("cmdTouchExit")};
  QStringList walked = notWalked;
  for (const Row &row : rows)
    walked << QString::fromLatin1(row.command);
  for (QAction *a : ui.allActions()) {
    if (!a->isSeparator() && !a->menu() && !a->objectName().isEmpty()) {
      EXPECT_TRUE(walked.contains(a->objectName())) << qPrintable(a->objectName());
    }
  }
  for (QAbstractButton *b : window->findChildren<QAbstractButton *>()) {
    if (!b->objectName().isEmpty() && !b->objectName().startsWith(QLatin1String("qt_")) &&
        !qobject_cast<QTabBar *>(b->parent())) {
      EXPECT_TRUE(walked.contains(b->objectName())) << qPrintable(b->objectName());
    }
  }

  for (const Row &row : rows) {
    QObject *command = window->findChild<QObject *>(QString::fromLatin1(row.command));
    ASSERT_NE(command, nullptr) << row.command;
    showStudy();
    if (row.prepare)
      row.prepare();
    const QStringList changes = run(command, row.until);
    EXPECT_TRUE(std::any_of(changes.cbegin(), changes.cend(),
                            [&](const QString &c) { return c.startsWith(row.effect); }))
        << row.command << " should show: " << row.effect.toStdString()
        << "\n  but changed: " << changes.join(QStringLiteral("\n    ")).toStdString();
  }
}

// The exit from each place that offers it ends the station in order.
TEST_F(CommandEffects, EachExitCommandRunsTheOrderlyExit) {
  for (const char *name : {"mnuExit", "tbGeneral_exit", "cmdTouchExit"}) {
    load.reset();
    window.reset();
    station.reset();
    parts.calls.clear();
    startWithStudy();
    QObject *command = window->findChild<QObject *>(QString::fromLatin1(name));
    ASSERT_NE(command, nullptr) << name;
    run(command);
    EXPECT_TRUE(window->isExiting()) << name;
    EXPECT_TRUE(parts.calls.contains(QStringLiteral("stopIntake"))) << name;
    EXPECT_TRUE(parts.calls.contains(QStringLiteral("clearStudy"))) << name;
    EXPECT_FALSE(window->isVisible()) << name;
  }
}
