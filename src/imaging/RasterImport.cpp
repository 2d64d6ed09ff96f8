// Raster files turned into pixels: the family is told by the file's first bytes, TIFF goes to
// libtiff (RasterTiff.cpp), bitmaps and JPEG to Qt's readers after a look at their structure.
#include "imaging/RasterImport.h"

#include "imaging/DataError.h"
#include "imaging/RasterReaders.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <array>
#include <cstring>

namespace quendril::imaging {
namespace raster {

void refuse(const QString &fileName, const QString &what) {
  throw DataError((fileName + QStringLiteral(": ") + what).toStdString());
}

void checkDimensions(const QString &fileName, qint64 width, qint64 height) {
  const QString size = QStringLiteral("%1 x %2 pixels").arg(width).arg(height);
  if (width <= 0 || height <= 0)
    refuse(fileName, QStringLiteral("image without pixels (%1)").arg(size));
  if (width > kMaxRasterSide || height > kMaxRasterSide)
    refuse(
        fileName,
        QStringLiteral("image too large (%1, at most %2 on a side)").arg(size).arg(kMaxRasterSide));
  if (width * height > kMaxRasterPixels)
    refuse(
        fileName,
        QStringLiteral("image too large (%1, at most %2 in all)").arg(size).arg(kMaxRasterPixels));
}

namespace {

uint32_t le16(const QByteArray &b, int at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8;
}
uint32_t le32(const QByteArray &b, int at) {
  return le16(b, at) | le16(b, at + 2) << 16;
}

/// Pixels of a decoded Qt image: grey stays grey, a palette whose used entries are all grey
/// becomes grey (the palette value is the grey value), anything else becomes RGB.
PixelImage fromQImage(QImage image) {
  PixelImage img;
  img.width = image.width();
  img.height = image.height();
  const std::size_t w = std::size_t(img.width);
  if (image.format() == QImage::Format_Mono || image.format() == QImage::Format_MonoLSB)
    image = image.convertToFormat(QImage::Format_Indexed8);

  if (image.format() == QImage::Format_Grayscale8 || image.format() == QImage::Format_Grayscale16) {
    const bool wide = image.format() == QImage::Format_Grayscale16;
    img.bitsStored = wide ? 16 : 8;
    img.grey.resize(w * img.height);
    for (int y = 0; y < img.height; ++y) {
      uint16_t *dst = img.grey.data() + y * w;
      if (wide)
        std::memcpy(dst, image.constScanLine(y), w * 2);
      else
        std::copy_n(image.constScanLine(y), w, dst);
    }
    return img;
  }

  if (image.format() == QImage::Format_Indexed8) {
    const QList<QRgb> table = image.colorTable();
    // Entries the file does not define show as black, as every bitmap viewer shows them.
    const auto colour = [&table](uint8_t i) { return i < table.size() ? table[i] : qRgb(0, 0, 0); };
    std::array<bool, 256> used{};
    for (int y = 0; y < img.height; ++y)
      for (std::size_t x = 0; x < w; ++x)
        used[image.constScanLine(y)[x]] = true;
    bool grey = true;
    for (int i = 0; i < 256 && grey; ++i) {
      const QRgb c = colour(uint8_t(i));
      grey = !used[i] || (qRed(c) == qGreen(c) && qGreen(c) == qBlue(c));
    }
    if (grey) {
      img.grey.resize(w * img.height);
      for (int y = 0; y < img.height; ++y) {
        const uchar *src = image.constScanLine(y);
        for (std::size_t x = 0; x < w; ++x)
          img.grey[y * w + x] = uint16_t(qRed(colour(src[x])));
      }
      return img;
    }
  }

  img.samples = 3;
  img.photometric = Photometric::Rgb;
  img.rgb.resize(w * img.height * 3);
  if (image.format() == QImage::Format_Indexed8 || image.format() == QImage::Format_RGB32 ||
      image.format() == QImage::Format_ARGB32) {
    // Alpha, where a bitmap has one, is dropped: an exposure has no transparency.
    for (int y = 0; y < img.height; ++y)
      for (std::size_t x = 0; x < w; ++x) {
        const QRgb c = image.pixel(int(x), y);
        uint8_t *dst = img.rgb.data() + (y * w + x) * 3;
        dst[0] = uint8_t(qRed(c));
        dst[1] = uint8_t(qGreen(c));
        dst[2] = uint8_t(qBlue(c));
      }
    return img;
  }
  image = image.convertToFormat(QImage::Format_RGB888);
  for (int y = 0; y < img.height; ++y)
    std::memcpy(img.rgb.data() + y * w * 3, image.constScanLine(y), w * 3);
  return img;
}

/// Decodes with Qt after checking the size the header claims, unless the caller has checked it
/// already (Qt tells a top-down bitmap's size with a negative height).
PixelImage decodeWithQt(const QString &path, const QString &fileName, const char *format,
                        const QString &family, bool headerChecked) {
  // Qt refuses images above 256 MB by default; the largest accepted raster decodes to 4 bytes a
  // pixel. The limit is the process's: it is only ever raised here, never lowered.
  constexpr int neededMb = int((kMaxRasterPixels * 4 + (1 << 20) - 1) >> 20);
  const int limit = QImageReader::allocationLimit();
  if (limit != 0 && limit < neededMb)
    QImageReader::setAllocationLimit(neededMb);

  QImageReader reader(path, format);
  reader.setDecideFormatFromContent(false);
  // A camera's orientation mark is applied, as the TIFF Orientation is.
  reader.setAutoTransform(true);
  if (!headerChecked) {
    const QSize size = reader.size();
    if (!size.isValid())
      refuse(fileName, QStringLiteral("damaged %1 header (%2)").arg(family, reader.errorString()));
    checkDimensions(fileName, size.width(), size.height());
  }
  QImage image;
  if (!reader.read(&image) || image.isNull())
    refuse(fileName, QStringLiteral("damaged %1 data (%2)").arg(family, reader.errorString()));
  return fromQImage(std::move(image));
}

/// True when the JPEG's markers run in order up to the end-of-image marker. Qt's decoder fills a
/// cut-off JPEG with grey and reports success; a cut-off exposure must not become an image.
bool jpegComplete(const uchar *d, qint64 n) {
  if (n < 4 || d[0] != 0xFF || d[1] != 0xD8)
    return false;
  qint64 i = 2;
  for (;;) {
    // Bytes between segments are skipped, as the decoder skips them.
    const void *ff = std::memchr(d + i, 0xFF, std::size_t(n - i));
    if (!ff)
      return false;
    i = static_cast<const uchar *>(ff) - d;
    while (i < n && d[i] == 0xFF)
      ++i;
    if (i >= n)
      return false;
    const uchar marker = d[i++];
    if (marker == 0xD9)
      return true;
    if (marker == 0x00 || marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7))
      continue;
    if (i + 2 > n)
      return false;
    const qint64 length = qint64(d[i]) << 8 | d[i + 1];
    if (length < 2)
      return false;
    i += length;
    if (i > n)
      return false;
    if (marker != 0xDA)
      continue;
    // Entropy-coded data of a scan run up to the next marker that is neither a stuffed 0xFF
    // (FF 00) nor a restart marker.
    for (;;) {
      const void *next = std::memchr(d + i, 0xFF, std::size_t(n - i));
      if (!next)
        return false;
      i = static_cast<const uchar *>(next) - d;
      if (i + 1 >= n)
        return false;
      const uchar m = d[i + 1];
      if (m != 0x00 && !(m >= 0xD0 && m <= 0xD7))
        break;
      i += 2;
    }
  }
}

} // namespace

PixelImage readBmp(const QString &path, const QString &fileName) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    refuse(fileName, QStringLiteral("cannot open (%1)").arg(file.errorString()));
  const qint64 fileSize = file.size();
  const QByteArray head = file.read(14 + 40);
  if (head.size() < 14 + 12)
    refuse(fileName, QStringLiteral("truncated BMP header"));
  const qint64 dataOffset = le32(head, 10);
  const uint32_t headerSize = le32(head, 14);
  qint64 width = 0, height = 0;
  uint32_t bitCount = 0, compression = 0, imageSize = 0;
  if (headerSize == 12) { // OS/2 core header
    width = le16(head, 18);
    height = le16(head, 20);
    bitCount = le16(head, 24);
  } else if (headerSize >= 40 && head.size() >= 14 + 40) {
    width = int32_t(le32(head, 18));
    height = int32_t(le32(head, 22)); // negative: rows stored top-down
    bitCount = le16(head, 28);
    compression = le32(head, 30);
    imageSize = le32(head, 34);
  } else {
    refuse(fileName, QStringLiteral("damaged BMP header"));
  }
  checkDimensions(fileName, width, height < 0 ? -height : height);
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 &&
      bitCount != 32)
    refuse(fileName, QStringLiteral("%1-bit BMP files are not supported").arg(bitCount));

  // Qt's reader keeps the rows it got from a cut-off bitmap and reports success; the rows must be
  // in the file in full.
  qint64 needed = 0;
  if (compression == 0 || compression == 3 || compression == 6) // BI_RGB, BI_BITFIELDS
    needed = (width * bitCount + 31) / 32 * 4 * (height < 0 ? -height : height);
  else if (compression == 1 || compression == 2) // run-length encoded: its stated size
    needed = imageSize;
  else
    refuse(fileName, QStringLiteral("unsupported BMP compression %1").arg(compression));
  if (dataOffset < 14 + 12 || dataOffset + needed > fileSize)
    refuse(fileName, QStringLiteral("truncated BMP file: the file is shorter than its pixels"));
  file.close();
  return decodeWithQt(path, fileName, "bmp", QStringLiteral("BMP"), true);
}

PixelImage readJpeg(const QString &path, const QString &fileName) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    refuse(fileName, QStringLiteral("cannot open (%1)").arg(file.errorString()));
  bool complete = false;
  if (const uchar *data = file.map(0, file.size())) {
    complete = jpegComplete(data, file.size());
    file.unmap(const_cast<uchar *>(data));
  } else {
    const QByteArray all = file.readAll();
    complete = jpegComplete(reinterpret_cast<const uchar *>(all.constData()), all.size());
  }
  file.close();
  if (!complete)
    refuse(fileName, QStringLiteral("truncated or damaged JPEG file (no end of image)"));
  return decodeWithQt(path, fileName, "jpeg", QStringLiteral("JPEG"), false);
}

} // namespace raster

RasterFormat detectRasterFormat(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return RasterFormat::Auto;
  const QByteArray head = file.read(4);
  // Classic TIFF (42) and BigTIFF (43), both byte orders.
  if (head == QByteArrayLiteral("II*\0") || head == QByteArrayLiteral("MM\0*") ||
      head == QByteArrayLiteral("II+\0") || head == QByteArrayLiteral("MM\0+"))
    return RasterFormat::Tiff;
  if (head.startsWith("BM"))
    return RasterFormat::Bmp;
  if (head.startsWith("\xFF\xD8\xFF"))
    return RasterFormat::Jpeg;
  return RasterFormat::Auto;
}

PixelImage importRaster(const QString &path, RasterFormat format) {
  const QFileInfo info(path);
  const QString name = info.fileName();
  if (!info.isFile())
    raster::refuse(name, QStringLiteral("file not found"));
  if (info.size() == 0)
    raster::refuse(name, QStringLiteral("empty file"));
  {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
      raster::refuse(name, QStringLiteral("cannot open (%1)").arg(file.errorString()));
  }
  const RasterFormat found = detectRasterFormat(path);
  if (format == RasterFormat::Auto) {
    if (found == RasterFormat::Auto)
      raster::refuse(name, QStringLiteral("not a TIFF, BMP or JPEG file"));
    format = found;
  }
  switch (format) {
  case RasterFormat::Tiff:
    if (found != format)
      raster::refuse(name, QStringLiteral("not a TIFF file"));
    return raster::readTiff(path, name);
  case RasterFormat::Bmp:
    if (found != format)
      raster::refuse(name, QStringLiteral("not a BMP file"));
    return raster::readBmp(path, name);
  case RasterFormat::Jpeg:
    if (found != format)
      raster::refuse(name, QStringLiteral("not a JPEG file"));
    return raster::readJpeg(path, name);
  case RasterFormat::Auto:
    break;
  }
  raster::refuse(name, QStringLiteral("unknown raster format"));
}

} // namespace quendril::imaging
