#pragma once
// The picture size a compressed frame declares in its own header, read without
// decoding: JPEG (baseline, extended, lossless), JPEG-LS and JPEG 2000 codestreams.
// A frame whose codestream disagrees with Rows and Columns is damaged, and decoding
// it would allocate from numbers nobody checked.
#include <QSize>

#include <cstddef>
#include <optional>

namespace quendril::imaging {

enum class Codestream { Unknown, Jpeg, JpegLs, Jpeg2000 };

struct CodestreamHeader {
  Codestream kind = Codestream::Unknown;
  QSize size; ///< columns x rows
  int components = 0;
};

/// The header of the codestream at `data`; none when it is not one of the kinds
/// above or is cut before its size.
std::optional<CodestreamHeader> codestreamHeader(const unsigned char *data, std::size_t length);

} // namespace quendril::imaging
