// TIFF files from the detector's acquisition program and from scanners, read with libtiff.
// Grey images keep every bit the detector delivered; colour becomes 8-bit RGB.
#include "imaging/RasterImport.h"
#include "imaging/RasterReaders.h"

#include <QFile>
#include <QFileInfo>

#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quendril::imaging::raster {
namespace {

// ---------------------------------------------------------------------------------------------
// libtiff's messages

// libtiff reports through process-wide handlers that print to the standard error. While a file
// is read on a thread, the messages are kept for that thread's DataError instead; libtiff use
// outside a read (on any thread) still reaches the handlers that were there before.
thread_local std::string *tlMessages = nullptr;
TIFFErrorHandler previousError = nullptr;
TIFFErrorHandler previousWarning = nullptr;

void collectError(const char *module, const char *fmt, va_list ap) {
  if (!tlMessages) {
    if (previousError)
      previousError(module, fmt, ap);
    return;
  }
  // The first error names the cause; the ones after it follow from it.
  if (!tlMessages->empty())
    return;
  char text[512];
  std::vsnprintf(text, sizeof text, fmt, ap);
  *tlMessages = text;
}

void collectWarning(const char *module, const char *fmt, va_list ap) {
  // Unknown private tags and odd but readable fields are common in detector files; they are
  // neither errors nor worth a log line.
  if (!tlMessages && previousWarning)
    previousWarning(module, fmt, ap);
}

class MessageScope {
public:
  MessageScope() {
    static std::once_flag installed;
    std::call_once(installed, [] {
      previousError = TIFFSetErrorHandler(collectError);
      previousWarning = TIFFSetWarningHandler(collectWarning);
    });
    outer_ = tlMessages;
    tlMessages = &text_;
  }
  ~MessageScope() { tlMessages = outer_; }
  MessageScope(const MessageScope &) = delete;
  MessageScope &operator=(const MessageScope &) = delete;

  bool any() const { return !text_.empty(); }
  void clear() { text_.clear(); }
  const std::string &text() const { return text_; }

private:
  std::string text_;
  std::string *outer_ = nullptr;
};

struct Context {
  QString path;
  QString name;
  MessageScope messages;

  /// Refuses the file, adding libtiff's own message when it gave one.
  [[noreturn]] void fail(const QString &what) const {
    QString text = what;
    if (messages.any()) {
      // libtiff names the file by its full path; the log line names it once, by its name.
      QString detail = QString::fromLocal8Bit(messages.text().c_str());
      detail.replace(path + QStringLiteral(": "), QString()).replace(path, name);
      text += QStringLiteral(" (") + detail + QLatin1Char(')');
    }
    refuse(name, text);
  }
};

// ---------------------------------------------------------------------------------------------
// Layout and sample access

struct Layout {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t samples = 1;
  uint16_t bits = 1;
  uint16_t format = SAMPLEFORMAT_UINT;
  uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  uint16_t planar = PLANARCONFIG_CONTIG;
  uint16_t orientation = ORIENTATION_TOPLEFT;
  uint16_t compression = COMPRESSION_NONE;
  bool tiled = false;

  bool separate() const { return planar == PLANARCONFIG_SEPARATE && samples > 1; }
  std::size_t pixels() const { return std::size_t(width) * height; }
};

/// No strip or tile of an acceptable image needs more than this.
constexpr uint64_t kMaxBlockBytes = uint64_t(1) << 30;

/// Sample `index` of a decoded row. libtiff hands 8- and 16-bit samples over in host order;
/// other depths (1..7, 9..15 bits, e.g. packed 12-bit detector data) stay packed, first sample
/// in the highest bits.
inline uint32_t sampleAt(const uint8_t *row, std::size_t index, int bits) {
  if (bits == 8)
    return row[index];
  if (bits == 16) {
    uint16_t v;
    std::memcpy(&v, row + index * 2, 2);
    return v;
  }
  const std::size_t bit = index * std::size_t(bits);
  const uint8_t *p = row + bit / 8;
  const int shift = int(bit % 8);
  const int bytes = (shift + bits + 7) / 8;
  uint32_t acc = 0;
  for (int i = 0; i < bytes; ++i)
    acc = (acc << 8) | p[i];
  return (acc >> (bytes * 8 - shift - bits)) & ((1u << bits) - 1u);
}

/// Hands every decoded strip or tile of the first `planes` sample planes to
/// `take(plane, x0, y0, columns, rows, data, rowBytes)`.
template <class Take>
void forEachBlock(TIFF *tif, const Layout &l, int planes, const Context &ctx, Take take) {
  const uint64_t rawImage = (uint64_t(l.width) * l.samples * l.bits + 7) / 8 * l.height;
  if (l.tiled) {
    uint32_t tw = 0, th = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
    const uint64_t rowBytes = TIFFTileRowSize64(tif);
    const uint64_t blockBytes = TIFFTileSize64(tif);
    // A tile may overhang the image, but not by more than any writer would pad.
    if (tw == 0 || th == 0 || rowBytes == 0 || blockBytes == 0 || blockBytes > kMaxBlockBytes ||
        blockBytes > rawImage + (uint64_t(16) << 20))
      ctx.fail(QStringLiteral("damaged tile layout"));
    std::vector<uint8_t> buf(blockBytes);
    for (int plane = 0; plane < planes; ++plane)
      for (uint32_t y0 = 0; y0 < l.height; y0 += th)
        for (uint32_t x0 = 0; x0 < l.width; x0 += tw) {
          const uint32_t tile = TIFFComputeTile(tif, x0, y0, 0, uint16_t(plane));
          if (TIFFReadEncodedTile(tif, tile, buf.data(), tmsize_t(blockBytes)) <
              tmsize_t(blockBytes))
            ctx.fail(QStringLiteral("damaged image data"));
          take(plane, x0, y0, std::min(tw, l.width - x0), std::min(th, l.height - y0), buf.data(),
               rowBytes);
        }
    return;
  }
  uint32_t rowsPerStrip = 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  rowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, l.height);
  const uint64_t rowBytes = TIFFScanlineSize64(tif);
  const uint64_t blockBytes = rowBytes * rowsPerStrip;
  if (rowBytes == 0 || blockBytes > kMaxBlockBytes)
    ctx.fail(QStringLiteral("damaged strip layout"));
  std::vector<uint8_t> buf(blockBytes);
  for (int plane = 0; plane < planes; ++plane)
    for (uint32_t y0 = 0; y0 < l.height; y0 += rowsPerStrip) {
      const uint32_t rows = std::min(rowsPerStrip, l.height - y0);
      const tmsize_t want = tmsize_t(rows * rowBytes);
      const uint32_t strip = TIFFComputeStrip(tif, y0, uint16_t(plane));
      if (TIFFReadEncodedStrip(tif, strip, buf.data(), want) < want)
        ctx.fail(QStringLiteral("damaged image data"));
      take(plane, 0u, y0, l.width, rows, buf.data(), rowBytes);
    }
}

/// The first sample of every pixel (grey value or palette index), row by row.
std::vector<uint16_t> readFirstSample(TIFF *tif, const Layout &l, const Context &ctx) {
  std::vector<uint16_t> out(l.pixels());
  const std::size_t step = l.separate() ? 1 : l.samples;
  forEachBlock(tif, l, 1, ctx,
               [&](int, uint32_t x0, uint32_t y0, uint32_t cols, uint32_t rows, const uint8_t *data,
                   uint64_t rowBytes) {
                 for (uint32_t r = 0; r < rows; ++r) {
                   const uint8_t *row = data + r * rowBytes;
                   uint16_t *dst = out.data() + std::size_t(y0 + r) * l.width + x0;
                   for (uint32_t c = 0; c < cols; ++c)
                     dst[c] = uint16_t(sampleAt(row, c * step, l.bits));
                 }
               });
  return out;
}

/// Colour samples of any depth as 8 bits.
inline uint8_t to8(uint32_t v, int bits) {
  if (bits >= 8)
    return uint8_t(v >> (bits - 8));
  const uint32_t max = (1u << bits) - 1u;
  return uint8_t((v * 255u + max / 2) / max);
}

std::vector<uint8_t> readRgb(TIFF *tif, const Layout &l, const Context &ctx) {
  std::vector<uint8_t> out(l.pixels() * 3);
  const bool separate = l.separate();
  // Extra samples (alpha) after R, G, B are left out.
  forEachBlock(tif, l, separate ? 3 : 1, ctx,
               [&](int plane, uint32_t x0, uint32_t y0, uint32_t cols, uint32_t rows,
                   const uint8_t *data, uint64_t rowBytes) {
                 for (uint32_t r = 0; r < rows; ++r) {
                   const uint8_t *row = data + r * rowBytes;
                   uint8_t *dst = out.data() + (std::size_t(y0 + r) * l.width + x0) * 3;
                   for (uint32_t c = 0; c < cols; ++c) {
                     if (separate) {
                       dst[c * 3 + plane] = to8(sampleAt(row, c, l.bits), l.bits);
                     } else {
                       for (int s = 0; s < 3; ++s)
                         dst[c * 3 + s] =
                             to8(sampleAt(row, std::size_t(c) * l.samples + s, l.bits), l.bits);
                     }
                   }
                 }
               });
  return out;
}

/// Colour models libtiff converts itself (YCbCr, also JPEG-compressed; CMYK; CIE L*a*b*),
/// kept in stored row order so that the orientation is applied in one place.
std::vector<uint8_t> readThroughRgba(TIFF *tif, const Layout &l, const Context &ctx) {
  char why[1024] = {};
  if (!TIFFRGBAImageOK(tif, why))
    refuse(ctx.name,
           QStringLiteral("unsupported TIFF colour layout (%1)").arg(QString::fromUtf8(why)));
  std::vector<uint32_t> raster(l.pixels());
  // Asking for the file's own orientation makes libtiff copy rows and columns as stored.
  if (!TIFFReadRGBAImageOriented(tif, l.width, l.height, raster.data(), l.orientation, 1))
    ctx.fail(QStringLiteral("damaged image data"));
  std::vector<uint8_t> out(l.pixels() * 3);
  for (std::size_t i = 0; i < raster.size(); ++i) {
    out[i * 3] = uint8_t(TIFFGetR(raster[i]));
    out[i * 3 + 1] = uint8_t(TIFFGetG(raster[i]));
    out[i * 3 + 2] = uint8_t(TIFFGetB(raster[i]));
  }
  return out;
}

/// Turns stored rows and columns into the picture as it is meant to be seen (TIFF Orientation).
template <class T>
void reorient(std::vector<T> &px, int &width, int &height, int channels, uint16_t orientation) {
  if (orientation <= ORIENTATION_TOPLEFT || orientation > ORIENTATION_LEFTBOT)
    return;
  const int w = width, h = height;
  const uint16_t o = orientation;
  // From 5 on, stored rows are the picture's columns. The first stored row is the picture's
  // last row (3, 4) or last column (6, 7); the first stored column is its last column (2, 3) or
  // last row (7, 8).
  const bool rowsUp = o == 3 || o == 4 || o == 6 || o == 7;
  const bool columnsLeft = o == 2 || o == 3 || o == 7 || o == 8;
  const bool transpose = o >= ORIENTATION_LEFTTOP;
  const int outW = transpose ? h : w;
  std::vector<T> out(px.size());
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      const int rr = rowsUp ? h - 1 - r : r;
      const int cc = columnsLeft ? w - 1 - c : c;
      const int x = transpose ? rr : cc;
      const int y = transpose ? cc : rr;
      const T *from = px.data() + (std::size_t(r) * w + c) * channels;
      std::copy(from, from + channels, out.data() + (std::size_t(y) * outW + x) * channels);
    }
  px.swap(out);
  width = outW;
  height = transpose ? w : h;
}

/// Significant bits of unsigned grey data.
///
/// A detector's bit depth belongs to the detector, not to one exposure: an underexposed 16-bit
/// image whose brightest pixel happens to fit into 12 bits is still 16-bit data, so the highest
/// pixel value alone never narrows it. A narrower depth is taken only when the file itself
/// declares its largest sample value (SMaxSampleValue, else MaxSampleValue), as acquisition
/// programs writing 12- or 14-bit detector data into 16-bit containers do, and only when no pixel
/// lies above the declared value. This applies to containers wider than 8 bits.
int bitsStoredOf(TIFF *tif, int bits, uint32_t highest) {
  if (bits <= 8)
    return bits;
  double declared = -1;
  double smax = 0;
  uint16_t max = 0;
  if (TIFFGetField(tif, TIFFTAG_SMAXSAMPLEVALUE, &smax))
    declared = smax;
  else if (TIFFGetField(tif, TIFFTAG_MAXSAMPLEVALUE, &max))
    declared = max;
  if (!std::isfinite(declared) || declared < 1 || declared >= double((1u << bits) - 1u) ||
      double(highest) > declared)
    return bits;
  return std::max(1, int(std::bit_width(uint32_t(declared))));
}

PixelImage readGrey(TIFF *tif, const Layout &l, const Context &ctx) {
  PixelImage img;
  img.width = int(l.width);
  img.height = int(l.height);
  img.samples = 1;
  img.bitsStored = l.bits;
  img.photometric =
      l.photometric == PHOTOMETRIC_MINISWHITE ? Photometric::Monochrome1 : Photometric::Monochrome2;
  img.grey = readFirstSample(tif, l, ctx);
  if (l.format == SAMPLEFORMAT_INT) {
    // Kept offset by 32768 so the order of values survives in the unsigned store.
    img.isSigned = true;
    const uint32_t sign = 1u << (l.bits - 1);
    for (uint16_t &v : img.grey)
      v = uint16_t(int32_t(v ^ sign) - int32_t(sign) + 32768);
  } else {
    const uint16_t highest =
        img.grey.empty() ? 0 : *std::max_element(img.grey.begin(), img.grey.end());
    img.bitsStored = bitsStoredOf(tif, l.bits, highest);
  }
  return img;
}

PixelImage readPalette(TIFF *tif, const Layout &l, const Context &ctx) {
  uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue)
    ctx.fail(QStringLiteral("palette image without a palette"));
  const std::size_t entries = std::size_t(1) << l.bits;
  // Old writers put 8-bit values into the 16-bit palette; libtiff's own tools tell them the same
  // way: no entry above 255.
  bool eightBit = true;
  for (std::size_t i = 0; i < entries && eightBit; ++i)
    eightBit = red[i] < 256 && green[i] < 256 && blue[i] < 256;
  const auto channel = [eightBit](uint16_t v) { return uint8_t(eightBit ? v : v >> 8); };

  std::vector<uint16_t> index = readFirstSample(tif, l, ctx);
  std::vector<bool> used(entries, false);
  for (uint16_t i : index)
    used[i] = true;
  bool grey = true;
  for (std::size_t i = 0; i < entries && grey; ++i)
    grey =
        !used[i] || (channel(red[i]) == channel(green[i]) && channel(green[i]) == channel(blue[i]));

  PixelImage img;
  img.width = int(l.width);
  img.height = int(l.height);
  img.bitsStored = 8;
  if (grey) {
    // A grey palette may be any curve (inverted, gamma): the palette value is the grey value.
    for (uint16_t &v : index)
      v = channel(red[v]);
    img.grey = std::move(index);
  } else {
    img.samples = 3;
    img.photometric = Photometric::Rgb;
    img.rgb.resize(index.size() * 3);
    for (std::size_t i = 0; i < index.size(); ++i) {
      img.rgb[i * 3] = channel(red[index[i]]);
      img.rgb[i * 3 + 1] = channel(green[index[i]]);
      img.rgb[i * 3 + 2] = channel(blue[index[i]]);
    }
  }
  return img;
}

/// The millimetres of one pixel from a resolution in pixels per inch or per centimetre;
/// 0 for a resolution without an absolute unit or without a usable value. 72 and 96
/// pixels per inch are what image writers put in when nobody told them (a screen's
/// resolution), not a detector's statement: no radiography detector has pixels of
/// 0.26 or 0.35 mm, and trusting them would give every length wrong millimetres.
double millimetresPerPixel(float resolution, uint16_t unit) {
  if (unit == RESUNIT_INCH && (resolution == 72.0F || resolution == 96.0F))
    return 0.0;
  const double perMillimetre = unit == RESUNIT_INCH         ? resolution / 25.4
                               : unit == RESUNIT_CENTIMETER ? resolution / 10.0
                                                            : 0.0;
  return std::isfinite(perMillimetre) && perMillimetre > 0 ? 1.0 / perMillimetre : 0.0;
}

} // namespace

PixelImage readTiff(const QString &path, const QString &fileName) {
  Context ctx{path, fileName, {}};
  // Read with plain file reads rather than a memory map: a file cut short under a map would
  // end the program instead of failing this one import.
  std::unique_ptr<TIFF, void (*)(TIFF *)> tiff(TIFFOpen(QFile::encodeName(path).constData(), "rm"),
                                               TIFFClose);
  if (!tiff)
    ctx.fail(QStringLiteral("not a readable TIFF file"));
  TIFF *tif = tiff.get();

  Layout l;
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width) ||
      !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height))
    ctx.fail(QStringLiteral("TIFF without image size"));
  checkDimensions(fileName, l.width, l.height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &l.format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &l.compression);
  TIFFGetField(tif, TIFFTAG_ORIENTATION, &l.orientation);
  if (l.orientation < ORIENTATION_TOPLEFT || l.orientation > ORIENTATION_LEFTBOT)
    l.orientation = ORIENTATION_TOPLEFT;
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric))
    ctx.fail(QStringLiteral("TIFF without photometric interpretation"));
  l.tiled = TIFFIsTiled(tif) != 0;

  if (l.format == SAMPLEFORMAT_IEEEFP || l.format == SAMPLEFORMAT_COMPLEXIEEEFP)
    refuse(fileName, QStringLiteral("floating-point TIFF pixels are not supported"));
  if (l.format == SAMPLEFORMAT_COMPLEXINT)
    refuse(fileName, QStringLiteral("complex TIFF pixels are not supported"));
  if (l.bits < 1 || l.bits > 16)
    refuse(fileName, QStringLiteral("%1-bit TIFF samples are not supported").arg(l.bits));
  if (l.samples < 1)
    ctx.fail(QStringLiteral("TIFF without samples"));

  // Uncompressed strips must be in the file in full; checked before the pixels are allocated.
  if (!l.tiled && l.compression == COMPRESSION_NONE) {
    const uint64_t planes = l.separate() ? l.samples : 1;
    if (TIFFScanlineSize64(tif) * l.height * planes > uint64_t(QFileInfo(path).size()))
      refuse(fileName, QStringLiteral("truncated TIFF file: the file is shorter than its pixels"));
  }
  // Messages while reading the directory (tolerated oddities) do not count against the pixels.
  ctx.messages.clear();

  PixelImage img;
  const bool signedSamples = l.format == SAMPLEFORMAT_INT;
  switch (l.photometric) {
  case PHOTOMETRIC_MINISBLACK:
  case PHOTOMETRIC_MINISWHITE:
    img = readGrey(tif, l, ctx);
    break;
  case PHOTOMETRIC_PALETTE:
    if (l.samples != 1 || signedSamples)
      refuse(fileName, QStringLiteral("unsupported TIFF palette layout"));
    img = readPalette(tif, l, ctx);
    break;
  case PHOTOMETRIC_RGB:
    if (l.samples < 3 || signedSamples)
      refuse(fileName, QStringLiteral("unsupported TIFF colour layout"));
    img.samples = 3;
    img.photometric = Photometric::Rgb;
    img.width = int(l.width);
    img.height = int(l.height);
    img.rgb = readRgb(tif, l, ctx);
    break;
  default:
    img.samples = 3;
    img.photometric = Photometric::Rgb;
    img.width = int(l.width);
    img.height = int(l.height);
    img.rgb = readThroughRgba(tif, l, ctx);
    break;
  }
  // A decoder that reported damage but still delivered rows has delivered wrong pixels.
  if (ctx.messages.any())
    ctx.fail(QStringLiteral("damaged image data"));

  if (img.isGrey())
    reorient(img.grey, img.width, img.height, 1, l.orientation);
  else
    reorient(img.rgb, img.width, img.height, 3, l.orientation);

  // The detector program's own statement of its pixel size, both directions or none.
  float xResolution = 0, yResolution = 0;
  uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xResolution) &&
      TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yResolution)) {
    const double x = millimetresPerPixel(xResolution, unit);
    const double y = millimetresPerPixel(yResolution, unit);
    if (x > 0 && y > 0) {
      // Stored rows that are the picture's columns turn the two directions over.
      const bool transposed = l.orientation >= ORIENTATION_LEFTTOP;
      img.fileSpacingX = transposed ? y : x;
      img.fileSpacingY = transposed ? x : y;
    }
  }
  return img;
}

} // namespace quendril::imaging::raster
