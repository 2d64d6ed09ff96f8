/*
 * Turns a PixelImage into the picture of one display cell through three cached stages, each redone
 * only when its own inputs change: an edge-enhanced copy of the pixels with its halved copies, the
 * resampled values of the visible part of the cell, and the window table that maps values to 8-bit
 * grey. The setters only record the requested state; picture() brings the stages up to date in
 * order, and when only the window moved it just repaints through the new table. The same view
 * calculation maps points between cell and image, and drawLabels uses it to paint labels on a
 * finished picture.
 */
#include "imaging/ImageRenderer.h"

#include "imaging/DataError.h"
#include "imaging/RenderLabels.h"
#include "imaging/RenderParallel.h"
#include "imaging/RenderResample.h"
#include "imaging/RenderUnsharp.h"
#include "imaging/RenderWindow.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace quendril::imaging {

using namespace render;

namespace {

// Reduced copies are made down to this many halvings (1/16 of the size on a side).
constexpr int kMaxReducedLevels = 4;

// Strength 0 means no enhancement; the key is compared with the one the enhanced copy was made
// for, to decide whether to rebuild it.
struct EdgeKey {
  double strength = 0;
  int length = 0;
  bool on() const { return strength > 0; }
  bool operator==(const EdgeKey &) const = default;
};

// Everything that changes the resampled values; pixelsVersion ties the cell to one enhancement, so
// a new enhancement forces resampling even when the view is unchanged.
struct CellKey {
  QSize cell;
  double zoom = 0;
  int scrollX = 0;
  int scrollY = 0;
  int rotate = 0;
  int flip = 0;
  bool smooth = false;
  long long pixelsVersion = -1;
  bool operator==(const CellKey &) const = default;
};

} // namespace

struct ImageRenderer::Impl {
  std::shared_ptr<const PixelImage> source;

  // Requested state.
  bool windowSet = false;
  // Placeholders for grey images: the first updateLut replaces them with the default window unless
  // setWindow came first.
  int width = 1;
  int level = 0;
  EdgeKey edge;
  ViewGeometry geometry;
  QSize cell;
  Resampling resampling = Resampling::Smooth;

  // Stage 1: the enhanced copy and the reduced copies of the pixels shown.
  EdgeKey enhancedFor;
  long long pixelsVersion = 0;
  std::vector<uint16_t> enhancedGrey;
  std::vector<uint8_t> enhancedRgb;
  std::vector<ReducedLevel> levels;

  // Stage 2: resampled values of the visible part of the cell.
  bool cellValid = false;
  CellKey cellFor;
  QRect visible;
  std::vector<uint16_t> cellGrey;
  std::vector<uint8_t> cellRgb;

  // Stage 3: window table and picture.
  bool lutValid = false;
  // For colour images only the requested width is stored here, and only its sign is used, to
  // choose inversion.
  int lutWidth = 0;
  int lutLevel = 0;
  std::vector<uint8_t> lut;
  QImage picture;

  RenderStats stats;

  const PixelImage &image() const { return *source; }

  Orientation orientation() const {
    return Orientation::of(image().width, image().height, geometry.rotate, geometry.flip);
  }

  CellView view() const {
    CellView v;
    v.cell = cell;
    const QSize shown = orientation().pictureSize();
    // An explicit zoom needs fit off and a finite positive zoom; otherwise the picture is fitted
    // into the cell.
    const bool explicitZoom = !geometry.fit && std::isfinite(geometry.zoom) && geometry.zoom > 0;
    if (explicitZoom) {
      v.zoom = geometry.zoom;
      v.scrollX = geometry.scrollX;
      v.scrollY = geometry.scrollY;
      return v;
    }
    if (shown.isEmpty() || cell.isEmpty())
      return v;
    // Example: a shown picture of 2000x1000 in a 500x500 cell gives zoom 0.25, so 500x250; scrollX
    // is 0 and scrollY is (250-500)/2 = -125, centring it 125 rows down.
    v.zoom = std::min(double(cell.width()) / shown.width(), double(cell.height()) / shown.height());
    // Centred: the scroll is negative on the side where the picture is smaller.
    v.scrollX = int(std::lrint((shown.width() * v.zoom - cell.width()) / 2));
    v.scrollY = int(std::lrint((shown.height() * v.zoom - cell.height()) / 2));
    return v;
  }

  const uint16_t *shownGrey() const {
    return enhancedFor.on() ? enhancedGrey.data() : image().grey.data();
  }
  const uint8_t *shownRgb() const {
    return enhancedFor.on() ? enhancedRgb.data() : image().rgb.data();
  }

  void updateEnhancement() {
    if (edge == enhancedFor)
      return;
    enhancedFor = edge;
    // The halved copies were made from the previous pixels, so they are dropped, and the new
    // version makes every cached cell stale.
    ++pixelsVersion;
    levels.clear();
    const PixelImage &img = image();
    if (!edge.on() || img.empty()) {
      // Off: the copy is not kept, the display reads the source.
      std::vector<uint16_t>().swap(enhancedGrey);
      std::vector<uint8_t>().swap(enhancedRgb);
      return;
    }
    const int bands = workerCount();
    if (img.isGrey()) {
      enhancedGrey.resize(std::size_t(img.width) * img.height);
      // Grey enhancement is given the stored value range, so sharpened values are kept inside it.
      const StoredRange range = storedRange(img);
      unsharpGrey(img.grey.data(), enhancedGrey.data(), img.width, img.height, edge.length,
                  edge.strength, range.lowest, range.highest, bands);
    } else {
      enhancedRgb.resize(std::size_t(img.width) * img.height * 3);
      unsharpRgb(img.rgb.data(), enhancedRgb.data(), img.width, img.height, edge.length,
                 edge.strength, bands);
    }
    ++stats.enhancements;
  }

  // The level to sample for smooth display: each halving while the zoom stays at or
  // below one half of it, so that bilinear sampling never skips source pixels by more
  // than two to one.
  ResampleSource resampleSource(double zoom, bool smooth) {
    const PixelImage &img = image();
    ResampleSource s{shownGrey(), shownRgb(), img.width, img.height, 1.0};
    if (!img.isGrey())
      s.grey = nullptr;
    else
      s.rgb = nullptr;
    if (!smooth)
      return s;
    int wanted = 0;
    // Example: zoom 0.2 passes for 0.4 and 0.8 but not for 1.6, so two halvings are used and the
    // quarter-size copy is sampled at 0.8; the tolerance lets a zoom of 0.5 carrying rounding
    // error still use the half-size copy.
    while (wanted < kMaxReducedLevels && zoom * std::ldexp(1.0, wanted + 1) <= 1.0 + 1e-9)
      ++wanted;
    for (int i = 0; i < wanted; ++i) {
      // Copies are made only when first needed, each by halving the previous one; halving stops
      // once a side is under 4, and the smaller copy already reached is used.
      if (int(levels.size()) <= i) {
        if (std::min(s.width, s.height) < 4)
          break;
        levels.push_back(halveLevel(s.grey, s.rgb, s.width, s.height));
      }
      const ReducedLevel &l = levels[i];
      s = {img.isGrey() ? l.grey.data() : nullptr, img.isGrey() ? nullptr : l.rgb.data(), l.width,
           l.height, std::ldexp(1.0, -(i + 1))};
    }
    return s;
  }

  CellKey cellKey() const {
    const CellView v = view();
    return {cell,
            v.zoom,
            v.scrollX,
            v.scrollY,
            normalisedRotate(geometry.rotate),
            normalisedFlip(geometry.flip),
            resampling == Resampling::Smooth,
            pixelsVersion};
  }

  // Colour images have no window; a negative width still shows them inverted.
  QRgb rgbInvert() const { return lutWidth < 0 ? 0x00ffffffu : 0u; }

  // Returns whether the picture must be repainted through the table. For colour that is only when
  // the sign of the width flips: 400 to -400 gives true and an inverted repaint.
  bool updateLut() {
    if (!image().isGrey()) {
      const bool changed = (width < 0) != (lutWidth < 0);
      lutWidth = width;
      return changed;
    }
    if (!windowSet) {
      const DefaultWindow w = defaultWindow(image());
      width = w.width;
      level = w.level;
      windowSet = true;
    }
    if (lutValid && lutWidth == width && lutLevel == level)
      return false;
    buildWindowLut(lut, image(), width, level);
    lutValid = true;
    lutWidth = width;
    lutLevel = level;
    ++stats.windowTables;
    return true;
  }

  // The picture's memory, written by the bands below; false for an empty cell.
  bool preparePicture() {
    const QImage::Format format =
        image().isGrey() ? QImage::Format_Grayscale8 : QImage::Format_RGB32;
    // A zero-sized cell gives a null QImage, which is reported as false so nothing is painted.
    if (picture.size() != cell || picture.format() != format)
      picture = QImage(cell, format);
    if (picture.isNull())
      return false;
    picture.bits(); // detaches once, before worker threads write into it
    return true;
  }

  // Resamples the visible part and, in the same pass, writes the picture.
  void resampleAndPaint(const CellKey &key) {
    // The cell is marked valid before the picture is prepared, so an empty cell is not resampled
    // again on each call until its key changes.
    cellFor = key;
    cellValid = true;
    // Cleared first so that paintOutside blackens the whole cell when the image is empty.
    visible = QRect();
    ++stats.resamplings;
    if (!preparePicture())
      return;
    if (!image().empty()) {
      const CellView v = view();
      const ResampleSource s = resampleSource(v.zoom, key.smooth);
      CellTarget target{&cellGrey,  &cellRgb, lut.data(), picture.bits(), picture.bytesPerLine(),
                        rgbInvert()};
      // The table is already current because picture() updates it first; the values go through it
      // while they are resampled.
      visible = resampleIntoCell(orientation(), v, s, key.smooth, target, workerCount());
    }
    paintOutside();
    ++stats.pictures;
  }

  // Black where the cell shows no image.
  void paintOutside() {
    const bool grey = image().isGrey();
    auto black = [&](int y, int x0, int x1) {
      if (x1 <= x0)
        return;
      uchar *line = picture.bits() + y * picture.bytesPerLine();
      if (grey)
        std::memset(line + x0, 0, x1 - x0);
      else
        std::fill(reinterpret_cast<QRgb *>(line) + x0, reinterpret_cast<QRgb *>(line) + x1,
                  qRgb(0, 0, 0));
    };
    for (int y = 0; y < cell.height(); ++y) {
      // visible is inclusive at top and bottom; left plus width is one past its right edge.
      if (visible.isEmpty() || y < visible.top() || y > visible.bottom()) {
        black(y, 0, cell.width());
      } else {
        black(y, 0, visible.left());
        black(y, visible.left() + visible.width(), cell.width());
      }
    }
  }

  // The window changed: the cell's values through the new table.
  void repaint() {
    // Reuses the values saved by the last resampling, one row of vis.width() values per visible
    // line, so only the table look-up is redone.
    if (!preparePicture())
      return;
    uchar *bits = picture.bits();
    const qsizetype stride = picture.bytesPerLine();
    const QRect vis = visible;
    const bool grey = image().isGrey();
    // One table look-up per pixel keeps the load units busy; a second thread measured
    // no faster and adds its hand-over to every window step of a drag.
    runBands(vis.height(), 1, [&](int y0, int y1) {
      for (int row = y0; row < y1; ++row) {
        uchar *line = bits + (vis.top() + row) * stride;
        if (grey) {
          applyLut(lut.data(), cellGrey.data() + std::size_t(row) * vis.width(), line + vis.left(),
                   vis.width());
        } else {
          QRgb *out = reinterpret_cast<QRgb *>(line) + vis.left();
          const uint8_t *in = cellRgb.data() + std::size_t(row) * vis.width() * 3;
          for (int x = 0; x < vis.width(); ++x)
            out[x] = qRgb(in[3 * x], in[3 * x + 1], in[3 * x + 2]) ^ rgbInvert();
        }
      }
    });
    paintOutside();
    ++stats.pictures;
  }
};

ImageRenderer::ImageRenderer(std::shared_ptr<const PixelImage> source) : d(new Impl) {
  // The pixels are checked before they are stored, so a failing check leaves no renderer behind.
  if (!source)
    throw DataError("No image to render");
  checkPixels(*source);
  d->source = std::move(source);
}

ImageRenderer::~ImageRenderer() = default;
ImageRenderer::ImageRenderer(ImageRenderer &&) noexcept = default;
ImageRenderer &ImageRenderer::operator=(ImageRenderer &&) noexcept = default;

const PixelImage &ImageRenderer::source() const {
  return *d->source;
}

void ImageRenderer::setWindow(int width, int level) {
  // Once set, the default window is never applied; the change shows at the next picture().
  d->windowSet = true;
  d->width = width;
  d->level = level;
}

void ImageRenderer::setEdge(double strength, int length) {
  EdgeKey key;
  // A non-finite or non-positive strength, or a length of 0 or less, turns enhancement off:
  // setEdge(1.5, 0) is off. Longer lengths are cut to kMaxEdgeLength.
  if (std::isfinite(strength) && strength > 0 && length > 0)
    key = {strength, std::min(length, kMaxEdgeLength)};
  d->edge = key;
}

void ImageRenderer::setGeometry(const ViewGeometry &geometry) {
  d->geometry = geometry;
}

void ImageRenderer::setCellSize(QSize cell) {
  // An invalid size becomes 0x0, which gives a null picture.
  d->cell = cell.isValid() ? cell : QSize(0, 0);
}

void ImageRenderer::setResampling(Resampling resampling) {
  d->resampling = resampling;
}

const QImage &ImageRenderer::picture() {
  // The order matters: the enhancement must come first because the cell key holds its version, and
  // the table before resampling because resampling writes pixels through it.
  d->updateEnhancement();
  const bool windowChanged = d->updateLut();
  const CellKey key = d->cellKey();
  // When only the window changed, the key still matches and just the table look-up is repainted.
  if (!d->cellValid || !(key == d->cellFor))
    d->resampleAndPaint(key);
  else if (windowChanged)
    d->repaint();
  return d->picture;
}

double ImageRenderer::displayedZoom() const {
  return d->view().zoom;
}

int ImageRenderer::displayedScrollX() const {
  return d->view().scrollX;
}

int ImageRenderer::displayedScrollY() const {
  return d->view().scrollY;
}

QSize ImageRenderer::displayedImageSize() const {
  return d->orientation().pictureSize();
}

QPointF ImageRenderer::imagePointAt(QPointF cellPoint) const {
  const CellView v = d->view();
  // This reverses cellPointOf: in the fitted example, zoom 0.25 and scrollY -125 map the cell
  // point (0, 125) to picture point (0, 0) before orientation maps it back to the image.
  const QPointF shown((cellPoint.x() + v.scrollX) / v.zoom, (cellPoint.y() + v.scrollY) / v.zoom);
  return d->orientation().toImage(shown);
}

QPointF ImageRenderer::cellPointOf(QPointF imagePoint) const {
  const CellView v = d->view();
  const QPointF shown = d->orientation().toPicture(imagePoint);
  return {shown.x() * v.zoom - v.scrollX, shown.y() * v.zoom - v.scrollY};
}

RenderStats ImageRenderer::renderStats() const {
  return d->stats;
}

// Capacities are counted, so reserved but unused memory is included, as are the source's pixels.
std::size_t ImageRenderer::heldBytes() const {
  std::size_t bytes = d->image().pixelBytes();
  bytes += d->enhancedGrey.capacity() * sizeof(uint16_t) + d->enhancedRgb.capacity();
  for (const ReducedLevel &l : d->levels)
    bytes += l.grey.capacity() * sizeof(uint16_t) + l.rgb.capacity();
  bytes += d->cellGrey.capacity() * sizeof(uint16_t) + d->cellRgb.capacity();
  bytes += d->lut.capacity();
  bytes += std::size_t(d->picture.sizeInBytes());
  return bytes;
}

void drawLabels(QImage &picture, const ImageRenderer &renderer, const QList<Label> &labels,
                double pixelSpacingX, double pixelSpacingY) {
  // A null picture, or one whose labels are all hidden, is left as it is.
  if (picture.isNull() ||
      std::none_of(labels.begin(), labels.end(), [](const Label &l) { return l.visible; }))
    return;
  // Any other format, grey included, is replaced by an RGB32 copy before painting.
  if (picture.format() != QImage::Format_RGB32 && picture.format() != QImage::Format_ARGB32 &&
      picture.format() != QImage::Format_ARGB32_Premultiplied)
    picture = picture.convertToFormat(QImage::Format_RGB32);
  QPainter painter(&picture);
  LabelPlacement placement;
  // Points are mapped with the renderer's current view, so the renderer must still hold the
  // settings the picture was made with.
  placement.imageToCell = [&renderer](QPointF p) { return renderer.cellPointOf(p); };
  placement.zoom = renderer.displayedZoom();
  paintLabels(painter, placement, labels, pixelSpacingX, pixelSpacingY);
}

} // namespace quendril::imaging
