#pragma once
// Splitting a pixel loop over the processor's cores. The renderer's passes over a
// detector image (edge enhancement, resampling, the look-up table) are independent per
// row, so each runs as a few contiguous bands of rows, one of them on the calling thread.
#include <functional>

namespace quendril::imaging::render {

/// Number of bands a pass over a large image is split into (the cores available).
int workerCount();

/// Runs `work(begin, end)` over [0, count) in `bands` contiguous parts; the first part
/// runs on the calling thread, the others on the renderer's worker threads. Returns
/// when all parts are done; a failure in any part is thrown here afterwards.
void runBands(int count, int bands, const std::function<void(int begin, int end)> &work);

} // namespace quendril::imaging::render
