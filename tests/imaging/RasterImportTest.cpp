/*
 * Checks importRaster and detectRasterFormat on TIFF, BMP and JPEG input. TIFFs are made with
 * libtiff from a TiffShape and sample values (writeTiff, packRow), or by hand (handTiff) so that a
 * header can claim data that are not there. BMP and JPEG come from QImageWriter (encoded), with
 * topDown and bmpHeader for layouts and headers it does not produce. RasterTiff compares size,
 * depth, photometric and samples with expected values, and RasterQt compares with the QImage
 * source within a tolerance. RasterRefused expects a DataError naming the file and the reason,
 * quickly and without bad_alloc.
 */
#include "imaging/RasterImport.h"
#include "imaging/DataError.h"
#include "support/TempStation.h"
#include "support/TimeScale.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <functional>
#include <new>

using namespace quendril::imaging;
using quendril::test::TempStation;

namespace {

// The defaults describe a 3 x 2 grey image, 8 bits, uncompressed, in strips, top-left; each case
// overrides fields with designated initialisers.
struct TiffShape {
  int width = 3, height = 2, samples = 1, bits = 8;
  uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  uint16_t planar = PLANARCONFIG_CONTIG;
  uint16_t compression = COMPRESSION_NONE;
  uint16_t format = SAMPLEFORMAT_UINT;
  uint16_t orientation = ORIENTATION_TOPLEFT;
  int tile = 0;                        // tile side; 0 writes strips
  int rowsPerStrip = 2;                // several strips even for small images
  double smax = 0;                     // SMaxSampleValue, written when > 0
  std::vector<uint16_t> colormap = {}; // red, green and blue tables, 1 << bits entries each
  const char *mode = "w";              // "wb": big-endian ("MM") file
};

/// One row of samples packed as a TIFF stores them (8/16/32 bits in host order, others
/// packed with the first sample in the highest bits).
std::vector<uint8_t> packRow(const std::vector<uint32_t> &v, int bits) {
  // Bytes are rounded up: 10 samples of 1 bit take 2 bytes, 5 samples of 12 bits take 60 bits and
  // so 8 bytes.
  std::vector<uint8_t> out((v.size() * bits + 7) / 8);
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (bits == 8)
      out[i] = uint8_t(v[i]);
    else if (bits == 16) {
      const uint16_t s = uint16_t(v[i]);
      std::memcpy(out.data() + i * 2, &s, 2);
    } else if (bits == 32) {
      std::memcpy(out.data() + i * 4, &v[i], 4);
    } else {
      // Other depths go most significant bit first. With 12 bits, sample 1 starts at bit 12, so
      // its top bit lands in byte 1 under mask 0x08.
      for (int b = 0; b < bits; ++b)
        if (v[i] >> (bits - 1 - b) & 1u)
          out[(i * bits + b) / 8] |= uint8_t(0x80 >> ((i * bits + b) % 8));
    }
  }
  return out;
}

/// Writes `values` (row by row, samples of a pixel together) with libtiff.
void writeTiff(const QString &path, const TiffShape &s, const std::vector<uint32_t> &values) {
  // ASSERT_TRUE in this void function returns from it when libtiff cannot open the file.
  TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), s.mode);
  ASSERT_TRUE(tif);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(s.width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(s.height));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(s.samples));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(s.bits));
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, s.format);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, s.planar);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, s.compression);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, s.photometric);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, s.orientation);
  // JPEGCOLORMODE_RGB makes libtiff accept RGB samples and convert them itself for the YCbCr JPEG
  // case.
  if (s.compression == COMPRESSION_JPEG)
    TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  if (s.smax > 0)
    TIFFSetField(tif, TIFFTAG_SMAXSAMPLEVALUE, s.smax);
  // The colormap is passed as three pointers into one vector holding red, green and blue tables of
  // 1 << bits entries each.
  if (!s.colormap.empty()) {
    const std::size_t n = std::size_t(1) << s.bits;
    TIFFSetField(tif, TIFFTAG_COLORMAP, s.colormap.data(), s.colormap.data() + n,
                 s.colormap.data() + 2 * n);
  }
  // With separate planes each plane carries one sample per pixel and the planes are written in
  // turn; contiguous data form one plane holding all samples.
  const int planes = s.planar == PLANARCONFIG_SEPARATE ? s.samples : 1;
  // Packs n pixels starting at column x0 of row y; positions right of or below the image, as in
  // partial tiles, are filled with 0 because every tile is written at full size.
  const auto row = [&](int plane, int y, int x0, int n) {
    std::vector<uint32_t> r;
    for (int x = x0; x < x0 + n; ++x)
      for (int k = 0; k < (planes > 1 ? 1 : s.samples); ++k)
        r.push_back(
            x < s.width && y < s.height
                ? values[(std::size_t(y) * s.width + x) * s.samples + (planes > 1 ? plane : k)]
                : 0);
    return packRow(r, s.bits);
  };
  if (s.tile) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, uint32_t(s.tile));
    TIFFSetField(tif, TIFFTAG_TILELENGTH, uint32_t(s.tile));
    // Tiles go plane by plane and row of tiles by row; 20 x 18 with 16-pixel tiles gives 4 tiles
    // per plane, 3 of them partial.
    for (int p = 0; p < planes; ++p)
      for (int ty = 0; ty < s.height; ty += s.tile)
        for (int tx = 0; tx < s.width; tx += s.tile) {
          std::vector<uint8_t> buf;
          for (int y = ty; y < ty + s.tile; ++y) {
            const auto r = row(p, y, tx, s.tile);
            buf.insert(buf.end(), r.begin(), r.end());
          }
          ASSERT_GT(TIFFWriteTile(tif, buf.data(), tx, ty, 0, uint16_t(p)), 0);
        }
  } else {
    // Scanlines are written in order; with separate planes every row of plane 0 comes before plane
    // 1.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(s.rowsPerStrip));
    for (int p = 0; p < planes; ++p)
      for (int y = 0; y < s.height; ++y) {
        auto r = row(p, y, 0, s.width);
        ASSERT_EQ(TIFFWriteScanline(tif, r.data(), uint32_t(y), uint16_t(p)), 1);
      }
  }
  TIFFClose(tif);
}

// Appends v in little-endian byte order whatever the host order.
template <class T> void appendLe(QByteArray &out, T v) {
  const T le = qToLittleEndian(v);
  out.append(reinterpret_cast<const char *>(&le), sizeof le);
}

/// A little-endian TIFF written by hand, directory first and pixel data after it, so that the
/// header can claim what the data do not hold.
QByteArray handTiff(uint32_t width, uint32_t height, uint16_t bits, uint16_t compression,
                    uint32_t declaredBytes, const QByteArray &data) {
  // tag, type (3 SHORT, 4 LONG), value; one value each
  const uint32_t entries[][3] = {
      {256, 4, width},       {257, 4, height}, {258, 3, bits},
      {259, 3, compression}, {262, 3, 1},      {273, 4, 8 + 2 + 9 * 12 + 4},
      {277, 3, 1},           {278, 4, height}, {279, 4, declaredBytes}};
  // Header "II", 42, and the first directory at offset 8. The directory holds a count of 9, nine
  // 12-byte entries and a next offset of 0, so the data start at 8 + 2 + 108 + 4 = 122, the strip
  // offset given under tag 273. One strip covers all rows, and its byte count is `declaredBytes`,
  // whatever length `data` has.
  QByteArray out("II*\0\x08\0\0\0", 8);
  appendLe(out, uint16_t(9));
  for (const auto &e : entries) {
    appendLe(out, uint16_t(e[0]));
    appendLe(out, uint16_t(e[1]));
    appendLe(out, uint32_t(1));
    appendLe(out, e[1] == 3 ? uint32_t(uint16_t(e[2])) : e[2]); // a SHORT sits in the low bytes
  }
  appendLe(out, uint32_t(0));
  return out + data;
}

// File size 54, reserved 0, pixel offset 54 and a 40-byte info header holding width, height, one
// plane and bits; the 24 zero bytes fill the rest of it. Only the header is written, no pixels.
QByteArray bmpHeader(int32_t width, int32_t height, uint16_t bits) {
  QByteArray out("BM", 2);
  for (uint32_t v : {54u, 0u, 54u, 40u})
    appendLe(out, v);
  appendLe(out, width);
  appendLe(out, height);
  appendLe(out, uint16_t(1));
  appendLe(out, bits);
  return out + QByteArray(24, '\0');
}

QByteArray encoded(const QImage &image, const char *format, bool progressive = false) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  QImageWriter writer(&buffer, format);
  // Quality 100 keeps the JPEG error within the tolerances the cases allow.
  writer.setQuality(100);
  writer.setProgressiveScanWrite(progressive); // several scans, tables between them
  writer.write(image);
  return bytes;
}

/// The same 24-bit bitmap with its rows stored top-down (negative height).
QByteArray topDown(QByteArray bmp) {
  // Width, height and pixel offset are read at bytes 18, 22 and 10. Rows are padded to 4 bytes: 48
  // pixels take 144 bytes. The rows are copied last to first and the height is stored negated.
  const int32_t w = qFromLittleEndian<int32_t>(bmp.constData() + 18);
  const int32_t h = qFromLittleEndian<int32_t>(bmp.constData() + 22);
  const int offset = qFromLittleEndian<int32_t>(bmp.constData() + 10);
  const int stride = (w * 3 + 3) / 4 * 4;
  QByteArray flipped = bmp.left(offset);
  for (int y = h - 1; y >= 0; --y)
    flipped += bmp.mid(offset + y * stride, stride);
  qToLittleEndian<int32_t>(-h, flipped.data() + 22);
  return flipped;
}

// Sample i is i * step % modulo; ramp(20, 7, 2) alternates 0 and 1.
std::vector<uint32_t> ramp(std::size_t n, uint32_t step, uint32_t modulo) {
  std::vector<uint32_t> v(n);
  for (std::size_t i = 0; i < n; ++i)
    v[i] = uint32_t(i * step % modulo);
  return v;
}

std::vector<uint16_t> greyPalette(int bits, bool inverted) {
  const int n = 1 << bits;
  std::vector<uint16_t> map(3 * n);
  for (int i = 0; i < n; ++i)
    map[i] = map[n + i] = map[2 * n + i] = uint16_t((inverted ? n - 1 - i : i) * 65535 / (n - 1));
  return map;
}

// One TIFF case: the shape and samples written, then the expected samples, photometric, bits
// stored, signedness, allowed error per value and width after rotation.
struct TiffCase {
  const char *name;
  TiffShape shape;
  std::vector<uint32_t> in;
  std::vector<int> out = {}; // expected grey or R, G, B values; empty: the same as `in`
  int samples = 1;
  Photometric photometric = Photometric::Monochrome2;
  int bitsStored = 8;
  bool isSigned = false;
  int tolerance = 0;
  int outWidth = 0; // 0: as written
};

// Numbers in the cases: Grey16DeclaredTwelveBit and Grey16DarkExposureStays16 write the same
// values, and only the declared maximum of 4095 gives 12 bits; 5000 above that maximum keeps 16.
// Signed16Offset expects signed samples biased by 32768, so -1000 becomes 31768. Rgb16To8 keeps
// the high byte of each sample. OrientationRightTop turns 3 x 2 into 2 x 3.
std::vector<TiffCase> tiffCases() {
  constexpr auto mono1 = Photometric::Monochrome1, mono2 = Photometric::Monochrome2,
                 rgb = Photometric::Rgb;
  const std::vector<uint32_t> twelve = {0, 4095, 100, 2048, 7, 3000};
  const std::vector<uint32_t> colour = {255, 0,  0,  0,   255, 0,  0, 0, 255,
                                        10,  20, 30, 200, 100, 50, 1, 2, 3};
  std::vector<uint16_t> palette = greyPalette(4, false);
  // With green 0 and red and blue at 13107, entry 3 comes out as 51, 0, 51 in eight bits, as the
  // expected values of PaletteColour show.
  palette[16 + 3] = 0; // entry 3: magenta
  std::vector<uint32_t> smooth(16 * 16 * 3);
  // A 16 x 16 RGB image that changes slowly by column, row and channel (values 60..205), so JPEG
  // stays within the tolerance of 6.
  for (std::size_t i = 0; i < smooth.size(); ++i)
    smooth[i] = uint32_t(60 + (i / 3 % 16) * 4 + (i / 48) * 3 + (i % 3) * 20);
  // clang-format off
  return {
    {"Grey16KeepsAllBits", {.width = 4, .height = 3, .bits = 16},
     {0, 1, 255, 256, 4095, 4096, 32767, 32768, 65534, 65535, 1234, 40000}, {}, 1, mono2, 16},
    {"Grey16BigEndian", {.width = 4, .height = 1, .bits = 16, .mode = "wb"},
     {0x0102, 0xFF00, 0x00FF, 0xABCD}, {}, 1, mono2, 16},
    {"Grey16DeclaredTwelveBit", {.bits = 16, .smax = 4095}, twelve, {}, 1, mono2, 12},
    {"Grey16DarkExposureStays16", {.bits = 16}, twelve, {}, 1, mono2, 16},
    {"Grey16ValueAboveDeclared", {.bits = 16, .smax = 4095}, {0, 5000, 1, 2, 3, 4}, {}, 1, mono2,
     16},
    {"Grey12PackedLzw", {.width = 5, .bits = 12, .compression = COMPRESSION_LZW},
     {0, 4095, 1, 2048, 4094, 17, 300, 4000, 2, 3}, {}, 1, mono2, 12},
    {"Grey8Deflate", {.compression = COMPRESSION_ADOBE_DEFLATE}, {0, 1, 127, 128, 254, 255}},
    {"Grey1Bit", {.width = 10, .bits = 1}, ramp(20, 7, 2), {}, 1, mono2, 1},
    {"MinIsWhiteKeepsValues", {.photometric = PHOTOMETRIC_MINISWHITE}, {0, 10, 20, 200, 250, 255},
     {}, 1, mono1},
    {"Signed16Offset", {.width = 4, .height = 1, .bits = 16, .format = SAMPLEFORMAT_INT},
     {0x8000, uint16_t(-1000), 0, 0x7FFF}, {0, 31768, 32768, 65535}, 1, mono2, 16, true},
    {"RgbContiguousLzw",
     {.samples = 3, .photometric = PHOTOMETRIC_RGB, .compression = COMPRESSION_LZW},
     colour, {}, 3, rgb},
    {"RgbPlanes", {.samples = 3, .photometric = PHOTOMETRIC_RGB, .planar = PLANARCONFIG_SEPARATE},
     colour, {}, 3, rgb},
    {"Rgb16To8", {.width = 1, .height = 1, .samples = 3, .bits = 16, .photometric = PHOTOMETRIC_RGB},
     {0xFFFF, 0x1234, 0x00FF}, {0xFF, 0x12, 0x00}, 3, rgb},
    {"Tiled16PartialTiles",
     {.width = 20, .height = 18, .bits = 16, .compression = COMPRESSION_ADOBE_DEFLATE, .tile = 16},
     ramp(20 * 18, 3001, 65536), {}, 1, mono2, 16},
    {"PaletteGreyInverted", {.photometric = PHOTOMETRIC_PALETTE, .colormap = greyPalette(8, true)},
     {0, 1, 2, 100, 254, 255}, {255, 254, 253, 155, 1, 0}},
    {"PaletteColour", {.bits = 4, .photometric = PHOTOMETRIC_PALETTE, .colormap = palette},
     {0, 3, 15, 1, 3, 0}, {0, 0, 0, 51, 0, 51, 255, 255, 255, 17, 17, 17, 51, 0, 51, 0, 0, 0}, 3,
     rgb},
    {"OrientationBottomLeft", {.orientation = ORIENTATION_BOTLEFT}, {1, 2, 3, 4, 5, 6},
     {4, 5, 6, 1, 2, 3}},
    {"OrientationRightTop", {.orientation = ORIENTATION_RIGHTTOP}, {1, 2, 3, 4, 5, 6},
     {4, 1, 5, 2, 6, 3}, 1, mono2, 8, false, 0, 2},
    {"JpegYcbcrInTiff", {.width = 16, .height = 16, .samples = 3, .photometric = PHOTOMETRIC_YCBCR,
                         .compression = COMPRESSION_JPEG, .rowsPerStrip = 16},
     smooth, {}, 3, rgb, 8, false, 6},
  };
  // clang-format on
}

// Gives gtest the case name to print instead of a dump of the struct's bytes.
void PrintTo(const TiffCase &c, std::ostream *os) {
  *os << c.name;
}

class RasterTiff : public testing::TestWithParam<TiffCase> {};

TEST_P(RasterTiff, ReadsSizeDepthAndPixels) {
  const TiffCase &c = GetParam();
  TempStation st(false);
  const QString path = st.path(QStringLiteral("image.tif"));
  writeTiff(path, c.shape, c.in);
  ASSERT_EQ(detectRasterFormat(path), RasterFormat::Tiff);
  const PixelImage img = importRaster(path, RasterFormat::Tiff);
  // Height follows from the pixel count, so a rotated 3 x 2 image with width 2 must be 3 high.
  const int width = c.outWidth ? c.outWidth : c.shape.width;
  EXPECT_EQ(img.width, width);
  EXPECT_EQ(img.height, c.shape.width * c.shape.height / width);
  EXPECT_EQ(img.samples, c.samples);
  EXPECT_EQ(img.photometric, c.photometric);
  EXPECT_EQ(img.bitsStored, c.bitsStored);
  EXPECT_EQ(img.isSigned, c.isSigned);
  const std::vector<int> want = c.out.empty() ? std::vector<int>(c.in.begin(), c.in.end()) : c.out;
  std::vector<int> got = c.samples == 1 ? std::vector<int>(img.grey.begin(), img.grey.end())
                                        : std::vector<int>(img.rgb.begin(), img.rgb.end());
  // The sizes are asserted first so that the loop never reads past the end of `got`.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i)
    ASSERT_NEAR(got[i], want[i], c.tolerance) << "value " << i;
}

// Test names are the case names.
INSTANTIATE_TEST_SUITE_P(Raster, RasterTiff, testing::ValuesIn(tiffCases()),
                         [](const auto &info) { return std::string(info.param.name); });

struct QtCase {
  const char *name;
  std::function<QImage()> image;
  const char *format; // "BMP", "BMP-topdown", "JPG" or "JPG-progressive"
  int samples;
  int tolerance;
};

QImage indexed(std::function<QRgb(int)> entry, int usedEntries) {
  QImage img(17, 9, QImage::Format_Indexed8); // odd width: padded bitmap rows
  QList<QRgb> table;
  for (int i = 0; i < 256; ++i)
    table << entry(i);
  img.setColorTable(table);
  // Pixels use index (9x + 5y) % usedEntries; with 128 used, the upper half of the table stays
  // unused.
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      img.setPixel(x, y, uint((x * 9 + y * 5) % usedEntries));
  return img;
}

QImage gradient(QImage::Format format) {
  QImage img(48, 32, format);
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      img.setPixel(x, y,
                   format == QImage::Format_Grayscale8 ? uint(40 + x * 3 + y)
                                                       : qRgb(30 + x * 4, 200 - y * 5, 90 + x + y));
  return img;
}

void PrintTo(const QtCase &c, std::ostream *os) {
  *os << c.name;
}

class RasterQt : public testing::TestWithParam<QtCase> {};

TEST_P(RasterQt, ReadsBitmapsAndJpeg) {
  const QtCase &c = GetParam();
  TempStation st(false);
  const QImage source = c.image();
  // A "JPG" prefix selects JPEG, "JPG-progressive" adds progressive scans, and "BMP-topdown"
  // rewrites the bitmap with topDown.
  const bool jpeg = std::strncmp(c.format, "JPG", 3) == 0;
  QByteArray bytes =
      encoded(source, jpeg ? "JPG" : "BMP", std::strcmp(c.format, "JPG-progressive") == 0);
  if (std::strcmp(c.format, "BMP-topdown") == 0)
    bytes = topDown(bytes);
  const QString path =
      st.write(jpeg ? QStringLiteral("image.jpg") : QStringLiteral("image.bmp"), bytes);
  // No format is given, so the format is detected from the content.
  const PixelImage img = importRaster(path);
  ASSERT_EQ(img.width, source.width());
  ASSERT_EQ(img.height, source.height());
  ASSERT_EQ(img.samples, c.samples);
  // One sample must come with Monochrome2 and three with RGB, always 8 bits stored.
  EXPECT_EQ(img.photometric, c.samples == 1 ? Photometric::Monochrome2 : Photometric::Rgb);
  EXPECT_EQ(img.bitsStored, 8);
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      const QRgb want = source.pixel(x, y);
      const std::size_t i = std::size_t(y) * img.width + x;
      if (c.samples == 1) {
        // Grey is compared with the red channel of the source pixel.
        ASSERT_NEAR(img.grey[i], qRed(want), c.tolerance) << x << "," << y;
      } else {
        ASSERT_NEAR(img.rgb[i * 3], qRed(want), c.tolerance) << x << "," << y;
        ASSERT_NEAR(img.rgb[i * 3 + 1], qGreen(want), c.tolerance) << x << "," << y;
        ASSERT_NEAR(img.rgb[i * 3 + 2], qBlue(want), c.tolerance) << x << "," << y;
      }
    }
}

QRgb invertedGrey(int i) {
  return qRgb(255 - i, 255 - i, 255 - i);
}
QRgb greyThenRed(int i) {
  return i < 128 ? qRgb(i, i, i) : qRgb(255, 0, 0);
}
QRgb colourful(int i) {
  return qRgb(i, 255 - i, i / 2);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Raster, RasterQt, testing::Values(
    QtCase{"BmpGreyPaletteInverted", [] { return indexed(invertedGrey, 256); }, "BMP", 1, 0},
    QtCase{"BmpColourOnlyInUnusedEntries", [] { return indexed(greyThenRed, 128); }, "BMP", 1, 0},
    QtCase{"BmpColourPalette", [] { return indexed(colourful, 256); }, "BMP", 3, 0},
    QtCase{"Bmp24", [] { return gradient(QImage::Format_RGB32); }, "BMP", 3, 0},
    QtCase{"Bmp24TopDown", [] { return gradient(QImage::Format_RGB32); }, "BMP-topdown", 3, 0},
    QtCase{"JpegGrey", [] { return gradient(QImage::Format_Grayscale8); }, "JPG", 1, 3},
    QtCase{"JpegColour", [] { return gradient(QImage::Format_RGB32); }, "JPG", 3, 12},
    QtCase{"JpegProgressive", [] { return gradient(QImage::Format_RGB32); }, "JPG-progressive", 3,
           12}),
  [](const auto &info) { return std::string(info.param.name); });
// clang-format on

struct BadCase {
  const char *name;
  const char *file;
  std::function<QByteArray()> content;
  RasterFormat format;
  const char *message;
};

// Writes through libtiff into a temporary directory and returns the file's bytes, or empty bytes
// when the file cannot be opened; the directory is removed on return.
QByteArray tiffBytes(const TiffShape &shape, const std::vector<uint32_t> &values) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("made.tif"));
  writeTiff(path, shape, values);
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray tiffCutInHalf() {
  // 64 x 64 16-bit samples, 8192 bytes of data; only the first half of the file is kept.
  const QByteArray all = tiffBytes({.width = 64, .height = 64, .bits = 16}, ramp(4096, 37, 65536));
  return all.left(all.size() / 2);
}

// Six 32-bit floating-point samples, each with the same bit pattern.
QByteArray floatTiff() {
  return tiffBytes({.bits = 32, .format = SAMPLEFORMAT_IEEEFP},
                   std::vector<uint32_t>(6, 0x3F800000));
}

QByteArray bmp24() {
  return encoded(gradient(QImage::Format_RGB32), "BMP");
}

void PrintTo(const BadCase &c, std::ostream *os) {
  *os << c.name;
}

class RasterRefused : public testing::TestWithParam<BadCase> {};

// Numbers in the cases: TiffStripsMissing declares 64 * 64 * 2 = 8192 bytes but holds 100;
// TiffHuge claims 100000 x 100000 16-bit samples, 20,000,000,000 bytes; BmpHuge uses a negative,
// top-down height; BmpCut drops the last 200 bytes.
TEST_P(RasterRefused, FastWithNamedFile) {
  const BadCase &c = GetParam();
  TempStation st(false);
  const QString path = st.write(QString::fromLatin1(c.file), c.content());
  QElapsedTimer clock;
  clock.start();
  // The DataError must name the file and contain the case's message; bad_alloc means memory was
  // allocated for the pixels the header claims.
  try {
    importRaster(path, c.format);
    ADD_FAILURE() << "accepted";
  } catch (const DataError &e) {
    const std::string what = e.what();
    EXPECT_NE(what.find(c.file), std::string::npos) << what;
    EXPECT_NE(what.find(c.message), std::string::npos) << what;
  } catch (const std::bad_alloc &) {
    ADD_FAILURE() << "allocated for the pixels the header claims";
  }
  // Refusal must also finish within the limit scaledMs(300) gives.
  EXPECT_LT(clock.elapsed(), quendril::test::scaledMs(300));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Raster, RasterRefused, testing::Values(
    BadCase{"Empty", "empty.tif", [] { return QByteArray(); }, RasterFormat::Auto, "empty file"},
    BadCase{"TextNamedTif", "notes.tif", [] { return QByteArray("just text\n"); },
            RasterFormat::Tiff, "not a TIFF file"},
    BadCase{"TextAuto", "notes.jpg", [] { return QByteArray("just text\n"); }, RasterFormat::Auto,
            "not a TIFF, BMP or JPEG file"},
    BadCase{"BmpGivenAsTiff", "scan.tif", bmp24, RasterFormat::Tiff, "not a TIFF file"},
    BadCase{"TiffGivenAsJpeg", "scan.jpg", floatTiff, RasterFormat::Jpeg, "not a JPEG file"},
    BadCase{"TiffCutInHalf", "cut.tif", tiffCutInHalf, RasterFormat::Tiff, "not a readable TIFF"},
    BadCase{"TiffStripsMissing", "short.tif",
            [] { return handTiff(64, 64, 16, COMPRESSION_NONE, 8192, QByteArray(100, 'x')); },
            RasterFormat::Tiff, "truncated"},
    BadCase{"TiffDamagedLzw", "lzw.tif",
            [] { return handTiff(8, 8, 8, COMPRESSION_LZW, 16, QByteArray(16, '\xFF')); },
            RasterFormat::Tiff, "damaged image data ("},
    BadCase{"TiffHuge", "huge.tif",
            [] { return handTiff(100000, 100000, 16, COMPRESSION_LZW, 16, QByteArray(16, 0)); },
            RasterFormat::Auto, "too large"},
    BadCase{"TiffFloat", "float.tif", floatTiff, RasterFormat::Auto, "floating-point"},
    BadCase{"BmpHuge", "huge.bmp", [] { return bmpHeader(100000, -100000, 24); },
            RasterFormat::Bmp, "too large"},
    BadCase{"BmpNoPixels", "zero.bmp", [] { return bmpHeader(0, 0, 24); }, RasterFormat::Auto,
            "without pixels"},
    BadCase{"BmpCut", "cut.bmp", [] { return bmp24().chopped(200); }, RasterFormat::Auto,
            "truncated"},
    BadCase{"JpegCut", "cut.jpg",
            [] { const QByteArray j = encoded(gradient(QImage::Format_RGB32), "JPG");
                 // Only the first half of the JPEG bytes is kept.
                 return j.left(j.size() / 2); },
            RasterFormat::Jpeg, "truncated"}),
  [](const auto &info) { return std::string(info.param.name); });
// clang-format on

} // namespace
