#include "enhance/BandCurve.h"

#include <algorithm>
#include <cmath>

namespace quendril::enhance {

namespace {
constexpr int kTableSteps = 2048;
} // namespace

BandCurve::BandCurve(double gain, double curve, double noiseFloor, double limit) {
  if (gain <= 1.0 || curve >= 1.0 || limit <= 0.0) {
    // Compression (or no raise): a plain scale of the band keeps every edge monotonic.
    linear_ = true;
    linearChange_ = static_cast<float>(std::min(gain, 1.0) - 1.0);
    return;
  }
  linear_ = false;
  const double floor = std::max(0.0, noiseFloor);
  table_.assign(kTableSteps + 2, 0.0f);
  toIndex_ = static_cast<float>(kTableSteps / limit);
  for (int i = 1; i < kTableSteps; ++i) {
    const double x = limit * i / kTableSteps;
    double m = std::clamp(std::pow(x / limit, curve - 1.0), 1.0, gain);
    if (floor > 0.0 && x < 2.0 * floor) {
      // Fade the raise in above the noise floor (smooth step from 1 to m).
      const double t = std::clamp((x - floor) / floor, 0.0, 1.0);
      m = 1.0 + (m - 1.0) * t * t * (3.0 - 2.0 * t);
    }
    table_[i] = static_cast<float>((m - 1.0) * x);
  }
}

void BandCurve::changes(const float *__restrict detail, float *__restrict out, int n) const {
  if (linear_) {
    const float c = linearChange_;
    for (int x = 0; x < n; ++x)
      out[x] = detail[x] * c;
    return;
  }
  const float *t = table_.data();
  const float toIndex = toIndex_;
  const float last = static_cast<float>(kTableSteps);
  for (int x = 0; x < n; ++x) {
    const float d = detail[x];
    const float pos = std::min(std::fabs(d) * toIndex, last);
    const int i = static_cast<int>(pos);
    const float f = pos - static_cast<float>(i);
    const float v = t[i] + f * (t[i + 1] - t[i]);
    out[x] = std::copysign(v, d); // no branch: noise flips the sign at random
  }
}

float BandCurve::apply(float detail) const {
  float change = 0;
  changes(&detail, &change, 1);
  return detail + change;
}

} // namespace quendril::enhance
