// A side marker placed in the main window stays with its image: written into the
// stored file as an overlay plane that DCMTK's own dump reads, and shown again when
// the image is reopened.
#include "app/AppFixture.h"
#include "app/StudyController.h"
#include "app/Workspace.h"
#include "dicom/DicomObject.h"
#include "review/Orientation.h"
#include "review/SideMarker.h"
#include "review/ViewerTools.h"
#include "support/TestImages.h"
#include "support/ToolRun.h"
#include "viewer/ViewerWidget.h"

#include <QApplication>

using namespace quendril;
using dicom::DicomObject;
using dicom::Tag;

namespace {

struct Marker : test::AppFixture {
  QString exposure() { return storedExposure(QStringLiteral("1.2.9")); }
  StudyController &study() { return window->workspace().study(); }
  ViewerTools &tools() { return window->workspace().tools(); }
  viewer::ViewerWidget &viewer() { return *window->ui().DV; }
  // Places a marker with the pointer at a viewer point; returns the image pixel there.
  QPointF place(QAction *entry, QPoint at) {
    entry->trigger();
    tools().movePointer(0, 0, at.x(), at.y());
    const QPointF pixel = viewer().imagePixelAt(viewer().hitTest(at), at);
    tools().pressButton(1, 0, at.x(), at.y());
    tools().releaseButton(1, 0, at.x(), at.y());
    return pixel;
  }
};

QString dump(const QString &file) {
  return QString::fromUtf8(test::dcmdump({QStringLiteral("+L"), file}).out);
}

} // namespace

TEST_F(Marker, APlacedMarkerIsStoredAsAnOverlayPlaneAndShownAgain) {
  start();
  window->resize(1400, 900);
  window->show();
  QApplication::processEvents();
  window->workspace().relayout();
  const QString a = exposure(), b = exposure();
  study().CreateThumbnailImage(a);
  study().CreateThumbnailImage(b);
  study().ImgPrev_MouseDown(1, 1);
  ASSERT_EQ(tools().current()->file(), a);
  const QRect cell = viewer().cellRect(1);
  const QPointF r = place(window->ui().mnuImageMarkerR, cell.center());
  const QPointF l = place(window->ui().mnuImageMarkerL, cell.center() + QPoint(-150, 40));

  // Another tile: the shown image is written back with its markers.
  study().ImgPrev_MouseDown(2, 1);
  const DicomObject stored = DicomObject::read(a);
  const auto planes = stored.overlayPlanes();
  ASSERT_EQ(planes.size(), 2u);
  EXPECT_EQ(planes[0].label, QStringLiteral("R"));
  EXPECT_EQ(planes[1].label, QStringLiteral("L"));
  for (const auto &plane : planes)
    EXPECT_EQ(plane.description, sideMarkerDescription());
  EXPECT_NEAR(planes[0].originColumn - 1, r.x(), 1.0);
  EXPECT_NEAR(planes[0].originRow - 1, r.y(), 1.0);
  EXPECT_NEAR(planes[1].originColumn - 1, l.x(), 1.0);
  const QString text = dump(a);
  for (const char *line : {"(6000,0040) CS [G]", "(6000,1500) LO [R]", "(6000,0100) US 1",
                           "(6002,1500) LO [L]", "(6000,3000) OW", "(6002,3000) OW"})
    EXPECT_TRUE(text.contains(QLatin1String(line))) << line;
  EXPECT_TRUE(DicomObject::read(b).overlayPlanes().empty()) << "the other image has none";

  // Reopened, the image shows its planes; saved again, it keeps exactly two.
  study().ImgPrev_MouseDown(1, 1);
  int shown = 0;
  for (const imaging::Label &label : tools().current()->labels)
    shown += label.kind == imaging::LabelKind::Bitmap ? 1 : 0;
  EXPECT_EQ(shown, 2);
  window->ui().mnuInvert->trigger();
  study().ImgPrev_MouseDown(2, 1);
  EXPECT_EQ(DicomObject::read(a).overlayPlanes().size(), 2u);
}

TEST_F(Marker, AnImageWithAMarkerThatIsSentTurnedKeepsItOnTheAnatomy) {
  start();
  DicomObject o = test::greyImage(60, 40, 12, [](int, int) { return uint16_t(0); });
  imaging::OverlayPlane plane = imaging::OverlayPlane::blank(0, 1, 1);
  plane.setBit(0, 0, true);
  plane.originColumn = 51; // pixel (50, 10)
  plane.originRow = 11;
  o.setOverlayPlane(0, plane);
  o.setNumber(Tag{0x0019, 0x0022}, 1); // a quarter turn counter-clockwise
  const DicomObject sent = MakeOrientationPermanent(std::move(o));
  const auto planes = sent.overlayPlanes();
  ASSERT_EQ(planes.size(), 1u);
  // (x, y) -> (y, width - 1 - x) for pixels: (50, 10) -> (10, 9).
  EXPECT_EQ(planes[0].originColumn - 1, 10);
  EXPECT_EQ(planes[0].originRow - 1, 9);
}
