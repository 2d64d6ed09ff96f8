#pragma once
// The failure that reading, writing and coding image data throws, in pixels, raster
// files, DICOM files and DICOM peers alike; the caller logs it with its own
// procedure's name and goes on.
#include <stdexcept>
#include <string>

namespace quendril::imaging {

class DataError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

} // namespace quendril::imaging
