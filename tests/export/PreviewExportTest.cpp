// The tile picture of an image: 125 pixels on its longer side, turned and mirrored as
// the image will be shown.
#include "export/PreviewExport.h"
#include "dicom/Tags.h"
#include "lang/Language.h"
#include "support/TempStation.h"
#include "support/TestImages.h"
#include "viewer/ViewerImage.h"

#include <QImage>
#include <gtest/gtest.h>

using namespace quendril;
namespace tags = dicom::tags;

// Each row builds a 12-bit image whose left half is 0 and right half 4000, windowed at centre 2000
// and width 4000 so the halves come out dark and bright. It checks the tile's size and which edge
// is bright. The longer side becomes 125: 60×40 turned is 40×60, so 40·125/60 = 83.3 → 83; 300×100
// gives 100·125/300 = 41.7 → 42; 50×400 gives 50·125/400 = 15.6 → 16.
TEST(PreviewExport, LongerSideIs125AndTheStoredTurnIsShown) {
  test::TempStation st(false);
  // Dark on the left, bright on the right.
  const auto halves = [](int w) {
    return [w](int x, int) { return uint16_t(x < w / 2 ? 0 : 4000); };
  };
  struct Row {
    const char *what;
    int w, h;
    std::optional<int> storedRotate; ///< (0019,0022)
    // The rotate set on the viewer image; the third row shows it gives way when a stored value is
    // present.
    int shownRotate;
    QSize size;
    bool brightOnTop; ///< else bright on the right
  } rows[] = {
      {"small, stored quarter turn", 60, 40, 1, 0, QSize(83, 125), true},
      {"small, turned in the viewer only", 60, 40, std::nullopt, 1, QSize(83, 125), true},
      {"stored value wins over a fresh image's state", 60, 40, 0, 1, QSize(125, 83), false},
      {"large and wide", 300, 100, std::nullopt, 0, QSize(125, 42), false},
      {"tall", 50, 400, std::nullopt, 0, QSize(16, 125), false},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    dicom::DicomObject o = test::greyImage(r.w, r.h, 12, halves(r.w));
    o.setText(tags::kWindowCenter, QStringLiteral("2000"));
    o.setText(tags::kWindowWidth, QStringLiteral("4000"));
    // Without a stored value the exposure has no rotate tag at all, so only the viewer's rotate
    // can turn it.
    if (r.storedRotate)
      o.setNumber(tags::kRotate, *r.storedRotate);
    const auto pixels = std::make_shared<const imaging::PixelImage>(o.pixels());
    viewer::ViewerImage image(std::move(o), pixels);
    image.setRotate(r.shownRotate);
    const QString file = st.path(QStringLiteral("preview.jpg"));
    ASSERT_TRUE(ExportFile(image, file));
    const QImage preview(file);
    ASSERT_EQ(preview.size(), r.size);
    const int cx = preview.width() / 2, cy = preview.height() / 2;
    const auto grey = [&](int x, int y) { return qGray(preview.pixel(x, y)); };
    // A quarter turn moves the bright right half to the top, the same direction as
    // transformedCopy's counter-clockwise turn.
    if (r.brightOnTop) {
      EXPECT_GT(grey(cx, 5), 200);
      EXPECT_LT(grey(cx, preview.height() - 6), 50);
    } else {
      EXPECT_LT(grey(1, cy), 50);
      EXPECT_GT(grey(preview.width() - 2, cy), 200);
    }
  }
}

TEST(PreviewExport, AnImageWhosePixelsCannotBeShownGetsAGreyTileThatSaysSo) {
  test::TempStation st;
  Language language(st.path(QStringLiteral("GUI/guilang.dat")), 0);
  ASSERT_TRUE(language.OpenLanguageDb());
  // The tile's text comes from the language tables under Preview.NoPicture and reaches ExportFile
  // as its third argument.
  const QString text = language.TitleText(QStringLiteral("Preview.NoPicture"));
  ASSERT_FALSE(text.isEmpty());

  // A compressed image whose Rows and Columns claim far more than its frame holds.
  dicom::DicomObject o = test::greyImage(40, 30, 12, [](int x, int y) { return uint16_t(x * y); });
  o.write(st.path(QStringLiteral("jpeg.dcm")), dicom::TransferSyntax::JpegLossless);
  dicom::DicomObject lying = dicom::DicomObject::read(st.path(QStringLiteral("jpeg.dcm")));
  lying.setNumber(dicom::Tag{0x0028, 0x0010}, 4000);
  lying.setNumber(dicom::Tag{0x0028, 0x0011}, 4000);
  const QString dicom = st.path(QStringLiteral("lying.dcm"));
  lying.write(dicom, dicom::TransferSyntax::JpegLossless);

  // Counts pixels brighter than 200, which on the grey tile can only come from the written text.
  const auto brightPixels = [](const QImage &tile) {
    int bright = 0;
    for (int y = 0; y < tile.height(); ++y)
      for (int x = 0; x < tile.width(); ++x)
        bright += qGray(tile.pixel(x, y)) > 200 ? 1 : 0;
    return bright;
  };
  const QString tileFile = st.path(QStringLiteral("tile.jpg"));
  // The call still succeeds: the undecodable image yields a 125×125 tile rather than a failure,
  // and the reason goes to the error log.
  ASSERT_TRUE(ExportFile(dicom, tileFile, text));
  const QImage tile(tileFile);
  ASSERT_EQ(tile.size(), QSize(125, 125));
  EXPECT_NEAR(qGray(tile.pixel(10, 10)), 96, 10); // grey, not a blank black picture
  EXPECT_GT(brightPixels(tile), 40);              // the text is written on it
  EXPECT_TRUE(QString::fromUtf8(st.read(QStringLiteral("Logs/Error.log")))
                  .contains(QStringLiteral("Rows and Columns say")));

  // An image that decodes gets its own picture from the same call.
  ASSERT_TRUE(ExportFile(st.path(QStringLiteral("jpeg.dcm")), tileFile, text));
  // The decodable 40×30 image scales to 125 wide and 30·125/40 = 93.75 → 94 high, so it gets its
  // own picture and not the text tile.
  EXPECT_EQ(QImage(tileFile).size(), QSize(125, 94));
}
