#pragma once
// One level of an image pyramid: float values, row by row.
#include <cstddef>
#include <vector>

namespace quendril::enhance {

struct Plane {
  int width = 0;
  int height = 0;
  std::vector<float> values;

  Plane() = default;
  Plane(int w, int h) : width(w), height(h), values(static_cast<std::size_t>(w) * h) {}
  float *row(int y) { return values.data() + static_cast<std::size_t>(y) * width; }
  const float *row(int y) const { return values.data() + static_cast<std::size_t>(y) * width; }
};

} // namespace quendril::enhance
