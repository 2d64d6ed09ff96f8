/*
 * Exercises StudyStrip, a strip of image tiles laid out in twips with a scroll bar in pixels. The
 * tests cover the captions and send marks derived from private attributes, how tiles stack and
 * keep their indices when others are removed, how the scroll range follows the container's
 * overflow past the window, and how marks skip removed tiles. Each test drives the strip through
 * add, remove, scroll and check calls and compares the result with worked numbers.
 */
#include "records/StudyStrip.h"

#include <gtest/gtest.h>

using namespace quendril;

namespace {

StudyStrip stripWith(int tiles, int windowTwips = 6000) {
  // The figures in these tests rest on these two arguments: tiles sit 1900 twips apart, 100 more
  // than the 1800 given here, and 15 twips make one pixel, so one tile is 1900 / 15 = 126.7, or
  // 127 pixels.
  StudyStrip s(1800, 15.0);
  s.setWindowHeight(windowTwips);
  for (int i = 0; i < tiles; ++i)
    s.addTile(QStringLiteral("/store/1.2.%1.dcm").arg(i),
              TileCaption{QStringLiteral("Chest"), std::nullopt});
  return s;
}

} // namespace

TEST(StudyStrip, CaptionAndSendMarkFromThePrivateAttributes) {
  const struct {
    std::optional<QString> bodypart, state;
    bool autoCheck;
    QString caption;
    std::optional<bool> mark;
  } cases[] = {
      {QStringLiteral("Hand^left"), std::nullopt, true, QStringLiteral("Hand left"), std::nullopt},
      {QStringLiteral("Chest"), QStringLiteral("Original"), true, QStringLiteral("Chest ORIGINAL"),
       true},
      {QStringLiteral("Chest"), QStringLiteral("oRiGiNaL"), false, QStringLiteral("Chest ORIGINAL"),
       false},
      {std::nullopt, QStringLiteral("ORIGINAL"), true, QStringLiteral("ORIGINAL"), true},
      {QStringLiteral("Chest"), QStringLiteral("Enhanced 2"), true, QStringLiteral("Chest"), false},
  };
  // The state is matched regardless of case and appended upper-cased, and a caret in the body part
  // becomes a space. The mark is unset without a state, true only for an original with autoCheck,
  // and false for other states such as Enhanced 2, or when autoCheck is off.
  for (const auto &c : cases) {
    const TileCaption t = tileCaption(c.bodypart, c.state, c.autoCheck);
    EXPECT_EQ(t.text, c.caption);
    EXPECT_EQ(t.sendMark, c.mark) << c.caption.toStdString();
  }
}

TEST(StudyStrip, TilesStackWithFixedSpacingAndKeepTheirIndices) {
  StudyStrip s = stripWith(3);
  ASSERT_EQ(s.lastIndex(), 3);
  EXPECT_EQ(s.tile(1).top, 100);
  EXPECT_EQ(s.tile(2).top, 2000);
  EXPECT_EQ(s.tile(3).top, 3900);
  EXPECT_FALSE(s.tile(0).visible) << "the template never shows an image";
  s.removeTile(2);
  EXPECT_EQ(s.lastIndex(), 3) << "indices never shift";
  EXPECT_FALSE(s.tile(2).visible);
  EXPECT_TRUE(s.tile(2).file.isEmpty());
  // Tile 3 moves into the slot of removed tile 2: 3900 - 1900 = 2000.
  EXPECT_EQ(s.tile(3).top, 2000) << "the tiles after it move up";
  // A tile added after removals goes below the last visible tile.
  s.removeTile(3);
  // Only tile 1 still shows, at 100, so the new tile lands one step below it at 2000, yet it takes
  // index 4, after the highest index ever used.
  const int next = s.addTile(QStringLiteral("/store/new.dcm"), {});
  EXPECT_EQ(next, 4);
  EXPECT_EQ(s.tile(4).top, 2000);
  EXPECT_EQ(s.visibleFiles(),
            (QStringList{QStringLiteral("/store/1.2.0.dcm"), QStringLiteral("/store/new.dcm")}));
  s.clear();
  EXPECT_EQ(s.lastIndex(), 0);
  EXPECT_EQ(s.visibleCount(), 0);
}

TEST(StudyStrip, ScrollBarFollowsTheOverflow) {
  const struct {
    int tiles;
    int windowTwips;
    int maximum;
    int largeChange;
    int value;
  } cases[] = {
      // n tiles make a container of n * 1900 + 100 twips; 15 twips per pixel. An
      // arrow moves one tile (1900 twips, 127 pixels); a page the window's height less
      // one tile, and never less than one tile.
      // Everything fits: nothing to scroll.
      {2, 6000, 0, 273, 0},
      // One tile: 1000 twips over.
      {1, 1000, 67, 127, 67},
      // 4 tiles, 4700 twips over.
      {4, 3000, 313, 127, 313},
      // 10 tiles in a tall window: 7100 twips over, a page of 800 - 127 pixels.
      {10, 12000, 473, 673, 473},
      // More than 32767 pixels over.
      {300, 3000, 32767, 127, 32767},
  };
  for (const auto &c : cases) {
    // Overflow is rounded to the nearest pixel, not truncated: one tile in a 1000-twip window is
    // over by 2000 - 1000 = 1000 twips, and 1000 / 15 = 66.7 gives 67. Its page, 1000 - 1900, is
    // negative and falls back to one tile. 300 tiles overflow by 570100 - 3000 = 567100 twips,
    // 37807 pixels, which is capped at 32767.
    StudyStrip s = stripWith(c.tiles, c.windowTwips);
    EXPECT_EQ(s.scroll().maximum, c.maximum) << c.tiles;
    EXPECT_EQ(s.scroll().largeChange, c.largeChange) << c.tiles;
    EXPECT_EQ(s.scroll().smallChange, 127) << c.tiles;
    EXPECT_EQ(s.scroll().value, c.value) << "the newest tile is scrolled into view";
    EXPECT_EQ(s.containerTop(), -int(std::lround(c.value * 15.0)));
  }
}

TEST(StudyStrip, TouchButtonsAndTheWheelStepOneTileWithinTheRange) {
  // Ten tiles in a 3000-twip window overflow by 19100 - 3000 = 16100 twips, a maximum of 1073.
  // Each step is 127 and is clamped to 0..1073, so 1060 + 127 stops at 1073 and 20 - 127 stops at
  // 0.
  StudyStrip s = stripWith(10, 3000);
  s.setScrollValue(0);
  s.scrollDown();
  EXPECT_EQ(s.scroll().value, 127);
  s.setScrollValue(1060);
  s.scrollDown();
  EXPECT_EQ(s.scroll().value, 1073);
  s.setScrollValue(20);
  s.scrollUp();
  EXPECT_EQ(s.scroll().value, 0);
  s.scrollUp();
  EXPECT_EQ(s.scroll().value, 0);
  s.setScrollValue(200);
  s.scrollUp();
  EXPECT_EQ(s.scroll().value, 73);
  s.scrollByTiles(3);
  EXPECT_EQ(s.scroll().value, 73 + 3 * 127);
  s.scrollByTiles(-100);
  EXPECT_EQ(s.scroll().value, 0);
  s.scrollByTiles(1 << 30);
  EXPECT_EQ(s.scroll().value, 1073) << "a wild wheel stays in range";
}

TEST(StudyStrip, SendMarksAndRemoveCheckedSkipHiddenTiles) {
  StudyStrip s(1800, 15.0);
  s.setWindowHeight(20000);
  s.addTile(QStringLiteral("a"),
            tileCaption(QStringLiteral("Chest"), QStringLiteral("Original"), false));
  s.addTile(QStringLiteral("b"),
            tileCaption(QStringLiteral("Chest"), QStringLiteral("Enhanced"), false));
  s.addTile(QStringLiteral("c"),
            tileCaption(QStringLiteral("Hand"), QStringLiteral("original"), false));
  // Matching ignores case, so tile c's lowercase original is checked along with tile a. All three
  // captions were made with autoCheck off.
  s.checkOriginals();
  EXPECT_EQ(s.checkedIndices(), (QVector<int>{1, 3}));
  s.removeTile(3);
  EXPECT_EQ(s.checkedIndices(), (QVector<int>{1})) << "a removed tile's mark is gone";
  s.checkAll(true);
  EXPECT_EQ(s.checkedIndices(), (QVector<int>{1, 2}));
  EXPECT_EQ(s.shownSendMarks(), 2);
  s.checkAll(false);
  EXPECT_TRUE(s.checkedIndices().isEmpty());
}
