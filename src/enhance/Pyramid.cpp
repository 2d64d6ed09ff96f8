#include "enhance/Pyramid.h"

#include "enhance/ParallelRows.h"

#include <algorithm>

namespace quendril::enhance {

namespace {

// Vertical 1 4 6 4 1 of five rows (edges already clamped by the caller).
void blurColumns(const float *__restrict a, const float *__restrict b, const float *__restrict c,
                 const float *__restrict d, const float *__restrict e, float *__restrict out,
                 int n) {
  for (int x = 0; x < n; ++x)
    out[x] = (a[x] + e[x]) * (1.0f / 16) + (b[x] + d[x]) * (4.0f / 16) + c[x] * (6.0f / 16);
}

// Horizontal 1 4 6 4 1 taken at every second position.
void blurAndHalveRow(const float *__restrict in, int n, float *__restrict out, int outN) {
  const auto at = [&](int i) { return in[std::clamp(i, 0, n - 1)]; };
  const auto edge = [&](int x) {
    const int i = 2 * x;
    out[x] = (at(i - 2) + at(i + 2)) * (1.0f / 16) + (at(i - 1) + at(i + 1)) * (4.0f / 16) +
             at(i) * (6.0f / 16);
  };
  // Interior positions need no clamping: 2x - 2 >= 0 and 2x + 2 <= n - 1.
  const int first = 1;
  const int last = std::min(outN - 1, (n - 3) / 2);
  for (int x = 0; x < std::min(first, outN); ++x)
    edge(x);
  for (int x = first; x <= last; ++x) {
    const float *p = in + 2 * x;
    out[x] = (p[-2] + p[2]) * (1.0f / 16) + (p[-1] + p[1]) * (4.0f / 16) + p[0] * (6.0f / 16);
  }
  for (int x = std::max(last + 1, first); x < outN; ++x)
    edge(x);
}

} // namespace

Plane reduce(const Plane &fine) {
  Plane coarse((fine.width + 1) / 2, (fine.height + 1) / 2);
  const int w = fine.width, h = fine.height;
  parallelRows(coarse.height, static_cast<std::size_t>(w) * 4, [&](int begin, int end) {
    std::vector<float> columns(w);
    for (int y = begin; y < end; ++y) {
      const auto src = [&](int r) { return fine.row(std::clamp(r, 0, h - 1)); };
      const int c = 2 * y;
      blurColumns(src(c - 2), src(c - 1), src(c), src(c + 1), src(c + 2), columns.data(), w);
      blurAndHalveRow(columns.data(), w, coarse.row(y), coarse.width);
    }
  });
  return coarse;
}

void expandRow(const Plane &coarse, int y, int fineWidth, float *out, float *scratch) {
  const int cw = coarse.width, ch = coarse.height;
  const int i = y / 2;
  const float *mid = coarse.row(std::min(i, ch - 1));
  const float *next = coarse.row(std::min(i + 1, ch - 1));
  float *__restrict v = scratch;
  if (y % 2 == 0) {
    // An even fine row sits on coarse row i: weights 1 6 1 over rows i-1, i, i+1.
    const float *prev = coarse.row(std::max(i - 1, 0));
    for (int x = 0; x < cw; ++x)
      v[x] = (prev[x] + next[x]) * (1.0f / 8) + mid[x] * (6.0f / 8);
  } else {
    // An odd fine row lies halfway between coarse rows i and i+1.
    for (int x = 0; x < cw; ++x)
      v[x] = (mid[x] + next[x]) * 0.5f;
  }
  // The same along the row: even positions 1 6 1, odd ones the mean of two.
  const auto at = [&](int j) { return v[std::clamp(j, 0, cw - 1)]; };
  const int pairs = fineWidth / 2;
  if (cw >= 3 && pairs >= 2) {
    out[0] = (at(-1) + at(1)) * (1.0f / 8) + at(0) * (6.0f / 8);
    out[1] = (at(0) + at(1)) * 0.5f;
    const int interior = std::min(pairs, cw - 1);
    for (int j = 1; j < interior; ++j) {
      out[2 * j] = (v[j - 1] + v[j + 1]) * (1.0f / 8) + v[j] * (6.0f / 8);
      out[2 * j + 1] = (v[j] + v[j + 1]) * 0.5f;
    }
    for (int j = interior; j < pairs; ++j) {
      out[2 * j] = (at(j - 1) + at(j + 1)) * (1.0f / 8) + at(j) * (6.0f / 8);
      out[2 * j + 1] = (at(j) + at(j + 1)) * 0.5f;
    }
  } else {
    for (int j = 0; j < pairs; ++j) {
      out[2 * j] = (at(j - 1) + at(j + 1)) * (1.0f / 8) + at(j) * (6.0f / 8);
      out[2 * j + 1] = (at(j) + at(j + 1)) * 0.5f;
    }
  }
  if (fineWidth % 2 == 1) {
    const int j = fineWidth / 2;
    out[2 * j] = (at(j - 1) + at(j + 1)) * (1.0f / 8) + at(j) * (6.0f / 8);
  }
}

} // namespace quendril::enhance
