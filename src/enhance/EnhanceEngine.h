#pragma once
// Multi-scale contrast equalisation of a grey radiograph: the image is split into a
// Laplacian pyramid, each band's detail is passed through a non-linear gain curve
// (small details raised, large-scale contrast compressed), the pyramid is put back
// together, an edge step follows, and the result keeps the input's full bit depth.
#include "enhance/EnhanceParameters.h"
#include "imaging/PixelImage.h"

namespace quendril::enhance {

/// Returns the enhanced copy of a grey image: same size, same Bits Stored, every value
/// within 0 .. 2^bitsStored - 1, no 8-bit step anywhere. A colour image or an empty
/// one comes back unchanged. Uses the machine's cores for large images.
imaging::PixelImage enhanceImage(const imaging::PixelImage &input,
                                 const EnhanceParameters &parameters);

} // namespace quendril::enhance
