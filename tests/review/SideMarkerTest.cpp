// Side markers as overlay planes: where a placed marker's plane lies, and how planes
// follow the pixels when they are turned or cut.
#include "review/SideMarker.h"
#include "imaging/ImageRenderer.h"
#include "review/Overlay.h"
#include "support/TempStation.h"
#include "support/TestImages.h"

#include <gtest/gtest.h>

using namespace quendril;
using dicom::DicomObject;
using imaging::Label;
using imaging::OverlayPlane;
using imaging::PixelImage;

namespace {

DicomObject image(int width, int height) {
  return test::greyImage(width, height, 12, [](int, int) { return uint16_t(0); });
}

int setBits(const OverlayPlane &p) {
  int n = 0;
  for (uint8_t b : p.bits)
    n += b;
  return n;
}

// A plane of one set bit at 0-based image pixel (x, y), in a 3 x 2 box whose other
// bits are off, so that its position and its extent are both tested.
OverlayPlane onePixel(int index, int x, int y) {
  OverlayPlane p = OverlayPlane::blank(index, 2, 3);
  p.originColumn = x;   // the box starts one pixel to the left ...
  p.originRow = y + 1;  // ... and on the pixel's row (1-based)
  p.setBit(0, 1, true); // column x, row y
  p.label = QStringLiteral("R");
  p.description = sideMarkerDescription();
  return p;
}

QPoint setBitAt(const OverlayPlane &p) {
  for (int r = 0; r < p.rows; ++r)
    for (int c = 0; c < p.columns; ++c)
      if (p.bit(r, c))
        return QPoint(p.originColumn - 1 + c, p.originRow - 1 + r);
  return QPoint(-1, -1);
}

} // namespace

TEST(SideMarker, APlacedMarkerBecomesAPlaneOfItsLetterWhereItWasPut) {
  const Label pointer = sideMarker(QStringLiteral("R"));
  // Placed at zoom 0.5: on the image it is twice as large as on the screen.
  const Label placed = placedMarker(pointer, QPointF(100, 80), 0.5);
  EXPECT_TRUE(isPlacedMarker(placed));
  EXPECT_DOUBLE_EQ(placed.font.pointSizeF(), pointer.font.pointSizeF() * 2);
  EXPECT_FALSE(placed.fixedToScreen);
  const auto plane = markerPlane(placed, 3, QSize(600, 500));
  ASSERT_TRUE(plane);
  EXPECT_EQ(plane->index, 3);
  EXPECT_EQ(plane->originColumn, 101) << "1-based";
  EXPECT_EQ(plane->originRow, 81);
  EXPECT_EQ(plane->label, QStringLiteral("R"));
  EXPECT_EQ(plane->description, sideMarkerDescription());
  EXPECT_GT(plane->rows, 100) << "a 70 point letter at double size";
  EXPECT_GT(setBits(*plane), 500);
  EXPECT_LT(setBits(*plane), plane->rows * plane->columns / 2) << "a letter, not a block";

  // Near the edge the plane is clipped to the image; wholly outside there is none.
  const auto edge = markerPlane(placedMarker(pointer, QPointF(580, 470), 1), 0, QSize(600, 500));
  ASSERT_TRUE(edge);
  EXPECT_EQ(edge->originColumn + edge->columns - 1, 600);
  EXPECT_EQ(edge->originRow + edge->rows - 1, 500);
  EXPECT_FALSE(markerPlane(placedMarker(pointer, QPointF(700, 10), 1), 0, QSize(600, 500)));
}

TEST(SideMarker, PlacedMarkersTakeTheFreePlanesAndNeverReplaceOneInUse) {
  DicomObject o = image(300, 200);
  o.setOverlayPlane(0, onePixel(0, 5, 5));
  const Label pointer = sideMarker(QStringLiteral("L"));
  QList<Label> labels{overlayText(QStringLiteral("a line"), 0, 0, true, false),
                      placedMarker(pointer, QPointF(10, 10), 1),
                      placedMarker(sideMarker(QStringLiteral("R")), QPointF(150, 10), 1)};
  EXPECT_EQ(writeMarkerPlanes(o, labels, QSize(300, 200)), 2);
  const auto planes = o.overlayPlanes();
  ASSERT_EQ(planes.size(), 3u);
  EXPECT_EQ(planes[0].label, QStringLiteral("R")) << "the plane that was there stays";
  EXPECT_EQ(planes[0].rows, 2);
  EXPECT_EQ(planes[1].index, 1);
  EXPECT_EQ(planes[1].label, QStringLiteral("L"));
  EXPECT_EQ(planes[2].index, 2);
  // Sixteen planes are all DICOM has: a seventeenth marker is logged, not dropped
  // silently, and the planes in use stay.
  test::TempStation st(false);
  for (int i = 3; i < 16; ++i)
    o.setOverlayPlane(i, onePixel(i, i, i));
  EXPECT_EQ(writeMarkerPlanes(o, labels, QSize(300, 200)), 0);
  EXPECT_EQ(o.overlayPlanes().size(), 16u);
  EXPECT_EQ(o.overlayPlanes()[1].label, QStringLiteral("L"));
  EXPECT_TRUE(QString::fromUtf8(st.read(QStringLiteral("Logs/Error.log")))
                  .contains(QStringLiteral("ViewerTools StoreSideMarker")));
}

TEST(SideMarker, PlanesTurnWithThePixels) {
  // For every rotation and flip the set bit lands on the pixel that the pixels' own
  // turn moves the marked pixel to.
  for (int rotate = 0; rotate < 4; ++rotate)
    for (int flip = 0; flip < 4; ++flip) {
      SCOPED_TRACE(testing::Message() << "rotate " << rotate << " flip " << flip);
      PixelImage pixels;
      pixels.width = 7;
      pixels.height = 4;
      pixels.bitsStored = 12;
      pixels.grey.assign(28, 0);
      pixels.grey[size_t(1) * 7 + 5] = 4000; // (5, 1)
      const PixelImage turned = imaging::transformedCopy(pixels, rotate, flip);
      QPoint expected;
      for (int y = 0; y < turned.height; ++y)
        for (int x = 0; x < turned.width; ++x)
          if (turned.grey[size_t(y) * turned.width + x] == 4000)
            expected = QPoint(x, y);
      DicomObject o = image(7, 4);
      o.setOverlayPlane(2, onePixel(2, 5, 1));
      turnOverlayPlanes(o, QSize(7, 4), rotate, flip);
      const auto planes = o.overlayPlanes();
      ASSERT_EQ(planes.size(), 1u);
      EXPECT_EQ(setBitAt(planes[0]), expected);
      EXPECT_EQ(setBits(planes[0]), 1);
      EXPECT_EQ(planes[0].rows * planes[0].columns, 6)
          << planes[0].rows << "x" << planes[0].columns << " at " << planes[0].originColumn << ","
          << planes[0].originRow;
      EXPECT_EQ(planes[0].label, QStringLiteral("R"));
    }
}

TEST(SideMarker, ACutOutKeepsThePlanesOverItsRegion) {
  DicomObject o = image(300, 200);
  o.setOverlayPlane(0, onePixel(0, 120, 60)); // inside the region
  o.setOverlayPlane(1, onePixel(1, 10, 10));  // outside
  cutOverlayPlanes(o, QRect(100, 50, 80, 40));
  const auto planes = o.overlayPlanes();
  ASSERT_EQ(planes.size(), 1u);
  EXPECT_EQ(setBitAt(planes[0]), QPoint(20, 10));
}

TEST(SideMarker, StoredPlanesAreShownOverTheImageWhereTheyLie) {
  DicomObject o = test::greyImage(300, 200, 12, [](int, int) { return uint16_t(2000); });
  o.setOverlayPlane(4, onePixel(4, 40, 30));
  const QList<Label> labels = overlayPlaneLabels(o);
  ASSERT_EQ(labels.size(), 1);
  EXPECT_EQ(labels[0].kind, imaging::LabelKind::Bitmap);
  EXPECT_FALSE(labels[0].fixedToScreen);
  // Drawn on a cell at zoom 2 turned a quarter: white where the renderer shows image
  // pixel (40, 30), a dark edge around it.
  auto pixels = std::make_shared<const PixelImage>(o.pixels());
  imaging::ImageRenderer renderer(pixels);
  renderer.setWindow(4096, 2048);
  imaging::ViewGeometry g;
  g.fit = false;
  g.zoom = 2;
  g.rotate = 1;
  renderer.setGeometry(g);
  renderer.setCellSize(QSize(400, 600));
  QImage picture = renderer.picture();
  imaging::drawLabels(picture, renderer, labels, 0, 0);
  const QPoint at = renderer.cellPointOf(QPointF(40.5, 30.5)).toPoint();
  EXPECT_EQ(qGray(picture.pixel(at)), 255);
  const QPoint beside = renderer.cellPointOf(QPointF(41.5, 30.5)).toPoint();
  EXPECT_LT(qGray(picture.pixel(beside)), 64) << "the dark edge";
  const QPoint away = renderer.cellPointOf(QPointF(60.5, 30.5)).toPoint();
  EXPECT_NEAR(qGray(picture.pixel(away)), 125, 10) << "the image around it as it was";
}
