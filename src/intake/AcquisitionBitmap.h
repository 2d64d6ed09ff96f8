#pragma once
// The bitmap file an acquisition leaves in the intake folder, and the device-independent
// bitmap (DIB) it is made of.
//
// A scanner or detector driver delivers its picture as lines of samples; the picture is
// turned into a DIB (40-byte information header, palette, pixel rows bottom-up, each row
// padded to 4 bytes), and the file is the 14-byte file header followed by that DIB:
//   signature "BM", file size = DIB size + 14, two reserved zeros,
//   pixel data offset = 14 + 40 + palette bytes;
//   row bytes = ((bits per pixel x width + 31) / 32) x 4;
//   palette bytes = 4 x colours used, or, when that count is 0 and a pixel has 8 bits
//   or fewer, 4 x 2^(bits per pixel);
//   DIB size = 40 + palette bytes + row bytes x height.
//
// The intake takes every ".bmp" that appears in the folder, so the file is written
// under "<name>.part" and renamed into place once it is complete and on disk.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace quendril {

inline constexpr int kBitmapFileHeaderBytes = 14;
inline constexpr int kBitmapInfoHeaderBytes = 40;
/// The temporary suffix the intake ignores while a bitmap is being written.
inline const QString kPartialSuffix = QStringLiteral(".part");

/// A picture as the device delivered it: rows top-down, samples of a pixel interleaved.
struct ScannedImage {
  int width = 0;
  int height = 0;
  int channels = 1;          ///< 1 grey or line art, 3 red-green-blue
  int depth = 8;             ///< bits per sample: 1, 8 or 16 (16-bit samples in host order)
  qint64 bytesPerLine = 0;   ///< may exceed what the pixels need
  QByteArray data;           ///< height x bytesPerLine bytes
  double dpiX = 0, dpiY = 0; ///< resolution, 0 when unknown

  /// A 1-bit grey sample of 1 is black (the scanner's line-art convention).
  bool valid() const;
};

/// ((bitsPerPixel x width + 31) / 32) x 4.
qint64 dibRowBytes(int bitsPerPixel, qint64 width);
/// 4 x coloursUsed; when that is 0 and bitsPerPixel <= 8, 4 x 2^bitsPerPixel.
qint64 dibPaletteBytes(int bitsPerPixel, quint32 coloursUsed);
/// The size of the DIB its header describes, or none when the header is not one this
/// workstation writes or reads (wrong header size, no pixels, unknown bit count,
/// compression, more palette entries than a pixel can index).
std::optional<qint64> dibSize(const QByteArray &dib);

/// The DIB of a delivered picture: line art as 1 bit with a white/black palette, grey as
/// 8 bits with a grey ramp (colours used 0, so 256 entries), colour as 24 bits in
/// blue-green-red order; 16-bit samples keep their upper 8 bits. Empty when the picture
/// is not valid or too large for a bitmap file.
QByteArray dibFromScan(const ScannedImage &image);

/// Writes the bitmap file (file header + DIB) to `path`, replacing a file of that name.
/// The DIB must hold at least the size its header describes; only that much is written.
/// Nothing is left behind on failure (no file, no ".part"); `error` then tells why.
bool writeBitmapFile(const QString &path, const QByteArray &dib, QString *error = nullptr);

} // namespace quendril
