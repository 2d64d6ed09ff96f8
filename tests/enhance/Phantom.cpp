/*
 * Builds the synthetic 12-bit test image declared in Phantom.h and measures an enhanced image
 * against it. makePhantom fixes the geometry in the Phantom struct (disk centres, step column,
 * profile rows) and then fills the pixels. diskCnr, stepOvershoot and stepReversal read that same
 * geometry back to sample whatever image they are given, so that image must be as large as the
 * phantom. The noise comes from an mt19937 seeded from the argument, so a given side, noise and
 * seed give the same image on each run.
 */
#include "Phantom.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace quendril::test {

namespace {

// Before noise, the top row is at 900 and rises by up to 500 towards the bottom; the right half
// adds 1400 and each disk adds 40, so the brightest value is 2840, within 12 bits.
constexpr double kGradientTop = 900, kGradientRise = 500; // grey values
constexpr double kStep = 1400;
constexpr double kDiskContrast = 40;

double at(const imaging::PixelImage &image, int x, int y) {
  // The row is cast to size_t before multiplying, so the row-major index cannot overflow int on
  // large images.
  return image.grey[static_cast<std::size_t>(y) * image.width + x];
}

} // namespace

Phantom makePhantom(int side, double noise, unsigned seed) {
  Phantom p;
  // At least 6 pixels, otherwise side/100; for side 1024 the radius is 10.
  p.radius = std::max(6, side / 100);
  p.edgeX = side / 2;
  p.profileTop = side / 2;
  p.profileBottom = side - side / 32;
  // Disks are placed on rows at 12% and 28% of the side and on columns at 15% and 34% (left of the
  // step at 50%) and at 66% and 85% (right of it); for 1024 that is rows 122 and 286. The step
  // profile rows run from 512 to 992, below all the disks.
  for (int row : {side * 12 / 100, side * 28 / 100})
    for (int column : {side * 15 / 100, side * 34 / 100, side * 66 / 100, side * 85 / 100})
      p.disks.push_back({column, row});

  auto &im = p.image;
  im.width = im.height = side;
  im.bitsStored = 12;
  im.grey.resize(static_cast<std::size_t>(side) * side);
  std::mt19937 random(seed);
  std::normal_distribution<double> gauss(0.0, noise);
  const double r2 = double(p.radius) * p.radius;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      // For example, at the middle row on the bright side the value is 900 + 250 + 1400 = 2550.
      double v = kGradientTop + kGradientRise * y / side + (x >= p.edgeX ? kStep : 0.0);
      for (const auto &d : p.disks)
        if (double(x - d.x) * (x - d.x) + double(y - d.y) * (y - d.y) <= r2)
          v += kDiskContrast;
      // One draw per pixel in row-major order, which is what makes the image repeat for a given
      // seed.
      v += gauss(random);
      im.grey[static_cast<std::size_t>(y) * side + x] =
          static_cast<uint16_t>(std::clamp(std::nearbyint(v), 0.0, 4095.0));
    }
  return p;
}

double diskCnr(const Phantom &p, const imaging::PixelImage &image) {
  double sum = 0;
  const int r = p.radius;
  for (const auto &d : p.disks) {
    double inside = 0, ring = 0;
    int nInside = 0, nRing = 0;
    // The box reaches 3r from the centre. Inside counts pixels within r - 2, away from the disk's
    // soft rim, and the ring counts those from r + 4 to 2r + 4; with r = 10 that is up to 8 and
    // from 14 to 24.
    for (int y = d.y - 3 * r; y <= d.y + 3 * r; ++y)
      for (int x = d.x - 3 * r; x <= d.x + 3 * r; ++x) {
        const double dist = std::hypot(x - d.x, y - d.y);
        if (dist <= r - 2) {
          inside += at(image, x, y);
          ++nInside;
        } else if (dist >= r + 4 && dist <= 2 * r + 4) {
          ring += at(image, x, y);
          ++nRing;
        }
      }
    // Noise beside the disk, in a patch below it; each row's mean is taken out.
    double variance = 0;
    int n = 0;
    // The noise patch is 4r square, starting 3r below the centre; with r = 10 that covers rows
    // d.y+30 .. d.y+69 and columns d.x-20 .. d.x+19.
    const int top = d.y + 3 * r, size = 4 * r;
    for (int y = top; y < top + size; ++y) {
      double mean = 0;
      for (int x = d.x - size / 2; x < d.x + size / 2; ++x)
        mean += at(image, x, y);
      // The gradient is constant along a row, so subtracting each row's mean removes it, and the
      // variance is left with noise alone.
      mean /= size;
      for (int x = d.x - size / 2; x < d.x + size / 2; ++x) {
        variance += (at(image, x, y) - mean) * (at(image, x, y) - mean);
        ++n;
      }
    }
    const double noise = std::sqrt(variance / n);
    // Contrast-to-noise is computed per disk and then averaged over all the disks.
    sum += (inside / nInside - ring / nRing) / noise;
  }
  return sum / double(p.disks.size());
}

namespace {

// The column means across the step, `reach` columns each side of it.
std::vector<double> stepProfile(const Phantom &p, const imaging::PixelImage &image, int reach) {
  std::vector<double> profile(2 * reach);
  for (int i = 0; i < 2 * reach; ++i) {
    const int x = p.edgeX - reach + i;
    double s = 0;
    for (int y = p.profileTop; y < p.profileBottom; ++y)
      s += at(image, x, y);
    profile[i] = s / (p.profileBottom - p.profileTop);
  }
  return profile;
}

} // namespace

double stepOvershoot(const Phantom &p, const imaging::PixelImage &image) {
  // The profile spans 30% of the width on each side of the step; for 1024 that is 307 columns each
  // side, from column 205 to column 818.
  const int reach = image.width * 3 / 10;
  const std::vector<double> profile = stepProfile(p, image, reach);
  // Plateaus: the outer sixth of the profile on each side.
  const int plateau = reach / 6;
  double low = 0, high = 0;
  for (int i = 0; i < plateau; ++i) {
    low += profile[i];
    high += profile[2 * reach - 1 - i];
  }
  low /= plateau;
  high /= plateau;
  const double highest = *std::max_element(profile.begin() + reach, profile.end());
  const double lowest = *std::min_element(profile.begin(), profile.begin() + reach);
  // The larger of the rise above the bright plateau and the dip below the dark plateau, relative
  // to the step height; it is 0 when neither happens.
  return std::max({highest - high, low - lowest, 0.0}) / (high - low);
}

double stepReversal(const Phantom &p, const imaging::PixelImage &image) {
  const int reach = image.width * 3 / 10;
  const std::vector<double> profile = stepProfile(p, image, reach);
  double turn = 0;
  // Walking outwards on the bright side, the turn is how far the profile falls below the highest
  // value seen so far; the dark side mirrors this with the lowest value. The result is divided by
  // the difference between the profile's two ends.
  double highest = profile[reach], lowest = profile[reach - 1];
  for (int i = reach; i < 2 * reach; ++i) { // bright side, outwards
    highest = std::max(highest, profile[i]);
    turn = std::max(turn, highest - profile[i]);
  }
  for (int i = reach - 1; i >= 0; --i) { // dark side, outwards
    lowest = std::min(lowest, profile[i]);
    turn = std::max(turn, profile[i] - lowest);
  }
  return turn / (profile.back() - profile.front());
}

} // namespace quendril::test
