// Compressed pixel data: the fragments of a frame, the checks made before a frame is
// decoded, JPEG 2000 frames through OpenJPEG, and the lossless encoding done on writing.
#include "dicom/DicomObjectImpl.h"
#include "imaging/Codestream.h"
#include "imaging/Jpeg2000.h"

#include <QtEndian>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcrlerp.h>
#include <dcmtk/dcmjpeg/djrplol.h>
#include <dcmtk/dcmjpls/djrparam.h>

namespace quendril::dicom {

bool isJpeg2000(E_TransferSyntax xfer) {
  return xfer == EXS_JPEG2000LosslessOnly || xfer == EXS_JPEG2000;
}

bool isDecodable(E_TransferSyntax xfer) {
  switch (xfer) {
  case EXS_JPEGProcess1:
  case EXS_JPEGProcess2_4:
  case EXS_JPEGProcess14:
  case EXS_JPEGProcess14SV1:
  case EXS_JPEGLSLossless:
  case EXS_JPEGLSLossy:
  case EXS_RLELossless:
  case EXS_JPEG2000LosslessOnly:
  case EXS_JPEG2000:
    return true;
  default:
    return false;
  }
}

DcmPixelSequence *encapsulatedFragments(DcmDataset *dataset, DcmElement *element) {
  if (element == nullptr || element->ident() != EVR_PixelData)
    return nullptr;
  DcmPixelSequence *sequence = nullptr;
  const E_TransferSyntax xfer = dataset->getOriginalXfer();
  if (static_cast<DcmPixelData *>(element)
          ->getEncapsulatedRepresentation(xfer, nullptr, sequence)
          .bad())
    return nullptr;
  return sequence;
}

// --- the fragments of a frame ---

namespace {

/// Items `first`..`last` of a pixel sequence (item 0 is the Basic Offset Table).
struct FragmentRange {
  unsigned long first = 1;
  unsigned long last = 0;
};

QByteArray fragmentBytes(DcmPixelSequence *sequence, unsigned long index) {
  DcmPixelItem *item = nullptr;
  Uint8 *data = nullptr;
  if (sequence->getItem(item, index).bad() || item == nullptr || item->getUint8Array(data).bad() ||
      (data == nullptr && item->getLength() > 0))
    fail(QStringLiteral("Cannot access pixel data fragment %1").arg(index));
  return QByteArray(reinterpret_cast<const char *>(data), item->getLength());
}

/// The fragments of `frame` by the Basic Offset Table `table`: from the one at the
/// frame's offset up to the one before the next frame's offset.
FragmentRange fragmentsByOffsetTable(DcmPixelSequence *sequence, const QByteArray &table, int frame,
                                     int frames) {
  const auto offsetOf = [&](int f) {
    if (table.size() < 4 * (f + 1)) // never: the caller checked that the table holds every frame
      return 0u;
    return qFromLittleEndian<quint32>(table.constData() + 4 * f);
  };
  const quint32 start = offsetOf(frame);
  const quint32 end = frame + 1 < frames ? offsetOf(frame + 1) : 0xFFFFFFFFu;
  FragmentRange range{0, 0};
  quint64 position = 0;
  for (unsigned long i = 1; i < sequence->card(); ++i) {
    DcmPixelItem *item = nullptr;
    sequence->getItem(item, i);
    if (position == start)
      range.first = i;
    if (range.first != 0 && position < end)
      range.last = i;
    position += 8 + (item ? item->getLength() : 0);
  }
  if (range.first == 0)
    fail(QStringLiteral("The offset table names no fragment for frame %1").arg(frame));
  return range;
}

/// One frame takes every fragment; several find theirs by the Basic Offset Table, else
/// one fragment each.
FragmentRange fragmentsOfFrame(DcmPixelSequence *sequence, int frame, int frames) {
  const unsigned long items = sequence->card();
  if (frames <= 1)
    return {1, items - 1};
  const QByteArray table = fragmentBytes(sequence, 0);
  if (static_cast<unsigned long>(table.size() / 4) >= static_cast<unsigned long>(frames))
    return fragmentsByOffsetTable(sequence, table, frame, frames);
  if (items - 1 == static_cast<unsigned long>(frames))
    return {static_cast<unsigned long>(frame) + 1, static_cast<unsigned long>(frame) + 1};
  fail(QStringLiteral("Cannot tell the fragments of frame %1 apart").arg(frame));
}

} // namespace

QByteArray compressedFrameBytes(DcmPixelSequence *sequence, int frame, int frames) {
  if (sequence->card() < 2)
    fail(QStringLiteral("The compressed pixel data hold no fragment"));
  const FragmentRange range = fragmentsOfFrame(sequence, frame, frames);
  QByteArray bytes;
  for (unsigned long i = range.first; i <= range.last; ++i)
    bytes += fragmentBytes(sequence, i);
  return bytes;
}

QByteArray firstFragmentBytes(DcmPixelSequence *sequence) {
  DcmPixelItem *item = nullptr;
  Uint8 *data = nullptr;
  if (sequence->card() < 2 || sequence->getItem(item, 1).bad() || item == nullptr ||
      item->getUint8Array(data).bad() || data == nullptr)
    fail(QStringLiteral("Cannot access the first pixel data fragment"));
  return QByteArray(reinterpret_cast<const char *>(data), item->getLength());
}

// --- checks and JPEG 2000 ---

/// Before a compressed frame is decoded into a buffer of Rows x Columns, its own header
/// must agree with that size; an RLE frame cannot hold more than 64 times its bytes.
void checkCompressedFrameSize(const QByteArray &bytes, const PixelLayout &layout,
                              E_TransferSyntax xfer) {
  const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
  const size_t length = static_cast<size_t>(bytes.size());
  if (length == 0)
    fail(QStringLiteral("The compressed frame is empty"));
  if (xfer == EXS_RLELossless) {
    const size_t needed = static_cast<size_t>(layout.rows) * static_cast<size_t>(layout.columns) *
                          static_cast<size_t>(layout.samples) *
                          static_cast<size_t>(layout.bitsAllocated / 8);
    if (length * 64 < needed)
      fail(QStringLiteral("The RLE frame of %1 bytes cannot hold %2 x %3 pixels")
               .arg(length)
               .arg(layout.columns)
               .arg(layout.rows));
    return;
  }
  const auto header = imaging::codestreamHeader(data, length);
  if (header && header->size != QSize(layout.columns, layout.rows))
    fail(QStringLiteral("The compressed frame is %1 x %2, Rows and Columns say %3 x %4")
             .arg(header->size.width())
             .arg(header->size.height())
             .arg(layout.columns)
             .arg(layout.rows));
  if (!header && isJpeg2000(xfer))
    fail(QStringLiteral("The frame is no JPEG 2000 codestream"));
}

/// The decoded samples are put as stored cells: their low bits in place of the stored
/// bits, so the cells read as an uncompressed frame would.
void decodeJpeg2000Frame(const QByteArray &bytes, const PixelLayout &layout, FrameCells &cells) {
  const imaging::Jpeg2000Frame frame = imaging::decodeJpeg2000(
      reinterpret_cast<const unsigned char *>(bytes.constData()), static_cast<size_t>(bytes.size()),
      layout.columns, layout.rows, layout.samples);
  const unsigned shift = layout.storedShift();
  const unsigned mask = layout.storedMask();
  const auto cell = [&](size_t i) {
    return (static_cast<unsigned>(frame.samples[i]) & mask) << shift;
  };
  const size_t count = frame.samples.size();
  if (layout.bitsAllocated == 16) {
    cells.buffer.resize(count);
    for (size_t i = 0; i < count; ++i)
      cells.buffer[i] = static_cast<Uint16>(cell(i));
    cells.words = cells.buffer.data();
  } else {
    cells.buffer.resize((count + 1) / 2);
    auto *bytesOut = reinterpret_cast<Uint8 *>(cells.buffer.data());
    for (size_t i = 0; i < count; ++i)
      bytesOut[i] = static_cast<Uint8>(cell(i));
    cells.bytes = bytesOut;
  }
}

// --- encoding on writing ---

E_TransferSyntax dcmtkTransferSyntax(TransferSyntax syntax) {
  switch (syntax) {
  case TransferSyntax::ImplicitLittle:
    return EXS_LittleEndianImplicit;
  case TransferSyntax::ExplicitLittle:
    return EXS_LittleEndianExplicit;
  case TransferSyntax::ExplicitBig:
    return EXS_BigEndianExplicit;
  case TransferSyntax::Deflated:
    return EXS_DeflatedLittleEndianExplicit;
  case TransferSyntax::JpegLossless:
    return EXS_JPEGProcess14SV1;
  case TransferSyntax::JpegLsLossless:
    return EXS_JPEGLSLossless;
  case TransferSyntax::RleLossless:
    return EXS_RLELossless;
  }
  return EXS_LittleEndianExplicit;
}

E_TransferSyntax transferSyntaxForWriting(DcmDataset *dataset, E_TransferSyntax wanted) {
  if (!dataset->tagExists(DCM_PixelData) || hasNativePixels(dataset))
    return wanted;
  // Pixels in a compression the DICOM library cannot decode (JPEG 2000 among them)
  // are written as they came rather than lost or refused.
  const E_TransferSyntax original = dataset->getOriginalXfer();
  return !isDecodable(original) || isJpeg2000(original) ? original : wanted;
}

namespace {

/// Lossless codecs compress samples of BitsStored bits; bits above them in a cell (the
/// sign extension of negative values, overlays of old writers) would upset them.
void maskToStoredBits(DcmDataset *dataset) {
  DcmElement *element = nullptr;
  if (dataset->findAndGetElement(DCM_PixelData, element, OFFalse).bad() || element == nullptr)
    return;
  const int allocated = uint16Of(dataset, DCM_BitsAllocated, 0);
  const int stored = uint16Of(dataset, DCM_BitsStored, 0);
  const int highBit = uint16Of(dataset, DCM_HighBit, static_cast<Uint16>(stored - 1));
  if (stored < 1 || stored >= allocated || highBit + 1 < stored || highBit >= allocated)
    return;
  const unsigned mask = ((1u << stored) - 1u) << (highBit + 1 - stored);
  if (allocated == 16) {
    Uint16 *words = nullptr;
    if (element->getUint16Array(words).good() && words != nullptr)
      for (size_t i = 0, n = element->getLength() / 2; i < n; ++i)
        words[i] = static_cast<Uint16>(words[i] & mask);
  } else if (allocated == 8) {
    Uint8 *bytes = nullptr;
    if (element->getUint8Array(bytes).good() && bytes != nullptr)
      for (size_t i = 0, n = element->getLength(); i < n; ++i)
        bytes[i] = static_cast<Uint8>(bytes[i] & mask);
  }
}

/// Encodes the native pixels of `ds` losslessly in the compressed syntax `xfer`.
OFCondition encodeLosslessly(DcmDataset *ds, E_TransferSyntax xfer) {
  maskToStoredBits(ds);
  DJ_RPLossless jpeg(1, 0);
  DJLSRepresentationParameter jpegLs(0, OFTrue);
  DcmRLERepresentationParameter rle;
  const DcmRepresentationParameter *parameter = &rle;
  if (xfer == EXS_JPEGProcess14SV1)
    parameter = &jpeg;
  else if (xfer == EXS_JPEGLSLossless)
    parameter = &jpegLs;
  return ds->chooseRepresentation(xfer, parameter);
}

} // namespace

std::unique_ptr<DcmFileFormat> encodedForWriting(DcmFileFormat &file, E_TransferSyntax xfer,
                                                 const QString &path) {
  const bool compressed = DcmXfer(xfer).isEncapsulated();
  if (!file.getDataset()->tagExists(DCM_PixelData) ||
      (!compressed && hasNativePixels(file.getDataset())))
    return nullptr;
  auto converted = std::make_unique<DcmFileFormat>(file);
  DcmDataset *ds = converted->getDataset();
  const auto refuse = [&](const OFCondition &condition) {
    fail(QStringLiteral("Cannot encode the pixels of %1 as %2: %3")
             .arg(path, QString::fromLatin1(DcmXfer(xfer).getXferName()),
                  condition.bad() ? conditionText(condition) : QStringLiteral("no codec")));
  };
  if (!(compressed && ds->hasRepresentation(xfer, nullptr))) {
    if (!hasNativePixels(ds)) {
      const OFCondition decoded = ds->chooseRepresentation(EXS_LittleEndianExplicit, nullptr);
      if (decoded.bad() || !hasNativePixels(ds))
        refuse(decoded);
    }
    if (compressed) {
      const OFCondition encoded = encodeLosslessly(ds, xfer);
      if (encoded.bad())
        refuse(encoded);
    }
  }
  if (!ds->canWriteXfer(xfer))
    refuse(EC_Normal);
  return converted;
}

} // namespace quendril::dicom
