/*
 * Tests the study strip and the viewer through a running main window. Study::exposure writes a
 * grey image with a patient, body part and state into the image store, and CreateThumbnailImage
 * turns that file into a tile with a JPEG thumbnail beside it and shows it. ImgPrev_MouseDown
 * selects a tile; it first writes the shown image back, only if it changed, through Export and
 * over its stored file, and then shows the new one. Menu, toolbar and touch commands act on the
 * image that ViewerTools reports as current.
 */
#include "app/AppFixture.h"
#include "app/StudyController.h"
#include "app/StudyStripView.h"
#include "app/Workspace.h"
#include "dicom/DicomObject.h"
#include "review/ViewerTools.h"
#include "support/TestImages.h"

#include <QDialog>
#include <QImageReader>
#include <QMenu>
#include <QScrollBar>
#include <QThread>
#include <QWheelEvent>

using namespace quendril;
using dicom::DicomObject;
using dicom::Tag;

namespace {

struct Study : test::AppFixture {
  // An exposure in the image store, as image building leaves it.
  QString exposure(const QString &studyUid, const QString &state = QStringLiteral("Original"),
                   const QString &patientId = QStringLiteral("P1")) {
    // The image is 300 by 200 pixels with 12 bits; the ramp x*13 reaches 299*13 = 3887, which
    // stays below 4096.
    DicomObject o = test::greyImage(
        300, 200, 12, [](int x, int) { return uint16_t(x * 13); }, studyUid);
    const QString uid = o.sopInstanceUid();
    // Standard tags: (0010,0020) is Patient ID, (0010,0010) Patient Name and (0008,0060) Modality.
    o.setText(Tag{0x0010, 0x0020}, patientId);
    o.setText(Tag{0x0010, 0x0010}, QStringLiteral("Berg^Eva"));
    o.setText(Tag{0x0019, 0x0019}, QStringLiteral("Chest"));
    o.setText(Tag{0x0019, 0x0024}, state);
    o.setText(Tag{0x0008, 0x0060}, QStringLiteral("CR"));
    // The file name is the SOP Instance UID plus .dcm, appended directly to the store directory
    // setting, which ends with a slash.
    const QString path = station->settings.ImageStorageDir + uid + QStringLiteral(".dcm");
    o.write(path);
    return path;
  }
  StudyController &study() { return window->workspace().study(); }
};

} // namespace

TEST_F(Study, ANewImageBecomesATileWithItsThumbnailAndIsShown) {
  // AutoCheckSend=1 makes a new original image arrive marked for sending.
  setting("Image", "AutoCheckSend", QStringLiteral("1"));
  start();
  station->records->insertPatient(PatientRow{QStringLiteral("P1"), QStringLiteral("Berg"),
                                             QStringLiteral("Eva"), QDate(1970, 5, 6),
                                             QStringLiteral("F")});
  const QString file = exposure(QStringLiteral("1.2.77"));
  study().CreateThumbnailImage(file);
  StudyStrip &strip = study().strip();
  ASSERT_EQ(strip.visibleCount(), 1);
  EXPECT_EQ(strip.tile(1).file, file);
  // The caption joins the body part with the state in capitals.
  EXPECT_EQ(strip.tile(1).caption, QStringLiteral("Chest ORIGINAL"));
  EXPECT_TRUE(strip.tile(1).sendMark);
  const QString thumb = QString(file).replace(QStringLiteral(".dcm"), QStringLiteral(".jpg"));
  QImageReader reader(thumb);
  EXPECT_EQ(reader.format(), QByteArray("jpeg"));
  // The thumbnail keeps the aspect ratio: 300 × 200 scales to 125 × 83.33, truncated to 83.
  EXPECT_EQ(reader.size(), QSize(125, 83)) << "the longer side is 125 pixels";
  auto shown = window->workspace().tools().current();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->file(), file);
  // The shown image has at least 18 labels, the overlay lines.
  EXPECT_GE(shown->labels.size(), 18) << "the overlay lines";
  // Showing an image never makes its patient current nor opens its study.
  EXPECT_EQ(window->workspace().panel().entry(PanelEntry::LastName), QString());
  EXPECT_EQ(window->workspace().panel().study().studyUid, QString());
  // The image count panel starts with the number of tiles.
  EXPECT_TRUE(window->ui().StatusBar1Panel[2]->text().startsWith(QStringLiteral("1 ")));
}

TEST_F(Study, AnArrivingImageNeverClosesTheOpenStudyNorClearsThePanel) {
  start();
  window->workspace().panel().setEntry(PanelEntry::PatientId, QStringLiteral("P1"));
  window->workspace().panel().openStudy(CurrentStudy{QStringLiteral("1.2.1")});
  study().CreateThumbnailImage(exposure(QStringLiteral("1.2.1")));
  study().CreateThumbnailImage(exposure(QStringLiteral("1.2.1"), QStringLiteral("Enhanced")));
  EXPECT_EQ(study().strip().visibleCount(), 2);
  // Only an Original image is marked; the Enhanced copy is not.
  EXPECT_FALSE(study().strip().tile(2).sendMark) << "a derived image is not marked";
  window->workspace().panel().setEntry(PanelEntry::LastName, QStringLiteral("typed"));
  // An image of another study still adds a tile, and the text typed into the panel survives.
  study().CreateThumbnailImage(exposure(QStringLiteral("1.2.2")));
  EXPECT_EQ(study().strip().visibleCount(), 3);
  EXPECT_EQ(window->workspace().panel().entry(PanelEntry::LastName), QStringLiteral("typed"));
  EXPECT_EQ(window->workspace().panel().study().studyUid, QStringLiteral("1.2.1"));
}

TEST_F(Study, MissingFileShowsMessage38AndAddsNoTile) {
  start();
  // The missing file raises a critical message and adds no tile.
  study().CreateThumbnailImage(st.path(QStringLiteral("dcmimg/none.dcm")));
  ASSERT_EQ(messages.shown.size(), 1);
  EXPECT_EQ(messages.shown[0].icon, MessageIcon::Critical);
  EXPECT_EQ(messages.shown[0].text, station->language->message(MessageId::ImageFileMissing));
  EXPECT_EQ(study().strip().visibleCount(), 0);
}

TEST_F(Study, TileClicksShowTheirImageAndRemovingTheShownTileAloneClearsTheViewer) {
  start();
  const QString a = exposure(QStringLiteral("1.2.1"));
  const QString b = exposure(QStringLiteral("1.2.1"));
  const QString c = exposure(QStringLiteral("1.2.1"));
  study().CreateThumbnailImage(a);
  study().CreateThumbnailImage(b);
  study().CreateThumbnailImage(c);
  // Each new image is shown on arrival, so the last one created is current.
  EXPECT_EQ(window->workspace().tools().current()->file(), c);
  study().ImgPrev_MouseDown(1, 1);
  EXPECT_EQ(window->workspace().tools().current()->file(), a);
  EXPECT_EQ(study().displayedTile(), 1);
  // The archive flag of the database colours the selection.
  station->records->markArchived(DicomObject::read(b).sopInstanceUid());
  study().ImgPrev_MouseDown(2, 1);
  // Removing another image (before and after the shown one) leaves the viewer alone.
  for (int other : {1, 3}) {
    SCOPED_TRACE(other);
    // The menu target, not the current tile, decides which tile the popup's delete acts on.
    study().setMenuTarget(other);
    study().PreviewPopupDelete_Click();
    // Deleting hides the tile; the strip keeps its numbering, so the other tiles keep their
    // indices.
    EXPECT_FALSE(study().strip().tile(other).visible);
    ASSERT_TRUE(window->workspace().tools().current());
    EXPECT_EQ(window->workspace().tools().current()->file(), b);
    EXPECT_EQ(window->ui().DV->count(), 1);
  }
  EXPECT_EQ(study().strip().tile(2).top, 100) << "the later tile moves up";
  // The shown image itself is written back on the way (into Export, moved over its
  // stored file) and leaves the viewer.
  study().setMenuTarget(2);
  // Deleting the shown tile writes the image back first and only then takes it out of the viewer.
  study().PreviewPopupDelete_Click();
  EXPECT_EQ(window->ui().DV->count(), 0);
  EXPECT_EQ(study().strip().visibleCount(), 0);
  EXPECT_TRUE(QDir(st.path(QStringLiteral("Export"))).entryList(QDir::Files).isEmpty())
      << "the copy was moved back";
  for (const QString &f : {a, b, c})
    EXPECT_TRUE(QFileInfo::exists(f)) << "files and rows are not touched";
}

TEST_F(Study, ToolbarMenuAndTouchCommandsReachTheViewer) {
  start();
  study().CreateThumbnailImage(exposure(QStringLiteral("1.2.1")));
  auto image = window->workspace().tools().current();
  ASSERT_TRUE(image);
  MainFormUi &ui = window->ui();
  ui.toolbarAction(QStringLiteral("tbImage"), QStringLiteral("left"))->trigger();
  // Turning left gives rotate 1, and the clockwise touch button turns it back to 0.
  EXPECT_EQ(image->rotate(), 1);
  ui.cmdTouchRCW->click();
  EXPECT_EQ(image->rotate(), 0);
  ui.mnuHoriz->trigger();
  EXPECT_EQ(image->flip(), 1);
  const int w = image->windowWidth();
  ui.mnuInvert->trigger();
  // Inverting negates the window width, so a reset can restore it from its magnitude.
  EXPECT_EQ(image->windowWidth(), -w);
  ui.toolbarAction(QStringLiteral("tbImage"), QStringLiteral("roiwl"))->trigger();
  EXPECT_EQ(window->workspace().tools().GetToolMode(), kToolRoiWindow);
  ui.cmdTouchMagnify->click();
  EXPECT_EQ(window->workspace().tools().GetToolMode(), kToolMagnify);
  // The active tool button is highlighted by its style sheet.
  EXPECT_TRUE(ui.cmdTouchMagnify->styleSheet().contains(QStringLiteral("#8080ff")));
  const double z = image->zoom();
  ui.cmdTouchZoomIn->click();
  // Each zoom-in click adds 0.1 to the zoom factor.
  EXPECT_NEAR(image->zoom(), z + 0.1, 1e-9);
  ui.toolbarAction(QStringLiteral("tbImage"), QStringLiteral("reset"))->trigger();
  EXPECT_EQ(image->windowWidth(), w);
  EXPECT_EQ(image->flip(), 0);
  EXPECT_TRUE(ui.mnuLeft->isEnabled());
  EXPECT_TRUE(ui.toolbarAction(QStringLiteral("tbImage"), QStringLiteral("print"))->isEnabled());
  // A new study empties both the strip and the viewer.
  ui.cmdNewStudy->click();
  EXPECT_EQ(study().strip().visibleCount(), 0);
  EXPECT_EQ(ui.DV->count(), 0);
}

TEST_F(Study, ScaleMenuWritesANewImageIntoTheScanFolder) {
  start();
  const QString file = exposure(QStringLiteral("1.2.1"));
  {
    DicomObject o = DicomObject::read(file);
    // Standard tag (0028,0030) is Pixel Spacing; giving it a value makes a true-size scale
    // possible.
    o.setText(Tag{0x0028, 0x0030}, QStringLiteral("0.2\\0.2"));
    o.write(file);
  }
  study().CreateThumbnailImage(file);
  window->ui().mnuZoom50->trigger();
  // The scaled image is not stored beside the original; it is written as a new file into the scan
  // folder, where intake finds it.
  const QStringList written =
      QDir(st.path(QStringLiteral("scans"))).entryList({QStringLiteral("*.dcm")});
  ASSERT_EQ(written.size(), 1);
  EXPECT_EQ(
      DicomObject::read(st.path(QStringLiteral("scans/") + written[0])).text(Tag{0x0028, 0x0004}),
      QStringLiteral("MONOCHROME2"));
}

TEST_F(Study, ApplyStampsTheBodypartPresetOnTheShownImage) {
  // "Hand" ships with edge 15 | 2; write a turned, mirrored preset for the test.
  st.write(QStringLiteral("LUT/Hand/defaultwl.ini"),
           "-300 | 200\r\n15 | 2\r\n3\r\n1\r\n1\r\n1\r\n3\r\n");
  start();
  study().CreateThumbnailImage(exposure(QStringLiteral("1.2.1")));
  auto image = window->workspace().tools().current();
  ASSERT_TRUE(image);
  window->ui().cmbBodypart->setCurrentIndex(
      window->ui().cmbBodypart->findText(QStringLiteral("Hand")));
  const int width = image->windowWidth();
  // Apply stamps the body part on the image and takes the edge and orientation from the preset.
  window->ui().cmdApply->click();
  EXPECT_EQ(image->object().text(Tag{0x0019, 0x0019}), QStringLiteral("Hand"));
  EXPECT_DOUBLE_EQ(image->edgeStrength(), 1.5);
  EXPECT_EQ(image->edgeLength(), 2);
  EXPECT_EQ(image->rotate(), 1);
  EXPECT_EQ(image->flip(), 1);
  EXPECT_EQ(image->windowWidth(), width) << "window offsets are for new exposures";
  window->ui().cmdEditSettings->click();
  // The settings button opens the presets dialog as a child of the main window.
  EXPECT_TRUE(window->findChild<QDialog *>(QStringLiteral("PresetsForm")));
}

TEST_F(Study, LayoutsShowTheSelectedTileAndTheNextOnesInTheirGrid) {
  start();
  for (int i = 0; i < 3; ++i)
    study().CreateThumbnailImage(exposure(QStringLiteral("1.2.1")));
  study().ImgPrev_MouseDown(1, 1);
  // Four cells but only three images, so one cell stays empty.
  window->ui().toolbarAction(QStringLiteral("tbLayout"), QStringLiteral("disp4"))->trigger();
  EXPECT_EQ(window->ui().DV->cellCount(), 4);
  EXPECT_EQ(window->ui().DV->count(), 3);
  window->ui().toolbarAction(QStringLiteral("tbLayout"), QStringLiteral("disp2"))->trigger();
  EXPECT_EQ(window->ui().DV->count(), 2);
  // With two cells, the second one shows the tile after the selected one.
  EXPECT_EQ(window->ui().DV->image(2)->file(), study().strip().tile(2).file);
  window->ui().toolbarAction(QStringLiteral("tbLayout"), QStringLiteral("disp1"))->trigger();
  EXPECT_EQ(window->ui().DV->cellCount(), 1);
}

TEST_F(Study, AShownImageIsWrittenBackOnlyWhenItChanged) {
  start();
  const QString a = exposure(QStringLiteral("1.2.1"));
  const QString b = exposure(QStringLiteral("1.2.1"));
  study().CreateThumbnailImage(a);
  study().CreateThumbnailImage(b);
  const QDateTime stamp = QFileInfo(b).lastModified();
  // The pause makes a rewrite visible in the modification time.
  QThread::msleep(20);
  study().ImgPrev_MouseDown(1, 1); // b leaves the viewer as it came
  EXPECT_EQ(QFileInfo(b).lastModified(), stamp) << "an unchanged image is not written again";
  auto shown = window->workspace().tools().current();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->file(), a);
  // Width 777 and centre 333 go to (0028,1051) Window Width and (0028,1050) Window Center on
  // write-back.
  shown->setWindow(777, 333);
  study().ImgPrev_MouseDown(2, 1); // a was windowed by the operator
  const DicomObject written = DicomObject::read(a);
  EXPECT_EQ(written.number(Tag{0x0028, 0x1051}), 777.0);
  EXPECT_EQ(written.number(Tag{0x0028, 0x1050}), 333.0);
  // The write-back goes through Export and is moved over the stored file, so Export is empty
  // afterwards.
  EXPECT_TRUE(QDir(st.path(QStringLiteral("Export"))).entryList(QDir::Files).isEmpty())
      << "moved back";
}

TEST_F(Study, AnImageThatCannotBeShownStillGetsATileThatSaysSo) {
  start();
  // A compressed image whose Rows and Columns claim far more than its frame holds.
  DicomObject o = test::greyImage(40, 30, 12, [](int x, int y) { return uint16_t(x * y); });
  o.setText(Tag{0x0010, 0x0020}, QStringLiteral("P1"));
  const QString jpeg = st.path(QStringLiteral("jpeg.dcm"));
  o.write(jpeg, dicom::TransferSyntax::JpegLossless);
  DicomObject lying = DicomObject::read(jpeg);
  // Standard tags (0028,0010) Rows and (0028,0011) Columns are raised to 4000 × 4000, far beyond
  // the 40 × 30 pixels the compressed frame holds.
  lying.setNumber(Tag{0x0028, 0x0010}, 4000);
  lying.setNumber(Tag{0x0028, 0x0011}, 4000);
  const QString file = station->settings.ImageStorageDir + lying.sopInstanceUid() + ".dcm";
  lying.write(file, dicom::TransferSyntax::JpegLossless);

  study().CreateThumbnailImage(file);
  ASSERT_EQ(study().strip().visibleCount(), 1) << "the image is not lost from view";
  const QImage tile(station->settings.ImageStorageDir + lying.sopInstanceUid() + ".jpg");
  ASSERT_FALSE(tile.isNull()) << "its tile has a picture";
  // The tile of an image that cannot be shown is a square picture of 125 × 125.
  EXPECT_EQ(tile.size(), QSize(125, 125));
}

// The mouse wheel over the strip scrolls it a tile per notch, a touch pad's small steps
// adding up to a notch, as the scroll bar's arrows do.
TEST_F(Study, TheWheelScrollsTheStripATilePerNotch) {
  start();
  window->resize(1024, 600);
  for (int i = 0; i < 12; ++i)
    study().CreateThumbnailImage(exposure(QStringLiteral("1.2.78")));
  auto *view = window->findChild<StudyStripView *>();
  ASSERT_NE(view, nullptr);
  QScrollBar *bar = window->ui().Scrollbar1;
  const int step = study().strip().tileStep();
  // Twelve tiles in a 600-pixel-high window overflow the strip by more than three tile steps.
  ASSERT_GT(bar->maximum(), 3 * step) << "the strip overflows its window";
  // A new tile scrolls the strip to its end.
  EXPECT_EQ(bar->value(), bar->maximum()) << "the newest tile is in view";
  EXPECT_EQ(bar->singleStep(), step);
  const int bottom = bar->value();
  auto turn = [&](int delta) {
    // A notch of a mouse wheel is an angle delta of 120, so 60 is half a notch.
    QWheelEvent wheel(QPointF(10, 10), view->mapToGlobal(QPointF(10, 10)), QPoint(),
                      QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view, &wheel);
  };
  turn(120); // one notch up
  EXPECT_EQ(bar->value(), bottom - step);
  turn(60);
  // The half notch is kept and adds up with the next one.
  EXPECT_EQ(bar->value(), bottom - step) << "half a notch waits for the other half";
  turn(60);
  EXPECT_EQ(bar->value(), bottom - 2 * step);
  // Three notches down from one notch above the end go only as far as the end.
  turn(-3 * 120);
  EXPECT_EQ(bar->value(), bottom) << "and down again, not past the end";
  // The strip's own scroll value follows the scroll bar.
  EXPECT_EQ(study().strip().scroll().value, bar->value());
}
