#pragma once
// Splits a pass over the rows of an image plane across the machine's cores. The
// enhancement passes are independent per output row, so each runs as a few
// contiguous bands of rows: one on the calling thread, the others on threads of its
// own (the viewer's render pool stays free for redraws while an image is processed).
#include <functional>

namespace quendril::enhance {

/// Number of row bands a large pass is split into (the cores available, at most 8).
int rowWorkers();

/// Runs `work(begin, end)` over [0, rows) in contiguous bands; small passes run on the
/// calling thread alone. Returns when all bands are done; a failure in any band is
/// thrown here afterwards.
void parallelRows(int rows, std::size_t pixelsPerRow, const std::function<void(int, int)> &work);

} // namespace quendril::enhance
