#pragma once
// The two resampling steps of a Gaussian/Laplacian pyramid (Burt and Adelson's
// 5-tap binomial kernel 1 4 6 4 1): `reduce` halves a level, `expandRow` brings one
// row of a coarser level back to the finer level's size. A Laplacian band is a level
// minus the expansion of the next coarser one, so any kernel reconstructs exactly;
// the binomial one keeps the bands free of ringing.
#include "enhance/Plane.h"

namespace quendril::enhance {

/// The next coarser Gaussian level: blurred and subsampled, (w + 1) / 2 by (h + 1) / 2.
Plane reduce(const Plane &fine);

/// Row `y` of `coarse` expanded to `fineWidth` values (the finer level's row `y`).
/// `scratch` holds at least coarse.width values.
void expandRow(const Plane &coarse, int y, int fineWidth, float *out, float *scratch);

} // namespace quendril::enhance
