// The sweep line and the two marks on a picture.
#include "measure/MeasureRun.h"
#include "measure/MeasureOutput.h"
#include "support/TestImages.h"

#include <gtest/gtest.h>

using namespace quendril;

namespace {

// Builds a 10-column picture with the given number of rows, where each pixel's value is its
// column. An optional spacing text is written to (0028,0030), DICOM Pixel Spacing; without it the
// picture has no spacing. The ViewerImage gets the object and a shared copy of its pixels.
std::shared_ptr<viewer::ViewerImage> picture(int rows, const QString &spacing = QString()) {
  dicom::DicomObject o = test::greyImage(10, rows, 8, [](int x, int) { return uint16_t(x); });
  if (!spacing.isEmpty())
    o.setText(dicom::Tag{0x0028, 0x0030}, spacing);
  const imaging::PixelImage pixels = o.pixels();
  return std::make_shared<viewer::ViewerImage>(std::move(o),
                                               std::make_shared<const imaging::PixelImage>(pixels));
}

// Returns the nth label whose tag matches, counting from 0, or null if there is none. Because of
// &&, nth is only counted down on labels that match.
const imaging::Label *tagged(const viewer::ViewerImage &image, const char *tag, int nth = 0) {
  for (const imaging::Label &l : image.labels)
    if (l.tag == QLatin1String(tag) && nth-- == 0)
      return &l;
  return nullptr;
}

void steps(MeasureRun &run, int n) {
  for (int i = 0; i < n; ++i)
    run.step();
}

} // namespace

TEST(MeasureRun, TheSweepLineWrapsFromTheLastRowToTheTop) {
  auto image = picture(4);
  MeasureRun run;
  run.begin(image);
  const imaging::Label *sweep = tagged(*image, MeasureRun::kSweepTag);
  ASSERT_NE(sweep, nullptr);
  EXPECT_EQ(sweep->lineColor, QColor(255, 0, 0));
  EXPECT_EQ(sweep->rect.width(), 10);
  // The first row is read before any step. With 4 rows, six steps go 1, 2, 3, then wrap to 0, 1,
  // 2.
  QList<int> rows{run.sweepRow()};
  for (int i = 0; i < 6; ++i) {
    run.step();
    rows << run.sweepRow();
  }
  EXPECT_EQ(rows, (QList<int>{0, 1, 2, 3, 0, 1, 2}));
  // The sweep label moves with the row, so after the last step it sits at row 2.
  EXPECT_EQ(tagged(*image, MeasureRun::kSweepTag)->rect.top(), 2);
}

TEST(MeasureRun, TwoMarksMeasureTheDistanceAndAppendTheAttributes) {
  struct Case {
    const char *spacing;
    int first, second; ///< sweep rows of the marks (after wrapping where needed)
    double length;
    const char *unit;
  } cases[] = {
      {"0.5\\0.5", 10, 30, 10.0, "mm"},
      {"", 10, 30, 20.0, "px"},
      // Marked while the line was above the first mark: the measuring line points up.
      {"0.25\\0.25", 30, 10, 5.0, "mm"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.spacing);
    auto image = picture(40, QString::fromLatin1(c.spacing));
    // Values already stored in the mark-rows attribute must survive; the run appends after them.
    image->object().setText(measure_tags::kMarkRows, QStringLiteral("5;7;"));
    MeasureRun run;
    run.begin(image);
    steps(run, c.first);
    run.setFirstMark();
    // Going forward, the step count is the difference. When the second row is above the first, the
    // sweep wraps: in the third case 40 - 30 + 10 = 20 steps lead from row 30 to row 10.
    steps(run, c.second > c.first ? c.second - c.first : 40 - c.first + c.second);
    ASSERT_EQ(run.sweepRow(), c.second);
    const Measurement m = run.setSecondMark();
    // The mark rows are 20 apart in every case. At 0.5 mm spacing that gives 10 mm, with no
    // spacing it gives 20 px, and at 0.25 mm it gives 5 mm. The length is positive even when the
    // second mark is above the first.
    EXPECT_DOUBLE_EQ(m.length, c.length);
    EXPECT_EQ(m.unit, QString::fromLatin1(c.unit));
    EXPECT_EQ(m.spacing,
              c.spacing[0] ? imaging::SpacingKind::Calibrated : imaging::SpacingKind::Pixels);
    // Earlier values stay; each event appends.
    EXPECT_EQ(image->object().text(measure_tags::kMarkRows),
              QStringLiteral("5;7;%1;%2;").arg(c.first).arg(c.second));
    // The marks are rows only, so each column is written as 0.
    EXPECT_EQ(image->object().text(measure_tags::kMarkColumns), QStringLiteral("0;0;"));
    EXPECT_EQ(image->object().text(measure_tags::kLengths), lengthText(c.length) + ';');
    const imaging::Label *line = tagged(*image, MeasureRun::kLineTag);
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(line->visible);
    EXPECT_EQ(line->rect.top(), c.first);
    // In the third case the height is 10 - 30 = -20: the line rectangle starts at the first mark
    // and runs upward.
    EXPECT_EQ(line->rect.height(), c.second - c.first);
    EXPECT_FALSE(tagged(*image, MeasureRun::kSweepTag)->visible);
    EXPECT_EQ(tagged(*image, MeasureRun::kMarkTag, 0)->rect.top(), c.first);
    EXPECT_EQ(tagged(*image, MeasureRun::kMarkTag, 1)->rect.top(), c.second);
    EXPECT_EQ(tagged(*image, MeasureRun::kMarkTag, 1)->lineColor, QColor(0, 255, 0));
    // The sweep has ended: further steps and marks change nothing.
    run.step();
    // After the second mark the sweep no longer moves.
    EXPECT_EQ(run.sweepRow(), c.second);
    run.setFirstMark();
    // There are still four separators, so the late setFirstMark appended nothing.
    EXPECT_EQ(image->object().text(measure_tags::kMarkRows).count(QLatin1Char(';')), 4);
  }
}

TEST(MeasureRun, MarksNeedARunningSweepAndTheFirstMark) {
  auto image = picture(20);
  MeasureRun run;
  // Before begin(), neither mark does anything, and the second mark gives length 0.
  run.setFirstMark();
  EXPECT_EQ(run.setSecondMark().length, 0);
  run.begin(image);
  const Measurement none = run.setSecondMark(); // the second before the first
  // Without a first mark, setSecondMark gives length 0, leaves the sweep running and creates no
  // mark-rows attribute.
  EXPECT_EQ(none.length, 0);
  EXPECT_TRUE(run.sweeping());
  EXPECT_FALSE(image->object().has(measure_tags::kMarkRows));
}
