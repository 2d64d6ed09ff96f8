// Whole-image copies: oriented, cut out, scaled, windowed to 8 bits; the default window
// and the JPEG file.
#include "imaging/DataError.h"
#include "imaging/ImageRenderer.h"
#include "imaging/RenderResample.h"
#include "imaging/RenderWindow.h"

#include <QFile>
#include <QImageWriter>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace quendril::imaging {

using namespace render;

namespace {

// Everything of the image but its pixels, for a copy of another size.
PixelImage withoutPixels(const PixelImage &image, int width, int height) {
  // Carries over the listed fields and sizes the one pixel buffer that the image's kind uses to
  // width x height pixels, value-initialised to zero; the other buffer stays empty.
  PixelImage out;
  out.width = width;
  out.height = height;
  out.samples = image.samples;
  out.bitsStored = image.bitsStored;
  out.isSigned = image.isSigned;
  out.photometric = image.photometric;
  out.rescaleSlope = image.rescaleSlope;
  out.rescaleIntercept = image.rescaleIntercept;
  if (image.isGrey())
    out.grey.resize(std::size_t(width) * height);
  else
    out.rgb.resize(std::size_t(width) * height * 3);
  return out;
}

// Source taps of one output position along an axis.
struct Taps {
  // first holds to + 1 entries: the taps of output j are index[k] and weight[k] for k in
  // [first[j], first[j + 1]), so the last entry closes the final range.
  std::vector<int> first; ///< per output position: index into index/weight
  std::vector<int> index;
  std::vector<float> weight;
};

// Shrinking averages the source pixels each output pixel covers (by covered length);
// enlarging interpolates linearly between the two nearest pixel centres.
Taps axisTaps(int from, int to) {
  Taps t;
  t.first.reserve(to + 1);
  // Source pixels per output pixel. Equal sizes take the enlarging branch, where each output takes
  // its own pixel with weight 1 and its right neighbour with weight 0.
  const double scale = double(from) / to;
  for (int j = 0; j < to; ++j) {
    t.first.push_back(int(t.index.size()));
    if (to < from) {
      // Output j covers the source span [j * scale, (j + 1) * scale). From 5 to 2 pixels (scale
      // 2.5), output 0 takes pixels 0, 1 and 2, which it covers by 1, 1 and 0.5, so their weights
      // are 0.4, 0.4 and 0.2. Output 1 takes pixels 2, 3 and 4 with weights 0.2, 0.4 and 0.4, and
      // each set sums to 1.
      const double lo = j * scale, hi = (j + 1) * scale;
      for (int i = int(std::floor(lo)); i < std::min(from, int(std::ceil(hi))); ++i) {
        const double covered = std::min(hi, i + 1.0) - std::max(lo, double(i));
        // A pixel that the span only touches at its edge adds nothing and is left out.
        if (covered <= 0)
          continue;
        t.index.push_back(i);
        t.weight.push_back(float(covered / scale));
      }
    } else {
      // Output centre in source coordinates. From 2 to 4 pixels (scale 0.5), j = 1 gives p = 0.25:
      // pixel 0 with weight 0.75 and pixel 1 with 0.25. j = 0 gives p = -0.25, and both of its
      // taps clamp to pixel 0 with weights 0.25 and 0.75, so the edges repeat the border pixel.
      const double p = (j + 0.5) * scale - 0.5;
      const double f0 = std::floor(p);
      const double f = p - f0;
      t.index.push_back(std::clamp(int(f0), 0, from - 1));
      t.weight.push_back(float(1 - f));
      t.index.push_back(std::clamp(int(f0) + 1, 0, from - 1));
      t.weight.push_back(float(f));
    }
  }
  t.first.push_back(int(t.index.size()));
  return t;
}

template <typename T>
void scaleSeparable(const T *in, int inW, int inH, T *out, int outW, int outH, int channels,
                    int lowest, int highest) {
  // Separable: the horizontal taps run over every source row into rows, then the vertical taps
  // combine whole rows of that buffer into each output row, so each pass costs its own taps per
  // pixel rather than their product.
  const Taps xs = axisTaps(inW, outW), ys = axisTaps(inH, outH);
  // Rows first into a float buffer of outW x inH, then columns.
  std::vector<float> rows(std::size_t(outW) * inH * channels);
  for (int y = 0; y < inH; ++y) {
    const T *src = in + std::size_t(y) * inW * channels;
    float *dst = rows.data() + std::size_t(y) * outW * channels;
    for (int x = 0; x < outW; ++x)
      for (int c = 0; c < channels; ++c) {
        float sum = 0;
        for (int k = xs.first[x]; k < xs.first[x + 1]; ++k)
          sum += xs.weight[k] * src[xs.index[k] * channels + c];
        dst[x * channels + c] = sum;
      }
  }
  std::vector<float> line(std::size_t(outW) * channels);
  for (int y = 0; y < outH; ++y) {
    std::fill(line.begin(), line.end(), 0.0f);
    for (int k = ys.first[y]; k < ys.first[y + 1]; ++k) {
      const float *src = rows.data() + std::size_t(ys.index[k]) * outW * channels;
      const float w = ys.weight[k];
      for (std::size_t i = 0; i < line.size(); ++i)
        line[i] += w * src[i];
    }
    T *dst = out + std::size_t(y) * outW * channels;
    for (std::size_t i = 0; i < line.size(); ++i)
      dst[i] = T(std::clamp(int(std::lround(line[i])), lowest, highest));
  }
}

} // namespace

PixelImage transformedCopy(const PixelImage &image, int rotate, int flip) {
  checkPixels(image);
  // The copy takes the orientation's picture size, which swaps width and height when the
  // orientation does not keep the axes.
  const Orientation o = Orientation::of(image.width, image.height, rotate, flip);
  const QSize size = o.pictureSize();
  PixelImage out = withoutPixels(image, size.width(), size.height());
  if (image.empty())
    return out;
  // The orientation maps whole pixels onto whole pixels, so the source index moves by a
  // fixed step along each picture row and column.
  auto sourceIndex = [&](int u, int v) {
    // Mapping the pixel centre rather than its corner keeps floor off the pixel edges: under a
    // mirror x -> w - x, corner 0 would land at w, outside the image, while centre 0.5 lands at w
    // - 0.5, which is pixel w - 1.
    const QPointF p = o.toImage(QPointF(u + 0.5, v + 0.5));
    return (long long)(std::floor(p.y())) * image.width + (long long)(std::floor(p.x()));
  };
  const long long origin = sourceIndex(0, 0);
  // For one counter-clockwise quarter turn, (x, y) -> (y, w - x), picture pixel (0, 0) comes from
  // image pixel (w - 1, 0), at index w - 1. One step along u moves one image row down (du = w),
  // and one step along v moves one column left (dv = -1).
  const long long du = sourceIndex(1, 0) - origin;
  const long long dv = sourceIndex(0, 1) - origin;
  for (int v = 0; v < size.height(); ++v) {
    long long i = origin + v * dv;
    const std::size_t row = std::size_t(v) * size.width();
    for (int u = 0; u < size.width(); ++u, i += du) {
      if (image.isGrey()) {
        out.grey[row + u] = image.grey[std::size_t(i)];
      } else {
        for (int c = 0; c < 3; ++c)
          out.rgb[(row + u) * 3 + c] = image.rgb[std::size_t(i) * 3 + c];
      }
    }
  }
  return out;
}

PixelImage rectangleCopy(const PixelImage &image, const QRect &rect) {
  checkPixels(image);
  // Normalising lets a negative width or height count from the other corner; the result is then
  // cut to the image bounds.
  const QRect r = rect.normalized() & QRect(0, 0, image.width, image.height);
  // Throws when the rectangle as given is empty or lies wholly outside the image.
  if (rect.isEmpty() || r.isEmpty())
    throw DataError("The rectangle does not cover any pixel of the image");
  PixelImage out = withoutPixels(image, r.width(), r.height());
  const int C = image.samples;
  for (int y = 0; y < r.height(); ++y) {
    // from and to are element offsets into the sample buffers, a pixel offset times the samples
    // per pixel. Each row copies r.width() grey values or r.width() * 3 RGB bytes.
    const std::size_t from = (std::size_t(r.top() + y) * image.width + r.left()) * C;
    const std::size_t to = std::size_t(y) * r.width() * C;
    if (image.isGrey())
      std::copy_n(image.grey.data() + from, r.width(), out.grey.data() + to);
    else
      std::copy_n(image.rgb.data() + from, r.width() * 3, out.rgb.data() + to);
  }
  return out;
}

PixelImage scaledCopy(const PixelImage &image, QSize size) {
  checkPixels(image);
  // An empty image or an empty target size throws here, whereas transformedCopy returns a
  // pixel-less copy of an empty image.
  if (size.isEmpty() || image.empty())
    throw DataError("Cannot scale an image of " + std::to_string(image.width) + " x " +
                    std::to_string(image.height) + " pixels to " + std::to_string(size.width()) +
                    " x " + std::to_string(size.height()));
  PixelImage out = withoutPixels(image, size.width(), size.height());
  if (image.isGrey()) {
    // Grey results are clamped to the image's stored value range, RGB results to a byte.
    const StoredRange range = storedRange(image);
    scaleSeparable(image.grey.data(), image.width, image.height, out.grey.data(), size.width(),
                   size.height(), 1, range.lowest, range.highest);
  } else {
    scaleSeparable(image.rgb.data(), image.width, image.height, out.rgb.data(), size.width(),
                   size.height(), 3, 0, 255);
  }
  return out;
}

DefaultWindow defaultWindow(const PixelImage &image) {
  checkPixels(image);
  if (image.empty())
    return {};
  // Colour pixels are bytes, so width 256 at level 128 spans the whole byte range.
  if (!image.isGrey())
    return {256, 128};
  // A grid of at most about 250,000 samples is as good a histogram as all pixels.
  const double pixels = double(image.width) * image.height;
  // The step is the smallest whole number that brings the grid down to about 250,000 samples. A
  // 4000 x 3000 image (12 million pixels) gives ceil(sqrt(48)) = 7, which is a grid of 572 x 429 =
  // 245,388 samples.
  const int step = pixels > 250000 ? int(std::ceil(std::sqrt(pixels / 250000))) : 1;
  std::vector<uint32_t> histogram(65536);
  uint64_t count = 0;
  for (int y = 0; y < image.height; y += step) {
    const uint16_t *row = image.grey.data() + std::size_t(y) * image.width;
    for (int x = 0; x < image.width; x += step) {
      // One bin per 16-bit stored value, counting raw stored values before any rescale.
      ++histogram[row[x]];
      ++count;
    }
  }
  auto percentile = [&](double fraction) {
    // Gives the smallest stored value whose running count reaches ceil(count * fraction), and at
    // least one sample, so the 1 % and 99 % points pass over a few outlying values at either end.
    const uint64_t wanted = std::max<uint64_t>(1, uint64_t(std::ceil(count * fraction)));
    uint64_t seen = 0;
    for (int v = 0; v < 65536; ++v) {
      seen += histogram[v];
      if (seen >= wanted)
        return v;
    }
    return 65535;
  };
  auto rescaled = [&](int stored) {
    return (stored - image.signedOffset()) * image.rescaleSlope + image.rescaleIntercept;
  };
  double low = rescaled(percentile(0.01));
  double high = rescaled(percentile(0.99));
  // A negative rescale slope reverses the order, so the two ends are swapped back.
  if (low > high)
    std::swap(low, high);
  DefaultWindow w;
  // The width counts both ends and is at least 1, and the level is the rounded-down midpoint: low
  // -100 and high 300 give width 401 and level floor(201 / 2) = 100.
  w.width = std::max(1, int(std::lrint(high - low)) + 1);
  w.level = int(std::floor((low + high + 1) / 2));
  return w;
}

QImage windowedImage(const PixelImage &image, int width, int level, QSize maxSize) {
  checkPixels(image);
  if (image.empty())
    return {};
  const PixelImage *shown = &image;
  PixelImage scaled;
  // Only an image larger than a valid, non-empty maxSize is reduced; a smaller one is never
  // enlarged.
  if (maxSize.isValid() && !maxSize.isEmpty() &&
      (image.width > maxSize.width() || image.height > maxSize.height())) {
    // One factor for both sides keeps the aspect ratio: 4000 x 3000 into 800 x 800 gives f =
    // min(0.2, 0.267) = 0.2, which is 800 x 600. Each side stays between 1 and its limit.
    const double f =
        std::min(double(maxSize.width()) / image.width, double(maxSize.height()) / image.height);
    const QSize size(std::clamp(int(std::lrint(image.width * f)), 1, maxSize.width()),
                     std::clamp(int(std::lrint(image.height * f)), 1, maxSize.height()));
    scaled = scaledCopy(image, size);
    // scaled lives until the function returns, so shown stays valid in both branches below.
    shown = &scaled;
  }
  if (shown->isGrey()) {
    std::vector<uint8_t> lut;
    // buildWindowLut fills the table from width and level, and it is then applied row by row into
    // 8-bit grey.
    buildWindowLut(lut, *shown, width, level);
    QImage out(shown->width, shown->height, QImage::Format_Grayscale8);
    for (int y = 0; y < shown->height; ++y)
      applyLut(lut.data(), shown->grey.data() + std::size_t(y) * shown->width, out.scanLine(y),
               shown->width);
    return out;
  }
  QImage out(shown->width, shown->height, QImage::Format_RGB32);
  // Colour ignores the window except for its sign: a negative width XORs the low 24 bits, which
  // inverts red, green and blue while the alpha from qRgb stays 255.
  const QRgb invert = width < 0 ? 0x00ffffffu : 0u;
  for (int y = 0; y < shown->height; ++y) {
    QRgb *line = reinterpret_cast<QRgb *>(out.scanLine(y));
    const uint8_t *in = shown->rgb.data() + std::size_t(y) * shown->width * 3;
    for (int x = 0; x < shown->width; ++x)
      line[x] = qRgb(in[3 * x], in[3 * x + 1], in[3 * x + 2]) ^ invert;
  }
  return out;
}

void writeJpeg(const QImage &image, const QString &path, int quality) {
  if (image.isNull())
    throw DataError("No picture to write as " + path.toStdString());
  // Written beside the target first, so that a reader never sees half a file and a
  // failed write leaves an older file of that name intact.
  const QString part = path + QStringLiteral(".part");
  {
    // The writer lives only in this block, so its file is closed before the rename below.
    QImageWriter writer(part, "jpeg");
    writer.setQuality(std::clamp(quality, 0, 100));
    if (!writer.write(image)) {
      const QString why = writer.errorString();
      // Clearing the file name releases the writer's file before the partial file is removed.
      writer.setFileName(QString());
      QFile::remove(part);
      throw DataError("Cannot write JPEG " + path.toStdString() + ": " + why.toStdString());
    }
  }
  std::error_code error;
  // The paths are built from UTF-16 strings. The error_code overload reports a failed rename
  // instead of throwing, and the partial file is then removed.
  std::filesystem::rename(std::filesystem::path(part.toStdU16String()),
                          std::filesystem::path(path.toStdU16String()), error);
  if (error) {
    QFile::remove(part);
    throw DataError("Cannot write JPEG " + path.toStdString() + ": " + error.message());
  }
}

} // namespace quendril::imaging
