// What the overlay puts on the screen and into pixels: the burned-in scale's caption
// whole and inside the image, corner lines readable on bright anatomy and kept apart.
#include "dicom/DicomObject.h"
#include "imaging/ImageRenderer.h"
#include "review/Overlay.h"
#include "support/TempStation.h"
#include "support/TestImages.h"
#include "viewer/ViewerImage.h"
#include "viewer/ViewerWidget.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace quendril;
using dicom::DicomObject;
using dicom::Tag;
using imaging::Label;
using imaging::PixelImage;

namespace {

// Pixels brighter than the dark background inside a rectangle.
int litPixels(const PixelImage &p, const QRect &r) {
  int lit = 0;
  const QRect inside = r & QRect(0, 0, p.width, p.height);
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x)
      lit += p.grey[size_t(y) * p.width + x] > 100 ? 1 : 0;
  return lit;
}

PixelImage blank(int width, int height) {
  PixelImage p;
  p.width = width;
  p.height = height;
  p.bitsStored = 12;
  p.grey.assign(size_t(width) * height, 0);
  return p;
}

} // namespace

TEST(ScaleImage, TheCaptionIsBurnedInWholeBesideTheScale) {
  // Vertical scales stand at the right edge, horizontal ones at the bottom; narrow
  // images too. 0.5 mm pixels.
  const struct {
    int columns, rows, mm;
  } cases[] = {{400, 600, 100}, {1200, 1400, 200}, {180, 700, 50}, {700, 400, 100}, {230, 200, 20}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.columns << " x " << c.rows << ", " << c.mm << " mm");
    const ScaleLabels s = scaleLabels(c.columns, c.rows, c.mm, 0.5);
    const QRectF image(0, 0, c.columns, c.rows);
    EXPECT_TRUE(image.contains(s.caption.rect)) << "caption box inside the image";
    // The caption alone on a large blank image gives every pixel of its text.
    PixelImage alone = blank(2000, 2000);
    Label moved = s.caption;
    moved.rect.moveTopLeft(QPointF(500, 500));
    imaging::burnLabels(alone, {moved}, 0.5, 0.5);
    const int whole = litPixels(alone, QRect(0, 0, 2000, 2000));
    ASSERT_GT(whole, 100);
    EXPECT_EQ(litPixels(alone, moved.rect.toAlignedRect()), whole) << "its box holds the text";
    // Burned with its scale: the same pixels inside the caption's box, none taken by
    // the ticks.
    PixelImage burned = blank(c.columns, c.rows);
    imaging::burnLabels(burned, {s.caption}, 0.5, 0.5);
    EXPECT_EQ(litPixels(burned, QRect(0, 0, c.columns, c.rows)), whole) << "nothing cut off";
    // Beside a vertical scale with room for both, the caption keeps clear of the ticks.
    if (c.rows > c.columns && c.columns > s.caption.rect.width() + 70) {
      PixelImage ticks = blank(c.columns, c.rows);
      imaging::burnLabels(ticks, {s.ruler}, 0.5, 0.5);
      EXPECT_EQ(litPixels(ticks, s.caption.rect.toAlignedRect()), 0) << "the scale keeps clear";
    }
  }
}

TEST(ScaleImage, TheWrittenImageCarriesTheWholeCaption) {
  test::TempStation st(false);
  QDir().mkpath(st.path(QStringLiteral("scans")));
  DicomObject o = test::greyImage(400, 600, 12, [](int, int) { return uint16_t(0); });
  o.setText(Tag{0x0028, 0x0030}, QStringLiteral("0.5\\0.5"));
  o.setText(Tag{0x0028, 0x1050}, QStringLiteral("2048"));
  o.setText(Tag{0x0028, 0x1051}, QStringLiteral("4096"));
  auto pixels = std::make_shared<const PixelImage>(o.pixels());
  viewer::ViewerImage image(std::move(o), pixels);
  const QString path = CreateImageWithScale(image, 100, st.path(QStringLiteral("scans")), false);
  const PixelImage written = DicomObject::read(path).pixels();
  const ScaleLabels s = scaleLabels(400, 600, 100, 0.5);
  PixelImage caption = blank(400, 600);
  imaging::burnLabels(caption, {s.caption}, 0.5, 0.5);
  const QRect box = s.caption.rect.toAlignedRect();
  EXPECT_GT(litPixels(written, box), 100);
  EXPECT_EQ(litPixels(written, box), litPixels(caption, box));
}

namespace {

// A corner line drawn over a cell of the given width on a white picture.
QImage cornerLines(int width, const QList<Label> &lines) {
  PixelImage white = blank(width, 100);
  std::fill(white.grey.begin(), white.grey.end(), uint16_t(4095));
  imaging::ImageRenderer renderer(std::make_shared<const PixelImage>(white));
  renderer.setWindow(4096, 2048);
  renderer.setCellSize(QSize(width, 100));
  QImage picture = renderer.picture();
  imaging::drawLabels(picture, renderer, lines, 0, 0);
  return picture;
}

int darkColumns(const QImage &picture, int fromX, int toX) {
  int dark = 0;
  for (int x = std::max(0, fromX); x < std::min(picture.width(), toX); ++x)
    for (int y = 0; y < picture.height(); ++y)
      if (qGray(picture.pixel(x, y)) < 64) {
        ++dark;
        break;
      }
  return dark;
}

} // namespace

TEST(OverlayLines, WhiteTextHasADarkEdgeOnABrightImage) {
  const Label line = overlayText(QStringLiteral("Berg, Eva"), 0, 10, true, false);
  const QImage picture = cornerLines(300, {line});
  EXPECT_GT(darkColumns(picture, 0, 300), 20) << "the text is outlined";
  int white = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x)
      white += picture.pixel(x, y) == qRgb(255, 255, 255) ? 1 : 0;
  EXPECT_GT(white, 300 * 100 / 2) << "the image stays as it was around the text";
}

TEST(OverlayLines, LeftAndRightLinesOfANarrowCellNeverMeet) {
  const Label left =
      overlayText(QStringLiteral("Bergström-Lindqvist, Eva-Charlotte"), 0, 10, true, false);
  const Label right = overlayText(QStringLiteral("THORAX PA STEHEND 2 EBENEN"), 0, 10, true, true);
  for (int width : {160, 240, 400}) {
    SCOPED_TRACE(width);
    const QImage both = cornerLines(width, {left, right});
    // A gap in the middle of the cell and at both of its edges: nothing drawn there.
    EXPECT_EQ(darkColumns(both, width / 2 - 2, width / 2 + 2), 0);
    EXPECT_EQ(darkColumns(both, 0, 2), 0);
    EXPECT_EQ(darkColumns(both, width - 2, width), 0);
    EXPECT_GT(darkColumns(both, 0, width / 2), 10) << "the left line is there";
    EXPECT_GT(darkColumns(both, width / 2, width), 10) << "the right line is there";
    // Alone on its row, a line may use the whole cell, still inside its margins.
    const QImage alone = cornerLines(width, {left, overlayText(QString(), 0, 10, true, true)});
    EXPECT_GT(darkColumns(alone, width / 2, width), 10);
    EXPECT_EQ(darkColumns(alone, width - 2, width), 0);
  }
}

TEST(OverlayLines, TheMarkerFollowingThePointerHasTheDarkEdgeToo) {
  DicomObject o = test::greyImage(200, 200, 12, [](int, int) { return uint16_t(4095); });
  o.setText(Tag{0x0028, 0x1050}, QStringLiteral("2048"));
  o.setText(Tag{0x0028, 0x1051}, QStringLiteral("4096"));
  auto pixels = std::make_shared<const PixelImage>(o.pixels());
  viewer::ViewerWidget viewer;
  viewer.resize(200, 200);
  viewer.append(std::make_shared<viewer::ViewerImage>(std::move(o), pixels));
  Label marker = sideMarker(QStringLiteral("R"));
  marker.rect.moveTopLeft(QPointF(60, 40));
  viewer.overlay << marker;
  const QImage shot = viewer.grab().toImage();
  int dark = 0, white = 0;
  for (int y = 40; y < 160; ++y)
    for (int x = 60; x < 160; ++x) {
      const int g = qGray(shot.pixel(x, y));
      dark += g < 64 ? 1 : 0;
      white += g > 250 ? 1 : 0;
    }
  EXPECT_GT(dark, 100) << "the letter's edge";
  EXPECT_GT(white, 1000) << "the white image and the white letter";
}

// The full overlay of an image in one cell of the four-cell layout: every corner line
// drawn alone (the others keep their place but show nothing) covers pixels no other
// line covers, and all of them stay inside the cell. Long names and descriptions are
// shortened, never run into the neighbouring corner or the next line.
TEST(OverlayLines, EveryLineOfAFourCellLayoutCellStaysApart) {
  const QSize cell(400, 300); // an 800 x 600 viewer in 2 x 2
  DicomObject o =
      test::greyImage(cell.width(), cell.height(), 12, [](int, int) { return uint16_t(2048); });
  o.setText(Tag{0x0008, 0x0020}, QStringLiteral("20261213"));
  o.setText(Tag{0x0008, 0x0030}, QStringLiteral("175214"));
  o.setText(Tag{0x0008, 0x0060}, QStringLiteral("CR"));
  o.setText(Tag{0x0008, 0x0080}, QStringLiteral("Universitätsklinikum Nord, Zentralradiologie"));
  o.setText(Tag{0x0019, 0x0024}, QStringLiteral("Hand^MITTEL"));
  o.setText(Tag{0x0020, 0x0013}, QStringLiteral("12"));
  o.setText(Tag{0x0020, 0x4000}, QStringLiteral("Nachaufnahme nach Reposition, Gips angelegt"));
  o.setText(Tag{0x0028, 0x1050}, QStringLiteral("2048"));
  o.setText(Tag{0x0028, 0x1051}, QStringLiteral("4096"));
  auto pixels = std::make_shared<const PixelImage>(o.pixels());
  viewer::ViewerImage image(std::move(o), pixels);
  const QStringList fields = {QStringLiteral("Bergström-Lindqvist, Eva-Charlotte Margareta"),
                              QStringLiteral("PAT-2026-000123456"),
                              QStringLiteral("05.06.1970"),
                              QStringLiteral("F"),
                              QStringLiteral("HANDGELENK"),
                              QStringLiteral("Handgelenk links in zwei Ebenen^dp und seitlich"),
                              QStringLiteral("ACC-2026-99887766")};
  buildOverlay(image, fields, cell.height(), false);
  image.renderer().setCellSize(cell);

  const auto corner = [](const Label &l) {
    return l.kind == imaging::LabelKind::Text && l.fixedToScreen && !l.text.isEmpty();
  };
  const auto draw = [&](const QList<Label> &labels) {
    QImage picture = image.renderer().picture().convertToFormat(QImage::Format_RGB32);
    imaging::drawLabels(picture, image.renderer(), labels, 0, 0);
    return picture;
  };
  const QImage background = draw({});
  std::vector<std::vector<bool>> drawn;
  QStringList texts;
  for (qsizetype i = 0; i < image.labels.size(); ++i) {
    if (!corner(image.labels[i]))
      continue;
    QList<Label> alone = image.labels;
    for (qsizetype j = 0; j < alone.size(); ++j)
      if (j != i && corner(alone[j]))
        alone[j].text = QStringLiteral(" "); // in its place, drawing nothing
    const QImage picture = draw(alone);
    ASSERT_EQ(picture.size(), cell);
    std::vector<bool> mask(std::size_t(cell.width()) * cell.height(), false);
    int count = 0;
    for (int y = 0; y < cell.height(); ++y)
      for (int x = 0; x < cell.width(); ++x)
        if (picture.pixel(x, y) != background.pixel(x, y)) {
          mask[std::size_t(y) * cell.width() + x] = true;
          ++count;
          EXPECT_TRUE(x >= 1 && x < cell.width() - 1)
              << image.labels[i].text.toStdString() << " reaches the cell's edge";
        }
    EXPECT_GT(count, 20) << image.labels[i].text.toStdString() << " is shown";
    drawn.push_back(std::move(mask));
    texts << image.labels[i].text;
  }
  ASSERT_GE(texts.size(), 15);
  for (std::size_t a = 0; a < drawn.size(); ++a)
    for (std::size_t b = a + 1; b < drawn.size(); ++b) {
      int shared = 0;
      for (std::size_t p = 0; p < drawn[a].size(); ++p)
        shared += drawn[a][p] && drawn[b][p] ? 1 : 0;
      EXPECT_EQ(shared, 0) << texts[qsizetype(a)].toStdString() << " | "
                           << texts[qsizetype(b)].toStdString();
    }
}
