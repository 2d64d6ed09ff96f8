/*
 * Converts between twips and device pixels.
 */
#include "config/Twips.h"

#include <cmath>

namespace quendril::twips {

int toPixels(double twips, double dpi) {
  // The result is rounded to the nearest whole pixel.
  return int(std::nearbyint(twips * dpi / kPerInch));
}

double fromPixels(int pixels, double dpi) {
  return pixels * kPerInch / dpi;
}

} // namespace quendril::twips
