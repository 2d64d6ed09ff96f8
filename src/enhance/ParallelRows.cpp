/*
 * Runs a row pass as contiguous bands, band 0 on the caller and the rest on new threads. The band
 * count is the smaller of rowWorkers() and pixels / 65536, clamped to 1..rows. On 8 cores, 2048 x
 * 1536 gives min(8, 48) = 8 bands, each 1536 * b / 8, so 192 rows. Exceptions are kept per band
 * and rethrown only after every thread has joined.
 */
#include "enhance/ParallelRows.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace quendril::enhance {

namespace {
// Below this many pixels a thread costs more than it saves.
constexpr std::size_t kMinPixelsPerBand = 64 * 1024;
} // namespace

int rowWorkers() {
  const unsigned cores = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0, which the clamp turns into 1.
  return std::clamp(static_cast<int>(cores), 1, 8);
}

void parallelRows(int rows, std::size_t pixelsPerRow, const std::function<void(int, int)> &work) {
  if (rows <= 0)
    return;
  const std::size_t pixels =
      static_cast<std::size_t>(rows) * std::max<std::size_t>(pixelsPerRow, 1);
  int bands = static_cast<int>(std::min<std::size_t>(rowWorkers(), pixels / kMinPixelsPerBand));
  bands = std::clamp(bands, 1, rows);
  if (bands == 1) {
    work(0, rows);
    return;
  }
  std::vector<std::exception_ptr> failures(bands);
  std::vector<std::thread> threads;
  threads.reserve(bands - 1);
  const auto bandBegin = [&](int b) {
    return static_cast<int>(static_cast<long long>(rows) * b / bands);
  };
  const auto runBand = [&](int b) {
    try {
      work(bandBegin(b), bandBegin(b + 1));
    } catch (...) {
      failures[b] = std::current_exception();
    }
  };
  for (int b = 1; b < bands; ++b) {
    try {
      threads.emplace_back(runBand, b);
    } catch (const std::system_error &) {
      // A band that gets no thread still runs, so every row is covered.
      runBand(b); // no thread to be had: the calling thread does this band too
    }
  }
  runBand(0);
  for (auto &t : threads)
    t.join();
  // Only the first failure in band order is rethrown; the others are dropped.
  for (const auto &f : failures)
    if (f)
      std::rethrow_exception(f);
}

} // namespace quendril::enhance
