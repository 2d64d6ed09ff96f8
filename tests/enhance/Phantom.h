#pragma once
// A test object for the enhancement engine, 12-bit like a detector exposure: a smooth
// gradient from top to bottom, a strong vertical step edge in the middle, eight small
// low-contrast disks in the upper part (four each side of the step) and Gaussian
// quantum noise. The figures below measure what a radiologist looks at: how well the
// disks stand out of the noise, and whether the step grows a halo.
#include "imaging/PixelImage.h"

#include <vector>

namespace quendril::test {

struct PhantomDisk {
  int x;
  int y;
};

struct Phantom {
  imaging::PixelImage image;
  std::vector<PhantomDisk> disks;
  int radius = 0;
  int edgeX = 0;      ///< first column of the bright side
  int profileTop = 0; ///< rows of the step profile (no disks there)
  int profileBottom = 0;
};

/// `side` x `side` (at least 512), noise of standard deviation `noise` grey values.
Phantom makePhantom(int side = 1024, double noise = 20.0, unsigned seed = 7);

/// Mean contrast-to-noise ratio of the disks: (disk mean - surrounding ring mean) over
/// the noise beside each disk (row means taken out, so the gradient does not count).
double diskCnr(const Phantom &phantom, const imaging::PixelImage &image);

/// Overshoot at the step as a fraction of the step: how far the column-averaged profile
/// across the edge goes beyond the plateaus on either side.
double stepOvershoot(const Phantom &phantom, const imaging::PixelImage &image);

/// The halo beside the step as a fraction of the step: the largest turn of the profile
/// against the step's direction (a dark band along the bright side, going outwards, or
/// a bright band along the dark side). A monotonic profile gives 0.
double stepReversal(const Phantom &phantom, const imaging::PixelImage &image);

} // namespace quendril::test
