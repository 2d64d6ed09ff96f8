#pragma once
// The failure every toolkit operation throws; the caller logs it with its own
// procedure's name and goes on as its part describes.
#include <stdexcept>
#include <string>

namespace quendril::toolkit {

class ToolkitError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

} // namespace quendril::toolkit
