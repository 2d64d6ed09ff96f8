// The film preview: its labels, their places and texts, and the picture that is printed.
#include "dicomnet/PrintPreview.h"

#include "imaging/RenderResample.h"
#include "support/TestImages.h"

#include <QImage>
#include <gtest/gtest.h>

namespace quendril {
namespace {

using dicom::Tag;
using viewer::ViewerImage;

/// A dark 300 x 200 exposure of John Doe; the window makes every pixel black on film.
std::shared_ptr<ViewerImage> shownImage(int rotate = 0, int flip = 0) {
  // The window width 400 at level 2200 covers 2000 to 2400. Every pixel at 100 lies below it,
  // which is why the film is black.
  dicom::DicomObject o = test::greyImage(300, 200, 12, [](int, int) { return uint16_t(100); });
  o.setText(Tag{0x0010, 0x0010}, QStringLiteral("Doe^John"));
  o.setText(Tag{0x0010, 0x0020}, QStringLiteral("P-17"));
  o.setText(Tag{0x0010, 0x0030}, QStringLiteral("19700102"));
  // The study date and time become the datetime label "20240301 / 101500".
  o.setText(Tag{0x0008, 0x0020}, QStringLiteral("20240301"));
  o.setText(Tag{0x0008, 0x0033}, QStringLiteral("101500"));
  auto pixels = std::make_shared<const imaging::PixelImage>(o.pixels());
  auto image = std::make_shared<ViewerImage>(std::move(o), pixels);
  // The arguments are width and then level, as windowWidth 400 and windowLevel 2200 show further
  // down.
  image->setWindow(400, 2200);
  image->setRotate(rotate);
  image->setFlip(flip);
  return image;
}

// Only the size is set; every other font field keeps its default.
FilmLabelFont fontOfSize(int size) {
  FilmLabelFont f;
  f.size = size;
  return f;
}

constexpr int kEnglish = 1;

/// Where a label's text starts on the film as shown.
QPointF onFilm(const ViewerImage &image, const imaging::Label &l) {
  // Orientation maps image coordinates to the picture as shown after rotate and flip. Both corners
  // are mapped and the rectangle normalized, because a turn or flip can swap which corner ends up
  // top-left.
  const auto o =
      imaging::render::Orientation::of(image.columns(), image.rows(), image.rotate(), image.flip());
  return QRectF(o.toPicture(l.rect.topLeft()), o.toPicture(l.rect.bottomRight()))
      .normalized()
      .topLeft();
}

// For both font sizes and all four turns, the labels must land in the same place on the shown
// film. Rotate 2 is also flipped, to cover flips.
TEST(FilmPreview, TheColumnOfLabelsStandsAtTheFilmsLeftEdgeForAnyFontSizeAndTurn) {
  for (int size : {48, 20}) {
    for (int rotate : {0, 1, 2, 3}) {
      SCOPED_TRACE(testing::Message() << "font " << size << ", rotate " << rotate);
      const auto shown = shownImage(rotate, rotate == 2 ? 1 : 0);
      const FilmPreview preview(*shown, fontOfSize(size), kEnglish, QStringLiteral("Check"), true);
      const ViewerImage &image = *preview.image();
      QStringList order;
      for (const imaging::Label &l : image.labels)
        order << l.tag;
      EXPECT_EQ(order, (QStringList{"name", "id", "dob", "comment", "datetime", "wl"}));
      const double f = size;
      // Lines start at x = 10 and f + 5, then move down 2f each. With f = 20 the tops are 25, 65,
      // 105, 145 and 185, and the comment takes no place in the column.
      const std::pair<const char *, double> column[] = {{"name", f + 5},
                                                        {"id", 3 * f + 5},
                                                        {"dob", 5 * f + 5},
                                                        {"datetime", 7 * f + 5},
                                                        {"wl", 9 * f + 5}};
      for (const auto &[tag, top] : column) {
        const imaging::Label *l = preview.label(QLatin1String(tag));
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(onFilm(image, *l), QPointF(10, top)) << tag;
        EXPECT_EQ(l->font.pixelSize(), size);
        EXPECT_EQ(l->textColor, QColor(Qt::white));
        EXPECT_TRUE(l->alignment & Qt::AlignLeft);
        EXPECT_TRUE(l->visible);
      }
      const imaging::Label *comment = preview.label(QStringLiteral("comment"));
      ASSERT_NE(comment, nullptr);
      // The comment starts at the left edge, on the name's line, and is centred and bottom-aligned
      // instead of left-aligned.
      EXPECT_EQ(onFilm(image, *comment), QPointF(0, f + 5));
      EXPECT_EQ(comment->alignment, Qt::AlignHCenter | Qt::AlignBottom);
    }
  }
}

TEST(FilmPreview, TheLabelsTellThePatientTheStudyAndTheWindow) {
  const auto shown = shownImage();
  const FilmPreview preview(*shown, fontOfSize(48), kEnglish, QStringLiteral("Left knee"), true);
  // Doe^John becomes "Doe, John", and 19700102 is shown as 01/02/1970 in the English interface.
  const std::pair<const char *, const char *> texts[] = {{"name", "Doe, John"},
                                                         {"id", "P-17"},
                                                         {"dob", "01/02/1970"},
                                                         {"comment", "Left knee"},
                                                         {"datetime", "20240301 / 101500"},
                                                         {"wl", "W: 400 / L: 2200"}};
  for (const auto &[tag, text] : texts) {
    ASSERT_NE(preview.label(QLatin1String(tag)), nullptr) << tag;
    EXPECT_EQ(preview.label(QLatin1String(tag))->text, QLatin1String(text)) << tag;
  }
  // The preview shows the image as it is shown: its window, turn and pixels.
  EXPECT_EQ(preview.image()->windowWidth(), 400);
  EXPECT_EQ(preview.image()->windowLevel(), 2200);
  // The preview shares the shown image's pixel buffer; the same pointer is compared.
  EXPECT_EQ(preview.image()->sharedPixels(), shown->sharedPixels());
  // The object keeps the source's 200 rows and 300 columns; the turn is held apart from the pixel
  // data.
  EXPECT_EQ(preview.image()->object().number(Tag{0x0028, 0x0010}), 200);
  EXPECT_EQ(preview.image()->object().number(Tag{0x0028, 0x0011}), 300);
}

TEST(FilmPreview, PrintLabelsHidesEveryLabelButTheComment) {
  const auto shown = shownImage();
  FilmPreview preview(*shown, fontOfSize(48), kEnglish, QStringLiteral("Left knee"), true);
  preview.showLabels(false);
  for (const imaging::Label &l : preview.image()->labels)
    EXPECT_EQ(l.visible, l.tag == QLatin1String("comment")) << l.tag.toStdString();
  preview.showLabels(true);
  for (const imaging::Label &l : preview.image()->labels)
    EXPECT_TRUE(l.visible) << l.tag.toStdString();
}

TEST(FilmPreview, TheCommentComesAndGoesWithItsBoxAndOnlyWithText) {
  const auto shown = shownImage();
  auto comments = [](const FilmPreview &p) {
    return std::count_if(p.image()->labels.begin(), p.image()->labels.end(),
                         [](const imaging::Label &l) { return l.tag == QLatin1String("comment"); });
  };
  // Enabling the comment twice adds one label only, and disabling it twice leaves the other five.
  // A comment with no text never gets a label, even when enabled.
  FilmPreview without(*shown, fontOfSize(48), kEnglish, QStringLiteral("Left knee"), false);
  EXPECT_EQ(comments(without), 0);
  without.setComment(true, QStringLiteral("Left knee"));
  without.setComment(true, QStringLiteral("Left knee"));
  EXPECT_EQ(comments(without), 1);
  without.setComment(false, QStringLiteral("Left knee"));
  EXPECT_EQ(comments(without), 0);
  without.setComment(false, QStringLiteral("Left knee"));
  EXPECT_EQ(without.image()->labels.size(), 5);

  FilmPreview empty(*shown, fontOfSize(48), kEnglish, QString(), true);
  EXPECT_EQ(comments(empty), 0);
  empty.setComment(true, QString());
  EXPECT_EQ(comments(empty), 0);
}

TEST(FilmPreview, AQuarterTurnedImageGoesOnALandscapeFilm) {
  // Rotations 1 and 3 are the quarter turns that make the image wider than high.
  const char *expected[] = {"PORTRAIT", "LANDSCAPE", "PORTRAIT", "LANDSCAPE"};
  for (int rotate = 0; rotate < 4; ++rotate) {
    const auto shown = shownImage(rotate);
    const FilmPreview preview(*shown, fontOfSize(48), kEnglish, QString(), true);
    EXPECT_EQ(preview.orientation(), QLatin1String(expected[rotate])) << rotate;
  }
}

/// White pixels of a picture inside and outside a rectangle.
std::pair<int, int> whiteInside(const QImage &picture, const QRect &box) {
  // A pixel counts as white above lightness 200. An empty QRect contains no point, so with it
  // every white pixel counts as outside.
  int in = 0, out = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x)
      if (picture.pixelColor(x, y).lightness() > 200)
        (box.contains(x, y) ? in : out)++;
  return {in, out};
}

TEST(FilmPreview, TheFilmIsThePreviewAsShownWithTheVisibleLabelsBurnedIn) {
  const int f = 20;
  for (int rotate : {0, 1}) {
    SCOPED_TRACE(rotate);
    const auto shown = shownImage(rotate);
    FilmPreview preview(*shown, fontOfSize(f), kEnglish, QString(), true);
    const QImage film = filmPicture(preview.snapshot());
    ASSERT_EQ(film.format(), QImage::Format_Grayscale8);
    // A quarter turn swaps the 300 x 200 film to 200 x 300.
    EXPECT_EQ(film.size(), rotate == 1 ? QSize(200, 300) : QSize(300, 200));
    // The column's five lines, upright in the film's top-left corner, and nothing else.
    const auto [in, out] = whiteInside(film, QRect(10, f + 5 - 4, 180, 9 * f + 4 + f));
    EXPECT_GT(in, 200);
    EXPECT_EQ(out, 0);
    // The name line alone is wider than tall: the text runs across the film.
    int left = film.width(), right = -1, top = film.height(), bottom = -1;
    // Rows f to 3f - 1 (20 to 59 for f = 20) hold only the name line, because id starts at 3f + 5
    // = 65.
    for (int y = f; y < 3 * f; ++y)
      for (int x = 0; x < film.width(); ++x)
        if (film.pixelColor(x, y).lightness() > 200) {
          left = std::min(left, x), right = std::max(right, x);
          top = std::min(top, y), bottom = std::max(bottom, y);
        }
    // A run of text more than twice as wide as it is high shows the line runs across the film, not
    // turned with the image.
    EXPECT_GT(right - left, 2 * (bottom - top));

    preview.showLabels(false);
    const QImage bare = filmPicture(preview.snapshot());
    // Because the box is empty, every white pixel counts, and the black image leaves none once the
    // labels are hidden.
    EXPECT_EQ(whiteInside(bare, QRect()).second, 0) << "hidden labels are not burned";
  }
}

} // namespace
} // namespace quendril
