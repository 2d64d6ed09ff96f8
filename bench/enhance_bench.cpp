// The enhancement engine on a detector-sized exposure (3000 x 3000, 16 bits) at the
// three levels of the Default body part, beside a reference measured in the same run:
// a plain separable Gaussian blur of radius 25 (51 taps) over the same image on one
// core. Usage: bench_enhance [runs]
#include "BenchData.h"

#include "enhance/EnhanceEngine.h"
#include "enhance/EnhanceParameters.h"

#include <QCoreApplication>
#include <QDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

using namespace quendril;

namespace {

// 3000 x 3000 is 9,000,000 pixels, about the size of a detector exposure.
constexpr int kSide = 3000;
// Radius 25 gives 2*25+1 = 51 taps per pass.
constexpr int kRadius = 25;
// Only the strong level is held to this target; the other two are printed without one.
constexpr double kTargetMs = 250;

// Soft tissue over a smooth background, a bone-like band, a collimation edge and
// quantum noise, using the whole 16-bit range.
imaging::PixelImage detectorImage() {
  imaging::PixelImage img;
  img.width = img.height = kSide;
  img.bitsStored = 16;
  img.grey.resize(std::size_t(kSide) * kSide);
  // A fixed seed yields the same noise, with standard deviation 300, on every run.
  std::mt19937 random(11);
  std::normal_distribution<float> noise(0.0f, 300.0f);
  for (int y = 0; y < kSide; ++y) {
    // u and v run from 0 to just under 1 across the image.
    const double v = double(y) / kSide;
    for (int x = 0; x < kSide; ++x) {
      const double u = double(x) / kSide;
      // A ramp from 9000 to 21000 left to right, with a smooth ripple of up to plus or minus 5000.
      double s = 9000 + 12000 * u + 5000 * std::sin(6.0 * v) * std::cos(4.0 * u);
      // A soft-tissue bump centred at (0.5, 0.55) that adds up to 28000 at its middle.
      const double body = std::exp(-((u - 0.5) * (u - 0.5) * 6 + (v - 0.55) * (v - 0.55) * 3));
      s += 28000 * body;
      // A narrow band, about 1/18 wide, that winds with sin(9v) and takes up to 14000 away at its
      // centre line.
      s -= 14000 * std::exp(-std::pow((u - 0.5 - 0.05 * std::sin(9 * v)) * 18, 2));
      // The outer 6 % on each side is scaled to 30 % of its value.
      if (u < 0.06 || u > 0.94)
        s *= 0.3; // collimated
      s += noise(random);
      // Clamped before the cast so values outside 0 to 65535 do not wrap around.
      img.grey[std::size_t(y) * kSide + x] = uint16_t(std::clamp(int(s), 0, 65535));
    }
  }
  return img;
}

// The reference: a separable Gaussian blur, float, one core, edges clamped.
void gaussianBlur(const imaging::PixelImage &in, std::vector<uint16_t> &out) {
  float kernel[2 * kRadius + 1];
  // Sigma 25/3, about 8.33, puts the kernel's ends at three sigma.
  const double sigma = kRadius / 3.0;
  double sum = 0;
  for (int i = -kRadius; i <= kRadius; ++i)
    sum += kernel[i + kRadius] = float(std::exp(-0.5 * i * i / (sigma * sigma)));
  for (float &k : kernel)
    k = float(k / sum);
  const int w = in.width, h = in.height;
  std::vector<float> rows(std::size_t(w) * h), padded(w + 2 * kRadius);
  for (int y = 0; y < h; ++y) {
    const uint16_t *src = in.grey.data() + std::size_t(y) * w;
    // Each row is padded by repeating its edge pixel 25 times on both sides: x=0 reads src[0].
    for (int x = 0; x < w + 2 * kRadius; ++x)
      padded[x] = src[std::clamp(x - kRadius, 0, w - 1)];
    float *dst = rows.data() + std::size_t(y) * w;
    for (int x = 0; x < w; ++x) {
      float s = 0;
      for (int k = 0; k <= 2 * kRadius; ++k)
        s += padded[x + k] * kernel[k];
      dst[x] = s;
    }
  }
  out.resize(std::size_t(w) * h);
  std::vector<float> acc(w);
  for (int y = 0; y < h; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    for (int k = 0; k <= 2 * kRadius; ++k) {
      // Rows beyond the top or bottom are clamped to the edge row: y=0, k=0 reads row 0. Whole
      // rows are added at a time, so memory is read in order.
      const float *src = rows.data() + std::size_t(std::clamp(y + k - kRadius, 0, h - 1)) * w;
      const float c = kernel[k];
      for (int x = 0; x < w; ++x)
        acc[x] += src[x] * c;
    }
    uint16_t *dst = out.data() + std::size_t(y) * w;
    for (int x = 0; x < w; ++x)
      dst[x] = uint16_t(acc[x] + 0.5f);
  }
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  // The first argument gives the run count, at least 1; without arguments, 9.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const imaging::PixelImage image = detectorImage();

  std::vector<uint16_t> blurred;
  const auto reference = bench::timeRuns(runs, [&] { gaussianBlur(image, blurred); });
  bench::report(QStringLiteral("reference: Gaussian blur radius 25, one core"), reference, 0);

  double strongMedian = 0;
  for (const char *level : {"soft", "medium", "strong"}) {
    // The files are read from LUT/Default, e.g. soft.gop.
    const QString path = bench::shippedData() + QStringLiteral("/LUT/Default/") + level + ".gop";
    const enhance::ParameterFile parameters = enhance::readParameterFile(path);
    // An unreadable level ends the benchmark with its error message and exit code 1.
    if (!parameters.parameters) {
      std::fprintf(stderr, "%s\n", parameters.error.toUtf8().constData());
      return 1;
    }
    imaging::PixelImage out;
    const auto ours =
        bench::timeRuns(runs, [&] { out = enhance::enhanceImage(image, *parameters.parameters); });
    const bool strong = std::string(level) == "strong";
    bench::report(QStringLiteral("enhancement %1, 3000x3000 16-bit").arg(level), ours,
                  strong ? kTargetMs : 0);
    if (strong)
      strongMedian = bench::median(ours);
  }
  // Strong median 500 ms against reference median 250 ms prints 2.00.
  std::printf("  ratio enhancement strong / reference blur %8.2f\n",
              strongMedian / bench::median(reference));
  return 0;
}
