// The engine on the phantom, with the levels each body part ships.
#include "enhance/EnhanceEngine.h"
#include "Phantom.h"
#include "enhance/EnhanceParameters.h"

#include <QDir>
#include <QFileInfo>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <set>

using namespace quendril;
using namespace quendril::enhance;

namespace {

// Root of the shipped parameter folders, one subfolder per body part, each holding the level files
// that `shipped` reads by relative path.
const QString kLut = QStringLiteral(QUENDRIL_TEST_DATA "/LUT");

// Reads one shipped parameter file. A read failure is recorded as a non-fatal test failure
// carrying the reader's error text, and default `EnhanceParameters` are returned so the calling
// test keeps running and reports its other checks too.
EnhanceParameters shipped(const QString &file) {
  const ParameterFile read = readParameterFile(QDir(kLut).filePath(file));
  EXPECT_TRUE(read.parameters.has_value()) << read.error.toStdString();
  return read.parameters.value_or(EnhanceParameters{});
}

// Built once, on the first call, and then shared by every test in this file through the
// function-local static, so the tests must only read it.
const test::Phantom &phantom() {
  static const test::Phantom p = test::makePhantom();
  return p;
}

class ShippedLevels : public ::testing::TestWithParam<const char *> {};

} // namespace

// The checks on the unprocessed phantom come first. They pin that its disks are faint but above
// contrast 1 and that its step has neither overshoot nor reversal, so any failure in the loop
// comes from the engine.
TEST_P(ShippedLevels, RaiseTheDisksInOrderWithoutHaloAtFullDepth) {
  const QString part = QString::fromUtf8(GetParam());
  const auto &p = phantom();
  const double cnrIn = test::diskCnr(p, p.image);
  ASSERT_GT(cnrIn, 1.0); // the disks are visible but faint
  ASSERT_LT(test::stepOvershoot(p, p.image), 0.01);
  ASSERT_LT(test::stepReversal(p, p.image), 0.01);

  // The disk contrast-to-noise ratio of each level divided by the input's, pushed in the order
  // soft, medium, strong.
  std::vector<double> gains;
  for (const char *level : {"soft", "medium", "strong"}) {
    SCOPED_TRACE(level);
    const imaging::PixelImage out =
        enhanceImage(p.image, shipped(part + "/" + QString::fromUtf8(level) + ".gop"));
    ASSERT_EQ(out.width, p.image.width);
    ASSERT_EQ(out.height, p.image.height);
    ASSERT_EQ(out.grey.size(), p.image.grey.size());
    EXPECT_EQ(out.bitsStored, 12);
    EXPECT_FALSE(out.isSigned);
    EXPECT_LE(*std::max_element(out.grey.begin(), out.grey.end()), 4095);
    // Full depth: the result is no 8-bit picture scaled up.
    const std::set<uint16_t> distinct(out.grey.begin(), out.grey.end());
    // An 8-bit picture stretched to 12 bits could hold at most 256 distinct values, so more than
    // 1024 shows the full depth is kept.
    EXPECT_GT(distinct.size(), 1024u);
    EXPECT_LT(test::stepOvershoot(p, out), 0.05);
    EXPECT_LT(test::stepReversal(p, out), 0.05); // no dark or bright band beside it
    gains.push_back(test::diskCnr(p, out) / cnrIn);
  }
  // Each level must beat the one before by at least 5 percent. For example, a soft gain of 1.2
  // needs medium above 1.26, and strong must reach at least 1.5 times the input's ratio.
  EXPECT_LT(gains[0] * 1.05, gains[1]);
  EXPECT_LT(gains[1] * 1.05, gains[2]);
  EXPECT_GE(gains[2], 1.5);
}

INSTANTIATE_TEST_SUITE_P(BodyParts, ShippedLevels,
                         ::testing::Values("Default", "Chest", "Skull", "Hand", "Foot", "Elbow",
                                           "Knee", "Shoulder", "Abdomen", "Pelvis", "Hip",
                                           "Cervical Spine", "Thoracic Spine", "Lumbar Spine"),
                         [](const auto &info) {
                           // GoogleTest names allow only letters, digits and underscores, so
                           // spaces are dropped: "Cervical Spine" becomes CervicalSpine.
                           std::string name = info.param;
                           std::erase(name, ' ');
                           return name;
                         });

namespace {

// A broad bright region without sharp edges (as the mediastinum between the lungs),
// with a small faint disk on the background.
struct Blob {
  imaging::PixelImage image;
  // Blob centre minus a spot on the background. At (100, 900) the Gaussian has fallen to about
  // exp(-4.94), roughly 14 above the base of 800.
  double blobContrast(const imaging::PixelImage &im) const {
    return mean(im, 512, 512, 0, 12) - mean(im, 100, 900, 0, 12);
  }
  // Mean inside radius 8 of the radius-10 disk, minus a ring from 14 to 24. The 4-pixel gap on
  // each side keeps the blurred disk border out of both means.
  double diskContrast(const imaging::PixelImage &im) const {
    return mean(im, 200, 200, 0, 8) - mean(im, 200, 200, 14, 24);
  }
  // Averages the pixels whose distance from the centre lies in [from, to), scanning a 61 by 61
  // window. Radii beyond 30 are therefore never reached, and the centre must lie at least 30
  // pixels inside every edge.
  static double mean(const imaging::PixelImage &im, int cx, int cy, double from, double to) {
    double s = 0;
    int n = 0;
    for (int y = cy - 30; y <= cy + 30; ++y)
      for (int x = cx - 30; x <= cx + 30; ++x) {
        const double d = std::hypot(x - cx, y - cy);
        if (d >= from && d < to) {
          s += im.grey[std::size_t(y) * im.width + x];
          ++n;
        }
      }
    return s / n;
  }
};

// A 1024 square, 12-bit field: base 800, a Gaussian of peak 2000 and sigma 180 at the centre,
// noise with standard deviation 10 from a fixed seed, and a +40 disk of radius 10 at (200, 200).
Blob makeBlob() {
  Blob b;
  auto &im = b.image;
  im.width = im.height = 1024;
  im.bitsStored = 12;
  im.grey.resize(1024 * 1024);
  std::mt19937 random(3);
  std::normal_distribution<double> noise(0, 10);
  for (int y = 0; y < 1024; ++y)
    for (int x = 0; x < 1024; ++x) {
      const double r2 = (x - 512.0) * (x - 512.0) + (y - 512.0) * (y - 512.0);
      double v = 800 + 2000 * std::exp(-r2 / (2 * 180.0 * 180.0)) + noise(random);
      if (std::hypot(x - 200, y - 200) < 10)
        v += 40;
      im.grey[std::size_t(y) * 1024 + x] = uint16_t(std::clamp(v, 0.0, 4095.0));
    }
  return b;
}

} // namespace

// The ratio shrinks when the enhancement compresses the broad blob relative to the small disk.
// Soft must cut it by at least 15 percent, strong by 40 percent, and the chest's strong level by 5
// percent more than the default strong.
TEST(LargeScaleContrast, IsCompressedAgainstDetailMostForTheChest) {
  const Blob blob = makeBlob();
  const auto ratio = [&](const imaging::PixelImage &im) {
    return blob.blobContrast(im) / blob.diskContrast(im);
  };
  const double before = ratio(blob.image);
  const double soft = ratio(enhanceImage(blob.image, shipped("Default/soft.gop")));
  const double strong = ratio(enhanceImage(blob.image, shipped("Default/strong.gop")));
  const double chest = ratio(enhanceImage(blob.image, shipped("Chest/strong.gop")));
  EXPECT_LT(soft, 0.85 * before);
  EXPECT_LT(strong, 0.6 * before);
  EXPECT_LT(strong, soft);
  EXPECT_LT(chest, 0.95 * strong);
}

// Every subfolder of LUT counts as a body part. The first of each pair is read as .gop and the
// second as .par, and only the gains, the curve and the edge amount are compared.
TEST(ShippedParameterFiles, EveryBodyPartHasAllLevelsInBothFormatsAlike) {
  const QStringList parts = QDir(kLut).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  // At least the 14 body parts instantiated for ShippedLevels above.
  ASSERT_GE(parts.size(), 14);
  const std::pair<const char *, const char *> levels[] = {{"soft.gop", "enhancement_weak.par"},
                                                          {"medium.gop", "enhancement_medium.par"},
                                                          {"strong.gop", "enhancement_strong.par"}};
  for (const QString &part : parts) {
    SCOPED_TRACE(part.toStdString());
    for (const auto &[gop, par] : levels) {
      const EnhanceParameters a = shipped(part + "/" + gop);
      const EnhanceParameters b = shipped(part + "/" + par);
      EXPECT_EQ(a.gains, b.gains);
      EXPECT_EQ(a.curve, b.curve);
      EXPECT_EQ(a.edgeAmount, b.edgeAmount);
    }
  }
}
