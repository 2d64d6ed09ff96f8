/*
 * Builds one map per pyramid level that is 0 away from strong edges and 1 on and around them. Only
 * the level-1 band, level 1 minus the expansion of level 2, is measured; each coarser map is a 3 x
 * 3 maximum reduction of the map one level finer, and every map is widened only after the whole
 * chain is reduced, so a coarse map never inherits the finer level's widening. Each pass writes a
 * plane other than the one it reads, so rows running in parallel never read values another thread
 * is writing.
 */
#include "enhance/StrongEdges.h"

#include "enhance/ParallelRows.h"
#include "enhance/Pyramid.h"

#include <algorithm>
#include <cmath>

namespace quendril::enhance {

namespace {

// Each coarse value is the largest of the 3 x 3 finer values around its position.
Plane maxReduce(const Plane &fine) {
  Plane coarse((fine.width + 1) / 2, (fine.height + 1) / 2);
  const int fw = fine.width, fh = fine.height;
  parallelRows(coarse.height, static_cast<std::size_t>(fw) * 3, [&](int begin, int end) {
    std::vector<float> column(fw);
    for (int y = begin; y < end; ++y) {
      // Fine rows 2y-1, 2y and 2y+1, clamped at both borders: with fh = 5, coarse row 2 reads fine
      // rows 3, 4 and 4.
      const float *a = fine.row(std::max(2 * y - 1, 0));
      const float *b = fine.row(std::min(2 * y, fh - 1));
      const float *c = fine.row(std::min(2 * y + 1, fh - 1));
      float *__restrict m = column.data();
      for (int x = 0; x < fw; ++x)
        m[x] = std::max(std::max(a[x], b[x]), c[x]);
      float *__restrict out = coarse.row(y);
      for (int x = 0; x < coarse.width; ++x) {
        const int i = 2 * x;
        // i = 2x is at most fw - 1 because the coarse width is (fw + 1) / 2, so only the
        // neighbours need clamping.
        out[x] = std::max(std::max(m[std::max(i - 1, 0)], m[i]), m[std::min(i + 1, fw - 1)]);
      }
    }
  });
  return coarse;
}

// Largest value within two pixels (5 x 5), then a 1 2 1 blur so the map fades out.
void widen(Plane &map) {
  const int w = map.width, h = map.height;
  Plane rows(w, h);
  parallelRows(h, static_cast<std::size_t>(w) * 2, [&](int begin, int end) {
    for (int y = begin; y < end; ++y) {
      const float *in = map.row(y);
      float *__restrict out = rows.row(y);
      const auto at = [&](int x) { return in[std::clamp(x, 0, w - 1)]; };
      // The two border loops clamp and the interior one does not; for w = 3 they cover x = 0, 1
      // and then 2, and the interior loop is skipped.
      for (int x = 0; x < std::min(2, w); ++x)
        out[x] = std::max({at(x - 2), at(x - 1), at(x), at(x + 1), at(x + 2)});
      for (int x = 2; x < w - 2; ++x)
        out[x] = std::max(std::max(std::max(in[x - 2], in[x - 1]), std::max(in[x + 1], in[x + 2])),
                          in[x]);
      for (int x = std::max(w - 2, 2); x < w; ++x)
        out[x] = std::max({at(x - 2), at(x - 1), at(x), at(x + 1), at(x + 2)});
    }
  });
  // Vertical maximum over five rows of the horizontal maxima, back into `map`: a 5 x 5 maximum in
  // all.
  parallelRows(h, static_cast<std::size_t>(w) * 2, [&](int begin, int end) {
    for (int y = begin; y < end; ++y) {
      const auto r = [&](int dy) { return rows.row(std::clamp(y + dy, 0, h - 1)); };
      const float *a = r(-2), *b = r(-1), *c = r(0), *d = r(1), *e = r(2);
      float *__restrict out = map.row(y);
      for (int x = 0; x < w; ++x)
        out[x] = std::max(std::max(std::max(a[x], b[x]), std::max(d[x], e[x])), c[x]);
    }
  });
  // Vertical 1 2 1 with clamped rows, into `rows`.
  parallelRows(h, static_cast<std::size_t>(w) * 2, [&](int begin, int end) {
    for (int y = begin; y < end; ++y) {
      const float *up = map.row(std::max(y - 1, 0));
      const float *mid = map.row(y);
      const float *down = map.row(std::min(y + 1, h - 1));
      float *__restrict out = rows.row(y);
      for (int x = 0; x < w; ++x)
        out[x] = (up[x] + down[x]) * 0.25f + mid[x] * 0.5f;
    }
  });
  parallelRows(h, static_cast<std::size_t>(w) * 2, [&](int begin, int end) {
    for (int y = begin; y < end; ++y) {
      const float *v = rows.row(y);
      float *__restrict out = map.row(y);
      // Equals the 1 2 1 weights with the missing left neighbour replaced by v[0]; for w = 1 it
      // gives v[0] unchanged.
      out[0] = (v[0] * 3.0f + v[std::min(1, w - 1)]) * 0.25f;
      for (int x = 1; x < w - 1; ++x)
        out[x] = (v[x - 1] + v[x + 1]) * 0.25f + v[x] * 0.5f;
      // Skipped for w = 1, where out[0] is already the right edge.
      if (w > 1)
        out[w - 1] = (v[w - 1] * 3.0f + v[w - 2]) * 0.25f;
    }
  });
}

} // namespace

std::vector<Plane> strongEdgeMaps(const std::vector<Plane> &levels, float limit) {
  // Sized levels - 1 even when returning early, so callers get one (possibly empty) map per level;
  // with 5 levels, maps 0 to 3.
  std::vector<Plane> maps(levels.size() > 1 ? levels.size() - 1 : 0);
  if (levels.size() < 3 || limit <= 0)
    return maps;
  const Plane &g1 = levels[1];
  const Plane &g2 = levels[2];
  Plane first(g1.width, g1.height);
  // With limit = 10, a band of 8 gives -0.2, clamped to 0; 15 gives 0.5; 25 gives 1.5, clamped to
  // 1.
  const float inverse = 1.0f / limit;
  parallelRows(g1.height, static_cast<std::size_t>(g1.width) * 3, [&](int begin, int end) {
    // Per chunk of rows; `scratch` holds g2.width values as expandRow requires.
    std::vector<float> expanded(g1.width), scratch(g2.width);
    for (int y = begin; y < end; ++y) {
      expandRow(g2, y, g1.width, expanded.data(), scratch.data());
      const float *g = g1.row(y);
      float *out = first.row(y);
      for (int x = 0; x < g1.width; ++x)
        out[x] = std::clamp(std::fabs(g[x] - expanded[x]) * inverse - 1.0f, 0.0f, 1.0f);
    }
  });
  maps[1] = std::move(first);
  // Map k comes from the unwidened map k - 1, because widening runs in the next loop.
  for (std::size_t k = 2; k < maps.size(); ++k)
    maps[k] = maxReduce(maps[k - 1]);
  for (std::size_t k = 1; k < maps.size(); ++k)
    widen(maps[k]);
  return maps;
}

} // namespace quendril::enhance
