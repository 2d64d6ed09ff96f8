/*
 * Exercises the imaging layer on small synthetic images. It covers the window table that maps
 * stored values to grey, resampling for zoom, turns and mirrors, fitting into a cell, and caching
 * of the rendered picture. It also covers default windows, crops and scaled copies, unsharp
 * enhancement, labels burned into pixels or drawn over the picture, rulers, measured lengths and
 * the JPEG writer. Most tests build a PixelImage with grey(), wrap it for an ImageRenderer, set
 * window, cell size and ViewGeometry, and then read picture(), whose work is counted by
 * renderStats(). Bad input sizes are expected to throw DataError.
 */
#include "imaging/ImageRenderer.h"
#include "imaging/DataError.h"
#include "imaging/RenderUnsharp.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quendril::imaging;

namespace {

// Builds a one-sample image; the value list is resized to width × height, so an empty list gives
// an all-zero image and a longer one is cut.
PixelImage grey(int width, int height, std::vector<uint16_t> values, int bits = 8) {
  PixelImage img;
  img.width = width;
  img.height = height;
  img.bitsStored = bits;
  img.grey = std::move(values);
  img.grey.resize(std::size_t(width) * height);
  return img;
}

// Values are uniform in [0, 2^bits) from a seeded generator, so each run sees the same image.
PixelImage randomGrey(int width, int height, int bits, quint32 seed) {
  QRandomGenerator rng(seed);
  std::vector<uint16_t> v(std::size_t(width) * height);
  for (auto &x : v)
    x = uint16_t(rng.bounded(1 << bits));
  return grey(width, height, v, bits);
}

std::shared_ptr<const PixelImage> shared(PixelImage img) {
  return std::make_shared<const PixelImage>(std::move(img));
}

// Grayscale8 pictures are read straight from the scan line, other formats through qGray.
int at(const QImage &img, int x, int y) {
  if (img.format() == QImage::Format_Grayscale8)
    return img.constScanLine(y)[x];
  return qGray(img.pixel(x, y));
}

// An 8-bit image shown with the identity window: picture value = stored value.
ImageRenderer identityRenderer(PixelImage img, QSize cell, double zoom, Resampling mode,
                               int rotate = 0, int flip = 0) {
  ImageRenderer r(shared(std::move(img)));
  // Width 256 at level 128 maps 0 → 0, 128 → 128 and 255 → 255, as the first window cases confirm.
  r.setWindow(256, 128);
  r.setCellSize(cell);
  r.setResampling(mode);
  ViewGeometry g;
  // Fit is turned off so the zoom is taken as given; FitCentresThePicture shows that fitting
  // overrides it.
  g.fit = false;
  g.zoom = zoom;
  g.rotate = rotate;
  g.flip = flip;
  r.setGeometry(g);
  return r;
}

} // namespace

// The expected values follow the DICOM linear window. Values at or below c − 0.5 − (w − 1)/2 give
// 0, values above c − 0.5 + (w − 1)/2 give 255, and values between give ((x − (c − 0.5))/(w − 1) +
// 0.5)·255, rounded. For w = 100, c = 50: 49 → 126.2 → 126 and 50 → 128.8 → 129.
TEST(ImageRenderer, WindowTableFollowsDicomLinearFunction) {
  struct Case {
    const char *what;
    Photometric photometric;
    bool isSigned;
    double slope, intercept;
    int width, level;
    int stored, expected;
  };
  // Rescale comes first: 2·60 − 100 = 20 shows as 20. Negative width and MONOCHROME1 each invert
  // (100 → 155, 200 → 55), and together they cancel (200 → 200). Signed samples are held offset by
  // 32768, so 32758 is −10, which at w = 256, c = 0 gives (−9.5/255 + 0.5)·255 = 118.
  const Case cases[] = {
      {"identity low", Photometric::Monochrome2, false, 1, 0, 256, 128, 0, 0},
      {"identity high", Photometric::Monochrome2, false, 1, 0, 256, 128, 255, 255},
      {"identity centre", Photometric::Monochrome2, false, 1, 0, 256, 128, 128, 128},
      {"above the window", Photometric::Monochrome2, false, 1, 0, 256, 128, 300, 255},
      {"lower edge", Photometric::Monochrome2, false, 1, 0, 100, 50, 0, 0},
      {"upper edge", Photometric::Monochrome2, false, 1, 0, 100, 50, 99, 255},
      {"just below centre", Photometric::Monochrome2, false, 1, 0, 100, 50, 49, 126},
      {"centre", Photometric::Monochrome2, false, 1, 0, 100, 50, 50, 129},
      {"width 1 below", Photometric::Monochrome2, false, 1, 0, 1, 10, 9, 0},
      {"width 1 at level", Photometric::Monochrome2, false, 1, 0, 1, 10, 10, 255},
      {"width 0 as 1", Photometric::Monochrome2, false, 1, 0, 0, 10, 10, 255},
      {"negative width inverts", Photometric::Monochrome2, false, 1, 0, -256, 128, 100, 155},
      {"negative width 0", Photometric::Monochrome2, false, 1, 0, -256, 128, 0, 255},
      {"MONOCHROME1 inverts", Photometric::Monochrome1, false, 1, 0, 256, 128, 200, 55},
      {"MONOCHROME1 negative width", Photometric::Monochrome1, false, 1, 0, -256, 128, 200, 200},
      {"rescale applied", Photometric::Monochrome2, false, 2, -100, 256, 128, 60, 20},
      {"rescale clamps low", Photometric::Monochrome2, false, 2, -100, 256, 128, 50, 0},
      {"rescale near top", Photometric::Monochrome2, false, 2, -100, 256, 128, 177, 254},
      {"signed value -10", Photometric::Monochrome2, true, 1, 0, 256, 0, 32768 - 10, 118},
  };
  for (const Case &c : cases) {
    PixelImage img = grey(1, 1, {uint16_t(c.stored)}, 16);
    img.photometric = c.photometric;
    img.isSigned = c.isSigned;
    img.rescaleSlope = c.slope;
    img.rescaleIntercept = c.intercept;
    const QImage out = windowedImage(img, c.width, c.level);
    EXPECT_EQ(at(out, 0, 0), c.expected) << c.what;
    // The viewer picture uses the same table.
    ImageRenderer r(shared(img));
    r.setWindow(c.width, c.level);
    r.setCellSize({1, 1});
    EXPECT_EQ(at(r.picture(), 0, 0), c.expected) << c.what;
  }
}

TEST(ImageRenderer, UnsharpMaskKeepsFlatAreasAndOvershootsEdges) {
  const PixelImage flat = grey(40, 30, std::vector<uint16_t>(1200, 3000), 12);
  // A flat image does not differ from its own blur, so enhancement leaves every value as it was.
  EXPECT_EQ(render::enhancedCopy(flat, 2.0, 5, 1).grey, flat.grey);

  // A vertical step from 1000 to 3000 between columns 19 and 20.
  PixelImage step = grey(40, 30, {}, 12);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x)
      step.grey[y * 40 + x] = x < 20 ? 1000 : 3000;
  // Pixel 19's box spans columns 16–22, three of them at 3000, so its blur is 1000 + 3·2000/7 ≈
  // 1857 and the result is 1000 − 857 = 143; (3·2000 + 3)/7 below is 6000/7 rounded to the nearest
  // integer.
  const PixelImage out = render::enhancedCopy(step, 1.0, 3, 1);
  const int row = 15 * 40;
  EXPECT_LT(out.grey[row + 19], 1000); // dark side darker
  EXPECT_GT(out.grey[row + 20], 3000); // bright side brighter
  EXPECT_EQ(out.grey[row + 5], 1000);  // away from the edge unchanged
  EXPECT_EQ(out.grey[row + 35], 3000);
  // Box radius 3, strength 1: the pixel beside the edge sees 3 of 7 columns bright.
  EXPECT_EQ(out.grey[row + 19], 1000 - (3 * 2000 + 3) / 7 + 0);

  // A strong enhancement of a full-range step stays inside the 12-bit range.
  PixelImage hard = step;
  for (auto &v : hard.grey)
    v = v == 1000 ? 0 : 4095;
  // With strength 5 the overshoot would leave 0…4095 on both sides, so the values stop at the
  // range ends.
  const PixelImage clamped = render::enhancedCopy(hard, 5.0, 4, 1);
  EXPECT_EQ(clamped.grey[row + 19], 0);
  EXPECT_EQ(clamped.grey[row + 20], 4095);
  EXPECT_LE(*std::max_element(clamped.grey.begin(), clamped.grey.end()), 4095);
}

TEST(ImageRenderer, UnsharpMaskSameOnOneOrSeveralThreads) {
  // Box lengths from 1 up to 500, longer than either side of the 300×257 image, must give
  // identical results on one and three threads and must still change the image.
  const PixelImage img = randomGrey(300, 257, 14, 11);
  for (int length : {1, 7, 50, 90, 500}) {
    const PixelImage one = render::enhancedCopy(img, 1.3, length, 1);
    const PixelImage three = render::enhancedCopy(img, 1.3, length, 3);
    EXPECT_EQ(one.grey, three.grey) << "length " << length;
    EXPECT_NE(one.grey, img.grey) << "length " << length;
  }
  PixelImage rgb;
  rgb.width = 300;
  rgb.height = 260;
  // Three samples per pixel are held in rgb; the colour path must also agree across thread counts.
  rgb.samples = 3;
  rgb.photometric = Photometric::Rgb;
  rgb.rgb.resize(300 * 260 * 3);
  QRandomGenerator rng(5);
  for (auto &v : rgb.rgb)
    v = uint8_t(rng.bounded(256));
  EXPECT_EQ(render::enhancedCopy(rgb, 0.8, 4, 1).rgb, render::enhancedCopy(rgb, 0.8, 4, 2).rgb);
}

TEST(ImageRenderer, ZoomOneReproducesPixelsAndZoomTwoReplicates) {
  const PixelImage img = randomGrey(37, 23, 8, 3);
  // At zoom 1 both resampling modes must reproduce the stored values exactly, since the identity
  // window maps each 8-bit value to itself.
  for (Resampling mode : {Resampling::Nearest, Resampling::Smooth}) {
    ImageRenderer r = identityRenderer(img, {37, 23}, 1.0, mode);
    const QImage &pic = r.picture();
    ASSERT_EQ(pic.format(), QImage::Format_Grayscale8);
    for (int y = 0; y < 23; ++y)
      for (int x = 0; x < 37; ++x)
        ASSERT_EQ(at(pic, x, y), img.grey[y * 37 + x]) << x << "," << y;
  }
  // At zoom 2 nearest neighbour repeats each pixel in a 2×2 block: picture (x, y) shows image
  // (x/2, y/2).
  ImageRenderer r = identityRenderer(img, {74, 46}, 2.0, Resampling::Nearest);
  const QImage &pic = r.picture();
  for (int y = 0; y < 46; ++y)
    for (int x = 0; x < 74; ++x)
      ASSERT_EQ(at(pic, x, y), img.grey[(y / 2) * 37 + x / 2]) << x << "," << y;
}

TEST(ImageRenderer, SmoothDisplayAtHalfSizeAveragesFinePatterns) {
  // A one-pixel checkerboard has no structure left at half size: smooth display shows
  // its mean, where the nearest neighbour picks one of the two values.
  PixelImage board = grey(64, 64, {});
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      board.grey[y * 64 + x] = (x + y) % 2 ? 255 : 0;
  // Every 2×2 block holds two 0s and two 255s, with a mean of 127.5, which is shown as 128.
  ImageRenderer smooth = identityRenderer(board, {32, 32}, 0.5, Resampling::Smooth);
  ImageRenderer nearest = identityRenderer(board, {32, 32}, 0.5, Resampling::Nearest);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      ASSERT_EQ(at(smooth.picture(), x, y), 128) << x << "," << y;
      const int v = at(nearest.picture(), x, y);
      ASSERT_TRUE(v == 0 || v == 255);
    }
}

TEST(ImageRenderer, RotationAndFlipMatchTransformedCopy) {
  // 2 x 3 image:  1 2
  //               3 4
  //               5 6
  const PixelImage img = grey(2, 3, {1, 2, 3, 4, 5, 6});
  // One counter-clockwise quarter turn: the right column becomes the top row.
  const PixelImage left = transformedCopy(img, 1, 0);
  EXPECT_EQ(left.width, 3);
  EXPECT_EQ(left.height, 2);
  EXPECT_EQ(left.grey, (std::vector<uint16_t>{2, 4, 6, 1, 3, 5}));
  // Mirrored left-right, then turned: the mirror happens in image space first.
  EXPECT_EQ(transformedCopy(img, 1, 1).grey, (std::vector<uint16_t>{1, 3, 5, 2, 4, 6}));
  // Flip 2 mirrors top to bottom, reversing the rows to 5 6 / 3 4 / 1 2.
  EXPECT_EQ(transformedCopy(img, 0, 2).grey, (std::vector<uint16_t>{5, 6, 3, 4, 1, 2}));
  EXPECT_EQ(transformedCopy(img, 2, 0).grey, (std::vector<uint16_t>{6, 5, 4, 3, 2, 1}));
  // Flip 3 mirrors both ways, which is itself a half turn, so with rotate 2 the image comes back
  // unchanged.
  EXPECT_EQ(transformedCopy(img, 2, 3).grey, img.grey);

  // Every rotate and flip pair, rendered at zoom 1 into a cell of the turned size, must match
  // transformedCopy pixel for pixel in both modes.
  for (int rotate = 0; rotate < 4; ++rotate)
    for (int flip = 0; flip < 4; ++flip) {
      const PixelImage expected = transformedCopy(img, rotate, flip);
      for (Resampling mode : {Resampling::Nearest, Resampling::Smooth}) {
        ImageRenderer r =
            identityRenderer(img, {expected.width, expected.height}, 1.0, mode, rotate, flip);
        EXPECT_EQ(r.displayedImageSize(), QSize(expected.width, expected.height));
        const QImage &pic = r.picture();
        for (int y = 0; y < expected.height; ++y)
          for (int x = 0; x < expected.width; ++x)
            EXPECT_EQ(at(pic, x, y), expected.grey[y * expected.width + x])
                << "rotate " << rotate << " flip " << flip << " at " << x << "," << y;
      }
    }
}

TEST(ImageRenderer, FitCentresThePicture) {
  struct Case {
    QSize image;
    int rotate;
    QSize cell;
    double zoom;
    int scrollX, scrollY;
  };
  const Case cases[] = {
      {{300, 100}, 0, {100, 100}, 1.0 / 3, 0, -33}, // wide: bands above and below
      {{100, 400}, 0, {200, 200}, 0.5, -75, 0},     // tall: bands left and right
      {{300, 100}, 1, {100, 100}, 1.0 / 3, -33, 0}, // wide turned upright
      {{50, 50}, 0, {200, 100}, 2.0, -50, 0},       // small images are enlarged
  };
  for (const Case &c : cases) {
    ImageRenderer r(shared(grey(c.image.width(), c.image.height(),
                                std::vector<uint16_t>(c.image.width() * c.image.height(), 200))));
    r.setWindow(256, 128);
    r.setCellSize(c.cell);
    ViewGeometry g;
    g.rotate = c.rotate;
    g.zoom = 5;       // ignored while fitting
    g.scrollX = 1000; // ignored while fitting
    r.setGeometry(g);
    EXPECT_DOUBLE_EQ(r.displayedZoom(), c.zoom);
    EXPECT_EQ(r.displayedScrollX(), c.scrollX);
    EXPECT_EQ(r.displayedScrollY(), c.scrollY);
    const QImage &pic = r.picture();
    EXPECT_EQ(pic.size(), c.cell);
    // In every case the cell centre lies on the picture, so it shows the image value 200.
    EXPECT_EQ(at(pic, c.cell.width() / 2, c.cell.height() / 2), 200);
    // Background where the picture does not reach.
    if (c.scrollY < 0) {
      EXPECT_EQ(at(pic, c.cell.width() / 2, 0), 0);
    }
    if (c.scrollX < 0) {
      EXPECT_EQ(at(pic, 0, c.cell.height() / 2), 0);
    }
  }
}

// renderStats counts each stage, so this shows that a window change only rebuilds the table and
// picture and reuses the resampled image; inverting the window then gives 255 minus each earlier
// value.
TEST(ImageRenderer, WindowChangeDoesNotResample) {
  ImageRenderer r(shared(randomGrey(200, 150, 12, 9)));
  r.setCellSize({80, 60});
  r.setWindow(4000, 2000);
  const QImage first = r.picture();
  const RenderStats before = r.renderStats();
  r.setWindow(-4000, 2000);
  const QImage inverted = r.picture();
  const RenderStats after = r.renderStats();
  EXPECT_EQ(after.resamplings, before.resamplings);
  EXPECT_EQ(after.windowTables, before.windowTables + 1);
  EXPECT_EQ(after.pictures, before.pictures + 1);
  EXPECT_EQ(at(inverted, 40, 30), 255 - at(first, 40, 30));
  // Nothing changed: nothing is computed.
  r.picture();
  EXPECT_EQ(r.renderStats().pictures, after.pictures);
  // Pan resamples; enhancement is done once per setting.
  ViewGeometry g;
  g.fit = false;
  g.scrollX = 10;
  r.setGeometry(g);
  // Geometry and enhancement both change before a single picture() call, so they cost one
  // resampling together; the later window change adds none and does not enhance again.
  r.setEdge(1.0, 3);
  r.picture();
  r.setWindow(3000, 2000);
  r.picture();
  EXPECT_EQ(r.renderStats().resamplings, after.resamplings + 1);
  EXPECT_EQ(r.renderStats().enhancements, 1);
}

TEST(ImageRenderer, ImagePointsRoundTripAndMatchTheDrawing) {
  // Distinct values so that each image pixel can be found in the picture.
  std::vector<uint16_t> values(5 * 4);
  // Values 5, 15, …, 195 are all distinct and inside the identity window.
  for (int i = 0; i < 20; ++i)
    values[i] = uint16_t(10 * i + 5);
  const PixelImage img = grey(5, 4, values);
  for (int rotate = 0; rotate < 4; ++rotate)
    for (int flip = 0; flip < 4; ++flip) {
      ImageRenderer r(shared(img));
      r.setWindow(256, 128);
      r.setCellSize({40, 40});
      r.setResampling(Resampling::Nearest);
      ViewGeometry g;
      g.fit = false;
      g.zoom = 3;
      g.scrollX = -7;
      g.scrollY = 2;
      g.rotate = rotate;
      g.flip = flip;
      r.setGeometry(g);
      const QImage &pic = r.picture();
      // The round trip must also hold for points between pixels and outside the image, such as
      // (−3, 7).
      for (const QPointF p : {QPointF(0, 0), QPointF(4.25, 1.5), QPointF(-3, 7), QPointF(2, 3)}) {
        const QPointF back = r.imagePointAt(r.cellPointOf(p));
        EXPECT_NEAR(back.x(), p.x(), 1e-9);
        EXPECT_NEAR(back.y(), p.y(), 1e-9);
      }
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
          // A pixel's centre maps to a cell point inside its zoomed block, which must show that
          // pixel's value, and maps back to a point that truncates to the same pixel.
          const QPointF c = r.cellPointOf(QPointF(x + 0.5, y + 0.5));
          ASSERT_EQ(at(pic, int(c.x()), int(c.y())), values[y * 5 + x])
              << "rotate " << rotate << " flip " << flip << " pixel " << x << "," << y;
          const QPointF i = r.imagePointAt(c);
          EXPECT_EQ(int(i.x()), x);
          EXPECT_EQ(int(i.y()), y);
        }
    }
}

// The default window spans the 1st to 99th percentile in rescaled values, with width = high − low
// + 1 and level = (low + high)/2; a flat image gives width 1 at its value.
TEST(ImageRenderer, DefaultWindowFromPercentiles) {
  EXPECT_EQ(defaultWindow(grey(10, 10, std::vector<uint16_t>(100, 700), 12)).width, 1);
  EXPECT_EQ(defaultWindow(grey(10, 10, std::vector<uint16_t>(100, 700), 12)).level, 700);
  std::vector<uint16_t> ramp(1000);
  for (int i = 0; i < 1000; ++i)
    ramp[i] = uint16_t(i);
  PixelImage img = grey(1000, 1, ramp, 10);
  // 1st percentile 9, 99th 989.
  EXPECT_EQ(defaultWindow(img).width, 981);
  EXPECT_EQ(defaultWindow(img).level, 499);
  // Rescale 2, −1000 maps 9 and 989 to −982 and 978, so the width is 978 + 982 + 1 = 1961 and the
  // level is (−982 + 978)/2 = −2.
  img.rescaleSlope = 2;
  img.rescaleIntercept = -1000;
  EXPECT_EQ(defaultWindow(img).width, 1961); // from -982 to 978
  EXPECT_EQ(defaultWindow(img).level, -2);
  // A large image is sampled on a grid; a ramp along x keeps its percentiles.
  PixelImage large = grey(2000, 1000, {}, 12);
  for (int y = 0; y < 1000; ++y)
    for (int x = 0; x < 2000; ++x)
      large.grey[y * 2000 + x] = uint16_t(x * 2);
  // Values run 0…3998 along x; sampling on a grid only shifts the percentiles slightly, hence the
  // tolerances around 3920 and 2000.
  const DefaultWindow w = defaultWindow(large);
  EXPECT_NEAR(w.width, 3920, 20);
  EXPECT_NEAR(w.level, 2000, 10);
}

TEST(ImageRenderer, RectangleCopyIsClippedToTheImage) {
  const PixelImage img = grey(4, 3, {0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23});
  const PixelImage inner = rectangleCopy(img, QRect(1, 1, 2, 2));
  EXPECT_EQ(inner.grey, (std::vector<uint16_t>{11, 12, 21, 22}));
  // The rectangle runs past the right and bottom edges and is cut to columns 2–3, rows 1–2.
  const PixelImage right = rectangleCopy(img, QRect(2, 1, 5, 5));
  EXPECT_EQ(right.width, 2);
  EXPECT_EQ(right.height, 2);
  EXPECT_EQ(right.grey, (std::vector<uint16_t>{12, 13, 22, 23}));
  // Only pixel (0, 0) of a rectangle starting at (−1, −1) lies in the image.
  EXPECT_EQ(rectangleCopy(img, QRect(-1, -1, 2, 2)).grey, (std::vector<uint16_t>{0}));
  // Each rectangle here leaves nothing inside the image: one starts at x = 4, the width, one is
  // zero wide, and one ends at (−2, −2). An empty result throws rather than giving an empty image.
  for (const QRect &outside : {QRect(4, 0, 2, 2), QRect(1, 1, 0, 3), QRect(-5, -5, 3, 3)})
    EXPECT_THROW(rectangleCopy(img, outside), DataError);
}

TEST(ImageRenderer, ScaledCopyAveragesWhenShrinking) {
  const PixelImage img = grey(4, 2, {0, 10, 20, 30, 40, 50, 60, 70});
  // Shrinking to 2×1 averages 2×2 blocks: (0 + 10 + 40 + 50)/4 = 25 and (20 + 30 + 60 + 70)/4 =
  // 45; shrinking to 1×1 gives the mean of all eight, 35.
  EXPECT_EQ(scaledCopy(img, {2, 1}).grey, (std::vector<uint16_t>{25, 45}));
  EXPECT_EQ(scaledCopy(img, {1, 1}).grey, (std::vector<uint16_t>{35}));
  // Enlarging from 2 to 4 interpolates between pixel centres: output centres fall at source x =
  // −0.25, 0.25, 0.75, 1.25, held at the ends, giving 0, 25, 75, 100.
  EXPECT_EQ(scaledCopy(grey(2, 1, {0, 100}), {4, 1}).grey, (std::vector<uint16_t>{0, 25, 75, 100}));
  EXPECT_THROW(scaledCopy(img, {0, 3}), DataError);

  // Thumbnails keep the aspect and the mean.
  const QImage thumb =
      windowedImage(grey(400, 200, std::vector<uint16_t>(80000, 90)), 256, 128, QSize(100, 100));
  // A 400×200 image in a 100×100 bound keeps its 2:1 aspect as 100×50.
  EXPECT_EQ(thumb.size(), QSize(100, 50));
  EXPECT_EQ(at(thumb, 50, 25), 90);
}

// The burned value is whatever shows brightest for the image's interpretation: 4095 for 12-bit
// MONOCHROME2, 0 for the inverted MONOCHROME1, and 32768 + 2047 for signed 12-bit data held offset
// by 32768.
TEST(ImageRenderer, BurnedLabelsTakeTheBrightestStoredValue) {
  struct Case {
    const char *what;
    Photometric photometric;
    bool isSigned;
    int background;
    int burned;
  };
  const Case cases[] = {
      {"12-bit", Photometric::Monochrome2, false, 0, 4095},
      {"12-bit MONOCHROME1", Photometric::Monochrome1, false, 4095, 0},
      {"12-bit signed", Photometric::Monochrome2, true, 32768, 32768 + 2047},
  };
  QList<Label> labels;
  Label frame;
  frame.kind = LabelKind::Rectangle;
  frame.rect = QRectF(5, 5, 20, 10);
  frame.lineColor = Qt::white;
  labels << frame;
  Label text;
  text.kind = LabelKind::Text;
  text.rect = QRectF(35, 5, 30, 30);
  text.text = QStringLiteral("H");
  text.textColor = Qt::white;
  text.font.setPixelSize(20);
  labels << text;
  for (const Case &c : cases) {
    PixelImage img = grey(80, 40, std::vector<uint16_t>(3200, uint16_t(c.background)), 12);
    img.photometric = c.photometric;
    img.isSigned = c.isSigned;
    burnLabels(img, labels, 0, 0);
    auto value = [&](int x, int y) { return int(img.grey[y * 80 + x]); };
    EXPECT_EQ(value(5, 5), c.burned) << c.what;       // frame corner
    EXPECT_EQ(value(15, 10), c.background) << c.what; // inside the frame: not filled
    int textPixels = 0;
    for (int y = 5; y < 35; ++y)
      for (int x = 35; x < 65; ++x) {
        // Text is burned without blending: each pixel is either the background or the burned
        // value.
        EXPECT_TRUE(value(x, y) == c.background || value(x, y) == c.burned) << c.what;
        textPixels += value(x, y) == c.burned;
      }
    EXPECT_GT(textPixels, 20) << c.what;
  }
  PixelImage rgb;
  rgb.width = 30;
  rgb.height = 20;
  rgb.samples = 3;
  rgb.photometric = Photometric::Rgb;
  rgb.rgb.assign(30 * 20 * 3, 0);
  frame.lineColor = QColor(255, 0, 0);
  // Colour images take the label's own colour, here pure red, at the frame corner.
  burnLabels(rgb, {frame}, 0, 0);
  EXPECT_EQ(rgb.rgb[(5 * 30 + 5) * 3], 255);
  EXPECT_EQ(rgb.rgb[(5 * 30 + 5) * 3 + 1], 0);
}

// With zoom 2, a quarter turn and a mirror, drawLabels must place image-space labels through the
// same mapping as cellPointOf, skip invisible ones, and place screen-fixed ones by cell
// coordinates.
TEST(ImageRenderer, LabelsFollowTheDisplayTransform) {
  ImageRenderer r(shared(grey(60, 40, std::vector<uint16_t>(2400, 0))));
  r.setWindow(256, 128);
  r.setCellSize({100, 140});
  ViewGeometry g;
  g.fit = false;
  g.zoom = 2;
  g.rotate = 1;
  g.flip = 1;
  r.setGeometry(g);
  QImage pic = r.picture();
  Label line;
  line.kind = LabelKind::Line;
  line.rect = QRectF(10, 20, 30, 0); // along image row 20
  line.lineColor = QColor(0, 255, 0);
  line.lineWidth = 1;
  Label hidden = line;
  hidden.rect = QRectF(10, 30, 30, 0);
  hidden.visible = false;
  Label screen;
  screen.kind = LabelKind::Rectangle;
  screen.fixedToScreen = true;
  screen.rect = QRectF(2, 2, 10, 10);
  screen.lineColor = QColor(255, 0, 0);
  drawLabels(pic, r, {line, hidden, screen}, 0, 0);
  // Drawing coloured labels leaves the picture as RGB32.
  ASSERT_EQ(pic.format(), QImage::Format_RGB32);
  const QPoint onLine = r.cellPointOf(QPointF(25, 20)).toPoint();
  const QPoint onHidden = r.cellPointOf(QPointF(25, 30)).toPoint();
  // A 3×3 neighbourhood is searched so the one-pixel line is found despite rounding of the mapped
  // point.
  auto greenNear = [&](QPoint p) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (qGreen(pic.pixel(p.x() + dx, p.y() + dy)) > 100)
          return true;
    return false;
  };
  EXPECT_TRUE(greenNear(onLine));
  EXPECT_FALSE(greenNear(onHidden));
  // The screen-fixed frame starts at cell (2, 2) whatever the zoom and turn, so its left edge
  // covers x = 2 at y = 7.
  EXPECT_GT(qRed(pic.pixel(2, 7)), 100); // screen-fixed frame, left edge
}

namespace {

// A 50 mm ruler at 0.5 mm per pixel burned into a dark 200 x 100 image: 100 pixels,
// its length text above the ticks, followed by `unitText` when given.
PixelImage burnedRuler(const QString &unitText = QString()) {
  PixelImage img = grey(200, 100, std::vector<uint16_t>(20000, 0), 8);
  Label ruler;
  ruler.kind = LabelKind::Ruler;
  // The ruler starts at (50, 90) and runs 100 pixels right; the negative height makes its ticks
  // point upwards.
  ruler.rect = QRectF(50, 90, 100, -20);
  ruler.lineColor = Qt::white;
  ruler.textColor = Qt::white;
  ruler.font.setPixelSize(12);
  ruler.unitText = unitText;
  // A spacing of 0.5 mm on both axes makes the 100 pixels 50 mm.
  burnLabels(img, {ruler}, 0.5, 0.5);
  return img;
}

} // namespace

TEST(ImageRenderer, RulerShowsItsLength) {
  // Ticks every 10 mm (20 pixels).
  const PixelImage img = burnedRuler();
  auto v = [&](int x, int y) { return int(img.grey[y * 200 + x]); };
  EXPECT_EQ(v(100, 90), 255); // base line
  EXPECT_EQ(v(50, 75), 255);  // long tick at 0 mm
  EXPECT_EQ(v(70, 85), 255);  // short tick at 10 mm
  EXPECT_EQ(v(70, 75), 0);    // ... only half as long
  EXPECT_EQ(v(60, 85), 0);    // no tick at 5 mm
  int text = 0;               // the length text above the ticks
  // Text is looked for only above row 68, clear of the ticks that rise from row 90.
  for (int y = 0; y < 68; ++y)
    for (int x = 50; x < 150; ++x)
      text += v(x, y) == 255;
  EXPECT_GT(text, 10);
}

// The ruler names the spacing it measures in with the words it is given, after its length.
TEST(ImageRenderer, RulerWritesTheUnitItIsGiven) {
  // Counts the columns that hold at least one text pixel above row 68, as a measure of how wide
  // the text is.
  const auto textColumns = [](const PixelImage &img) {
    int columns = 0;
    for (int x = 0; x < img.width; ++x)
      for (int y = 0; y < 68; ++y)
        if (img.grey[std::size_t(y) * img.width + x] == 255) {
          ++columns;
          break;
        }
    return columns;
  };
  const int plain = textColumns(burnedRuler()); // "50 mm"
  EXPECT_GT(plain, 10);
  // The given unit words must widen the text by more than 30 columns over the plain ruler.
  EXPECT_GT(textColumns(burnedRuler(QStringLiteral("mm (kalibriert)"))), plain + 30);
}

TEST(ImageRenderer, JpegIsWrittenWholeOrNotAtAll) {
  QTemporaryDir dir;
  QImage img(64, 32, QImage::Format_Grayscale8);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x)
      img.scanLine(y)[x] = uchar(x * 4);
  const QString path = dir.filePath(QStringLiteral("preview.jpg"));
  writeJpeg(img, path, 90);
  writeJpeg(img, path, 50); // replaces the earlier file
  QImageReader reader(path);
  EXPECT_EQ(reader.format(), "jpeg");
  const QImage back = reader.read();
  EXPECT_EQ(back.size(), QSize(64, 32));
  // Column 40 holds 40·4 = 160; the tolerance of 6 allows for JPEG loss at quality 50.
  EXPECT_NEAR(qGray(back.pixel(40, 16)), 160, 6);
  // No .part file may remain beside the finished picture.
  EXPECT_FALSE(QFile::exists(path + QStringLiteral(".part")));

  const QString missing = dir.filePath(QStringLiteral("no/such/folder/x.jpg"));
  // A folder that does not exist makes the write throw DataError and leaves no file at the target.
  EXPECT_THROW(writeJpeg(img, missing, 90), DataError);
  EXPECT_FALSE(QFile::exists(missing));
  EXPECT_THROW(writeJpeg(QImage(), dir.filePath(QStringLiteral("null.jpg")), 90), DataError);
}

// A length is in millimetres only when neither spacing is 0; otherwise it is the pixel length. A
// 30 × 40 line is 50 pixels either way round, and with spacings 0.1 and 0.2 it is 3 mm by 8 mm, or
// √73 mm. Both rulers take only their longer side: 300·0.1 = 30 mm, and 500 pixels.
TEST(ImageRenderer, MeasuredLengthInMillimetresOrPixels) {
  struct Case {
    LabelKind kind;
    QRectF rect;
    double spacingX, spacingY;
    double length;
    const char *unit;
  };
  const Case cases[] = {
      {LabelKind::Line, QRectF(0, 0, 30, 40), 0, 0, 50, "px"},
      {LabelKind::Line, QRectF(10, 10, -30, -40), 0, 0, 50, "px"},
      {LabelKind::Line, QRectF(0, 0, 30, 40), 0.1, 0.2, std::hypot(3.0, 8.0), "mm"},
      {LabelKind::Line, QRectF(0, 0, 30, 40), 0.1, 0, 50, "px"},
      {LabelKind::Ruler, QRectF(0, 0, 20, 300), 0.1, 0.1, 30, "mm"},
      {LabelKind::Ruler, QRectF(0, 0, 500, -50), 0, 0, 500, "px"},
  };
  for (const Case &c : cases) {
    Label l;
    l.kind = c.kind;
    l.rect = c.rect;
    QString unit;
    EXPECT_NEAR(measuredLength(l, c.spacingX, c.spacingY, &unit), c.length, 1e-9);
    EXPECT_EQ(unit, QString::fromLatin1(c.unit));
    // The unit pointer may be null; the length is the same.
    EXPECT_NEAR(measuredLength(l, c.spacingX, c.spacingY, nullptr), c.length, 1e-9);
  }
}

// Any pixel buffer shorter than width × height, or a null image, throws DataError from the
// renderer, transformedCopy and burnLabels alike; an image with no pixels at all renders as black
// background instead.
TEST(ImageRenderer, RefusesPixelBuffersShorterThanTheImage) {
  PixelImage img = grey(10, 10, {});
  img.grey.resize(50);
  EXPECT_THROW(ImageRenderer(shared(img)), DataError);
  EXPECT_THROW(ImageRenderer(nullptr), DataError);
  EXPECT_THROW(transformedCopy(img, 1, 0), DataError);
  EXPECT_THROW(burnLabels(img, {Label()}, 0, 0), DataError);
  // An empty image renders as background.
  ImageRenderer empty(shared(PixelImage()));
  empty.setCellSize({4, 4});
  EXPECT_EQ(at(empty.picture(), 2, 2), 0);
}

// Colour images render to RGB32; at a 4×2 cell the 2×1 image is fitted at zoom 2, so (3, 1) shows
// the blue pixel. A negative width then inverts each channel, turning red to cyan without a new
// resampling, and a quarter turn of the one-row image puts the right pixel on top.
TEST(ImageRenderer, ColourImagesKeepTheirColours) {
  PixelImage rgb;
  rgb.width = 2;
  rgb.height = 1;
  rgb.samples = 3;
  rgb.photometric = Photometric::Rgb;
  rgb.rgb = {255, 0, 0, 0, 0, 255};
  ImageRenderer r(shared(rgb));
  r.setCellSize({4, 2});
  const QImage &pic = r.picture();
  ASSERT_EQ(pic.format(), QImage::Format_RGB32);
  EXPECT_EQ(pic.pixel(0, 0), qRgb(255, 0, 0));
  EXPECT_EQ(pic.pixel(3, 1), qRgb(0, 0, 255));
  r.setWindow(-256, 128);
  EXPECT_EQ(r.picture().pixel(0, 0), qRgb(0, 255, 255));
  EXPECT_EQ(r.renderStats().resamplings, 1);
  const PixelImage turned = transformedCopy(rgb, 1, 0);
  EXPECT_EQ(turned.rgb, (std::vector<uint8_t>{0, 0, 255, 255, 0, 0}));
}
