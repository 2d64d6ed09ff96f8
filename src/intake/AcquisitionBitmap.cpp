/*
 * Turns a scanner's picture into an uncompressed device-independent bitmap and writes it out as a
 * bitmap file. dibFromScan checks the picture with ScannedImage::valid, then lays out the 40-byte
 * information header, the palette and bottom-up, padded rows. writeBitmapFile checks any DIB
 * through dibSize and puts the 14-byte file header in front of it. It writes the result under the
 * partial suffix, then renames it into place. Every multi-byte field goes through
 * put16/put32/get16/get32, which store least significant byte first whatever the host order;
 * dibRowBytes and dibPaletteBytes are the size rules both paths share.
 */
#include "intake/AcquisitionBitmap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <unistd.h>

namespace quendril {

namespace {

// A bitmap file states its size in 32 bits.
constexpr qint64 kMaxFileBytes = 0xFFFFFFFFLL;

// Stores v least significant byte first at offset at; callers keep at and at+1 inside b.
void put16(QByteArray &b, int at, quint16 v) {
  b[at] = char(v & 0xFF);
  b[at + 1] = char(v >> 8);
}
void put32(QByteArray &b, int at, quint32 v) {
  for (int i = 0; i < 4; ++i)
    b[at + i] = char((v >> (8 * i)) & 0xFF);
}
quint16 get16(const QByteArray &b, int at) {
  return quint16(quint8(b[at]) | quint16(quint8(b[at + 1])) << 8);
}
// Reads back what put32 stores: the loop starts at the highest byte and shifts earlier ones up, so
// bytes 01 00 00 00 give 1.
quint32 get32(const QByteArray &b, int at) {
  quint32 v = 0;
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | quint8(b[at + i]);
  return v;
}

// Pixels per metre of a resolution in dots per inch.
quint32 pelsPerMetre(double dpi) {
  // The negated test also catches NaN, so zero, negative, NaN and absurd resolutions are all
  // written as 0; for example 300 dpi gives 300 / 0.0254 = 11811.02, rounded to 11811.
  if (!(dpi > 0) || dpi > 1e6)
    return 0;
  return quint32(std::nearbyint(dpi / 0.0254));
}

// The upper 8 bits of sample `i` of a line.
quint8 sample8(const char *line, int depth, qint64 i) {
  // A 16-bit sample is in host order, so memcpy into a quint16 reads it without assuming
  // alignment, and the shift keeps its upper byte; for other depths i indexes bytes directly.
  if (depth == 16) {
    quint16 v;
    std::memcpy(&v, line + 2 * i, 2);
    return quint8(v >> 8);
  }
  return quint8(line[i]);
}

void setError(QString *error, const QString &text) {
  if (error)
    *error = text;
}

} // namespace

bool ScannedImage::valid() const {
  if (width <= 0 || height <= 0 || (channels != 1 && channels != 3))
    return false;
  if (depth != 1 && depth != 8 && depth != 16)
    return false;
  // Bytes the pixels of one line need, rounded up: width 10, 3 channels, 16 bits gives (480 + 7) /
  // 8 = 60.
  const qint64 needed = (qint64(width) * channels * depth + 7) / 8;
  // bytesPerLine may include padding, so data must cover height full lines of it.
  return bytesPerLine >= needed && data.size() >= bytesPerLine * height;
}

qint64 dibRowBytes(int bitsPerPixel, qint64 width) {
  // Rows are padded to whole 32-bit words: 24 bits at width 5 gives (120 + 31) / 32 = 4 words, 16
  // bytes; 1 bit at width 10 gives 4 bytes.
  return ((qint64(bitsPerPixel) * width + 31) / 32) * 4;
}

qint64 dibPaletteBytes(int bitsPerPixel, quint32 coloursUsed) {
  // With colours used 0, 8 bits gives 4 x 256 = 1024 bytes and 1 bit gives 8; above 8 bits a 0
  // count means no palette.
  if (coloursUsed == 0 && bitsPerPixel <= 8)
    return 4 * (qint64(1) << bitsPerPixel);
  return 4 * qint64(coloursUsed);
}

std::optional<qint64> dibSize(const QByteArray &dib) {
  // Only the 40-byte information header is accepted; its first field must state that size.
  if (dib.size() < kBitmapInfoHeaderBytes || get32(dib, 0) != quint32(kBitmapInfoHeaderBytes))
    return std::nullopt;
  // Width and height are signed; a negative height means top-down rows, so the size below uses its
  // absolute value.
  const qint64 width = qint32(get32(dib, 4));
  const qint64 height = qint32(get32(dib, 8));
  const int planes = get16(dib, 12);
  const int bits = get16(dib, 14);
  const quint32 compression = get32(dib, 16);
  const quint32 used = get32(dib, 32);
  if (width <= 0 || height == 0 || planes != 1 || compression != 0)
    return std::nullopt;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return std::nullopt;
  // A palette larger than the pixels can index (or than 256 entries for true colour)
  // is not a header of a real picture; trusting it would read past the pixel rows.
  if (used > (bits <= 8 ? (quint32(1) << bits) : 256u))
    return std::nullopt;
  const qint64 size = kBitmapInfoHeaderBytes + dibPaletteBytes(bits, used) +
                      dibRowBytes(bits, width) * std::abs(height);
  if (size + kBitmapFileHeaderBytes > kMaxFileBytes)
    return std::nullopt;
  return size;
}

QByteArray dibFromScan(const ScannedImage &image) {
  if (!image.valid())
    return {};
  const bool lineArt = image.channels == 1 && image.depth == 1;
  // One-bit colour pictures become 24-bit, since only a single channel maps to the 1-bit palette.
  const int bits = lineArt ? 1 : image.channels == 1 ? 8 : 24;
  const qint64 row = dibRowBytes(bits, image.width);
  const qint64 palette = dibPaletteBytes(bits, 0);
  const qint64 size = kBitmapInfoHeaderBytes + (bits <= 8 ? palette : 0) + row * image.height;
  // QByteArray is sized by int, so sizes past int's range are refused as well as those past the
  // 32-bit file size.
  if (size + kBitmapFileHeaderBytes > kMaxFileBytes || size > std::numeric_limits<int>::max())
    return {};

  // Zero-filled, so the padding at the end of each row stays zero.
  QByteArray dib(int(size), '\0');
  put32(dib, 0, kBitmapInfoHeaderBytes);
  put32(dib, 4, quint32(image.width));
  put32(dib, 8, quint32(image.height)); // positive: rows stored bottom-up
  put16(dib, 12, 1);
  put16(dib, 14, quint16(bits));
  put32(dib, 16, 0); // uncompressed
  put32(dib, 20, quint32(row * image.height));
  put32(dib, 24, pelsPerMetre(image.dpiX));
  put32(dib, 28, pelsPerMetre(image.dpiY));
  put32(dib, 32, 0); // colours used: the full palette of the bit count
  put32(dib, 36, 0);

  int at = kBitmapInfoHeaderBytes;
  if (lineArt) {
    // Index 0 white, index 1 black: the scanner's bits are copied unchanged.
    put32(dib, at, 0x00FFFFFF);
    put32(dib, at + 4, 0);
    at += 8;
  } else if (bits == 8) {
    // Grey ramp: entry i holds i in its blue, green and red bytes.
    for (int i = 0; i < 256; ++i, at += 4)
      put32(dib, at, quint32(i) | quint32(i) << 8 | quint32(i) << 16);
  }

  char *out = dib.data() + at;
  for (int y = 0; y < image.height; ++y) {
    const char *line = image.data.constData() + qint64(y) * image.bytesPerLine;
    char *dst = out + qint64(image.height - 1 - y) * row;
    if (lineArt) {
      // Only the bytes that hold pixels are copied; for width 10 that is 2 bytes, and the mask
      // below keeps the top 10 % 8 = 2 bits of byte 1 (0xFF << 6).
      std::memcpy(dst, line, size_t((image.width + 7) / 8));
      // Clear the unused bits of the last byte: they are not part of the picture.
      if (const int rest = image.width % 8)
        dst[(image.width - 1) / 8] =
            char(quint8(dst[(image.width - 1) / 8]) & (0xFF << (8 - rest)));
    } else if (image.channels == 1) {
      for (int x = 0; x < image.width; ++x)
        dst[x] = char(sample8(line, image.depth, x));
    } else {
      for (int x = 0; x < image.width; ++x) {
        quint8 rgb[3];
        for (int c = 0; c < 3; ++c) {
          const qint64 i = qint64(x) * 3 + c;
          // Sample i of a 1-bit colour line is bit i % 8 of byte i / 8, counted from the most
          // significant bit; a set bit becomes 0xFF.
          rgb[c] = image.depth == 1 ? ((quint8(line[i / 8]) >> (7 - i % 8)) & 1 ? 0xFF : 0x00)
                                    : sample8(line, image.depth, i);
        }
        // The DIB stores each pixel blue first, so the red-green-blue samples are reversed.
        dst[3 * x] = char(rgb[2]);
        dst[3 * x + 1] = char(rgb[1]);
        dst[3 * x + 2] = char(rgb[0]);
      }
    }
  }
  return dib;
}

bool writeBitmapFile(const QString &path, const QByteArray &dib, QString *error) {
  // The header is checked before any field of it is trusted for offsets.
  const std::optional<qint64> size = dibSize(dib);
  if (!size) {
    setError(error, QStringLiteral("The transferred bitmap has no valid header"));
    return false;
  }
  // A DIB longer than its header states is accepted; only the stated size is written below.
  if (dib.size() < *size) {
    setError(
        error,
        QStringLiteral("The transferred bitmap holds %1 of %2 bytes").arg(dib.size()).arg(*size));
    return false;
  }
  const int bits = get16(dib, 14);
  const qint64 palette = dibPaletteBytes(bits, get32(dib, 32));

  QByteArray header(kBitmapFileHeaderBytes, '\0');
  put16(header, 0, 19778); // "BM"
  put32(header, 2, quint32(*size + kBitmapFileHeaderBytes));
  // Pixel data starts after both headers and the palette the header's colours-used count implies.
  put32(header, 10, quint32(kBitmapFileHeaderBytes + kBitmapInfoHeaderBytes + palette));

  const QString part = path + kPartialSuffix;
  // If creating the folder fails, the open below reports it.
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(part);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    setError(error, QStringLiteral("Cannot create %1: %2").arg(part, file.errorString()));
    return false;
  }
  // QFile::write may take fewer bytes than asked, so the loop goes on until the stated size is
  // written or a write fails.
  bool ok = file.write(header) == header.size();
  for (qint64 done = 0; ok && done < *size;) {
    const qint64 n = file.write(dib.constData() + done, *size - done);
    ok = n > 0;
    done += n;
  }
  // fsync puts the bytes on disk before the rename can make the file visible.
  ok = ok && file.flush() && ::fsync(file.handle()) == 0;
  // Taken before close so the write error is still there to report.
  const QString writeError = file.errorString();
  file.close();
  // rename() replaces a file of the final name in one step: the intake sees either
  // nothing or the complete bitmap.
  if (ok &&
      std::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) == 0)
    return true;
  // When every write succeeded the failure is the rename's, told by errno; otherwise the file's
  // own error.
  setError(error, QStringLiteral("Cannot write %1: %2")
                      .arg(path, ok ? QString::fromLocal8Bit(std::strerror(errno)) : writeError));
  // The partial file is removed so no ".part" remains.
  QFile::remove(part);
  return false;
}

} // namespace quendril
