#pragma once
// Raster files as the detector program, a scanner or a camera deliver them, made by
// the tests (a 16-bit grey TIFF, 8-bit grey images, a header claiming a huge image),
// and what the tests read back: log entries, folder contents, the verdict of DICOM
// checkers on a written file.
#include "support/ToolRun.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iostream>
#include <optional>
#include <vector>

namespace quendril::test {

/// Grey values of a w x h image, row by row.
inline std::vector<uint16_t> greyValues(int w, int h, const std::function<uint16_t(int, int)> &f) {
  std::vector<uint16_t> v(std::size_t(w) * std::size_t(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      v[std::size_t(y) * std::size_t(w) + std::size_t(x)] = f(x, y);
  return v;
}

/// The resolution a TIFF states: pixels per `unit` across and down.
struct TiffResolution {
  float x = 0, y = 0;
  uint16_t unit = RESUNIT_CENTIMETER;
};

/// An uncompressed 16-bit grey (min-is-black) TIFF as the detector program writes it,
/// with the resolution it states when given.
inline bool writeTiff16(const QString &path, int w, int h, const std::vector<uint16_t> &values,
                        const std::optional<TiffResolution> &resolution = std::nullopt) {
  TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
  if (!tif)
    return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(w));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(h));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(16));
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(h));
  if (resolution) {
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, resolution->x);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, resolution->y);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, resolution->unit);
  }
  bool ok = true;
  for (int y = 0; y < h && ok; ++y) {
    std::vector<uint16_t> row(values.begin() + std::ptrdiff_t(y) * w,
                              values.begin() + std::ptrdiff_t(y + 1) * w);
    ok = TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) == 1;
  }
  TIFFClose(tif);
  return ok;
}

/// An 8-bit grey image as QImage (palette or grey format as asked).
inline QImage greyQImage(int w, int h, const std::function<uint8_t(int, int)> &f,
                         QImage::Format format) {
  QImage img(w, h, format);
  if (format == QImage::Format_Indexed8) {
    QList<QRgb> table;
    for (int i = 0; i < 256; ++i)
      table << qRgb(i, i, i);
    img.setColorTable(table);
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.scanLine(y)[x] = f(x, y);
  return img;
}

/// A little-endian TIFF header whose only directory claims `w` x `h` 16-bit pixels
/// with a strip that is not there.
inline QByteArray hugeTiffHeader(quint32 w, quint32 h) {
  QByteArray b("II*\0", 4);
  const auto u16 = [&b](quint16 v) { b.append(reinterpret_cast<const char *>(&v), 2); };
  const auto u32 = [&b](quint32 v) { b.append(reinterpret_cast<const char *>(&v), 4); };
  u32(8);
  const quint16 entries = 7;
  u16(entries);
  const auto entry = [&](quint16 tag, quint16 type, quint32 value) {
    u16(tag);
    u16(type);
    u32(1);
    if (type == 3) {
      u16(quint16(value));
      u16(0);
    } else {
      u32(value);
    }
  };
  entry(256, 4, w);                                                           // ImageWidth
  entry(257, 4, h);                                                           // ImageLength
  entry(258, 3, 16);                                                          // BitsPerSample
  entry(259, 3, 1);                                                           // Compression none
  entry(262, 3, 1);                                                           // MinIsBlack
  entry(273, 4, 200);                                                         // StripOffsets
  entry(279, 4, quint32(std::min<quint64>(quint64(w) * h * 2, 0xFFFFFFFFu))); // StripByteCounts
  u32(0);
  return b;
}

/// Entries of a log file (Logs/Error.log, Logs/Debug.log): the fields after the time.
inline std::vector<QStringList> logEntries(const QString &logFile) {
  QFile f(logFile);
  std::vector<QStringList> out;
  if (!f.open(QIODevice::ReadOnly))
    return out;
  for (const QString &line :
       QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
    out.push_back(line.split(QLatin1Char('\t')).mid(1));
  return out;
}

/// Every file of a folder, hidden and temporary ones included.
inline QStringList filesOf(const QString &dir) {
  return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

/// dciodvfy finds no error in the object (its warnings are shown) and dcmdump reads
/// the whole file. `untold` names attributes whose errors are expected: facts about the
/// exposure nobody tells the workstation.
inline void expectValidDicomFile(const QString &file, const QStringList &untold = {}) {
  const Verification check = dciodvfy(file, {QStringLiteral("-new")});
  ASSERT_TRUE(check.run.ran);
  for (const QString &line : check.errors) {
    const bool expected = std::any_of(untold.begin(), untold.end(), [&](const QString &name) {
      return line.contains(QStringLiteral("</") + name + QLatin1Char('('));
    });
    EXPECT_TRUE(expected) << line.toStdString();
  }
  for (const QString &line : check.warnings)
    std::cout << "[dciodvfy] " << line.toStdString() << "\n";
  EXPECT_TRUE(dcmdump({QStringLiteral("-E"), file}).ran);
}

} // namespace quendril::test
