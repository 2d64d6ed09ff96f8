// Pixels of a DICOM object: the image pixel attributes, frames decoded into grey or RGB
// pixel images (uncompressed, through DCMTK's codecs, or JPEG 2000 through OpenJPEG) and
// new pixels stored as one uncompressed frame.
#include "dicom/DicomObject.h"

#include "dicom/DicomObjectImpl.h"
#include "imaging/DataError.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcpixel.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <utility>

namespace quendril::dicom {

namespace {

constexpr Tag kRescaleSlope{0x0028, 0x1053};
constexpr Tag kRescaleIntercept{0x0028, 0x1052};

} // namespace

Uint16 uint16Of(DcmItem *item, const DcmTagKey &tagKey, Uint16 fallback) {
  Uint16 value = 0;
  return item->findAndGetUint16(tagKey, value).good() ? value : fallback;
}

int numberOfFrames(DcmItem *item) {
  Sint32 frames = 0;
  if (item->findAndGetSint32(DCM_NumberOfFrames, frames).good() && frames > 1)
    return frames;
  return 1;
}

namespace {

/// Throws when `layout` describes pixels that cannot be decoded here.
void checkPixelLayout(const PixelLayout &layout) {
  if (layout.rows < 1 || layout.columns < 1 || layout.rows > kMaxSide || layout.columns > kMaxSide)
    fail(QStringLiteral("Unusable image size %1 x %2").arg(layout.columns).arg(layout.rows));
  if (layout.samples != 1 && layout.samples != 3)
    fail(QStringLiteral("Unsupported samples per pixel %1").arg(layout.samples));
  if (layout.bitsAllocated != 8 && layout.bitsAllocated != 16)
    fail(QStringLiteral("Unsupported bits allocated %1").arg(layout.bitsAllocated));
  if (layout.bitsStored < 1 || layout.bitsStored > layout.bitsAllocated ||
      layout.highBit >= layout.bitsAllocated || layout.highBit + 1 < layout.bitsStored)
    fail(QStringLiteral("Inconsistent bits stored %1 / high bit %2")
             .arg(layout.bitsStored)
             .arg(layout.highBit));
}

} // namespace

PixelLayout pixelLayoutOf(DcmDataset *dataset) {
  PixelLayout layout;
  layout.rows = uint16Of(dataset, DCM_Rows, 0);
  layout.columns = uint16Of(dataset, DCM_Columns, 0);
  layout.samples = uint16Of(dataset, DCM_SamplesPerPixel, 1);
  layout.bitsAllocated = uint16Of(dataset, DCM_BitsAllocated, 0);
  layout.bitsStored = uint16Of(dataset, DCM_BitsStored, static_cast<Uint16>(layout.bitsAllocated));
  layout.highBit = uint16Of(dataset, DCM_HighBit, static_cast<Uint16>(layout.bitsStored - 1));
  layout.isSigned = uint16Of(dataset, DCM_PixelRepresentation, 0) == 1;
  layout.planar = uint16Of(dataset, DCM_PlanarConfiguration, 0);
  layout.frames = numberOfFrames(dataset);
  OFString photometric;
  dataset->findAndGetOFString(DCM_PhotometricInterpretation, photometric);
  layout.photometric = QString::fromLatin1(photometric.c_str()).trimmed().toUpper();
  if (layout.photometric.isEmpty())
    layout.photometric =
        layout.samples == 3 ? QStringLiteral("RGB") : QStringLiteral("MONOCHROME2");
  checkPixelLayout(layout);
  return layout;
}

namespace {

bool isSubsampled(const QString &photometric) {
  return photometric == QLatin1String("YBR_FULL_422");
}

} // namespace

size_t storedFrameBytes(const PixelLayout &layout) {
  const size_t pixels = static_cast<size_t>(layout.rows) * static_cast<size_t>(layout.columns);
  const size_t samples =
      layout.samples == 3 && isSubsampled(layout.photometric) ? 2 : layout.samples;
  return pixels * samples * static_cast<size_t>(layout.bitsAllocated / 8);
}

bool hasNativePixels(DcmDataset *dataset) {
  DcmElement *element = nullptr;
  if (dataset->findAndGetElement(DCM_PixelData, element, OFFalse).bad() || element == nullptr)
    return true;
  if (element->ident() != EVR_PixelData)
    return true;
  return static_cast<DcmPixelData *>(element)->hasRepresentation(EXS_LittleEndianExplicit);
}

namespace {

// --- from cells to pixel images ---

/// Grey values of `count` cells: the stored bits only, signed ones moved by 32768.
/// Runs over a 9-megapixel detector image on every display, so it is written for the
/// compiler to vectorise (fixed-size blocks, no aliasing) or to copy outright.
template <typename Cell>
void convertGrey(const Cell *__restrict source, size_t count, const PixelLayout &layout,
                 std::vector<uint16_t> &grey) {
  const unsigned shift = layout.storedShift();
  const unsigned mask = layout.storedMask();
  // Signed values: flipping the sign bit and moving the result by 32768 minus the
  // sign bit maps two's complement within bitsStored onto value + 32768.
  const unsigned sign = layout.isSigned ? 1u << (layout.bitsStored - 1) : 0u;
  const unsigned offset = layout.isSigned ? 32768u - sign : 0u;
  const auto value = [=](unsigned cell) {
    return static_cast<uint16_t>((((cell >> shift) & mask) ^ sign) + offset);
  };
  constexpr size_t kBlock = 32;
  const size_t blocks = count / kBlock * kBlock;
  if constexpr (sizeof(Cell) == 2) {
    // Copying first spares zero-filling the new buffer; the pass below is in place.
    grey.assign(source, source + count);
    if (shift == 0 && mask == 0xFFFFu && sign == 0)
      return;
    uint16_t *data = grey.data();
    for (size_t i = 0; i < blocks; i += kBlock)
      for (size_t k = 0; k < kBlock; ++k)
        data[i + k] = value(data[i + k]);
    for (size_t i = blocks; i < count; ++i)
      data[i] = value(data[i]);
  } else {
    grey.resize(count);
    uint16_t *__restrict target = grey.data();
    for (size_t i = 0; i < blocks; i += kBlock)
      for (size_t k = 0; k < kBlock; ++k)
        target[i + k] = value(source[i + k]);
    for (size_t i = blocks; i < count; ++i)
      target[i] = value(source[i]);
  }
}

uint8_t clampByte(double v) {
  return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

/// The three samples of pixel `p` in any of the stored arrangements: subsampled
/// YBR_FULL_422 (two lumas share one pair of chroma samples), colour-by-plane or
/// colour-by-pixel.
template <typename Sample>
void samplesOfPixel(size_t p, size_t count, bool subsampled, int planar, Sample sample,
                    unsigned c[3]) {
  if (subsampled) {
    const size_t base = (p / 2) * 4;
    c[0] = sample(base + (p & 1));
    c[1] = sample(base + 2);
    c[2] = sample(base + 3);
  } else if (planar == 1) {
    for (int k = 0; k < 3; ++k)
      c[k] = sample(static_cast<size_t>(k) * count + p);
  } else {
    for (int k = 0; k < 3; ++k)
      c[k] = sample(p * 3 + static_cast<size_t>(k));
  }
}

void convertColour(const FrameCells &cells, const PixelLayout &layout, const QString &photometric,
                   std::vector<uint8_t> &rgb) {
  const size_t count = static_cast<size_t>(layout.rows) * static_cast<size_t>(layout.columns);
  const unsigned shift = layout.storedShift();
  const unsigned mask = layout.storedMask();
  const unsigned down = layout.bitsStored > 8 ? static_cast<unsigned>(layout.bitsStored - 8) : 0u;
  const auto sample = [&](size_t index) -> unsigned {
    const unsigned cell = cells.words ? cells.words[index] : cells.bytes[index];
    return ((cell >> shift) & mask) >> down;
  };
  const bool subsampled = isSubsampled(photometric);
  const bool ybr = subsampled || photometric == QLatin1String("YBR_FULL");
  if (!ybr && photometric != QLatin1String("RGB"))
    fail(QStringLiteral("Unsupported colour model %1").arg(photometric));
  if (subsampled && layout.columns % 2 != 0)
    fail(QStringLiteral("YBR_FULL_422 image with an odd number of columns"));
  rgb.resize(count * 3);
  for (size_t p = 0; p < count; ++p) {
    unsigned c[3];
    samplesOfPixel(p, count, subsampled, layout.planar, sample, c);
    uint8_t *out = &rgb[p * 3];
    if (ybr) {
      const double y = c[0], cb = c[1] - 128.0, cr = c[2] - 128.0;
      out[0] = clampByte(y + 1.402 * cr);
      out[1] = clampByte(y - 0.344136 * cb - 0.714136 * cr);
      out[2] = clampByte(y + 1.772 * cb);
    } else {
      for (int k = 0; k < 3; ++k)
        out[k] = static_cast<uint8_t>(c[k]);
    }
  }
}

/// The pixel image of decoded cells in `photometric` (what the decoder left), with the
/// rescale of the data set.
imaging::PixelImage imageFromCells(const FrameCells &cells, const PixelLayout &layout,
                                   const QString &photometric, double slope, double intercept) {
  const size_t count = static_cast<size_t>(layout.rows) * static_cast<size_t>(layout.columns);
  imaging::PixelImage image;
  image.width = layout.columns;
  image.height = layout.rows;
  image.samples = layout.samples;
  image.rescaleSlope = slope;
  image.rescaleIntercept = intercept;
  if (layout.samples != 1) {
    image.photometric = imaging::Photometric::Rgb;
    image.bitsStored = 8;
    convertColour(cells, layout, photometric, image.rgb);
    return image;
  }
  if (photometric != QLatin1String("MONOCHROME1") && photometric != QLatin1String("MONOCHROME2"))
    fail(QStringLiteral("Unsupported grey model %1").arg(photometric));
  image.photometric = photometric == QLatin1String("MONOCHROME1")
                          ? imaging::Photometric::Monochrome1
                          : imaging::Photometric::Monochrome2;
  image.bitsStored = layout.bitsStored;
  image.isSigned = layout.isSigned;
  if (layout.bitsAllocated == 16)
    convertGrey(cells.words, count, layout, image.grey);
  else
    convertGrey(cells.bytes, count, layout, image.grey);
  return image;
}

// --- frames to cells, by how the pixel data are held ---

/// Points `cells` at frame `frame` of uncompressed pixel data, which must hold it whole.
void nativeFrameCells(DcmElement *element, const PixelLayout &layout, int frame,
                      FrameCells &cells) {
  const size_t frameSize = storedFrameBytes(layout);
  const size_t available = element->getLength();
  if (frameSize * static_cast<size_t>(frame + 1) > available)
    fail(QStringLiteral("The pixel data (%1 bytes) are shorter than %2 x %3 x %4 frames")
             .arg(available)
             .arg(layout.columns)
             .arg(layout.rows)
             .arg(layout.frames));
  if (layout.bitsAllocated == 16) {
    Uint16 *words = nullptr;
    if (element->getUint16Array(words).bad() || words == nullptr)
      fail(QStringLiteral("Cannot access the pixel data"));
    cells.words = words + frameSize / 2 * static_cast<size_t>(frame);
  } else {
    Uint8 *bytes = nullptr;
    if (element->getUint8Array(bytes).bad() || bytes == nullptr)
      fail(QStringLiteral("Cannot access the pixel data"));
    cells.bytes = bytes + frameSize * static_cast<size_t>(frame);
  }
}

/// Decodes a JPEG 2000 frame into `cells`; returns the photometric interpretation of the
/// decoded samples.
QString jpeg2000FrameCells(DcmDataset *dataset, DcmElement *element, const PixelLayout &layout,
                           int frame, FrameCells &cells) {
  DcmPixelSequence *sequence = encapsulatedFragments(dataset, element);
  if (sequence == nullptr)
    fail(QStringLiteral("Cannot access the compressed pixel data"));
  const QByteArray bytes = compressedFrameBytes(sequence, frame, layout.frames);
  checkCompressedFrameSize(bytes, layout, dataset->getOriginalXfer());
  decodeJpeg2000Frame(bytes, layout, cells);
  // Colour transforms are undone by the decoder.
  return layout.samples == 3 ? QStringLiteral("RGB") : layout.photometric;
}

/// Decodes a frame with DCMTK's JPEG, JPEG-LS or RLE codec into `cells`; returns the
/// photometric interpretation of the decoded samples.
QString codecFrameCells(DcmDataset *dataset, DcmElement *element, const PixelLayout &layout,
                        int frame, FrameCells &cells) {
  // Several frames may share fragments in ways only the codec untangles; a single
  // frame is checked before anything is allocated for it.
  if (DcmPixelSequence *sequence =
          layout.frames == 1 ? encapsulatedFragments(dataset, element) : nullptr)
    checkCompressedFrameSize(compressedFrameBytes(sequence, frame, layout.frames), layout,
                             dataset->getOriginalXfer());
  const bool wide = layout.bitsAllocated == 16;
  const size_t count = static_cast<size_t>(layout.rows) * static_cast<size_t>(layout.columns);
  auto *pixelData = static_cast<DcmPixelData *>(element);
  Uint32 reported = 0;
  pixelData->getUncompressedFrameSize(dataset, reported);
  size_t size =
      std::max<size_t>(count * static_cast<size_t>(layout.samples) * (wide ? 2 : 1), reported);
  size += size % 2;
  cells.buffer.resize(size / 2);
  Uint32 startFragment = 0;
  OFString model;
  const OFCondition decoded =
      pixelData->getUncompressedFrame(dataset, static_cast<Uint32>(frame), startFragment,
                                      cells.buffer.data(), static_cast<Uint32>(size), model);
  if (decoded.bad())
    fail(QStringLiteral("Cannot decode frame %1: %2").arg(frame).arg(conditionText(decoded)));
  if (wide)
    cells.words = cells.buffer.data();
  else
    cells.bytes = reinterpret_cast<const Uint8 *>(cells.buffer.data());
  QString photometric = layout.photometric;
  if (!model.empty())
    photometric = QString::fromLatin1(model.c_str()).trimmed().toUpper();
  if (isSubsampled(photometric))
    photometric = QStringLiteral("YBR_FULL"); // decoded frames are never subsampled
  return photometric;
}

} // namespace

imaging::PixelImage DicomObject::Impl::decodeFrame(int frame) {
  DcmDataset *ds = dataset();
  DcmElement *element = nullptr;
  if (ds->findAndGetElement(DCM_PixelData, element, OFFalse).bad() || element == nullptr)
    fail(QStringLiteral("The image has no pixel data"));
  const PixelLayout layout = pixelLayoutOf(ds);
  if (frame < 0 || frame >= layout.frames)
    fail(QStringLiteral("The image has no frame %1 (%2 frames)").arg(frame).arg(layout.frames));
  try {
    FrameCells cells;
    QString photometric = layout.photometric;
    if (hasNativePixels(ds))
      nativeFrameCells(element, layout, frame, cells);
    else if (isJpeg2000(ds->getOriginalXfer()))
      photometric = jpeg2000FrameCells(ds, element, layout, frame, cells);
    else
      photometric = codecFrameCells(ds, element, layout, frame, cells);
    return imageFromCells(cells, layout, photometric, numberOf(find(kRescaleSlope)).value_or(1.0),
                          numberOf(find(kRescaleIntercept)).value_or(0.0));
  } catch (const std::bad_alloc &) {
    fail(QStringLiteral("Not enough memory for %1 x %2 pixels")
             .arg(layout.columns)
             .arg(layout.rows));
  }
}

int DicomObject::frameCount() const {
  DcmDataset *ds = d->dataset();
  if (!ds->tagExists(DCM_Rows) || !ds->tagExists(DCM_Columns))
    return 0;
  return numberOfFrames(ds);
}

int DicomObject::columns() const {
  return uint16Of(d->dataset(), DCM_Columns, 0);
}
int DicomObject::rows() const {
  return uint16Of(d->dataset(), DCM_Rows, 0);
}

imaging::PixelImage DicomObject::pixels(int frame) const {
  try {
    return d->decodeFrame(frame);
  } catch (const imaging::DataError &e) {
    if (d->source.isEmpty())
      throw;
    fail(QStringLiteral("%1: %2").arg(d->source, QString::fromStdString(e.what())));
  }
}

// --- new pixels ---

namespace {

/// Bits stored for `image`; throws when the image cannot be stored as it is.
int checkedBitsStored(const imaging::PixelImage &image, size_t count) {
  if (image.empty() || image.width > kMaxSide || image.height > kMaxSide)
    fail(QStringLiteral("Unusable image size %1 x %2").arg(image.width).arg(image.height));
  if (image.samples != 1 && image.samples != 3)
    fail(QStringLiteral("Unsupported samples per pixel %1").arg(image.samples));
  const bool grey = image.isGrey();
  if (grey ? image.grey.size() != count : image.rgb.size() != count * 3)
    fail(QStringLiteral("The pixel buffer does not match %1 x %2")
             .arg(image.width)
             .arg(image.height));
  const int bitsStored = grey ? image.bitsStored : 8;
  if (bitsStored < 1 || bitsStored > 16)
    fail(QStringLiteral("Unsupported bits stored %1").arg(bitsStored));
  if (grey) {
    // A value outside the stored bits would be cut off on writing: refuse it.
    const imaging::ValueRange range = imaging::valueRange(image);
    const int lowest = image.isSigned ? -(1 << (bitsStored - 1)) : 0;
    const int highest = image.isSigned ? (1 << (bitsStored - 1)) - 1 : (1 << bitsStored) - 1;
    if (range.lowest < lowest || range.highest > highest)
      fail(QStringLiteral("Pixel values %1..%2 do not fit into %3 bits")
               .arg(range.lowest)
               .arg(range.highest)
               .arg(bitsStored));
  }
  return bitsStored;
}

/// Puts the cells of `image` into `pixelData`: OB bytes for 8 bits allocated, OW words
/// for 16, signed values in two's complement.
OFCondition putCells(DcmPixelData *pixelData, const imaging::PixelImage &image, size_t count,
                     int bitsAllocated) {
  if (bitsAllocated == 8) {
    pixelData->setVR(EVR_OB);
    if (!image.isGrey())
      return pixelData->putUint8Array(image.rgb.data(), static_cast<unsigned long>(count * 3));
    // The low byte of value + 32768 is the value in two's complement.
    std::vector<Uint8> cells(count);
    for (size_t i = 0; i < count; ++i)
      cells[i] = static_cast<Uint8>(image.grey[i] & 0xFFu);
    return pixelData->putUint8Array(cells.data(), static_cast<unsigned long>(count));
  }
  pixelData->setVR(EVR_OW);
  if (!image.isSigned)
    return pixelData->putUint16Array(image.grey.data(), static_cast<unsigned long>(count));
  // Two's complement in 16 bits: value + 32768 with its top bit flipped.
  std::vector<Uint16> cells(count);
  for (size_t i = 0; i < count; ++i)
    cells[i] = static_cast<Uint16>(image.grey[i] ^ 0x8000u);
  return pixelData->putUint16Array(cells.data(), static_cast<unsigned long>(count));
}

/// The image pixel attributes of one uncompressed frame of `image`; what described
/// earlier pixels (frames, smallest and largest value) goes.
void putImagePixelAttributes(DcmDataset *ds, const imaging::PixelImage &image, int bitsStored,
                             int bitsAllocated) {
  const bool grey = image.isGrey();
  ds->findAndDeleteElement(DCM_NumberOfFrames);
  ds->findAndDeleteElement(DCM_FrameIncrementPointer);
  ds->findAndDeleteElement(DCM_SmallestImagePixelValue);
  ds->findAndDeleteElement(DCM_LargestImagePixelValue);
  ds->putAndInsertUint16(DCM_Rows, static_cast<Uint16>(image.height));
  ds->putAndInsertUint16(DCM_Columns, static_cast<Uint16>(image.width));
  ds->putAndInsertUint16(DCM_SamplesPerPixel, static_cast<Uint16>(image.samples));
  const char *photometric = !grey ? "RGB"
                            : image.photometric == imaging::Photometric::Monochrome1
                                ? "MONOCHROME1"
                                : "MONOCHROME2";
  ds->putAndInsertString(DCM_PhotometricInterpretation, photometric);
  ds->putAndInsertUint16(DCM_BitsAllocated, static_cast<Uint16>(bitsAllocated));
  ds->putAndInsertUint16(DCM_BitsStored, static_cast<Uint16>(bitsStored));
  ds->putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(bitsStored - 1));
  ds->putAndInsertUint16(DCM_PixelRepresentation, grey && image.isSigned ? 1 : 0);
  if (grey)
    ds->findAndDeleteElement(DCM_PlanarConfiguration);
  else
    ds->putAndInsertUint16(DCM_PlanarConfiguration, 0);
}

} // namespace

void DicomObject::setPixels(const imaging::PixelImage &image) {
  const size_t count = static_cast<size_t>(std::max(image.width, 0)) *
                       static_cast<size_t>(std::max(image.height, 0));
  const int bitsStored = checkedBitsStored(image, count);
  const int bitsAllocated = bitsStored <= 8 ? 8 : 16;

  // The rescale is checked with the rest, before anything changes: a failure half-way
  // would leave attributes that describe pixels the object does not hold.
  for (const auto &[tag, value] : {std::pair{kRescaleSlope, image.rescaleSlope},
                                   std::pair{kRescaleIntercept, image.rescaleIntercept}})
    if (!std::isfinite(value))
      fail(QStringLiteral("Cannot set %1 to a value that is not a number").arg(tagNumberText(tag)));

  DcmDataset *ds = d->dataset();
  auto pixelData = std::make_unique<DcmPixelData>(DCM_PixelData);
  const OFCondition put = putCells(pixelData.get(), image, count, bitsAllocated);
  if (put.bad())
    fail(QStringLiteral("Cannot store the pixels: %1").arg(conditionText(put)));
  putImagePixelAttributes(ds, image, bitsStored, bitsAllocated);
  // The rescale always describes these pixels; an identity rescale is written only
  // where the object already carried one.
  const bool identity = image.rescaleSlope == 1.0 && image.rescaleIntercept == 0.0;
  if (!identity || ds->tagExists(DCM_RescaleSlope) || ds->tagExists(DCM_RescaleIntercept)) {
    setNumber(kRescaleSlope, image.rescaleSlope);
    setNumber(kRescaleIntercept, image.rescaleIntercept);
  }
  ds->insert(pixelData.release(), OFTrue);
}

void DicomObject::releasePixelData() {
  d->dataset()->findAndDeleteElement(DCM_PixelData);
}

bool DicomObject::hasPixelData() const {
  return d->dataset()->tagExists(DCM_PixelData);
}

} // namespace quendril::dicom
