#pragma once
// The non-linear gain of one Laplacian band. Detail (the band's value at a pixel) is
// treated by its size x:
//   - below the band's noise floor it is left as it is, so that quantum noise is not
//     raised; between one and two floors the gain fades in;
//   - small detail is raised by the band's gain g;
//   - larger detail follows the contrast-equalising curve  x' = limit * (x / limit)^p,
//     whose gain falls towards 1 as the detail grows;
//   - detail at or above the limit passes unchanged, so a strong edge keeps its shape
//     in every band and gets no halo.
// A band whose gain is 1 or below is scaled linearly (large-scale contrast compressed
// without any overshoot).
#include <vector>

namespace quendril::enhance {

class BandCurve {
public:
  /// `noiseFloor` and `limit` are in grey values of this band.
  BandCurve(double gain, double curve, double noiseFloor, double limit);

  /// out[x] = the band's enhanced detail minus the detail itself, for n values.
  void changes(const float *detail, float *out, int n) const;
  /// True for a band that is only scaled (gain 1 or below, or nothing raised).
  bool isLinear() const { return linear_; }
  /// The enhanced value of one detail (for tests of the curve's shape).
  float apply(float detail) const;

private:
  bool linear_ = true;
  float linearChange_ = 0;   ///< g - 1 for a linear band
  float toIndex_ = 0;        ///< table positions per grey value
  std::vector<float> table_; ///< change at |detail| = i / toIndex_, zero at and after the limit
};

} // namespace quendril::enhance
