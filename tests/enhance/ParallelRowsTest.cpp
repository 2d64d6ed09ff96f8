// The row bands of a pass: every row exactly once, and a failure in any band reaches
// the caller after all bands have ended.
#include "enhance/ParallelRows.h"

#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

using quendril::enhance::parallelRows;

TEST(ParallelRows, EveryRowRunsExactlyOnce) {
  // Each pair is a row count and a row width, from zero rows up to 3000 and widths from 1 to a
  // million, so the splitting is tried with both tiny and large amounts of work.
  const std::pair<int, std::size_t> passes[] = {{0, 1000},    {1, 1000000}, {7, 1000000},
                                                {3000, 3000}, {3000, 10},   {5, 1}};
  for (const auto &[rows, width] : passes) {
    SCOPED_TRACE(rows);
    // Atomic counters, because bands run at the same time; a row run twice or never shows as a
    // count other than 1.
    std::vector<std::atomic<int>> seen(static_cast<std::size_t>(rows));
    parallelRows(rows, width, [&](int begin, int end) {
      // Each band must be a half-open range lying within 0 .. rows.
      ASSERT_LE(0, begin);
      ASSERT_LE(begin, end);
      ASSERT_LE(end, rows);
      for (int y = begin; y < end; ++y)
        ++seen[static_cast<std::size_t>(y)];
    });
    for (int y = 0; y < rows; ++y)
      ASSERT_EQ(seen[static_cast<std::size_t>(y)].load(), 1) << y;
  }
}

TEST(ParallelRows, AFailureInAnyBandReachesTheCaller) {
  // The failure is put in the first, the middle and the last row, so it lies in a different band
  // each time.
  for (const int failingRow : {0, 1499, 2999}) {
    SCOPED_TRACE(failingRow);
    std::atomic<int> done{0};
    EXPECT_THROW(parallelRows(3000, 100000,
                              [&](int begin, int end) {
                                for (int y = begin; y < end; ++y) {
                                  if (y == failingRow)
                                    throw std::runtime_error("band failed");
                                  ++done;
                                }
                              }),
                 std::runtime_error);
    // The failing row is never counted, so done stays below 3000; the exception must still arrive
    // in the caller as std::runtime_error.
    EXPECT_LT(done.load(), 3000);
  }
}
