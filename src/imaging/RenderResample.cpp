/*
 * Turns an image's quarter turns and mirrors into an affine map between image pixels and the
 * displayed picture, halves image levels by 2 x 2 averaging, and fills a viewer cell from a source
 * level. resampleIntoCell first builds one AxisTable for the cell's columns and one for its rows
 * from the orientation, zoom, scroll and the source level's scale, each holding precomputed source
 * offsets for the visible cells. sampleRows then walks those tables over a band of cell rows,
 * storing the sampled values in the target's buffers and, when the target has a picture, also
 * painting them through the look-up table or as RGB32. halveLevel and resampleIntoCell both split
 * their rows with runBands, and each band writes only its own rows.
 */
#include "imaging/RenderResample.h"

#include "imaging/RenderParallel.h"

#include <algorithm>
#include <cmath>

namespace quendril::imaging::render {

int normalisedRotate(int rotate) {
  // Maps any turn count, negatives included, to 0..3: -1 gives 3 and 5 gives 1.
  return ((rotate % 4) + 4) % 4;
}

int normalisedFlip(int flip) {
  // Bit value 1 mirrors x and bit value 2 mirrors y; higher bits are dropped.
  return flip & 3;
}

Orientation Orientation::of(int imageWidth, int imageHeight, int rotate, int flip) {
  Orientation o;
  o.imageWidth = imageWidth;
  o.imageHeight = imageHeight;
  double w = imageWidth, h = imageHeight;
  flip = normalisedFlip(flip);
  // Mirrors are applied before the turns. Mirroring x negates the x row and maps x to w - x, so
  // for w = 100, image x 0 lands at 100 and x 99.5 lands at 0.5.
  if (flip & 1) {
    o.axx = -o.axx;
    o.axy = -o.axy;
    o.tx = w - o.tx;
  }
  if (flip & 2) {
    o.ayx = -o.ayx;
    o.ayy = -o.ayy;
    o.ty = h - o.ty;
  }
  // One counter-clockwise quarter turn: (x, y) -> (y, w - x), the size becoming (h, w).
  for (int i = normalisedRotate(rotate); i > 0; --i) {
    // Each turn's new x row is the old y row, and its new y row is w minus the old x row, where w
    // is the picture width before this turn. The sizes then swap, so the next turn uses the new
    // width.
    const int nxx = o.ayx, nxy = o.ayy;
    const double ntx = o.ty;
    o.ayx = -o.axx;
    o.ayy = -o.axy;
    o.ty = w - o.tx;
    o.axx = nxx;
    o.axy = nxy;
    o.tx = ntx;
    std::swap(w, h);
  }
  return o;
}

QSize Orientation::pictureSize() const {
  return keepsAxes() ? QSize(imageWidth, imageHeight) : QSize(imageHeight, imageWidth);
}

QPointF Orientation::toPicture(QPointF p) const {
  return {axx * p.x() + axy * p.y() + tx, ayx * p.x() + ayy * p.y() + ty};
}

QPointF Orientation::toImage(QPointF p) const {
  // Removes the translation and applies the transposed coefficients. This undoes toPicture when
  // the coefficients form a signed permutation, as quarter turns and mirrors do.
  const double dx = p.x() - tx, dy = p.y() - ty;
  return {axx * dx + ayx * dy, axy * dx + ayy * dy};
}

ReducedLevel halveLevel(const uint16_t *grey, const uint8_t *rgb, int width, int height) {
  ReducedLevel out;
  // Odd sizes round up: 5 x 3 becomes 3 x 2. The last column or row then pairs the edge pixel with
  // itself, because xb and r1 clamp to the last index.
  out.width = (width + 1) / 2;
  out.height = (height + 1) / 2;
  const int C = grey ? 1 : 3;
  if (grey)
    out.grey.resize(std::size_t(out.width) * out.height);
  else
    out.rgb.resize(std::size_t(out.width) * out.height * 3);
  // Each band writes only its own output rows, so the bands never write the same memory.
  runBands(out.height, workerCount(), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const std::size_t r0 = std::size_t(2 * y) * width * C;
      const std::size_t r1 = std::size_t(std::min(2 * y + 1, height - 1)) * width * C;
      for (int x = 0; x < out.width; ++x) {
        const int xa = 2 * x * C, xb = std::min(2 * x + 1, width - 1) * C;
        for (int c = 0; c < C; ++c) {
          const std::size_t o = (std::size_t(y) * out.width + x) * C + c;
          if (grey)
            out.grey[o] =
                uint16_t((grey[r0 + xa] + grey[r0 + xb] + grey[r1 + xa] + grey[r1 + xb] + 2) >> 2);
          else
            out.rgb[o] = uint8_t(
                (rgb[r0 + xa + c] + rgb[r0 + xb + c] + rgb[r1 + xa + c] + rgb[r1 + xb + c] + 2) >>
                2);
        }
      }
    }
  });
  return out;
}

namespace {

// One axis of the cell: for each visible cell column (or row) the offsets of the source
// values it takes and, for bilinear sampling, the weight of the second one (0..256).
struct AxisTable {
  int first = 0; ///< first visible cell index
  // The offsets are already multiplied by the source stride, so a cell column may step along
  // source rows when the axes swap. off1 and weight are filled only for smooth sampling.
  std::vector<std::ptrdiff_t> off0, off1;
  std::vector<uint32_t> weight;
  int count() const { return int(off0.size()); }
};

// coefficient * (cellToPicture(c) - offset) is the image coordinate along an axis of
// `length` pixels; `levelLength` and `stride` describe that axis in the source level.
AxisTable axisTable(int cells, int scroll, double zoom, int coefficient, double offset, int length,
                    const ResampleSource &source, int levelLength, std::ptrdiff_t stride,
                    bool smooth) {
  AxisTable t;
  t.first = cells;
  for (int c = 0; c < cells; ++c) {
    // The cell centre, shifted by the scroll and divided by the zoom, is the picture coordinate;
    // subtracting the translation and applying the ±1 coefficient gives the image coordinate. On a
    // mirrored axis of 100 pixels (coefficient -1, offset 100), cell 0 at zoom 1 with no scroll
    // gives s = 99.5, which is image pixel 99.
    const double s = coefficient * ((c + 0.5 + scroll) / zoom - offset);
    // Cells whose centre falls outside the image get no entry, and the negated test also drops
    // NaN.
    if (!(s >= 0 && s < length))
      continue;
    if (t.off0.empty())
      t.first = c;
    else if (c != t.first + t.count())
      break; // the visible cells are contiguous; this guards rounding only
    if (!smooth) {
      // Nearest sampling takes floor(s) on the image axis itself, without source.scale.
      const int i = std::clamp(int(std::floor(s)), 0, length - 1);
      t.off0.push_back(i * stride);
      continue;
    }
    // Position in the level with pixel centres at half-integers; the second sample's weight is p -
    // f0, counted in 256ths.
    const double p = s * source.scale - 0.5;
    const double f0 = std::floor(p);
    int i0 = int(f0);
    int i1 = i0 + 1;
    uint32_t w = uint32_t(std::lround((p - f0) * 256.0));
    // A fraction that rounds to 256 (p = 3.999 gives 255.74, which rounds to 256) moves to the
    // next sample with weight 0, which keeps the weight within 0..255.
    if (w >= 256) {
      i0 = i1;
      w = 0;
    }
    // Clamping repeats the border sample beyond the level's edges.
    i0 = std::clamp(i0, 0, levelLength - 1);
    i1 = std::clamp(i1, 0, levelLength - 1);
    t.off0.push_back(i0 * stride);
    t.off1.push_back(i1 * stride);
    t.weight.push_back(w);
  }
  // With nothing visible, first resets to 0, so the visible rectangle is empty at the origin.
  if (t.off0.empty())
    t.first = 0;
  return t;
}

// Cell rows [y0, y1) of the visible part, in column strips of `strip` cells. Grey
// values go to `cell` (and through `lut` into the picture when Paint); RGB goes to
// `cellRgb` (and as RGB32 into the picture).
template <int C, bool Smooth, bool Paint>
void sampleRows(const ResampleSource &source, const AxisTable &cols, const AxisTable &rows, int y0,
                int y1, int strip, const CellTarget &target, QPoint at) {
  const int w = cols.count();
  const std::ptrdiff_t *c0 = cols.off0.data();
  const std::ptrdiff_t *c1 = Smooth ? cols.off1.data() : nullptr;
  const uint32_t *wx = Smooth ? cols.weight.data() : nullptr;
  // The loop covers one strip of columns at a time and every row of the band within each strip, so
  // a narrow strip keeps revisiting the same source rows.
  for (int x0 = 0; x0 < w; x0 += strip) {
    const int x1 = std::min(w, x0 + strip);
    for (int y = y0; y < y1; ++y) {
      // Picture rows and columns are offset by the visible corner at, while the value buffers are
      // packed at w cells per row.
      uchar *line = Paint ? target.picture + (at.y() + y) * target.stride : nullptr;
      if constexpr (C == 1) {
        const uint16_t *a = source.grey + rows.off0[y];
        uint16_t *o = target.grey->data() + std::size_t(y) * w;
        uint8_t *p = Paint ? line + at.x() : nullptr;
        if constexpr (Smooth) {
          const uint16_t *b = source.grey + rows.off1[y];
          const uint32_t wy1 = rows.weight[y], wy0 = 256 - wy1;
          for (int x = x0; x < x1; ++x) {
            const uint32_t wx1 = wx[x], wx0 = 256 - wx1;
            const uint32_t top = a[c0[x]] * wx0 + a[c1[x]] * wx1;
            const uint32_t bottom = b[c0[x]] * wx0 + b[c1[x]] * wx1;
            // This is a fixed-point bilinear blend in 256ths per axis. top and bottom are at most
            // 65535 x 256 = 16,776,960, and weighting them again gives at most 4,294,901,760. With
            // the rounding 32768 added, this still fits in 32 bits, and the shift by 16 then
            // divides by 65536.
            const uint16_t v = uint16_t((top * wy0 + bottom * wy1 + 32768u) >> 16);
            o[x] = v;
            if constexpr (Paint)
              p[x] = target.lut[v];
          }
        } else {
          for (int x = x0; x < x1; ++x) {
            const uint16_t v = a[c0[x]];
            o[x] = v;
            if constexpr (Paint)
              p[x] = target.lut[v];
          }
        }
      } else {
        const uint8_t *a = source.rgb + rows.off0[y];
        const uint8_t *b = Smooth ? source.rgb + rows.off1[y] : nullptr;
        const uint32_t wy1 = Smooth ? rows.weight[y] : 0, wy0 = 256 - wy1;
        uint8_t *o = target.rgb->data() + std::size_t(y) * w * 3;
        QRgb *p = Paint ? reinterpret_cast<QRgb *>(line) + at.x() : nullptr;
        for (int x = x0; x < x1; ++x) {
          uint8_t v[3];
          for (int k = 0; k < 3; ++k) {
            if constexpr (Smooth) {
              const uint32_t wx1 = wx[x], wx0 = 256 - wx1;
              const uint32_t top = a[c0[x] + k] * wx0 + a[c1[x] + k] * wx1;
              const uint32_t bottom = b[c0[x] + k] * wx0 + b[c1[x] + k] * wx1;
              v[k] = uint8_t((top * wy0 + bottom * wy1 + 32768u) >> 16);
            } else {
              v[k] = a[c0[x] + k];
            }
            o[3 * x + k] = v[k];
          }
          if constexpr (Paint)
            p[x] = qRgb(v[0], v[1], v[2]) ^ target.rgbInvert;
        }
      }
    }
  }
}

template <int C, bool Smooth>
void sampleRows(const ResampleSource &source, const AxisTable &cols, const AxisTable &rows, int y0,
                int y1, int strip, const CellTarget &target, QPoint at) {
  // Whether to paint is decided once per call from the target's picture, so the inner loops carry
  // no such test.
  if (target.picture)
    sampleRows<C, Smooth, true>(source, cols, rows, y0, y1, strip, target, at);
  else
    sampleRows<C, Smooth, false>(source, cols, rows, y0, y1, strip, target, at);
}

} // namespace

QRect resampleIntoCell(const Orientation &o, const CellView &view, const ResampleSource &source,
                       bool smooth, const CellTarget &target, int bands) {
  const int C = source.grey ? 1 : 3;
  const std::ptrdiff_t xStride = C, yStride = std::ptrdiff_t(source.width) * C;
  const int W = o.imageWidth, H = o.imageHeight;
  // An empty cell, an empty image, or a zoom that is not positive (NaN included) returns an empty
  // rectangle and fills nothing.
  if (view.cell.isEmpty() || W <= 0 || H <= 0 || !(view.zoom > 0))
    return {};
  AxisTable cols, rows;
  // When the axes are kept, cell columns step along image columns (stride C). Otherwise cell
  // columns use axy, the image height and the row stride, and cell rows use the x counterparts.
  if (o.keepsAxes()) {
    cols = axisTable(view.cell.width(), view.scrollX, view.zoom, o.axx, o.tx, W, source,
                     source.width, xStride, smooth);
    rows = axisTable(view.cell.height(), view.scrollY, view.zoom, o.ayy, o.ty, H, source,
                     source.height, yStride, smooth);
  } else {
    cols = axisTable(view.cell.width(), view.scrollX, view.zoom, o.axy, o.tx, H, source,
                     source.height, yStride, smooth);
    rows = axisTable(view.cell.height(), view.scrollY, view.zoom, o.ayx, o.ty, W, source,
                     source.width, xStride, smooth);
  }
  const QRect visible(cols.first, rows.first, cols.count(), rows.count());
  if (visible.isEmpty())
    return {};
  // target.grey or target.rgb is resized to exactly the visible cells, packed row by row.
  const std::size_t n = std::size_t(visible.width()) * visible.height();
  if (C == 1)
    target.grey->resize(n);
  else
    target.rgb->resize(n * 3);
  // Along an image column every sample is on another image row: narrow strips keep the
  // rows (and their memory pages) they touch in the caches.
  const int strip = o.keepsAxes() ? visible.width() : 32;
  // Below 262,144 cells (512 x 512), all the rows run on the calling thread.
  if (n < 262144)
    bands = 1;
  const QPoint at = visible.topLeft();
  runBands(visible.height(), bands, [&](int y0, int y1) {
    if (C == 1) {
      if (smooth)
        sampleRows<1, true>(source, cols, rows, y0, y1, strip, target, at);
      else
        sampleRows<1, false>(source, cols, rows, y0, y1, strip, target, at);
    } else {
      if (smooth)
        sampleRows<3, true>(source, cols, rows, y0, y1, strip, target, at);
      else
        sampleRows<3, false>(source, cols, rows, y0, y1, strip, target, at);
    }
  });
  // The returned rectangle is in cell coordinates, and the buffers hold its pixels in the same
  // row-major order.
  return visible;
}

} // namespace quendril::imaging::render
