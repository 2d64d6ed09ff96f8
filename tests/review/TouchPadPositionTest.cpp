// Where the touch pad opens: the position file's corner where it holds one, else the
// viewer's bottom right corner, and never out of reach.
#include "review/TouchPadPosition.h"
#include "support/TempStation.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace quendril;

namespace {

constexpr double kDpi = 96; // 15 twips per pixel

TEST(PadPosition, TheFileGivesEachCornerCoordinateItHolds) {
  const QPoint fallback(700, 500);
  const struct {
    const char *file; // nullptr: no file at all
    QPoint expected;
  } cases[] = {
      {nullptr, fallback},
      {"[wlform]\r\nxpos=1500\r\nypos=3000\r\n", {100, 200}},
      {"[wlform]\r\nypos=3000\r\n", {700, 200}},          // a missing xpos keeps the left
      {"[wlform]\r\nxpos=\r\nypos=3000\r\n", {700, 200}}, // and so does an empty one
      {"[wlform]\r\nxpos=1500\r\nypos=  \r\n", {100, 500}},
      {"[WLFORM]\r\nXPOS=0\r\nYPOS=-1500\r\n", {0, -100}},
      {"[other]\r\nxpos=1500\r\n", fallback},
  };
  for (const auto &c : cases) {
    test::TempStation st(false);
    const QString file = st.path(QStringLiteral("Forms/wlform.ini"));
    if (c.file)
      st.write(QStringLiteral("Forms/wlform.ini"), c.file);
    EXPECT_EQ(TouchPadPosition(file).load(fallback, kDpi), c.expected)
        << (c.file ? c.file : "no file");
    EXPECT_FALSE(st.exists(QStringLiteral("Logs/Error.log"))) << c.file;
  }
}

TEST(PadPosition, AValueThatIsNoNumberIsLoggedAndSkipped) {
  test::TempStation st(false);
  st.write(QStringLiteral("Forms/wlform.ini"), "[wlform]\r\nxpos=left\r\nypos=3000\r\n");
  EXPECT_EQ(TouchPadPosition(st.path(QStringLiteral("Forms/wlform.ini"))).load(QPoint(7, 9), kDpi),
            QPoint(7, 200));
  const QString log = QString::fromUtf8(st.read(QStringLiteral("Logs/Error.log")));
  EXPECT_TRUE(log.contains(QStringLiteral("WLForm Form_Load"))) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("left"))) << log.toStdString();
}

TEST(PadPosition, ClosingWritesBothCornersBackInTwips) {
  test::TempStation st(false);
  const QString file = st.path(QStringLiteral("Forms/wlform.ini"));
  const TouchPadPosition position(file);
  ASSERT_TRUE(position.save(QPoint(120, 45), kDpi)) << "the Forms folder is made when missing";
  const QString text = QString::fromUtf8(st.read(QStringLiteral("Forms/wlform.ini")));
  EXPECT_TRUE(text.contains(QStringLiteral("xpos=1800"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("ypos=675"))) << text.toStdString();
  EXPECT_EQ(position.load(QPoint(0, 0), kDpi), QPoint(120, 45));
}

TEST(PadPosition, AFileThatCannotBeWrittenIsLogged) {
  test::TempStation st(false);
  // "Forms" is a file here, so no wlform.ini can be made below it.
  st.write(QStringLiteral("Forms"), "not a folder");
  EXPECT_FALSE(
      TouchPadPosition(st.path(QStringLiteral("Forms/wlform.ini"))).save(QPoint(1, 2), kDpi));
  EXPECT_TRUE(QString::fromUtf8(st.read(QStringLiteral("Logs/Error.log")))
                  .contains(QStringLiteral("WLForm Form_Unload")));
}

TEST(PadPosition, TheDefaultSitsAboveTheViewersBottomRightOverlay) {
  const QSize pad(200, 210);
  const QPoint at = defaultPadPosition(QRect(100, 50, 1000, 800), pad);
  EXPECT_EQ(at, QPoint(100 + 1000 - 200 - 8, 50 + 800 - 210 - 90 - 8));
  // The bottom corner's overlay lines (the last 90 pixels of the cell) stay uncovered.
  EXPECT_LE(at.y() + pad.height(), 50 + 800 - 90);
  // A viewer smaller than the pad: its top left corner.
  EXPECT_EQ(defaultPadPosition(QRect(100, 50, 150, 100), pad), QPoint(100, 50));
}

TEST(PadPosition, APadOutOfReachGoesBackToTheDefault) {
  const QList<QRect> screens = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
  const QSize pad(200, 210);
  const QPoint fallback(5, 5);
  const struct {
    QPoint at;
    QPoint expected;
  } cases[] = {
      {{100, 100}, {100, 100}},   // on the first screen
      {{2500, 700}, {2500, 700}}, // on the second
      {{1850, 100}, {1850, 100}}, // across both
      {{-150, 100}, {-150, 100}}, // mostly off the left edge, a grip still on screen
      {{-190, 100}, fallback},    // only a sliver left
      {{3300, 100}, fallback},    // a third screen that is gone
      {{2500, 1050}, fallback},   // below the second screen
  };
  for (const auto &c : cases)
    EXPECT_EQ(reachablePadPosition(QRect(c.at, pad), screens, fallback), c.expected)
        << c.at.x() << "," << c.at.y();
  EXPECT_EQ(reachablePadPosition(QRect(QPoint(10, 10), pad), {}, fallback), fallback);
  // The default corner off every screen too: the nearest spot of the first screen.
  EXPECT_EQ(reachablePadPosition(QRect(QPoint(5000, 100), pad), screens, QPoint(4000, 2000)),
            QPoint(1920 - 200, 1080 - 210));
  EXPECT_EQ(reachablePadPosition(QRect(QPoint(5000, 100), pad), screens, QPoint(-900, 30)),
            QPoint(0, 30));
}

} // namespace
