// The enhancement commands of a whole station with the real edge program: each level
// (button, menu entry, touch button) gives a new full-depth image of the same patient
// and study through the scan folder; the preview shows the three levels with their
// captions and hands the chosen one to the study; the raw file rule of the preview.
#include "app/AppFixture.h"
#include "app/MainFormUi.h"
#include "app/OperatorSteps.h"
#include "app/StoreAuditRun.h"
#include "app/StudyController.h"
#include "app/Workspace.h"
#include "config/DateText.h"
#include "dicom/Tags.h"
#include "dicomnet/ReceivedPipeline.h"
#include "enhance/DerivedImage.h"
#include "enhance/EnhanceController.h"
#include "enhance/EnhanceEngine.h"
#include "enhance/EnhanceLevels.h"
#include "enhance/EnhanceParameters.h"
#include "enhance/EnhancementRun.h"
#include "enhance/ImgProcPreview.h"
#include "intake/ExposurePipeline.h"
#include "intake/IntakeTestFiles.h"
#include "intake/ScanFolder.h"
#include "patient/FieldEditForm.h"
#include "records/PatientEntry.h"
#include "review/ViewerTools.h"
#include "support/TimeScale.h"
#include "support/ToolRun.h"
#include "viewer/ViewerWidget.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <set>

using namespace quendril;
using dicom::DicomObject;
using dicom::Tag;
namespace tags = dicom::tags;

namespace {

// The last test stores an exposure with "det0815" under this tag, after which the preview wants
// dcmimg/det0815.raw and refuses to open without it.
constexpr Tag kRawName{0x0019, 0x0099};
// Every level image in the preview is expected to carry "1" under this tag.
constexpr Tag kProcessingApplied{0x0028, 0x9446};

// Helpers for driving a whole station through the enhancement commands. Each test builds its image
// with expose() or storedExposure, then reads results back from the strip, the store and the
// records.
struct EnhanceCommands : test::AppFixture {
  Workspace &ws() { return window->workspace(); }
  enhance::EnhanceController &controller() {
    // Looked up by object name on every call. Every test that waits on runFinished or reads
    // lastJob() goes through this lookup.
    return *window->findChild<enhance::EnhanceController *>(QStringLiteral("EnhanceController"));
  }

  /// The edge program built beside the workstation, copied into the program folder.
  void installEdge() {
    // The edge binary is expected in the same folder as the workstation executable the tests were
    // built against.
    const QString built =
        QFileInfo(QStringLiteral(QUENDRIL_EXECUTABLE)).absolutePath() + QStringLiteral("/edge");
    ASSERT_TRUE(QFileInfo(built).isExecutable()) << built.toStdString();
    // QFile::copy does not overwrite an existing file, so installEdge can succeed only once per
    // station. The test without the program skips this call and expects EdgeProgramMissing naming
    // st.root().
    ASSERT_TRUE(QFile::copy(built, st.path(QStringLiteral("edge"))));
  }

  void startStation() {
    start();
    // Must follow start(), because ws() reaches the scan folder through the window that start
    // creates.
    ScanFolder &f = ws().scanFolder();
    // With both quiet times at zero, a file in scans is taken at once. Otherwise each takeIn would
    // wait for the folder to settle.
    f.setSettleQuiet(std::chrono::milliseconds(0));
    f.setRetryQuiet(std::chrono::milliseconds(0));
  }

  void enter(const QString &id) { test::applyNewPatient(*window, *station, id); }

  void takeIn() { test::takeInScans(*window, *station, 15000); }

  /// A 16-bit detector exposure of patient P1 (a gradient with fine bars and a disk),
  /// taken in and shown.
  void expose() {
    // P1 is entered first so that the exposure, and every result made from it, is filed under P1.
    enter(QStringLiteral("P1"));
    ASSERT_TRUE(test::writeTiff16(
        st.path(QStringLiteral("scans/x.tif")), 320, 256,
        test::greyValues(320, 256, [](int x, int y) {
          // Adds 3000 inside a disk of radius 30 (30² = 900) centred at (200,120).
          const int disk = (x - 200) * (x - 200) + (y - 120) * (y - 120) < 900 ? 3000 : 0;
          // Traced values: (0,0) gives 8000. (3,0) gives 8000 + 180 + 400 = 8580, because x/3 = 1
          // is odd. (319,255) gives 8000 + 19140 + 5100 = 32240. The many distinct grey values are
          // what the later more-than-1000 check relies on.
          return uint16_t(8000 + x * 60 + y * 20 + ((x / 3) % 2) * 400 + disk);
        })));
    takeIn();
    // One tile and a current tool are the preconditions for the commands, which act on the shown
    // image.
    ASSERT_EQ(ws().strip().visibleFiles().size(), 1);
    ASSERT_TRUE(ws().tools().current());
  }

  /// Runs one command and waits for the edge program's end and the intake.
  bool run(const std::function<void()> &command) {
    // The spy is made before the command because a run that fails at once can emit runFinished
    // before command() returns.
    QSignalSpy ended(&controller(), &enhance::EnhanceController::runFinished);
    command();
    // Waits only when nothing was emitted yet. The limit is scaled like the other test timeouts.
    if (ended.isEmpty() && !ended.wait(test::scaledMs(60000)))
      return false;
    // Taking in the scan folder is what moves the result into the store and the strip, so it runs
    // before the flag is read.
    takeIn();
    // The first argument of the first emission is the run's success flag.
    return ended.first().first().toBool();
  }

  QString stored(const QString &uid) const {
    // ImageStorageDir is joined without a separator, so it must already end with one.
    return station->settings.ImageStorageDir + uid + QStringLiteral(".dcm");
  }
};

TEST_F(EnhanceCommands, EachLevelGivesANewFullDepthImageOfTheSamePatientAndStudy) {
  installEdge();
  startStation();
  expose();
  // Captured before any command runs, so later checks compare against the exposure and not a
  // result.
  const QString sourceFile = ws().strip().visibleFiles().first();
  const DicomObject source = DicomObject::read(sourceFile);
  const QString study = ws().panel().study().studyUid;
  const QString bodyPart = window->ui().lstBodypart->currentItem()->text();
  MainFormUi &ui = window->ui();

  // Weak from the menu, medium from the touch button, strong from the panel button.
  ASSERT_TRUE(run([&] { ui.mnuImageFilterWeak->trigger(); })) << errorLog().toStdString();
  ASSERT_TRUE(run([&] { ui.cmdTouchFilterMedium->click(); })) << errorLog().toStdString();
  ASSERT_TRUE(run([&] { ui.cmdImgEnhancement[2]->click(); })) << errorLog().toStdString();

  const QStringList tiles = ws().strip().visibleFiles();
  // The strip lists the exposure and then one tile per run, in run order.
  ASSERT_EQ(tiles.size(), 4) << tiles.join(' ').toStdString();
  EXPECT_EQ(tiles.first(), sourceFile);
  std::vector<std::vector<uint16_t>> earlierLevels;
  // Tile i holds level i − 1, matching panel button cmdImgEnhancement[i − 1].
  for (int i = 1; i < 4; ++i) {
    SCOPED_TRACE(i);
    const DicomObject result = DicomObject::read(tiles[i]);
    const QString uid = result.sopInstanceUid();
    EXPECT_NE(uid, source.sopInstanceUid());
    EXPECT_EQ(tiles[i], stored(uid));
    EXPECT_EQ(result.studyUid(), study);
    EXPECT_EQ(result.patientId(), QStringLiteral("P1"));
    EXPECT_EQ(station->records->patientOfImage(uid), QStringLiteral("P1"));
    EXPECT_EQ(station->records->countImage(uid), 1);
    // The level is named as on its panel button, whichever command ran it.
    const QString level = ui.cmdImgEnhancement[i - 1]->text();
    EXPECT_EQ(result.text(tags::kBodypartName), bodyPart + QLatin1Char('^') + level);
    const imaging::PixelImage p = result.pixels();
    EXPECT_EQ(p.width, 320);
    EXPECT_EQ(p.height, 256);
    EXPECT_EQ(p.bitsStored, source.pixels().bitsStored);
    // More than 1000 distinct grey values rules out a result cut down to 8 bits, which could hold
    // at most 256.
    EXPECT_GT(std::set<uint16_t>(p.grey.begin(), p.grey.end()).size(), 1000u) << "full depth";
    EXPECT_NE(p.grey, source.pixels().grey);
    // Each result is compared against every earlier one, so all three levels must differ pairwise.
    for (const auto &earlier : earlierLevels)
      EXPECT_NE(p.grey, earlier) << "each level gives a different image";
    earlierLevels.push_back(p.grey);
  }
  int rowsOfStudy = 0;
  // The bool counts as 0 or 1. The expected 4 is the exposure plus three results.
  for (const ImageListRow &row : station->records->imagesOfStudy(study))
    rowsOfStudy += row.FKeyPatID1 == QStringLiteral("P1");
  EXPECT_EQ(rowsOfStudy, 4);
  EXPECT_TRUE(QDir(station->folder.exportFolder()).entryList(QDir::Files).isEmpty())
      << "the export copies went once their results were in";
  // The enhancement adds images and leaves the exposure's file where it was.
  EXPECT_TRUE(QFileInfo::exists(sourceFile));
  EXPECT_TRUE(errorLog().isEmpty()) << errorLog().toStdString();
  // The window is closed before the audit so that the store and the database are no longer
  // changing.
  window->mnuExit_Click();
  test::expectStoreClean(st.root());
}

// Medium, then Strong while the medium result is shown: the second run starts again
// from the exposure, and both results say in their files what they were made from.
TEST_F(EnhanceCommands, ASecondLevelStartsFromTheOriginalAndBothResultsAreMarkedDerived) {
  installEdge();
  startStation();
  expose();
  const QString originalFile = ws().strip().visibleFiles().first();
  const DicomObject original = DicomObject::read(originalFile);
  const QString bodyPart = window->ui().lstBodypart->currentItem()->text();
  MainFormUi &ui = window->ui();

  // Index 1 is the medium level.
  ASSERT_TRUE(run([&] { ui.cmdImgEnhancement[1]->click(); })) << errorLog().toStdString();
  const QString mediumFile = ws().strip().visibleFiles().value(1);
  // This assert makes sure the strong run below really starts while the medium result is current.
  ASSERT_EQ(ws().tools().current()->object().sopInstanceUid(),
            DicomObject::read(mediumFile).sopInstanceUid())
      << "the medium result is what the operator sees";
  ASSERT_TRUE(run([&] { ui.cmdImgEnhancement[2]->click(); })) << errorLog().toStdString();
  const QStringList tiles = ws().strip().visibleFiles();
  ASSERT_EQ(tiles.size(), 3);
  const DicomObject medium = DicomObject::read(tiles[1]);
  const DicomObject strong = DicomObject::read(tiles[2]);

  // Reads the same strong.gop parameters the edge program used, from LUT/<body part>/.
  const auto strongParameters =
      enhance::readParameterFile(st.path(QStringLiteral("LUT/") + bodyPart + "/strong.gop"));
  ASSERT_TRUE(strongParameters.parameters) << strongParameters.error.toStdString();
  const std::vector<uint16_t> fromOriginal =
      enhance::enhanceImage(original.pixels(), *strongParameters.parameters).grey;
  const std::vector<uint16_t> fromMedium =
      enhance::enhanceImage(medium.pixels(), *strongParameters.parameters).grey;
  // Without this difference the two checks below could not tell strong(original) from
  // strong(medium).
  ASSERT_NE(fromOriginal, fromMedium);
  EXPECT_EQ(strong.pixels().grey, fromOriginal) << "strong(original)";
  EXPECT_NE(strong.pixels().grey, fromMedium) << "not strong(medium)";

  // (0020,0013) is Instance Number. A missing value counts as 0.
  const int originalNumber = int(original.number(Tag{0x0020, 0x0013}).value_or(0));
  // Seeded with the original's number, so each result must differ from it and from each other.
  std::set<int> numbers{originalNumber};
  // Level 1 is tiles[1] (medium) and level 2 is tiles[2] (strong). The same index picks the button
  // that names it.
  for (int level : {1, 2}) {
    SCOPED_TRACE(level);
    const DicomObject &result = level == 1 ? medium : strong;
    const QString name = ui.cmdImgEnhancement[level]->text();
    // Image Type is a backslash-separated multi-value. Only its first two values may change.
    const QStringList type = result.text(Tag{0x0008, 0x0008}).split('\\');
    ASSERT_GE(type.size(), 2);
    EXPECT_EQ(type[0], QStringLiteral("DERIVED"));
    EXPECT_EQ(type[1], QStringLiteral("SECONDARY"));
    EXPECT_EQ(type.mid(2), original.text(Tag{0x0008, 0x0008}).split('\\').mid(2))
        << "the rest of Image Type is kept";
    // The derivation description must name the level, its .gop file and the gains used.
    const QString description = result.text(Tag{0x0008, 0x2111});
    EXPECT_TRUE(description.contains(name)) << description.toStdString();
    EXPECT_TRUE(description.contains(enhance::gopFileName(level))) << description.toStdString();
    EXPECT_TRUE(description.contains(QStringLiteral("gains "))) << description.toStdString();
    // Source Image Sequence must hold exactly one item, pointing at the original even for strong.
    // This proves strong was made from the original and not from medium.
    ASSERT_EQ(result.itemCount(Tag{0x0008, 0x2112}), 1);
    const DicomObject source = result.item(Tag{0x0008, 0x2112}, 0);
    EXPECT_EQ(source.text(Tag{0x0008, 0x1150}), original.sopClassUid());
    EXPECT_EQ(source.text(Tag{0x0008, 0x1155}), original.sopInstanceUid());
    EXPECT_NE(result.sopInstanceUid(), original.sopInstanceUid());
    // As any DICOM reader sees the file.
    const QString dump = test::dcmdump({tiles[level]}).text();
    EXPECT_TRUE(dump.contains(QStringLiteral("(0008,0008) CS [DERIVED\\SECONDARY")))
        << dump.toStdString();
    EXPECT_TRUE(dump.contains(QStringLiteral("(0008,2112) SQ"))) << dump.toStdString();
    EXPECT_TRUE(dump.contains(QStringLiteral("(0008,1155) UI [%1]").arg(original.sopInstanceUid())))
        << dump.toStdString();
    const int number = int(result.number(Tag{0x0020, 0x0013}).value_or(0));
    EXPECT_GT(number, originalNumber);
    EXPECT_TRUE(numbers.insert(number).second) << "instance number " << number << " repeated";
    // Content Date must be eight characters, as YYYYMMDD is.
    EXPECT_EQ(result.text(Tag{0x0008, 0x0023}).size(), 8);
    EXPECT_TRUE(result.hasValue(tags::kContentTime));
    // The tile and the browser name the level as the button does.
    const QString caption = bodyPart + QLatin1Char(' ') + name;
    // level 2 maps to the last visible tile and level 1 to the one before it.
    EXPECT_EQ(ws().strip().tile(ws().strip().lastVisibleIndex() - (2 - level)).caption, caption);
    bool listed = false;
    for (const ImageListRow &row : station->records->imagesOfStudy(original.studyUid()))
      if (row.InstanceUID == result.sopInstanceUid()) {
        listed = true;
        EXPECT_EQ(row.Bodypart, caption);
        // The browser row's time must match the first six characters (HHmmss) of Content Time.
        EXPECT_EQ(row.ImageTime.toString(QStringLiteral("HHmmss")),
                  result.text(tags::kContentTime).left(6));
      }
    EXPECT_TRUE(listed);
  }
  EXPECT_TRUE(errorLog().isEmpty()) << errorLog().toStdString();
  window->mnuExit_Click();
  test::expectStoreClean(st.root());
}

// A processed image whose original was deleted is not processed again.
TEST_F(EnhanceCommands, AResultWithoutItsOriginalIsNotEnhancedAgain) {
  installEdge();
  startStation();
  expose();
  const QString originalFile = ws().strip().visibleFiles().first();
  ASSERT_TRUE(run([&] { window->ui().cmdImgEnhancement[0]->click(); })) << errorLog().toStdString();
  ASSERT_EQ(ws().strip().visibleFiles().size(), 2);
  // The original is deleted, file and row, as the image browser deletes it.
  station->records->deleteImage(QFileInfo(originalFile).completeBaseName());
  ASSERT_TRUE(QFile::remove(originalFile));
  // The strong command runs on the weak result, which is now shown. It must report failure.
  ASSERT_FALSE(run([&] { window->ui().cmdImgEnhancement[2]->click(); }));
  ASSERT_EQ(messages.shown.size(), 1);
  EXPECT_TRUE(messages.shown[0].text.startsWith(
      station->language->message(MessageId::OriginalImageMissing).left(20)))
      << messages.shown[0].text.toStdString();
  EXPECT_EQ(ws().strip().visibleFiles().size(), 2) << "no result of a result";
  window->mnuExit_Click();
  test::expectStoreClean(st.root());
}

// Each level has one name per language: the panel button, the menu entry, the touch
// button and the preset dialog's automatic filter all say it.
TEST_F(EnhanceCommands, EachLevelHasOneNameInEveryPlaceAndLanguage) {
  // The language setting is changed before each start. Each round ends with exit so the next start
  // reads the new setting.
  for (const char *language : {"0", "1", "2"}) {
    SCOPED_TRACE(language);
    setting("GUI", "Language", QString::fromLatin1(language));
    startStation();
    MainFormUi &ui = window->ui();
    // Both lists are in level order (weak/soft, medium, strong), matching the panel button index.
    const QList<QAction *> menu{ui.mnuImageFilterWeak, ui.mnuImageFilterMedium,
                                ui.mnuImageFilterStrong};
    const QList<QPushButton *> touch{ui.cmdTouchFilterSoft, ui.cmdTouchFilterMedium,
                                     ui.cmdTouchFilterStrong};
    QSet<QString> names;
    for (int level = 0; level < 3; ++level) {
      const QString name = enhance::levelName(*station->language, level);
      EXPECT_FALSE(name.isEmpty());
      names.insert(name);
      EXPECT_EQ(ui.cmdImgEnhancement[level]->text(), name);
      EXPECT_EQ(menu[level]->text(), name);
      EXPECT_EQ(touch[level]->text(), name);
      // A caption is the body part, one space, then the level name.
      EXPECT_EQ(enhance::resultCaption(QStringLiteral("Hand"), name),
                QStringLiteral("Hand ") + name);
    }
    // Three distinct names per language; two levels sharing a name would fail here.
    EXPECT_EQ(names.size(), 3);
    window->mnuExit_Click();
  }
}

TEST_F(EnhanceCommands, AResultArrivingAfterTheNextPatientCameIsFiledUnderItsOwnPatient) {
  installEdge();
  startStation();
  expose();
  const QString study = ws().panel().study().studyUid;
  // The spy exists before the click because the run may end while P2 is being entered.
  QSignalSpy ended(&controller(), &enhance::EnhanceController::runFinished);
  window->ui().cmdImgEnhancement[2]->click();
  // The next patient arrives while the edge program works.
  enter(QStringLiteral("P2"));
  // Either the run already ended during enter() or the test waits for it.
  ASSERT_TRUE(ended.size() == 1 || ended.wait(test::scaledMs(60000)));
  ASSERT_TRUE(ended.first().first().toBool()) << errorLog().toStdString();
  // The result's UID comes from the controller's last job, since the strip now shows P2.
  const QString uid = controller().lastJob()->instanceUid;
  takeIn();

  EXPECT_EQ(station->records->patientOfImage(uid), QStringLiteral("P1"));
  EXPECT_TRUE(QFileInfo::exists(stored(uid)));
  EXPECT_EQ(DicomObject::read(stored(uid)).studyUid(), study);
  // The result belongs to P1's study, so it must not show up in P2's strip.
  EXPECT_FALSE(ws().strip().visibleFiles().contains(stored(uid))) << "not in P2's strip";
  EXPECT_EQ(ws().panel().read().PATID, QStringLiteral("P2"));
  window->mnuExit_Click();
  test::expectStoreClean(st.root());
}

TEST_F(EnhanceCommands, WithoutTheProgramTheOperatorIsToldAndNothingIsStored) {
  startStation();
  // No image: the command does nothing at all.
  window->ui().cmdImgEnhancement[0]->click();
  // Neither an edge.def file nor a message appears, so the command stopped before any of its work.
  EXPECT_FALSE(st.exists(QStringLiteral("edge.def")));
  EXPECT_TRUE(messages.shown.isEmpty());

  expose();
  // Without the edge program, run() must report failure.
  ASSERT_FALSE(run([&] { window->ui().cmdImgEnhancement[1]->click(); }));
  ASSERT_EQ(messages.shown.size(), 1);
  // The message names the station root, where the program was looked for.
  EXPECT_EQ(messages.shown[0].text.toStdString(),
            station->language->message(MessageId::EdgeProgramMissing).arg(st.root()).toStdString());
  // The error log names the command that failed.
  EXPECT_TRUE(errorLog().contains(QStringLiteral("cmdImgEnhancement")));
  EXPECT_EQ(ws().strip().visibleFiles().size(), 1);
  // No export copy is left behind when the program is missing.
  EXPECT_TRUE(QDir(station->folder.exportFolder()).entryList(QDir::Files).isEmpty());
  window->mnuExit_Click();
  test::expectStoreClean(st.root());
}

/// Runs `body` on the preview once its levels are computed (it is modal: the command
/// returns after it closed). The body runs from the preview's own event loop, never
/// inside the processing dialog's.
void onPreview(MainWindow &window, std::function<void(enhance::ImgProcPreview &)> body) {
  // The preview runs modally, so the command that opens it blocks. A 10 ms timer parented to the
  // window is how the test gets control while the preview is open.
  auto *poll = new QTimer(&window);
  QObject::connect(poll, &QTimer::timeout, &window, [poll, &window, body] {
    auto *preview = window.findChild<enhance::ImgProcPreview *>(QStringLiteral("ImgProcPreview"));
    if (!preview || !preview->isVisible())
      return;
    // The timer is stopped and scheduled for deletion so the body runs only once.
    poll->stop();
    poll->deleteLater();
    // A body that stopped at a failed assertion must not leave the modal dialog open.
    auto run = [preview, body] {
      body(*preview);
      if (preview->isVisible())
        preview->reject();
    };
    // If the levels are not ready yet, the body waits for levelsReady. The connection is queued so
    // the body runs from the preview's own loop, not from inside the code emitting the signal.
    if (preview->levelsComputed())
      run();
    else
      QObject::connect(preview, &enhance::ImgProcPreview::levelsReady, preview, run,
                       Qt::QueuedConnection);
  });
  poll->start(10);
}

// No edge program is installed here; the preview computes its levels without it.
TEST_F(EnhanceCommands, ThePreviewShowsThreeCaptionedLevelsAndApplyAddsTheChosenOne) {
  startStation();
  expose();
  const QString study = ws().panel().study().studyUid;
  const QString bodyPart = window->ui().lstBodypart->currentItem()->text();
  const DicomObject source = DicomObject::read(ws().strip().visibleFiles().first());
  QString chosenUid;
  bool checked = false;
  onPreview(*window, [&](enhance::ImgProcPreview &preview) {
    viewer::ViewerWidget &viewer = preview.viewer();
    EXPECT_EQ(viewer.objectName(), QStringLiteral("DicomViewer1"));
    // Viewer images are indexed 1 to 3, level order matching the panel buttons.
    ASSERT_EQ(viewer.count(), 3);
    EXPECT_EQ(viewer.cellCount(), 3);
    QStringList captions;
    for (QPushButton *button : window->ui().cmdImgEnhancement)
      captions << button->text();
    std::set<std::vector<uint16_t>> pictures;
    for (int i = 1; i <= 3; ++i) {
      const auto image = viewer.image(i);
      ASSERT_EQ(image->labels.size(), 1);
      EXPECT_EQ(image->labels[0].text, captions[i - 1]);
      EXPECT_EQ(image->labels[0].font.family(), QStringLiteral("Arial"));
      EXPECT_EQ(image->labels[0].font.pointSize(), 20);
      EXPECT_EQ(image->object().text(tags::kBodypartName),
                bodyPart + QLatin1Char('^') + captions[i - 1]);
      EXPECT_EQ(image->object().text(kProcessingApplied), QStringLiteral("1"));
      EXPECT_NE(image->object().sopInstanceUid(), source.sopInstanceUid());
      EXPECT_EQ(image->pixels().bitsStored, source.pixels().bitsStored);
      pictures.insert(image->pixels().grey);
    }
    // Three different pixel arrays are required; a set would merge equal ones.
    EXPECT_EQ(pictures.size(), 3u) << "three different levels";
    EXPECT_FALSE(preview.applyButton().isEnabled()) << "nothing chosen yet";
    // The operator clicks the middle picture.
    const QRect cell = viewer.cellRect(2);
    QTest::mouseClick(&viewer, Qt::LeftButton, Qt::NoModifier, cell.center());
    EXPECT_EQ(preview.selected(), 2);
    chosenUid = viewer.image(2)->object().sopInstanceUid();
    // The first click applies and renames the button to "OK". The second click closes the preview.
    preview.applyButton().click();
    EXPECT_EQ(preview.applyButton().text(), QStringLiteral("OK"));
    EXPECT_TRUE(QFileInfo::exists(preview.appliedFile()));
    checked = true;
    preview.applyButton().click(); // "OK" closes
  });
  // This blocks until the preview closes. checked confirms the body ran to its end.
  window->ui().cmdFilterPreview->click();
  ASSERT_TRUE(checked);
  EXPECT_TRUE(messages.shown.isEmpty());
  // The applied file comes in through the scan folder, like any command result.
  takeIn();

  const QStringList tiles = ws().strip().visibleFiles();
  ASSERT_EQ(tiles.size(), 2);
  EXPECT_EQ(tiles[1], stored(chosenUid));
  const DicomObject added = DicomObject::read(tiles[1]);
  EXPECT_EQ(added.studyUid(), study);
  EXPECT_EQ(station->records->patientOfImage(chosenUid), QStringLiteral("P1"));
  // The chosen level is a derived image of the shown exposure, numbered after it.
  EXPECT_TRUE(added.text(Tag{0x0008, 0x0008}).startsWith(QStringLiteral("DERIVED\\SECONDARY")));
  EXPECT_EQ(enhance::sourceImageOf(added).sopInstanceUid, source.sopInstanceUid());
  EXPECT_GT(added.number(Tag{0x0020, 0x0013}).value_or(0),
            source.number(Tag{0x0020, 0x0013}).value_or(0));
  // Rotate and flip must be reset to "0" on the applied image.
  EXPECT_EQ(added.text(tags::kRotate), QStringLiteral("0"));
  EXPECT_EQ(added.text(tags::kFlip), QStringLiteral("0"));
  // The processing folder must be empty once the preview has closed.
  EXPECT_TRUE(QDir(station->folder.processing()).entryList(QDir::Files).isEmpty());
  // The preview's window position must be saved in the station settings.
  EXPECT_NE(SettingsStore(st.root()).value(kAppDorivel, QStringLiteral("Position"),
                                           QStringLiteral("ImageProcessingForm")),
            QString())
      << "the window's place is kept";
  EXPECT_TRUE(errorLog().isEmpty()) << errorLog().toStdString();
  window->mnuExit_Click();
  test::expectStoreClean(st.root());
}

TEST_F(EnhanceCommands, ThePreviewNeedsTheRawFileOnlyWhenTheImageNamesOne) {
  startStation();
  // No image: the preview does not open.
  window->ui().mnuProcessingPreview->trigger();
  EXPECT_TRUE(messages.shown.isEmpty());

  const QString file = storedExposure(QStringLiteral("1.2.7"), [](DicomObject &o) {
    o.setText(kRawName, QStringLiteral("det0815"));
  });
  // Shows the stored exposure so that it becomes the current image.
  ws().study().CreateThumbnailImage(file);
  ASSERT_TRUE(ws().tools().current());
  window->ui().mnuProcessingPreview->trigger();
  ASSERT_EQ(messages.shown.size(), 1);
  EXPECT_EQ(messages.shown[0].text.toStdString(),
            station->language->message(MessageId::DetectorRawMissing).toStdString());
  // The missing raw file is also logged, under "ImgProcPreview Timer1".
  EXPECT_TRUE(errorLog().contains(QStringLiteral("ImgProcPreview Timer1")));

  // A raw file of another size than its image is refused, not read as garbage.
  messages.shown.clear();
  // This raw file holds 600 × 399 samples, one row fewer than the 600 × 400 file accepted below.
  st.write(QStringLiteral("dcmimg/det0815.raw"), QByteArray(600 * 399 * 2, 1));
  window->ui().mnuProcessingPreview->trigger();
  ASSERT_EQ(messages.shown.size(), 1);
  EXPECT_TRUE(messages.shown[0].text.startsWith(
      station->language->message(MessageId::ProcessingFailed).left(20)));
  EXPECT_TRUE(messages.shown[0].text.contains(QStringLiteral("det0815.raw")));
  // After the refusal, no preview is left behind.
  EXPECT_FALSE(window->findChild<enhance::ImgProcPreview *>());

  // With the raw file there, the preview starts from it.
  messages.shown.clear();
  std::vector<uint16_t> raw(600 * 400);
  // Values stay within 12 bits. For example i = 600 gives 4200 % 4096 = 104.
  for (size_t i = 0; i < raw.size(); ++i)
    raw[i] = uint16_t((i * 7) % 4096);
  QByteArray bytes;
  for (uint16_t v : raw)
    bytes.append(char(v & 0xFF)).append(char(v >> 8));
  st.write(QStringLiteral("dcmimg/det0815.raw"), bytes);
  // -1 stays if the preview never opens, which makes the check below fail.
  int shown = -1;
  onPreview(*window, [&](enhance::ImgProcPreview &preview) {
    shown = preview.viewer().count();
    // Closing here means the wrapper in onPreview finds the preview no longer visible.
    preview.reject();
  });
  window->ui().mnuProcessingPreview->trigger();
  EXPECT_EQ(shown, 3) << errorLog().toStdString();
  EXPECT_TRUE(messages.shown.isEmpty());
  window->mnuExit_Click();
  // The exposure was laid into the store by hand, without its row.
  QFile::remove(st.path(QStringLiteral("dcmimg/det0815.raw")));
  // The exposure file is removed by hand before the audit.
  QFile::remove(file);
  test::expectStoreClean(st.root());
}

} // namespace
