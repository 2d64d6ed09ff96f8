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
  for (int y = 0; y < coarse.height; ++y) {
    float *out = coarse.row(y);
    for (int x = 0; x < coarse.width; ++x) {
      float m = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        const float *r = fine.row(std::clamp(2 * y + dy, 0, fine.height - 1));
        for (int dx = -1; dx <= 1; ++dx)
          m = std::max(m, r[std::clamp(2 * x + dx, 0, fine.width - 1)]);
      }
      out[x] = m;
    }
  }
  return coarse;
}

// Largest value within two pixels (5 x 5), then a 1 2 1 blur so the map fades out.
void widen(Plane &map) {
  const int w = map.width, h = map.height;
  Plane rows(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float m = 0;
      for (int dx = -2; dx <= 2; ++dx)
        m = std::max(m, map.row(y)[std::clamp(x + dx, 0, w - 1)]);
      rows.row(y)[x] = m;
    }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float m = 0;
      for (int dy = -2; dy <= 2; ++dy)
        m = std::max(m, rows.row(std::clamp(y + dy, 0, h - 1))[x]);
      map.row(y)[x] = m;
    }
  for (int y = 0; y < h; ++y) {
    const float *up = map.row(std::max(y - 1, 0));
    const float *mid = map.row(y);
    const float *down = map.row(std::min(y + 1, h - 1));
    for (int x = 0; x < w; ++x)
      rows.row(y)[x] = (up[x] + down[x]) * 0.25f + mid[x] * 0.5f;
  }
  for (int y = 0; y < h; ++y) {
    const float *v = rows.row(y);
    float *out = map.row(y);
    for (int x = 0; x < w; ++x)
      out[x] = (v[std::max(x - 1, 0)] + v[std::min(x + 1, w - 1)]) * 0.25f + v[x] * 0.5f;
  }
}

} // namespace

std::vector<Plane> strongEdgeMaps(const std::vector<Plane> &levels, float limit) {
  std::vector<Plane> maps(levels.size() > 1 ? levels.size() - 1 : 0);
  if (levels.size() < 3 || limit <= 0)
    return maps;
  const Plane &g1 = levels[1];
  const Plane &g2 = levels[2];
  Plane first(g1.width, g1.height);
  const float inverse = 1.0f / limit;
  parallelRows(g1.height, static_cast<std::size_t>(g1.width) * 3, [&](int begin, int end) {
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
  for (std::size_t k = 2; k < maps.size(); ++k)
    maps[k] = maxReduce(maps[k - 1]);
  for (std::size_t k = 1; k < maps.size(); ++k)
    widen(maps[k]);
  return maps;
}

} // namespace quendril::enhance
