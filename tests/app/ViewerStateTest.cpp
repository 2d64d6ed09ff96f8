// The viewer as the operator meets it in the main window: a tile comes back as it was
// left, the zoom line tells the zoom in use, the tool keys show the tool that is on,
// and the corner lines stay in their cells.
#include "app/AppFixture.h"
#include "app/StudyController.h"
#include "app/Workspace.h"
#include "dicom/DicomObject.h"
#include "review/ViewerTools.h"
#include "support/TestImages.h"
#include "viewer/ViewerWidget.h"

#include <QApplication>
#include <QMouseEvent>

using namespace quendril;
using dicom::DicomObject;
using dicom::Tag;

namespace {

struct ViewerState : test::AppFixture {
  QString exposure(const QString &studyUid = QStringLiteral("1.2.1")) {
    return storedExposure(studyUid, [](DicomObject &o) {
      o.setText(Tag{0x0019, 0x0024}, QStringLiteral("Original"));
      o.setText(Tag{0x0020, 0x0013}, QStringLiteral("3"));
    });
  }
  StudyController &study() { return window->workspace().study(); }
  ViewerTools &tools() { return window->workspace().tools(); }
  viewer::ViewerWidget &viewer() { return *window->ui().DV; }
  QString zoomLine(const viewer::ViewerImage &image) {
    // `zoomLabelIndex` counts from 1 while `labels` counts from 0.
    return image.labels.value(tools().zoomLabelIndex - 1).text;
  }
  // Sizing, showing and relaying out the window before loading gives the cells real sizes, so
  // fitted zooms and label positions are meaningful.
  void startShown() {
    start();
    window->resize(1400, 900);
    window->show();
    QApplication::processEvents();
    window->workspace().relayout();
  }
};

} // namespace

TEST_F(ViewerState, ATileComesBackInvertedZoomedAndScrolledAsItWasLeft) {
  startShown();
  const QString a = exposure(), b = exposure();
  study().CreateThumbnailImage(a);
  study().CreateThumbnailImage(b);
  study().ImgPrev_MouseDown(1, 1);
  auto first = tools().current();
  ASSERT_EQ(first->file(), a);
  const int width = first->windowWidth();
  window->ui().mnuInvert->trigger();
  // Zoom 1.5 plus a scroll offset of (+37, −12) gives the tile a state that differs from a fresh
  // load.
  tools().SetZoom(1.5, false);
  first->setScroll(first->scrollX() + 37, first->scrollY() - 12);
  const double zoom = first->zoom();
  const int sx = first->scrollX(), sy = first->scrollY();
  // The scroll of a pan is stored as the pan goes: drag one.
  tools().SetToolMode(kToolPan);
  const QPoint centre = viewer().rect().center();
  // Dragging the pointer by (−20, −10) moves the scroll the opposite way. For example, a scroll of
  // (50, 30) becomes (70, 40), as checked on this line and after the reload.
  tools().pressButton(1, 0, centre.x(), centre.y());
  tools().movePointer(1, 0, centre.x() - 20, centre.y() - 10);
  tools().releaseButton(1, 0, centre.x() - 20, centre.y() - 10);
  EXPECT_EQ(first->scrollX(), sx + 20);

  // Switching away and back makes the tile load again from its file, as a new image object.
  study().ImgPrev_MouseDown(2, 1);
  ASSERT_EQ(tools().current()->file(), b);
  study().ImgPrev_MouseDown(1, 1);
  auto again = tools().current();
  ASSERT_EQ(again->file(), a);
  EXPECT_NE(again.get(), first.get()) << "read from its file again";
  // Inversion shows as a negated width, yet the stored file's (0028,1051) entry still holds the
  // positive width.
  EXPECT_EQ(again->windowWidth(), -width) << "still inverted";
  EXPECT_DOUBLE_EQ(again->zoom(), zoom);
  EXPECT_EQ(again->scrollX(), sx + 20);
  EXPECT_EQ(again->scrollY(), sy + 10);
  // Zoom 1.5 appears as "150 %".
  EXPECT_EQ(zoomLine(*again), QStringLiteral("150 %"));
  EXPECT_EQ(DicomObject::read(a).number(Tag{0x0028, 0x1051}).value_or(0), width)
      << "the stored file keeps a valid window width";

  // The other tile kept its own state, and a new study starts afresh.
  study().ImgPrev_MouseDown(2, 1);
  // Tile 2 was never inverted, so its width stays positive.
  EXPECT_GT(tools().current()->windowWidth(), 0);
  // After `ClearStudy`, loading the same file again starts from the stored width with no
  // inversion.
  study().ClearStudy();
  study().CreateThumbnailImage(a);
  EXPECT_EQ(tools().current()->windowWidth(), width);
}

TEST_F(ViewerState, TheZoomLineShowsTheFittedZoomAfterEveryLoad) {
  startShown();
  const QString a = exposure(), b = exposure();
  study().CreateThumbnailImage(a);
  auto image = tools().current();
  ASSERT_TRUE(image);
  // The fitted zoom is rounded to whole percent. For example, 0.4637 shows as "46 %".
  const double fitted = image->displayedZoom();
  ASSERT_GT(std::abs(fitted - 1.0), 0.05) << "the fixture's image does not fit at 100 %";
  const QString expected = QStringLiteral("%1 %").arg(int(std::nearbyint(fitted * 100)));
  EXPECT_EQ(zoomLine(*image), expected);
  study().CreateThumbnailImage(b);
  study().ImgPrev_MouseDown(1, 1);
  EXPECT_EQ(zoomLine(*tools().current()), expected);
  window->ui().toolbarAction(QStringLiteral("tbLayout"), QStringLiteral("disp2"))->trigger();
  for (int i = 1; i <= viewer().count(); ++i) {
    auto shown = viewer().image(i);
    EXPECT_EQ(zoomLine(*shown),
              QStringLiteral("%1 %").arg(int(std::nearbyint(shown->displayedZoom() * 100))))
        << "cell " << i;
  }
}

TEST_F(ViewerState, TheCropKeyLetsGoWhenTheCutOutHandsBackToPanning) {
  startShown();
  // A registered patient: the cut-out joins the open study.
  station->records->insertPatient(PatientRow{QStringLiteral("P1"), QStringLiteral("Berg"),
                                             QStringLiteral("Eva"), QDate(1970, 5, 6),
                                             QStringLiteral("F")});
  study().CreateThumbnailImage(exposure());
  MainFormUi &ui = window->ui();
  ui.cmdTouchCrop->click();
  EXPECT_EQ(tools().GetToolMode(), kToolCrop);
  QAction *roi = ui.toolbarAction(QStringLiteral("tbImage"), QStringLiteral("roi"));
  EXPECT_TRUE(ui.cmdTouchCrop->styleSheet().contains(QStringLiteral("#8080ff")));
  EXPECT_TRUE(roi->isChecked());
  // The queued answer "Yes" answers the confirmation the crop asks for.
  messages.answers << MessageAnswer::Yes;
  const QRect cell = viewer().cellRect(1);
  // The drag spans a 120 by 80 pixel rectangle around the cell centre.
  const QPoint from = cell.center() - QPoint(60, 40), to = cell.center() + QPoint(60, 40);
  tools().pressButton(1, 0, from.x(), from.y());
  tools().movePointer(1, 0, to.x(), to.y());
  tools().releaseButton(1, 0, to.x(), to.y());
  ASSERT_EQ(study().strip().visibleCount(), 2) << "the cut-out became a tile";
  // Once the cut-out is made, the mode returns to pan. The crop key loses its highlight colour,
  // and the toolbar shows pan checked instead of roi.
  EXPECT_EQ(tools().GetToolMode(), kToolPan);
  EXPECT_FALSE(ui.cmdTouchCrop->styleSheet().contains(QStringLiteral("#8080ff")));
  EXPECT_FALSE(roi->isChecked());
  EXPECT_TRUE(ui.toolbarAction(QStringLiteral("tbImage"), QStringLiteral("pan"))->isChecked());
}

TEST_F(ViewerState, CornerLinesOfEveryLayoutStayInsideTheirCell) {
  startShown();
  for (int i = 0; i < 4; ++i)
    study().CreateThumbnailImage(exposure());
  study().ImgPrev_MouseDown(1, 1);
  for (const char *layout : {"disp1", "disp2", "disp4"}) {
    SCOPED_TRACE(layout);
    window->ui().toolbarAction(QStringLiteral("tbLayout"), QString::fromLatin1(layout))->trigger();
    ASSERT_GE(viewer().count(), 1);
    for (int i = 1; i <= viewer().count(); ++i) {
      const QRect cell = viewer().cellRect(i);
      // Only non-empty text labels fixed to the screen are checked. Their rectangles are relative
      // to the cell, so they must lie between 0 and the cell height.
      for (const imaging::Label &l : viewer().image(i)->labels) {
        if (!l.fixedToScreen || l.kind != imaging::LabelKind::Text || l.text.isEmpty())
          continue;
        EXPECT_GE(l.rect.top(), 0) << l.text.toStdString();
        EXPECT_LE(l.rect.bottom(), cell.height()) << l.text.toStdString() << " cell " << i;
      }
    }
    // After a resize too.
    window->resize(1200, 800);
    QApplication::processEvents();
    window->workspace().relayout();
    const QRect cell = viewer().cellRect(1);
    for (const imaging::Label &l : viewer().image(1)->labels) {
      if (l.fixedToScreen && l.kind == imaging::LabelKind::Text && !l.text.isEmpty()) {
        EXPECT_LE(l.rect.bottom(), cell.height()) << l.text.toStdString();
      }
    }
    window->resize(1400, 900);
    QApplication::processEvents();
    window->workspace().relayout();
  }
}

TEST_F(ViewerState, OneImageIsCountedInTheSingular) {
  const struct {
    int language;
    const char *one, *two;
  } cases[] = {{0, "1 Bild", "2 Bilder"}, {1, "1 Image", "2 Images"}, {2, "1 Bild", "2 Bilder"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.language);
    // Settings are written before `start()`, which reads them. The exit at the end of each round
    // closes the window before the next round starts.
    setting("GUI", "Language", QString::number(c.language));
    setting("Image", "AutoCheckSend", QStringLiteral("1"));
    start();
    study().CreateThumbnailImage(exposure());
    EXPECT_EQ(window->ui().StatusBar1Panel[2]->text(), QString::fromUtf8(c.one));
    study().CreateThumbnailImage(exposure());
    EXPECT_EQ(window->ui().StatusBar1Panel[2]->text(), QString::fromUtf8(c.two));
    window->mnuExit_Click();
  }
}
