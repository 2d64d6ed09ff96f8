// The engine on the phantom, with the levels each body part ships.
#include "enhance/EnhanceEngine.h"
#include "Phantom.h"
#include "enhance/EnhanceParameters.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <set>

using namespace quendril;
using namespace quendril::enhance;

namespace {

const QString kLut = QStringLiteral(QUENDRIL_TEST_DATA "/LUT");

EnhanceParameters shipped(const QString &file) {
  const ParameterFile read = readParameterFile(QDir(kLut).filePath(file));
  EXPECT_TRUE(read.parameters.has_value()) << read.error.toStdString();
  return read.parameters.value_or(EnhanceParameters{});
}

const test::Phantom &phantom() {
  static const test::Phantom p = test::makePhantom();
  return p;
}

class ShippedLevels : public ::testing::TestWithParam<const char *> {};

} // namespace

TEST_P(ShippedLevels, RaiseTheDisksInOrderWithoutHaloAtFullDepth) {
  const QString part = QString::fromUtf8(GetParam());
  const auto &p = phantom();
  const double cnrIn = test::diskCnr(p, p.image);
  ASSERT_GT(cnrIn, 1.0); // the disks are visible but faint
  ASSERT_LT(test::stepOvershoot(p, p.image), 0.01);

  std::vector<double> gains;
  for (const char *level : {"soft", "medium", "strong"}) {
    SCOPED_TRACE(level);
    const toolkit::PixelImage out =
        enhanceImage(p.image, shipped(part + "/" + QString::fromUtf8(level) + ".gop"));
    ASSERT_EQ(out.width, p.image.width);
    ASSERT_EQ(out.height, p.image.height);
    ASSERT_EQ(out.grey.size(), p.image.grey.size());
    EXPECT_EQ(out.bitsStored, 12);
    EXPECT_FALSE(out.isSigned);
    EXPECT_LE(*std::max_element(out.grey.begin(), out.grey.end()), 4095);
    // Full depth: the result is no 8-bit picture scaled up.
    const std::set<uint16_t> distinct(out.grey.begin(), out.grey.end());
    EXPECT_GT(distinct.size(), 1024u);
    EXPECT_LT(test::stepOvershoot(p, out), 0.05);
    gains.push_back(test::diskCnr(p, out) / cnrIn);
  }
  EXPECT_LT(gains[0] * 1.05, gains[1]);
  EXPECT_LT(gains[1] * 1.05, gains[2]);
  EXPECT_GE(gains[2], 1.5);
}

INSTANTIATE_TEST_SUITE_P(BodyParts, ShippedLevels,
                         ::testing::Values("Default", "Chest", "Skull", "Hand", "Foot", "Elbow",
                                           "Knee", "Shoulder", "Abdomen", "Pelvis", "Hip",
                                           "Cervical Spine", "Thoracic Spine", "Lumbar Spine"),
                         [](const auto &info) {
                           std::string name = info.param;
                           std::erase(name, ' ');
                           return name;
                         });

TEST(ShippedParameterFiles, EveryBodyPartHasAllLevelsInBothFormatsAlike) {
  const QStringList parts = QDir(kLut).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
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
