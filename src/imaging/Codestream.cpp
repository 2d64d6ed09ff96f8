/*
 * Reads the frame size and component count from the start of a JPEG-family or JPEG 2000 codestream
 * without decoding it. codestreamHeader picks the parser from the byte after the first 0xFF: SOI
 * for JPEG, SOC for JPEG 2000. jpegHeader walks marker segments until the first start-of-frame;
 * jpeg2000Header reads the SIZ segment that must follow SOC directly. Each read is checked against
 * length, and a cut or malformed header gives no result.
 */
#include "imaging/Codestream.h"

namespace quendril::imaging {

namespace {

// Big-endian reads: the bytes 0x01 0x2C give 300.
unsigned be16(const unsigned char *p) {
  return unsigned(p[0]) << 8 | p[1];
}
unsigned long be32(const unsigned char *p) {
  return (unsigned long)(p[0]) << 24 | (unsigned long)(p[1]) << 16 | (unsigned long)(p[2]) << 8 |
         p[3];
}

/// Start-of-frame markers: SOF0-SOF15 without DHT (C4), JPG (C8) and DAC (CC); F7 is
/// JPEG-LS.
bool isStartOfFrame(unsigned marker) {
  return (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) ||
         marker == 0xF7;
}

std::optional<CodestreamHeader> jpegHeader(const unsigned char *data, std::size_t length) {
  // Starts after the two-byte SOI; each pass needs a marker plus its two length bytes.
  std::size_t pos = 2;
  while (pos + 4 <= length) {
    if (data[pos] != 0xFF)
      return std::nullopt;
    const unsigned marker = data[pos + 1];
    if (marker == 0xFF) { // fill byte
      ++pos;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) { // no length
      pos += 2;
      continue;
    }
    // A segment's length counts its own two length bytes, so values below 2 are invalid and the
    // next marker lies at pos + 2 + segment.
    const unsigned segment = be16(data + pos + 2);
    if (segment < 2)
      return std::nullopt;
    if (isStartOfFrame(marker)) {
      // The frame header holds precision at pos+4, rows at pos+5, columns at pos+7 and the
      // component count at pos+9, so 10 bytes must be present.
      if (pos + 10 > length)
        return std::nullopt;
      CodestreamHeader h;
      h.kind = marker == 0xF7 ? Codestream::JpegLs : Codestream::Jpeg;
      h.size = QSize(int(be16(data + pos + 7)), int(be16(data + pos + 5)));
      h.components = data[pos + 9];
      return h;
    }
    if (marker == 0xDA || marker == 0xD9) // scan data or end before any frame header
      return std::nullopt;
    pos += 2 + segment;
  }
  return std::nullopt;
}

// SIZ starts at byte 4 with Lsiz; Xsiz, Ysiz, XOsiz and YOsiz follow at offsets 4, 8, 12 and 16,
// and Csiz sits at 36, which the 42-byte minimum covers.
std::optional<CodestreamHeader> jpeg2000Header(const unsigned char *data, std::size_t length) {
  // SOC, then SIZ: Lsiz, Rsiz, Xsiz, Ysiz, XOsiz, YOsiz, ..., Csiz.
  if (length < 4 + 38 || data[2] != 0xFF || data[3] != 0x51)
    return std::nullopt;
  const unsigned char *siz = data + 4;
  // The picture is the grid size minus its offset: Xsiz 2048 with XOsiz 0 gives 2048 columns; the
  // check below rejects an offset past the size and any value too large for int before these are
  // used.
  const unsigned long width = be32(siz + 4) - be32(siz + 12);
  const unsigned long height = be32(siz + 8) - be32(siz + 16);
  if (be32(siz + 4) < be32(siz + 12) || be32(siz + 8) < be32(siz + 16) || width > 0x7FFFFFFF ||
      height > 0x7FFFFFFF)
    return std::nullopt;
  CodestreamHeader h;
  h.kind = Codestream::Jpeg2000;
  h.size = QSize(int(width), int(height));
  h.components = int(be16(siz + 36));
  return h;
}

} // namespace

std::optional<CodestreamHeader> codestreamHeader(const unsigned char *data, std::size_t length) {
  if (data == nullptr || length < 4 || data[0] != 0xFF)
    return std::nullopt;
  if (data[1] == 0xD8)
    return jpegHeader(data, length);
  if (data[1] == 0x4F)
    return jpeg2000Header(data, length);
  return std::nullopt;
}

} // namespace quendril::imaging
