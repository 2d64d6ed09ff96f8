// Multi-scale contrast equalisation of a grey radiograph.
//
//  1. The stored values become a float plane (Gaussian level 0); the value range of
//     the exposure (0.1 % and 99.9 % points) sets the scale of noise floor and limit.
//  2. A Gaussian pyramid is built by `reduce`; band k is level k minus the expansion
//     of level k + 1.
//  3. From the coarsest level down, each band's detail goes through its BandCurve and
//     is added to the expansion of the coarser result. Bands and expansions are
//     computed row by row inside that pass, so no band is ever stored whole. A band
//     that compresses is left alone around strong sharp edges (StrongEdges.h), which
//     keeps dark and bright bands from forming beside them.
//  4. An edge step (3x3 unsharp mask whose raise fades above the noise floor and is
//     bounded for strong edges) is applied while the result is brought back to the
//     input's value range and rounded to stored values within Bits Stored.
#include "enhance/EnhanceEngine.h"

#include "enhance/BandCurve.h"
#include "enhance/ParallelRows.h"
#include "enhance/Pyramid.h"
#include "enhance/StrongEdges.h"

#include <algorithm>
#include <cmath>

namespace quendril::enhance {

namespace {

constexpr int kMinLevelSide = 8;    // no pyramid level smaller than this
constexpr double kLowPoint = 0.001; // value range: 0.1 % .. 99.9 % of the pixels
constexpr double kHighPoint = 0.999;
constexpr std::size_t kRangeSamples = 1 << 18;

struct StoredRange {
  float lowest = 0; // the smallest and largest value Bits Stored allows, as stored
  float highest = 0;
};

StoredRange storedRange(const imaging::PixelImage &image) {
  const int bits = std::clamp(image.bitsStored, 1, 16);
  if (image.isSigned) {
    const int half = 1 << (bits - 1);
    return {static_cast<float>(32768 - half), static_cast<float>(32768 + half - 1)};
  }
  return {0.0f, static_cast<float>((1 << bits) - 1)};
}

// The low and high points of a sample of the plane's values.
std::pair<float, float> valuePoints(const float *values, std::size_t count) {
  const std::size_t step = std::max<std::size_t>(1, count / kRangeSamples);
  std::vector<float> sample;
  sample.reserve(count / step + 1);
  for (std::size_t i = step / 2; i < count; i += step)
    sample.push_back(values[i]);
  if (sample.empty())
    return {0.0f, 0.0f};
  const auto at = [&](double point) {
    const auto k = static_cast<std::size_t>(point * static_cast<double>(sample.size() - 1));
    std::nth_element(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(k), sample.end());
    return sample[k];
  };
  const float low = at(kLowPoint);
  const float high = at(kHighPoint);
  return {low, high};
}

Plane toPlane(const imaging::PixelImage &image, const StoredRange &range) {
  Plane plane(image.width, image.height);
  parallelRows(plane.height, static_cast<std::size_t>(plane.width), [&](int begin, int end) {
    for (int y = begin; y < end; ++y) {
      const uint16_t *__restrict in = image.grey.data() + static_cast<std::size_t>(y) * image.width;
      float *__restrict out = plane.row(y);
      for (int x = 0; x < plane.width; ++x)
        out[x] = std::clamp(static_cast<float>(in[x]), range.lowest, range.highest);
    }
  });
  return plane;
}

// One level of the reconstruction: result = expand(coarser result) + curve(band), with
// band = level - expand(coarser level). Writes into `out`, which may be `level` itself.
// `strongEdges` (empty or of the level's size) fades out a compressing band's change
// around strong edges.
void reconstructLevel(const Plane &level, const Plane &coarserLevel, const Plane &coarserResult,
                      const BandCurve &curve, const Plane &strongEdges, Plane &out) {
  const bool fade = curve.isLinear() && !strongEdges.values.empty();
  const int w = level.width;
  parallelRows(level.height, static_cast<std::size_t>(w) * 6, [&](int begin, int end) {
    std::vector<float> expandedLevel(w), expandedResult(w), band(w), change(w),
        scratch(std::max(coarserLevel.width, coarserResult.width));
    for (int y = begin; y < end; ++y) {
      expandRow(coarserLevel, y, w, expandedLevel.data(), scratch.data());
      expandRow(coarserResult, y, w, expandedResult.data(), scratch.data());
      const float *g = level.row(y); // may be the row written below
      const float *__restrict eg = expandedLevel.data();
      float *__restrict b = band.data();
      for (int x = 0; x < w; ++x)
        b[x] = g[x] - eg[x];
      curve.changes(b, change.data(), w);
      if (fade) {
        const float *__restrict e = strongEdges.row(y);
        float *__restrict c = change.data();
        for (int x = 0; x < w; ++x)
          c[x] *= 1.0f - e[x];
      }
      const float *__restrict er = expandedResult.data();
      const float *__restrict c = change.data();
      float *__restrict o = out.row(y);
      for (int x = 0; x < w; ++x)
        o[x] = er[x] + b[x] + c[x];
    }
  });
}

struct FinalStep {
  float edgeAmount = 0; // raise of the 3x3 detail
  float edgeFloor = 0;  // 3x3 detail below this is noise: not raised
  float edgeLimit = 1;  // the raise is bounded by edgeAmount * edgeLimit
  float offset = 0;     // result = offset + scale * value
  float scale = 1;
  StoredRange range;
};

// The edge step, the mapping back to the input's value range and the rounding to
// stored values, for rows [begin, end) of the reconstructed plane.
void finishRows(const Plane &plane, const FinalStep &step, uint16_t *result, int begin, int end) {
  const int w = plane.width, h = plane.height;
  std::vector<float> blurred(w), rowSum(w);
  // Adding and taking away 1.5 * 2^23 rounds a float of magnitude below 2^22 to the
  // nearest integer, halves to even, in a form the vectoriser keeps.
  constexpr float kRound = 12582912.0f;
  const float invFloor = step.edgeFloor > 0 ? 1.0f / step.edgeFloor : 1e30f;
  const float invLimit = 1.0f / step.edgeLimit;
  for (int y = begin; y < end; ++y) {
    const float *__restrict up = plane.row(std::max(y - 1, 0));
    const float *__restrict mid = plane.row(y);
    const float *__restrict down = plane.row(std::min(y + 1, h - 1));
    float *__restrict v = rowSum.data();
    for (int x = 0; x < w; ++x)
      v[x] = (up[x] + down[x]) * 0.25f + mid[x] * 0.5f;
    float *__restrict bl = blurred.data();
    bl[0] = (v[0] * 3.0f + v[std::min(1, w - 1)]) * 0.25f;
    for (int x = 1; x < w - 1; ++x)
      bl[x] = (v[x - 1] + v[x + 1]) * 0.25f + v[x] * 0.5f;
    if (w > 1)
      bl[w - 1] = (v[w - 1] * 3.0f + v[w - 2]) * 0.25f;
    uint16_t *__restrict out = result + static_cast<std::size_t>(y) * w;
    for (int x = 0; x < w; ++x) {
      const float e = mid[x] - bl[x];
      const float size = std::fabs(e);
      const float fade = std::clamp((size - step.edgeFloor) * invFloor, 0.0f, 1.0f);
      const float raise = step.edgeAmount * e * fade / (1.0f + size * invLimit);
      float value = step.offset + step.scale * (mid[x] + raise);
      value = std::clamp(value, step.range.lowest, step.range.highest);
      value = (value + kRound) - kRound;
      out[x] = static_cast<uint16_t>(static_cast<int>(value));
    }
  }
}

} // namespace

imaging::PixelImage enhanceImage(const imaging::PixelImage &input,
                                 const EnhanceParameters &parameters) {
  if (!input.isGrey() || input.empty() ||
      input.grey.size() != static_cast<std::size_t>(input.width) * input.height)
    return input;

  const StoredRange range = storedRange(input);
  std::vector<Plane> levels;
  levels.push_back(toPlane(input, range));
  const auto [inLow, inHigh] = valuePoints(levels[0].values.data(), levels[0].values.size());
  const double valueSpan = std::max(1.0, static_cast<double>(inHigh) - inLow);

  const int bands = std::clamp(parameters.bands, 0, static_cast<int>(parameters.gains.size()));
  while (static_cast<int>(levels.size()) - 1 < bands &&
         std::min(levels.back().width, levels.back().height) >= kMinLevelSide)
    levels.push_back(reduce(levels.back()));
  const int used = static_cast<int>(levels.size()) - 1;

  // Only compressing bands (gain below 1) need to know where the strong edges are.
  bool compresses = false;
  for (int k = 1; k < used; ++k)
    compresses = compresses || parameters.gains[k] < 1.0;
  const std::vector<Plane> strongEdges =
      compresses ? strongEdgeMaps(levels, static_cast<float>(parameters.detailLimit * valueSpan))
                 : std::vector<Plane>(levels.size());

  // From the coarsest band to the finest; the residual (coarsest level) stays as it is.
  Plane result = levels[used];
  for (int k = used - 1; k >= 0; --k) {
    // White noise loses about half its amplitude with every level of the pyramid.
    const double floor = parameters.noiseFloor * valueSpan / std::ldexp(1.0, k);
    const BandCurve curve(parameters.gains[k], parameters.curve, floor,
                          parameters.detailLimit * valueSpan);
    if (k == 0) {
      // The finest level is written in place: each row reads only its own values.
      reconstructLevel(levels[0], levels[1], result, curve, Plane(), levels[0]);
      result = Plane();
    } else {
      Plane finer(levels[k].width, levels[k].height);
      reconstructLevel(levels[k], levels[k + 1], result, curve, strongEdges[k], finer);
      result = std::move(finer);
    }
    levels.resize(k + 1);
  }
  const Plane &reconstructed = levels[0];

  FinalStep step;
  step.range = range;
  step.edgeAmount = static_cast<float>(std::max(0.0, parameters.edgeAmount));
  step.edgeFloor = static_cast<float>(parameters.noiseFloor * valueSpan);
  step.edgeLimit = static_cast<float>(std::max(1e-3, parameters.detailLimit * valueSpan * 0.25));
  // Back to the exposure's own value range: the compressed large-scale contrast gives
  // room to the raised detail, as the operator's window expects.
  const auto [outLow, outHigh] =
      valuePoints(reconstructed.values.data(), reconstructed.values.size());
  if (outHigh - outLow > 1e-3f && used > 0) {
    step.scale = static_cast<float>((static_cast<double>(inHigh) - inLow) / (outHigh - outLow));
    step.offset = inLow - step.scale * outLow;
  }

  imaging::PixelImage output = input;
  parallelRows(
      reconstructed.height, static_cast<std::size_t>(reconstructed.width) * 4,
      [&](int begin, int end) { finishRows(reconstructed, step, output.grey.data(), begin, end); });
  return output;
}

} // namespace quendril::enhance
