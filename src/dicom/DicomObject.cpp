// DICOM objects on top of DCMTK, which stays inside the DICOM folders.
#include "dicom/DicomObject.h"

#include "files/DurableFile.h"

#include "dicom/CharacterSet.h"
#include "dicom/DicomAccess.h"
#include "dicom/DicomFileCheck.h"
#include "dicom/ElementScan.h"
#include "imaging/Codestream.h"
#include "imaging/DataError.h"
#include "imaging/Jpeg2000.h"

#include <QByteArrayView>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QtEndian>

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/dcmdata/dcrleerg.h>
#include <dcmtk/dcmdata/dcrlerp.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcvr.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpeg/djencode.h>
#include <dcmtk/dcmjpeg/djrplol.h>
#include <dcmtk/dcmjpls/djdecode.h>
#include <dcmtk/dcmjpls/djencode.h>
#include <dcmtk/dcmjpls/djrparam.h>
#include <dcmtk/oflog/oflog.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <new>
#include <unistd.h>
#include <vector>

namespace quendril::dicom {

namespace {

/// Larger sides are not radiographs but damaged or hostile files.
constexpr int kMaxSide = 20000;

/// Codecs and logging are process-wide in DCMTK; set them up once, from any thread.
void initialiseDcmtk() {
  // call_once makes any thread that constructs an object at the same moment wait until
  // registration is done, so no file is read before its codecs exist; every later call returns at
  // once. Both the constructor and load call this.
  static std::once_flag once;
  std::call_once(once, [] {
    // DCMTK writes its warnings to the console; failures reach the caller as
    // DataError instead.
    for (const char *name :
         {"dcmtk.dcmdata", "dcmtk.dcmjpeg", "dcmtk.dcmjpls", "dcmtk.dcmimgle", "dcmtk.dcmimage"})
      OFLog::getLogger(name).setLogLevel(OFLogger::FATAL_LOG_LEVEL);
    // DCMTK finds a codec for chooseRepresentation or getUncompressedFrame only once it is
    // registered, so every syntax decoded or encoded below must appear in this list.
    DJDecoderRegistration::registerCodecs();
    DJEncoderRegistration::registerCodecs();
    DJLSDecoderRegistration::registerCodecs();
    // Raw encoding: the stored cells are compressed as they are, with no detour
    // through a rendered image.
    DJLSEncoderRegistration::registerCodecs(0, 0, 0, 0, OFFalse);
    // RLE is registered both ways: for reading RLE frames and for writing RleLossless.
    DcmRLEDecoderRegistration::registerCodecs();
    DcmRLEEncoderRegistration::registerCodecs();
  });
}

DcmTagKey key(Tag tag) {
  return DcmTagKey(tag.group, tag.element);
}

// Four zero-padded hex digits each, upper case: group 0x28, element 0x10 gives "(0028,0010)".
QString tagName(Tag tag) {
  return QStringLiteral("(%1,%2)")
      .arg(tag.group, 4, 16, QLatin1Char('0'))
      .arg(tag.element, 4, 16, QLatin1Char('0'))
      .toUpper();
}

// Every failure in this code leaves as imaging::DataError, the one type pixels(), checkImagePixels
// and checkDicomFile catch.
[[noreturn]] void fail(const QString &message) {
  throw imaging::DataError(message.toStdString());
}

QString conditionText(const OFCondition &condition) {
  return QString::fromLatin1(condition.text());
}

/// (gggg,0010)-(gggg,00FF) of an odd group: private-creator slots, LO by definition. The
/// workstation keeps its own values in such slots of group 0019.
bool isCreatorSlot(Tag tag) {
  // (0019,0010) is a slot; (0019,1010) is not, its element being above 0x00FF; (0018,0010) is not,
  // its group being even.
  return (tag.group & 1) != 0 && tag.element >= 0x0010 && tag.element <= 0x00FF;
}

/// Plain ASCII, which every character set reads alike: no upper-half byte and no
/// escape, with which ISO 2022 texts switch to two-byte sets in the lower half.
bool isAscii(const char *data, size_t length) {
  // An empty value counts as ASCII, so it never forces a switch to UTF-8.
  return std::all_of(data, data + length,
                     [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '\x1b'; });
}

QString latin1(const char *data, size_t length) {
  return QString::fromLatin1(data, static_cast<qsizetype>(length));
}

// --- character sets ---

/// Decodes text bytes of a character-string value by the Specific Character Set in
/// force; what cannot be decoded is reported (and shows as U+FFFD), never guessed.
QString decodeText(const char *data, size_t length, const QString &charset, DcmEVR vr,
                   const DcmTagKey &tag) {
  // A person name passes personName so that "^" and "=" also return to the first character set.
  const DecodedText decoded =
      decodeDicomText(QByteArrayView(data, static_cast<qsizetype>(length)), charset, vr == EVR_PN);
  // The caller still gets the text, with U+FFFD where bytes failed; the problem goes only to the
  // reporting handler.
  if (!decoded.problem.isEmpty())
    reportTextProblem(QStringLiteral("Text of %1: %2")
                          .arg(QString::fromLatin1(tag.toString().c_str()), decoded.problem));
  return decoded.text;
}

QString charsetOf(DcmItem *item, const QString &inherited) {
  // Looks in this item only, not in nested ones, and returns all terms of the value joined by
  // backslash. An item without the element takes the set it inherited.
  OFString value;
  if (item->findAndGetOFStringArray(DCM_SpecificCharacterSet, value, OFFalse).good())
    return QString::fromLatin1(value.c_str());
  return inherited;
}

bool isUtf8Charset(const QString &charset) {
  // Only the single term ISO_IR 192 counts as UTF-8; case and surrounding blanks do not matter.
  return charset.trimmed().compare(QLatin1String("ISO_IR 192"), Qt::CaseInsensitive) == 0;
}

/// Re-encodes the texts of `item` (and of its sequences) from `charset` to UTF-8.
void convertItemToUtf8(DcmItem *item, QString charset) {
  // A set declared by the item overrides the inherited one, so every nested item is decoded in the
  // set it declares.
  charset = charsetOf(item, charset);
  for (unsigned long i = 0; i < item->card(); ++i) {
    DcmElement *element = item->getElement(i);
    const DcmEVR vr = element->ident();
    // Sequences recurse with the set in force here. A child that declared its own set is marked
    // ISO_IR 192 after its texts are converted; a child without one stays without and inherits
    // from its parent.
    if (vr == EVR_SQ) {
      auto *sequence = static_cast<DcmSequenceOfItems *>(element);
      for (unsigned long j = 0; j < sequence->card(); ++j) {
        DcmItem *child = sequence->getItem(j);
        convertItemToUtf8(child, charset);
        if (child->tagExists(DCM_SpecificCharacterSet))
          child->putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 192");
      }
      continue;
    }
    // Only VRs whose bytes depend on the character set are touched; UIDs, dates and binary values
    // stay as they are.
    if (!DcmVR(vr).isAffectedBySpecificCharacterSet())
      continue;
    char *raw = nullptr;
    Uint32 length = 0;
    // ASCII reads the same in UTF-8, so only values with upper-half bytes or escapes are decoded
    // and stored again.
    if (element->getString(raw, length).bad() || raw == nullptr || isAscii(raw, length))
      continue;
    // The value is decoded by the old set and then replaced in place by its UTF-8 bytes; bytes
    // that would not decode become U+FFFD.
    const QByteArray utf8 = decodeText(raw, length, charset, vr, element->getTag()).toUtf8();
    element->putString(utf8.constData(), static_cast<Uint32>(utf8.size()));
  }
}

// --- numbers ---

QString shortest(double value) {
  // Without a precision, to_chars gives the shortest text that reads back as the same double: 0.1
  // gives "0.1".
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return latin1(buffer, static_cast<size_t>(result.ptr - buffer));
}

// The float overload keeps a float's own shortest digits: 0.1f gives "0.1", where widening to
// double first would give "0.10000000149011612".
QString shortest(float value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return latin1(buffer, static_cast<size_t>(result.ptr - buffer));
}

/// Decimal text of `value` in at most `maxLength` characters ("." as separator).
QString decimalText(double value, int maxLength) {
  // -0.0 compares equal to 0, and the assignment drops its sign.
  if (value == 0)
    value = 0; // no "-0"
  QString text = shortest(value);
  // While the text is too long, the significant digits fall from 15. For 1/3 the shortest text
  // "0.3333333333333333" has 18 characters; with maxLength 16, 15 digits give 17 characters and 14
  // digits give "0.33333333333333", 16 characters, which fits.
  for (int precision = 15; text.size() > maxLength && precision > 0; --precision) {
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision);
    text = latin1(buffer, static_cast<size_t>(result.ptr - buffer));
  }
  return text;
}

std::optional<double> parseNumber(QString text) {
  // Only the first of several values is read: "1.5\2.5" gives 1.5.
  text = text.section(QLatin1Char('\\'), 0, 0).trimmed();
  bool ok = false;
  double value = text.toDouble(&ok);
  // Values typed on a workstation with a German locale may carry a decimal comma.
  if (!ok && text.count(QLatin1Char(',')) == 1 && !text.contains(QLatin1Char('.')))
    value = QString(text).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
  // A non-finite result is refused, so callers only ever receive finite numbers.
  if (!ok || !std::isfinite(value))
    return std::nullopt;
  return value;
}

bool isBinaryNumber(DcmEVR vr) {
  return vr == EVR_US || vr == EVR_SS || vr == EVR_UL || vr == EVR_SL || vr == EVR_FL ||
         vr == EVR_FD;
}

// Widens the value to double, which holds every US, SS, UL, SL and FL value exactly. Any other VR,
// or a getter that fails, gives nullopt.
std::optional<double> binaryValue(DcmElement *element, unsigned long index) {
  bool good = false;
  double value = 0;
  switch (element->ident()) {
  case EVR_US: {
    Uint16 v = 0;
    good = element->getUint16(v, index).good();
    value = v;
    break;
  }
  case EVR_SS: {
    Sint16 v = 0;
    good = element->getSint16(v, index).good();
    value = v;
    break;
  }
  case EVR_UL: {
    Uint32 v = 0;
    good = element->getUint32(v, index).good();
    value = v;
    break;
  }
  case EVR_SL: {
    Sint32 v = 0;
    good = element->getSint32(v, index).good();
    value = v;
    break;
  }
  case EVR_FL: {
    Float32 v = 0;
    good = element->getFloat32(v, index).good();
    value = v;
    break;
  }
  case EVR_FD: {
    Float64 v = 0;
    good = element->getFloat64(v, index).good();
    value = v;
    break;
  }
  default:
    break;
  }
  return good ? std::optional<double>(value) : std::nullopt;
}

QString binaryText(DcmElement *element) {
  QStringList values;
  // One entry per value, joined by backslash as DICOM text is: a US pair 512, 512 gives "512\512".
  for (unsigned long i = 0; i < element->getVM(); ++i) {
    if (element->ident() == EVR_FL) {
      Float32 v = 0;
      element->getFloat32(v, i);
      values << shortest(v);
    } else if (const auto v = binaryValue(element, i)) {
      values << shortest(*v);
    }
  }
  return values.join(QLatin1Char('\\'));
}

/// A value that came without its VR (an unknown private element read as UN) as text.
QString bytesText(DcmElement *element, const QString &charset) {
  // Drops trailing NULs and spaces and leading spaces, the padding of a text value, before
  // decoding the rest as LO.
  Uint8 *bytes = nullptr;
  if (element->getUint8Array(bytes).bad() || bytes == nullptr)
    return {};
  const char *data = reinterpret_cast<const char *>(bytes);
  size_t length = element->getLength();
  while (length > 0 && (data[length - 1] == '\0' || data[length - 1] == ' '))
    --length;
  size_t start = 0;
  while (start < length && data[start] == ' ')
    ++start;
  return decodeText(data + start, length - start, charset, EVR_LO, element->getTag());
}

QString elementText(DcmElement *element, const QString &charset) {
  const DcmEVR vr = element->ident();
  // Binary VRs become shortest decimal text, UN and OB are read as padded text bytes, and a
  // sequence has no text. Only the remaining VRs take the generic string path.
  if (isBinaryNumber(vr))
    return binaryText(element);
  if (vr == EVR_UN || vr == EVR_OB)
    return bytesText(element, charset);
  if (vr == EVR_SQ)
    return {};
  OFString value;
  // With normalisation on, DCMTK joins all values by backslash and strips their padding.
  if (element->getOFStringArray(value, OFTrue).bad())
    return {};
  // Only string VRs are decoded by character set; any other VR's text, as DCMTK renders it, is
  // taken as Latin-1.
  if (DcmVR(vr).isaString())
    return decodeText(value.c_str(), value.length(), charset, vr, element->getTag());
  return QString::fromLatin1(value.c_str());
}

/// The VR a new value of `tag` gets. Multi-VR dictionary entries are resolved the way
/// image attributes use them.
DcmEVR vrForWriting(DcmDataset *dataset, Tag tag) {
  // Creator slots get LO before the dictionary is asked, whatever it says about the tag.
  if (isCreatorSlot(tag))
    return EVR_LO;
  const DcmEVR vr = DcmTag(key(tag)).getEVR();
  switch (vr) {
  // Entries that may be US or SS follow Pixel Representation: 1 gives SS; anything else, absent
  // included, gives US. Smallest Image Pixel Value in a signed image is therefore written as SS.
  case EVR_xs:
  case EVR_lt: {
    Uint16 representation = 0;
    dataset->findAndGetUint16(DCM_PixelRepresentation, representation);
    return representation == 1 ? EVR_SS : EVR_US;
  }
  // Entries that may be OB or OW, Pixel Data among them, are written as OB.
  case EVR_ox:
  case EVR_px:
    return EVR_OB;
  case EVR_up:
    return EVR_UL;
  case EVR_UNKNOWN:
  case EVR_UNKNOWN2B:
  case EVR_UN:
    return EVR_LO; // an attribute the dictionary does not know keeps its value readable
  default:
    return vr;
  }
}

// With replace on, insert takes the element and drops any element with the same tag. If the insert
// fails, the element is deleted here before the throw.
void insertElement(DcmDataset *dataset, DcmElement *element, Tag tag) {
  const OFCondition inserted = dataset->insert(element, OFTrue);
  if (inserted.bad()) {
    delete element;
    fail(QStringLiteral("Cannot set %1: %2").arg(tagName(tag), conditionText(inserted)));
  }
}

DcmElement *newElement(Tag tag, DcmEVR vr) {
  DcmElement *element = nullptr;
  // The element gets the VR passed in, not the dictionary's, so a creator slot is LO even where
  // the dictionary names another VR.
  const OFCondition made = DcmItem::newDicomElementWithVR(element, DcmTag(key(tag), vr));
  if (made.bad() || element == nullptr)
    fail(QStringLiteral("Cannot create %1: %2").arg(tagName(tag), conditionText(made)));
  return element;
}

// --- pixels ---

struct PixelLayout {
  int rows = 0;
  int columns = 0;
  int samples = 1;
  // 8 or 16 once layoutOf has returned.
  int bitsAllocated = 0;
  int bitsStored = 0;
  int highBit = 0;
  // Pixel Representation 1.
  bool isSigned = false;
  // Planar Configuration: 1 stores each colour plane whole, one after another; 0 interleaves the
  // samples of each pixel.
  int planar = 0;
  // Number of Frames, or 1 when it is absent or below 2.
  int frames = 1;
  // Trimmed and upper case; when absent it is chosen from samples per pixel.
  QString photometric;
};

// Gives `fallback` when the element is absent or cannot be read as US; a stored 0 comes back as 0.
Uint16 uint16Of(DcmItem *item, const DcmTagKey &tagKey, Uint16 fallback) {
  Uint16 value = 0;
  return item->findAndGetUint16(tagKey, value).good() ? value : fallback;
}

// A Number of Frames that is 0, negative or unreadable counts as one frame.
int framesOf(DcmItem *item) {
  Sint32 frames = 0;
  if (item->findAndGetSint32(DCM_NumberOfFrames, frames).good() && frames > 1)
    return frames;
  return 1;
}

// Bits Stored defaults to Bits Allocated and High Bit to Bits Stored - 1, so a file with only Bits
// Allocated 16 reads as 16 stored bits with high bit 15.
PixelLayout layoutOf(DcmDataset *dataset) {
  PixelLayout l;
  l.rows = uint16Of(dataset, DCM_Rows, 0);
  l.columns = uint16Of(dataset, DCM_Columns, 0);
  l.samples = uint16Of(dataset, DCM_SamplesPerPixel, 1);
  l.bitsAllocated = uint16Of(dataset, DCM_BitsAllocated, 0);
  l.bitsStored = uint16Of(dataset, DCM_BitsStored, static_cast<Uint16>(l.bitsAllocated));
  l.highBit = uint16Of(dataset, DCM_HighBit, static_cast<Uint16>(l.bitsStored - 1));
  l.isSigned = uint16Of(dataset, DCM_PixelRepresentation, 0) == 1;
  l.planar = uint16Of(dataset, DCM_PlanarConfiguration, 0);
  l.frames = framesOf(dataset);
  OFString photometric;
  dataset->findAndGetOFString(DCM_PhotometricInterpretation, photometric);
  l.photometric = QString::fromLatin1(photometric.c_str()).trimmed().toUpper();
  if (l.photometric.isEmpty())
    l.photometric = l.samples == 3 ? QStringLiteral("RGB") : QStringLiteral("MONOCHROME2");

  // Sides of 0 or above kMaxSide are refused before any size is computed from them.
  if (l.rows < 1 || l.columns < 1 || l.rows > kMaxSide || l.columns > kMaxSide)
    fail(QStringLiteral("Unusable image size %1 x %2").arg(l.columns).arg(l.rows));
  if (l.samples != 1 && l.samples != 3)
    fail(QStringLiteral("Unsupported samples per pixel %1").arg(l.samples));
  if (l.bitsAllocated != 8 && l.bitsAllocated != 16)
    fail(QStringLiteral("Unsupported bits allocated %1").arg(l.bitsAllocated));
  // The stored bits must lie inside the cell, ending at the high bit. With 16 allocated, 12 stored
  // and high bit 11 pass; 12 stored with high bit 10 fail, as the stored bits would start below
  // bit 0.
  if (l.bitsStored < 1 || l.bitsStored > l.bitsAllocated || l.highBit >= l.bitsAllocated ||
      l.highBit + 1 < l.bitsStored)
    fail(QStringLiteral("Inconsistent bits stored %1 / high bit %2")
             .arg(l.bitsStored)
             .arg(l.highBit));
  return l;
}

bool isSubsampled(const QString &photometric) {
  // Only YBR_FULL_422 is treated as subsampled.
  return photometric == QLatin1String("YBR_FULL_422");
}

/// Stored bytes of one frame as the file keeps it uncompressed.
size_t storedFrameBytes(const PixelLayout &l) {
  // In YBR_FULL_422 two pixels share one Cb and one Cr, so each pixel takes two samples: 512 x 512
  // x 2 x 1 byte = 524288 bytes, against 786432 for RGB.
  const size_t pixels = static_cast<size_t>(l.rows) * static_cast<size_t>(l.columns);
  const size_t samples = l.samples == 3 && isSubsampled(l.photometric) ? 2 : l.samples;
  return pixels * samples * static_cast<size_t>(l.bitsAllocated / 8);
}

/// Raw samples of one frame: 8- or 16-bit cells in native byte order.
struct FrameSamples {
  // Exactly one of bytes and words is set, according to Bits Allocated 8 or 16; it points into the
  // data set's pixel element or into buffer.
  const Uint8 *bytes = nullptr;
  const Uint16 *words = nullptr;
  // For 8-bit cells the same buffer is read as bytes, two to each Uint16.
  std::vector<Uint16> buffer; // owns decompressed cells
};

/// Grey values of `count` cells: the stored bits only, signed ones moved by 32768.
/// Runs over a 9-megapixel detector image on every display, so it is written for the
/// compiler to vectorise (fixed-size blocks, no aliasing) or to copy outright.
template <typename Cell>
void convertGrey(const Cell *__restrict source, size_t count, const PixelLayout &l,
                 std::vector<uint16_t> &grey) {
  // shift moves the stored bits down to bit 0: high bit 11 with 12 stored gives 0; high bit 15
  // with 12 stored gives 4.
  const unsigned shift = static_cast<unsigned>(l.highBit + 1 - l.bitsStored);
  const unsigned mask = l.bitsStored >= 16 ? 0xFFFFu : (1u << l.bitsStored) - 1u;
  // Signed values: flipping the sign bit and moving the result by 32768 minus the
  // sign bit maps two's complement within bitsStored onto value + 32768.
  const unsigned sign = l.isSigned ? 1u << (l.bitsStored - 1) : 0u;
  // With 12 stored bits the sign is 0x800 and the offset 32768 - 2048 = 30720. Cell 0xFFF (-1)
  // gives 0x7FF + 30720 = 32767, which is -1 + 32768; cell 0x800 (-2048) gives 0 + 30720 = 30720.
  const unsigned offset = l.isSigned ? 32768u - sign : 0u;
  const auto value = [=](unsigned cell) {
    return static_cast<uint16_t>((((cell >> shift) & mask) ^ sign) + offset);
  };
  constexpr size_t kBlock = 32;
  // blocks is count rounded down to a multiple of 32; the tail loop takes the remaining 0 to 31
  // cells. With 1000 cells, 992 go through blocks and 8 through the tail.
  const size_t blocks = count / kBlock * kBlock;
  if constexpr (sizeof(Cell) == 2) {
    // Copying first spares zero-filling the new buffer; the pass below is in place.
    grey.assign(source, source + count);
    // Unsigned values whose 16 stored bits start at bit 0 need no change, so the copy is already
    // the result.
    if (shift == 0 && mask == 0xFFFFu && sign == 0)
      return;
    uint16_t *data = grey.data();
    for (size_t i = 0; i < blocks; i += kBlock)
      for (size_t k = 0; k < kBlock; ++k)
        data[i + k] = value(data[i + k]);
    for (size_t i = blocks; i < count; ++i)
      data[i] = value(data[i]);
  } else {
    // 8-bit cells are read from the source and widened into the new buffer.
    grey.resize(count);
    uint16_t *__restrict target = grey.data();
    for (size_t i = 0; i < blocks; i += kBlock)
      for (size_t k = 0; k < kBlock; ++k)
        target[i + k] = value(source[i + k]);
    for (size_t i = blocks; i < count; ++i)
      target[i] = value(source[i]);
  }
}

// Rounds to nearest and clamps to 0..255: -3.2 gives 0, 254.6 gives 255.
uint8_t clampByte(double v) {
  return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

void convertColour(const FrameSamples &s, const PixelLayout &l, const QString &photometric,
                   std::vector<uint8_t> &rgb) {
  const size_t count = static_cast<size_t>(l.rows) * static_cast<size_t>(l.columns);
  const unsigned shift = static_cast<unsigned>(l.highBit + 1 - l.bitsStored);
  const unsigned mask = l.bitsStored >= 16 ? 0xFFFFu : (1u << l.bitsStored) - 1u;
  // down keeps the top 8 of more stored bits: with 12 stored bits the shift is 4, so 4095 becomes
  // 255. Eight or fewer stored bits pass unchanged.
  const unsigned down = l.bitsStored > 8 ? static_cast<unsigned>(l.bitsStored - 8) : 0u;
  // Reads from words or bytes, whichever the frame set.
  const auto sample = [&](size_t index) -> unsigned {
    const unsigned cell = s.words ? s.words[index] : s.bytes[index];
    return ((cell >> shift) & mask) >> down;
  };
  const bool subsampled = isSubsampled(photometric);
  const bool ybr = subsampled || photometric == QLatin1String("YBR_FULL");
  if (!ybr && photometric != QLatin1String("RGB"))
    fail(QStringLiteral("Unsupported colour model %1").arg(photometric));
  if (subsampled && l.columns % 2 != 0)
    fail(QStringLiteral("YBR_FULL_422 image with an odd number of columns"));
  rgb.resize(count * 3);
  for (size_t p = 0; p < count; ++p) {
    unsigned c[3];
    if (subsampled) {
      // YBR_FULL_422 stores each pair of pixels as Y1 Y2 Cb Cr: pixel 5 reads Y at 2 x 4 + 1 = 9,
      // and Cb and Cr at 10 and 11.
      const size_t base = (p / 2) * 4;
      c[0] = sample(base + (p & 1));
      c[1] = sample(base + 2);
      c[2] = sample(base + 3);
    } else if (l.planar == 1) {
      for (int k = 0; k < 3; ++k)
        c[k] = sample(static_cast<size_t>(k) * count + p);
    } else {
      for (int k = 0; k < 3; ++k)
        c[k] = sample(p * 3 + static_cast<size_t>(k));
    }
    uint8_t *out = &rgb[p * 3];
    if (ybr) {
      // Full-range YCbCr to RGB, with Cb and Cr centred on 128. Y 100, Cb 128, Cr 200 gives red
      // 100 + 1.402 x 72 = 200.9, rounded to 201; green 48.6, rounded to 49; blue 100.
      const double y = c[0], cb = c[1] - 128.0, cr = c[2] - 128.0;
      out[0] = clampByte(y + 1.402 * cr);
      out[1] = clampByte(y - 0.344136 * cb - 0.714136 * cr);
      out[2] = clampByte(y + 1.772 * cb);
    } else {
      // Samples with more than 8 stored bits were already shifted down, so each RGB sample fits in
      // a byte.
      for (int k = 0; k < 3; ++k)
        out[k] = static_cast<uint8_t>(c[k]);
    }
  }
}

// JpegLossless maps to JPEG process 14 with selection value 1. The final return covers only values
// outside the enum.
E_TransferSyntax dcmtkSyntax(TransferSyntax syntax) {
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

/// True when the pixel data are held uncompressed in memory.
bool hasNativePixels(DcmDataset *dataset) {
  // No pixel element, or one not held as DcmPixelData, counts as native, so callers take it to
  // need no decoding.
  DcmElement *element = nullptr;
  if (dataset->findAndGetElement(DCM_PixelData, element, OFFalse).bad() || element == nullptr)
    return true;
  if (element->ident() != EVR_PixelData)
    return true;
  // True when an uncompressed representation is in memory, even if a compressed one is held beside
  // it.
  return static_cast<DcmPixelData *>(element)->hasRepresentation(EXS_LittleEndianExplicit);
}

/// Lossless codecs compress samples of BitsStored bits; bits above them in a cell (the
/// sign extension of negative values, overlays of old writers) would upset them.
void maskToStoredBits(DcmDataset *dataset) {
  DcmElement *element = nullptr;
  if (dataset->findAndGetElement(DCM_PixelData, element, OFFalse).bad() || element == nullptr)
    return;
  const int allocated = uint16Of(dataset, DCM_BitsAllocated, 0);
  const int stored = uint16Of(dataset, DCM_BitsStored, 0);
  const int highBit = uint16Of(dataset, DCM_HighBit, static_cast<Uint16>(stored - 1));
  // Leaves the pixels unchanged when Bits Stored is 0 or equals Bits Allocated, or when High Bit
  // does not place the stored bits inside the cell. A missing Bits Allocated reads as 0 and also
  // returns here.
  if (stored < 1 || stored >= allocated || highBit + 1 < stored || highBit >= allocated)
    return;
  // 12 stored bits with high bit 11 give mask 0x0FFF, and the sign-extended cell 0xFFFE (-2)
  // becomes 0x0FFE.
  const unsigned mask = ((1u << stored) - 1u) << (highBit + 1 - stored);
  if (allocated == 16) {
    Uint16 *words = nullptr;
    // The buffer is masked in place; write calls this only on its copy of the file, so the
    // object's own pixels keep their high bits.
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

// --- compressed frames ---

bool isJpeg2000(E_TransferSyntax xfer) {
  return xfer == EXS_JPEG2000LosslessOnly || xfer == EXS_JPEG2000;
}

/// Syntaxes whose frames are decoded here: DCMTK's JPEG, JPEG-LS and RLE codecs and
/// OpenJPEG for JPEG 2000.
bool isDecodable(E_TransferSyntax xfer) {
  // JPEG 2000 is listed although no DCMTK codec for it is registered; decodeFrame sends its frames
  // to OpenJPEG instead.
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

// Returns the encapsulated representation in the syntax the file was read in, or nullptr when the
// element is not pixel data or holds no such representation.
DcmPixelSequence *fragmentsOf(DcmDataset *dataset, DcmElement *element) {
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

/// The bytes of one compressed frame: its fragments joined. One frame takes every
/// fragment; several find theirs by the Basic Offset Table, else one fragment each.
QByteArray frameBytes(DcmPixelSequence *sequence, int frame, int frames) {
  const unsigned long items = sequence->card();
  if (items < 2)
    fail(QStringLiteral("The compressed pixel data hold no fragment"));
  const auto bytesOf = [&](unsigned long index) {
    DcmPixelItem *item = nullptr;
    Uint8 *data = nullptr;
    if (sequence->getItem(item, index).bad() || item == nullptr ||
        item->getUint8Array(data).bad() || (data == nullptr && item->getLength() > 0))
      fail(QStringLiteral("Cannot access pixel data fragment %1").arg(index));
    return QByteArray(reinterpret_cast<const char *>(data), item->getLength());
  };
  // A single frame joins every fragment after the offset table, items 1 to items - 1.
  unsigned long first = 1, last = items - 1;
  if (frames > 1) {
    const QByteArray table = bytesOf(0);
    // Each table entry takes 4 bytes; an empty table gives 0 entries and falls through to the
    // one-fragment-per-frame rule.
    const unsigned long tableFrames = static_cast<unsigned long>(table.size() / 4);
    if (tableFrames >= static_cast<unsigned long>(frames)) {
      const auto offsetOf = [&](int f) {
        if (table.size() < 4 * (f + 1)) // never, as the table holds every frame
          return 0u;
        return qFromLittleEndian<quint32>(table.constData() + 4 * f);
      };
      // Offsets count from the start of item 1, and each item takes an 8-byte tag and length plus
      // its value. With fragments of 100 and 60 bytes, item 2 starts at 108 and item 3 at 176.
      const quint32 start = offsetOf(frame);
      // The last frame takes every fragment from its start to the end of the sequence.
      const quint32 end = frame + 1 < frames ? offsetOf(frame + 1) : 0xFFFFFFFFu;
      quint64 position = 0;
      first = 0;
      last = 0;
      for (unsigned long i = 1; i < items; ++i) {
        DcmPixelItem *item = nullptr;
        sequence->getItem(item, i);
        // first is set only where a fragment starts exactly at the frame's offset, and fragments
        // are collected while they start before the next frame's offset. With table 0, 108 and
        // fragments of 100, 60 and 40 bytes, frame 0 gets item 1 and frame 1 gets items 2 and 3.
        if (position == start)
          first = i;
        if (first != 0 && position < end)
          last = i;
        position += 8 + (item ? item->getLength() : 0);
      }
      // An offset that falls between fragment starts, or beyond the last one, names no fragment.
      if (first == 0)
        fail(QStringLiteral("The offset table names no fragment for frame %1").arg(frame));
    } else if (items - 1 == static_cast<unsigned long>(frames)) {
      // Without a usable table, as many fragments as frames maps frame n to item n + 1.
      first = last = static_cast<unsigned long>(frame) + 1;
    } else {
      fail(QStringLiteral("Cannot tell the fragments of frame %1 apart").arg(frame));
    }
  }
  QByteArray bytes;
  for (unsigned long i = first; i <= last; ++i)
    bytes += bytesOf(i);
  return bytes;
}

// Item 1 alone, the fragment that begins frame 0; an item with no data fails here.
QByteArray firstFragment(DcmPixelSequence *sequence) {
  DcmPixelItem *item = nullptr;
  Uint8 *data = nullptr;
  if (sequence->card() < 2 || sequence->getItem(item, 1).bad() || item == nullptr ||
      item->getUint8Array(data).bad() || data == nullptr)
    fail(QStringLiteral("Cannot access the first pixel data fragment"));
  return QByteArray(reinterpret_cast<const char *>(data), item->getLength());
}

/// Before a compressed frame is decoded into a buffer of Rows x Columns, its own header
/// must agree with that size; an RLE frame cannot hold more than 64 times its bytes.
void checkCompressedFrame(const QByteArray &bytes, const PixelLayout &l, E_TransferSyntax xfer) {
  const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
  const size_t length = static_cast<size_t>(bytes.size());
  if (length == 0)
    fail(QStringLiteral("The compressed frame is empty"));
  if (xfer == EXS_RLELossless) {
    const size_t needed = static_cast<size_t>(l.rows) * static_cast<size_t>(l.columns) *
                          static_cast<size_t>(l.samples) * static_cast<size_t>(l.bitsAllocated / 8);
    // PackBits-style RLE packs at most 128 equal bytes into 2, a ratio of 64. A 512 x 512 frame of
    // one 16-bit sample needs 524288 bytes, so a frame under 8192 bytes is refused.
    if (length * 64 < needed)
      fail(QStringLiteral("The RLE frame of %1 bytes cannot hold %2 x %3 pixels")
               .arg(length)
               .arg(l.columns)
               .arg(l.rows));
    return;
  }
  // A header whose size is found must match Columns x Rows; a frame without a readable header
  // passes for JPEG and JPEG-LS and fails only for JPEG 2000.
  const auto header = imaging::codestreamHeader(data, length);
  if (header && header->size != QSize(l.columns, l.rows))
    fail(QStringLiteral("The compressed frame is %1 x %2, Rows and Columns say %3 x %4")
             .arg(header->size.width())
             .arg(header->size.height())
             .arg(l.columns)
             .arg(l.rows));
  if (!header && isJpeg2000(xfer))
    fail(QStringLiteral("The frame is no JPEG 2000 codestream"));
}

/// A decoded JPEG 2000 frame as stored cells: the samples' low bits in place of the
/// stored bits, so the cells read as an uncompressed frame would.
void jpeg2000Cells(const imaging::Jpeg2000Frame &frame, const PixelLayout &l, FrameSamples &s) {
  // With 12 stored bits and high bit 15, shift is 4, so sample 0x0ABC becomes cell 0xABC0, which
  // convertGrey later shifts back down.
  const unsigned shift = static_cast<unsigned>(l.highBit + 1 - l.bitsStored);
  const unsigned mask = l.bitsStored >= 16 ? 0xFFFFu : (1u << l.bitsStored) - 1u;
  const size_t count = frame.samples.size();
  if (l.bitsAllocated == 16) {
    s.buffer.resize(count);
    for (size_t i = 0; i < count; ++i)
      s.buffer[i] = static_cast<Uint16>((static_cast<unsigned>(frame.samples[i]) & mask) << shift);
    s.words = s.buffer.data();
  } else {
    // 8-bit cells are packed two to each Uint16 entry: 1001 samples need 501 entries.
    s.buffer.resize((count + 1) / 2);
    auto *bytes = reinterpret_cast<Uint8 *>(s.buffer.data());
    for (size_t i = 0; i < count; ++i)
      bytes[i] = static_cast<Uint8>((static_cast<unsigned>(frame.samples[i]) & mask) << shift);
    s.bytes = bytes;
  }
}

} // namespace

// Holds the DCMTK file, meta information and data set, together with the path it was read from.
// Each DicomObject owns one through d, and moving an object moves it.
struct DicomObject::Impl {
  DcmFileFormat file;
  QString source; ///< the file read, for messages

  DcmDataset *dataset() { return file.getDataset(); }

  // Group 0002 is looked up in the file meta information and everything else in the data set; the
  // search stays at the top level, so elements inside sequence items are not found.
  DcmElement *find(Tag tag) {
    DcmItem *item = tag.group == 0x0002 ? static_cast<DcmItem *>(file.getMetaInfo())
                                        : static_cast<DcmItem *>(dataset());
    DcmElement *element = nullptr;
    if (item->findAndGetElement(key(tag), element, OFFalse).bad())
      return nullptr;
    return element;
  }

  // Read anew at each call, so a switch to UTF-8 applies to the next text read; a data set without
  // the element gives an empty string.
  QString charset() { return charsetOf(dataset(), QString()); }

  // Binary VRs give their first value and are refused when it is not finite; text goes through
  // parseNumber, so DS "1.5\2" gives 1.5.
  std::optional<double> numberOf(DcmElement *element) {
    if (element == nullptr)
      return std::nullopt;
    if (isBinaryNumber(element->ident())) {
      const auto value = binaryValue(element, 0);
      return value && std::isfinite(*value) ? value : std::nullopt;
    }
    return parseNumber(elementText(element, charset()));
  }

  imaging::PixelImage decodeFrame(int frame);

  /// Before a value that is not ASCII goes in, the texts already present move to
  /// UTF-8, so that one character set serves the whole data set.
  void switchToUtf8() {
    if (isUtf8Charset(charset()))
      return;
    // Each text is read in the set it was written in, so conversion has to come before (0008,0005)
    // is overwritten.
    convertItemToUtf8(dataset(), QString());
    dataset()->putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 192");
  }

  /// Creator slots hold LO text. A file may carry a binary number there (written with
  /// an explicit VR) or a value whose VR was lost (read as UN): both become LO text now,
  /// so that any later write, Implicit VR included, keeps them readable.
  void normaliseCreatorSlots() {
    DcmDataset *ds = dataset();
    // Tags are gathered first and replaced afterwards, since replacing elements during the walk
    // would change what each index names.
    std::vector<Tag> found;
    for (unsigned long i = 0; i < ds->card(); ++i) {
      DcmElement *element = ds->getElement(i);
      const Tag tag{element->getTag().getGroup(), element->getTag().getElement()};
      // Sequences are left alone even in a slot.
      if (isCreatorSlot(tag) && element->ident() != EVR_LO && element->ident() != EVR_SQ)
        found.push_back(tag);
    }
    for (const Tag tag : found) {
      DcmElement *element = find(tag);
      const DcmEVR vr = element->ident();
      QByteArray bytes;
      // A binary number becomes its decimal text (US 5 gives "5"), a string keeps its bytes, and
      // anything else, UN or OB, keeps its raw bytes as text.
      if (isBinaryNumber(vr)) {
        bytes = binaryText(element).toLatin1();
      } else if (DcmVR(vr).isaString()) {
        char *raw = nullptr;
        Uint32 length = 0;
        if (element->getString(raw, length).good() && raw != nullptr)
          bytes = QByteArray(raw, length);
      } else {
        Uint8 *raw = nullptr;
        if (element->getUint8Array(raw).good() && raw != nullptr)
          bytes = QByteArray(reinterpret_cast<const char *>(raw), element->getLength());
      }
      // Trailing NULs and spaces are padding: "VENDOR " becomes "VENDOR".
      while (bytes.endsWith('\0') || bytes.endsWith(' '))
        bytes.chop(1);
      DcmElement *text = newElement(tag, EVR_LO);
      text->putString(bytes.constData(), static_cast<Uint32>(bytes.size()));
      insertElement(ds, text, tag); // replaces the element
    }
  }
};

// Even an empty object, like those made by clone or item, makes sure the codecs are registered.
DicomObject::DicomObject() : d(std::make_unique<Impl>()) {
  initialiseDcmtk();
}
DicomObject::~DicomObject() = default;
// A moved-from object has a null d: it may only be destroyed or assigned to.
DicomObject::DicomObject(DicomObject &&) noexcept = default;
DicomObject &DicomObject::operator=(DicomObject &&) noexcept = default;

// Every value is loaded into memory, so the file may go once this returns.
DicomObject DicomObject::read(const QString &path) {
  return DicomAccess::load(path, true);
}

void DicomObject::loadAll() {
  // Reads in the values that load(path, false) left on disk, so the file must still be there.
  const OFCondition loaded = d->file.loadAllDataIntoMemory();
  if (loaded.bad())
    fail(QStringLiteral("Cannot read the rest of the image: %1").arg(conditionText(loaded)));
}

DicomObject DicomAccess::load(const QString &path, bool allValues) {
  initialiseDcmtk();
  const QFileInfo info(path);
  // Missing paths, folders and empty files fail before any parsing, with a message naming the
  // path.
  if (!info.isFile())
    fail(QStringLiteral("Cannot read %1: no such file").arg(path));
  if (info.size() == 0)
    fail(QStringLiteral("Cannot read %1: the file is empty").arg(path));
  // Nesting and declared lengths are checked before the DICOM library reads the file:
  // its reader recurses into sequences and allocates what a length declares.
  scanElementStructure(path);
  DicomObject object;
  DcmFileFormat &file = object.d->file;
  // encodeName gives the path in the local file-system encoding, which DCMTK's narrow-character
  // open expects.
  const QByteArray local = QFile::encodeName(path);
  // Without all values, large ones (pixel data) stay in the file until asked for.
  OFCondition loaded = file.loadFile(OFFilename(local.constData()), EXS_Unknown, EGL_noChange,
                                     allValues ? DCM_MaxReadLength : 4096, ERM_autoDetect);
  // When all values are asked for, any value still on disk is read in now, so the object no longer
  // depends on the file.
  if (loaded.good() && allValues)
    loaded = file.loadAllDataIntoMemory();
  // Any DCMTK failure becomes a DataError naming the path, which checkDicomFile then sorts by the
  // preamble.
  if (loaded.bad())
    fail(QStringLiteral("Cannot read %1: %2").arg(path, conditionText(loaded)));

  // Without the file meta information the data set was guessed at; a file that is
  // not DICOM can parse into a few nonsense elements, none of which a dictionary knows.
  if (!file.getMetaInfo()->tagExists(DCM_TransferSyntaxUID)) {
    DcmDataset *ds = object.d->dataset();
    bool known = false;
    for (unsigned long i = 0; i < ds->card() && !known; ++i) {
      const DcmTag &tag = ds->getElement(i)->getTag();
      // One public element the dictionary knows is enough to accept the data set; private and
      // unknown tags prove nothing.
      known = !tag.isPrivate() && DcmTag(tag.getXTag()).getEVR() != EVR_UNKNOWN;
    }
    if (!known)
      fail(QStringLiteral("Cannot read %1: not a DICOM file").arg(path));
  }
  // Runs on every load before any caller reads or writes, so creator slots are LO from here on.
  object.d->normaliseCreatorSlots();
  object.d->source = path;
  return object;
}

void DicomObject::write(const QString &path, TransferSyntax syntax) const {
  E_TransferSyntax xfer = dcmtkSyntax(syntax);
  // Asked of the object's own data set: are its pixels still held only in compressed form?
  if (d->dataset()->tagExists(DCM_PixelData) && !hasNativePixels(d->dataset())) {
    // Pixels in a compression the DICOM library cannot decode (JPEG 2000 among them)
    // are written as they came rather than lost or refused.
    const E_TransferSyntax original = d->dataset()->getOriginalXfer();
    // A decodable original other than JPEG 2000 leaves the requested syntax in place; the encoding
    // path below decodes it first.
    if (!isDecodable(original) || isJpeg2000(original))
      xfer = original;
  }
  const bool compressed = DcmXfer(xfer).isEncapsulated();
  DcmFileFormat *target = &d->file;
  std::unique_ptr<DcmFileFormat> converted;
  // A copy is made when pixels must be encoded into a compressed syntax or decoded out of one;
  // uncompressed pixels written uncompressed are saved straight from the object's file.
  if (d->dataset()->tagExists(DCM_PixelData) && (compressed || !hasNativePixels(d->dataset()))) {
    // Encoding works on a copy: the object keeps its native pixels for viewing.
    converted = std::make_unique<DcmFileFormat>(d->file);
    DcmDataset *ds = converted->getDataset();
    const auto refuse = [&](const OFCondition &condition) {
      fail(QStringLiteral("Cannot encode the pixels of %1 as %2: %3")
               .arg(path, QString::fromLatin1(DcmXfer(xfer).getXferName()),
                    condition.bad() ? conditionText(condition) : QStringLiteral("no codec")));
    };
    // Pixels already held in the wanted compressed syntax are written as they are, without
    // decoding; the originals kept above take this path.
    if (!(compressed && ds->hasRepresentation(xfer, nullptr))) {
      if (!hasNativePixels(ds)) {
        // Decoding goes through Explicit VR Little Endian, the uncompressed representation that
        // hasNativePixels looks for.
        const OFCondition decoded = ds->chooseRepresentation(EXS_LittleEndianExplicit, nullptr);
        if (decoded.bad() || !hasNativePixels(ds))
          refuse(decoded);
      }
      if (compressed) {
        // The copy is masked just before the lossless codec sees its cells.
        maskToStoredBits(ds);
        // JPEG lossless with prediction 1 and point transform 0, and JPEG-LS with a NEAR of 0,
        // drop no bits; RLE takes no setting.
        DJ_RPLossless jpeg(1, 0);
        DJLSRepresentationParameter jpegLs(0, OFTrue);
        DcmRLERepresentationParameter rle;
        const DcmRepresentationParameter *parameter = &rle;
        if (syntax == TransferSyntax::JpegLossless)
          parameter = &jpeg;
        else if (syntax == TransferSyntax::JpegLsLossless)
          parameter = &jpegLs;
        const OFCondition encoded = ds->chooseRepresentation(xfer, parameter);
        if (encoded.bad())
          refuse(encoded);
      }
    }
    // A final check that the copy can be written in `xfer`; a failure here comes with no condition
    // and so reports "no codec".
    if (!ds->canWriteXfer(xfer))
      refuse(EC_Normal);
    target = converted.get();
  }

  // The part file sits beside the target, so the final move stays within one folder.
  const QByteArray partPath = QFile::encodeName(path + QStringLiteral(".part"));
  try {
    // EWM_createNewMeta builds file meta information that matches `xfer`, and EGL_recalcGL
    // recomputes group lengths after any edits.
    const OFCondition saved =
        target->saveFile(OFFilename(partPath.constData()), xfer, EET_ExplicitLength, EGL_recalcGL,
                         EPD_noChange, 0, 0, EWM_createNewMeta);
    if (saved.bad())
      fail(QStringLiteral("Cannot write %1: %2").arg(path, conditionText(saved)));
    // The image store must never hold half a file: on disk first, then renamed.
    QString why;
    if (!files::placeDurably(QFile::decodeName(partPath), path, &why))
      fail(QStringLiteral("Cannot write %1: %2").arg(path, why));
  } catch (...) {
    // On any failure the part file is removed and the same exception goes on to the caller.
    std::remove(partPath.constData());
    throw;
  }
}

DicomObject DicomObject::clone(bool withPixels) const {
  DicomObject copy;
  copy.d->source = d->source;
  DcmDataset *ds = d->dataset();
  // Without pixels, the pixel element is taken out of the source during the copy so it is not
  // duplicated, and it is put back whether the copy succeeds or throws.
  DcmElement *pixels = withPixels ? nullptr : ds->remove(DCM_PixelData);
  try {
    // Assigning a DcmFileFormat copies the whole file, meta information included.
    copy.d->file = d->file;
  } catch (...) {
    if (pixels)
      ds->insert(pixels, OFTrue);
    throw;
  }
  if (pixels)
    ds->insert(pixels, OFTrue);
  return copy;
}

// --- sequences ---

namespace {

DcmSequenceOfItems *sequenceAt(DcmElement *element) {
  return element != nullptr && element->ident() == EVR_SQ
             ? static_cast<DcmSequenceOfItems *>(element)
             : nullptr;
}

/// Copies every element of `from` into `to`, replacing what `to` holds under the same tags.
void copyElements(DcmItem *from, DcmItem *to) {
  // Each element is cloned, nested sequences with their items, and insert with replace drops
  // whatever `to` held under the same tag.
  for (unsigned long i = 0; i < from->card(); ++i) {
    auto *copy = static_cast<DcmElement *>(from->getElement(i)->clone());
    if (to->insert(copy, OFTrue).bad()) {
      delete copy;
      fail(QStringLiteral("Cannot copy %1 into a sequence item")
               .arg(QString::fromLatin1(from->getElement(i)->getTag().toString().c_str())));
    }
  }
}

/// True when some text of `item` (its sequences included) is not plain ASCII.
bool hasNonAsciiText(DcmItem *item) {
  // Walks nested sequence items too, and stops at the first text with an upper-half byte or an
  // escape.
  for (unsigned long i = 0; i < item->card(); ++i) {
    DcmElement *element = item->getElement(i);
    if (DcmSequenceOfItems *sequence = sequenceAt(element)) {
      for (unsigned long j = 0; j < sequence->card(); ++j)
        if (hasNonAsciiText(sequence->getItem(j)))
          return true;
      continue;
    }
    if (!DcmVR(element->ident()).isAffectedBySpecificCharacterSet())
      continue;
    char *raw = nullptr;
    Uint32 length = 0;
    if (element->getString(raw, length).good() && raw != nullptr && !isAscii(raw, length))
      return true;
  }
  return false;
}

} // namespace

int DicomObject::itemCount(Tag tag) const {
  // A missing tag, or one that is not a sequence, counts as 0 items.
  DcmSequenceOfItems *sequence = sequenceAt(d->find(tag));
  return sequence ? static_cast<int>(sequence->card()) : 0;
}

DicomObject DicomObject::item(Tag tag, int index) const {
  DcmSequenceOfItems *sequence = sequenceAt(d->find(tag));
  // index counts from 0 while the message counts from 1: index 2 of a two-item sequence reports
  // item 3.
  if (sequence == nullptr || index < 0 || static_cast<unsigned long>(index) >= sequence->card())
    fail(QStringLiteral("%1 has no item %2").arg(tagName(tag)).arg(index + 1));
  DcmItem *source = sequence->getItem(static_cast<unsigned long>(index));
  DicomObject copy;
  // The item comes back as a detached copy, so changing it leaves the sequence untouched;
  // appendItem adds items instead.
  copyElements(source, copy.d->dataset());
  // An item without a character set of its own is read in the one of the data set.
  const QString inherited = d->charset();
  // Only a non-empty inherited set is copied in; an item with a set of its own keeps it.
  if (!source->tagExists(DCM_SpecificCharacterSet) && !inherited.isEmpty())
    copy.d->dataset()->putAndInsertString(DCM_SpecificCharacterSet,
                                          inherited.toLatin1().constData());
  return copy;
}

void DicomObject::appendItem(Tag tag, const DicomObject &item) {
  if (tag.group == 0x0002)
    fail(QStringLiteral("%1 belongs to the file meta information").arg(tagName(tag)));
  DcmDataset *ds = d->dataset();
  DcmElement *existing = d->find(tag);
  // An existing element must be a sequence, and a new one must be SQ in the dictionary, so a
  // private or unknown tag cannot start a sequence here.
  if (existing != nullptr && existing->ident() != EVR_SQ)
    fail(QStringLiteral("%1 is not a sequence").arg(tagName(tag)));
  if (existing == nullptr && DcmTag(key(tag)).getEVR() != EVR_SQ)
    fail(QStringLiteral("%1 is not a sequence").arg(tagName(tag)));
  DcmDataset *source = item.d->dataset();
  // An item whose texts are all ASCII fits any set. Any other item must already be UTF-8, and then
  // the data set switches to UTF-8 before the copy, so both share one set.
  const bool wide = hasNonAsciiText(source);
  if (wide && !isUtf8Charset(item.d->charset()))
    fail(QStringLiteral("The item for %1 holds text in a character set other than UTF-8")
             .arg(tagName(tag)));
  if (wide)
    d->switchToUtf8();
  auto newItem = std::make_unique<DcmItem>();
  copyElements(source, newItem.get());
  // The item's texts are now in the data set's character set.
  delete newItem->remove(DCM_SpecificCharacterSet);
  if (existing == nullptr) {
    // Inserted empty and then looked up again, because insertElement hands the element over to the
    // data set.
    insertElement(ds, new DcmSequenceOfItems(DcmTag(key(tag), EVR_SQ)), tag);
    existing = d->find(tag);
  }
  // If append fails, the unique_ptr still owns the item and deletes it during the throw; it lets
  // go only after success.
  if (static_cast<DcmSequenceOfItems *>(existing)->append(newItem.get()).bad())
    fail(QStringLiteral("Cannot add an item to %1").arg(tagName(tag)));
  static_cast<void>(newItem.release()); // the sequence owns the item now
}

// --- attributes ---

bool DicomObject::has(Tag tag) const {
  return d->find(tag) != nullptr;
}

// A sequence has a value when it holds an item; a string or UN value when it has more than blanks
// after decoding; any other VR when its length is above 0.
bool DicomObject::hasValue(Tag tag) const {
  DcmElement *element = d->find(tag);
  if (element == nullptr)
    return false;
  if (element->ident() == EVR_SQ)
    return static_cast<DcmSequenceOfItems *>(element)->card() > 0;
  if (DcmVR(element->ident()).isaString() || element->ident() == EVR_UN)
    return !text(tag).trimmed().isEmpty();
  return element->getLength() > 0;
}

QString DicomObject::text(Tag tag) const {
  DcmElement *element = d->find(tag);
  // Each read decodes anew by the data set's current character set.
  return element ? elementText(element, d->charset()) : QString();
}

std::optional<double> DicomObject::number(Tag tag) const {
  return d->numberOf(d->find(tag));
}

void DicomObject::setText(Tag tag, const QString &value) {
  if (tag.group == 0x0002)
    fail(QStringLiteral("%1 belongs to the file meta information, made on writing")
             .arg(tagName(tag)));
  DcmDataset *ds = d->dataset();
  // The VR comes from vrForWriting, not from any element already present.
  const DcmEVR vr = vrForWriting(ds, tag);
  if (vr == EVR_SQ) {
    // A sequence holds items, not text: only "present, without items" can be set.
    if (!value.isEmpty())
      fail(QStringLiteral("%1 is a sequence and holds no text").arg(tagName(tag)));
    // Replaces any existing sequence with an empty one; items then go in through appendItem.
    insertElement(ds, new DcmSequenceOfItems(DcmTag(key(tag), EVR_SQ)), tag);
    return;
  }
  QByteArray bytes = value.toUtf8();
  // Writing (0008,0005) itself never converts the texts already present. Any other non-ASCII value
  // first switches the data set to UTF-8, and goes in as UTF-8 bytes.
  const bool isCharset = tag.group == 0x0008 && tag.element == 0x0005;
  if (!isCharset && !isAscii(bytes.constData(), static_cast<size_t>(bytes.size())))
    d->switchToUtf8();
  // The new element replaces the old one whole, so changing one value of a multi-valued attribute
  // takes the full backslash-joined text.
  DcmElement *element = newElement(tag, vr);
  const OFCondition put = element->putString(bytes.constData(), static_cast<Uint32>(bytes.size()));
  if (put.bad()) {
    delete element;
    fail(
        QStringLiteral("Cannot set %1 to \"%2\": %3").arg(tagName(tag), value, conditionText(put)));
  }
  insertElement(ds, element, tag);
}

void DicomObject::setNumber(Tag tag, double value) {
  if (!std::isfinite(value))
    fail(QStringLiteral("Cannot set %1 to a value that is not a number").arg(tagName(tag)));
  const DcmEVR vr = vrForWriting(d->dataset(), tag);
  const auto integer = [&](double lowest, double highest) {
    // nearbyint rounds to nearest, ties to even in the default mode: 2.5 stored as US gives 2, and
    // 70000 fails.
    const double rounded = std::nearbyint(value);
    if (rounded < lowest || rounded > highest)
      fail(QStringLiteral("%1 cannot hold %2").arg(tagName(tag), shortest(value)));
    return rounded;
  };
  DcmElement *element = nullptr;
  OFCondition put = EC_Normal;
  switch (vr) {
  case EVR_US:
  case EVR_SS:
  case EVR_UL:
  case EVR_SL:
  case EVR_FL:
  case EVR_FD: {
    // FL and FD take the value as given; FL narrows it to float precision.
    double stored = value;
    if (vr == EVR_US)
      stored = integer(0, 65535);
    else if (vr == EVR_SS)
      stored = integer(-32768, 32767);
    else if (vr == EVR_UL)
      stored = integer(0, 4294967295.0);
    else if (vr == EVR_SL)
      stored = integer(-2147483648.0, 2147483647.0);
    element = newElement(tag, vr);
    if (vr == EVR_US)
      put = element->putUint16(static_cast<Uint16>(stored));
    else if (vr == EVR_SS)
      put = element->putSint16(static_cast<Sint16>(stored));
    else if (vr == EVR_UL)
      put = element->putUint32(static_cast<Uint32>(stored));
    else if (vr == EVR_SL)
      put = element->putSint32(static_cast<Sint32>(stored));
    else if (vr == EVR_FL)
      put = element->putFloat32(static_cast<Float32>(stored));
    else
      put = element->putFloat64(stored);
    break;
  }
  // IS is written as integer text within the 32-bit signed range: 3.6 gives "4".
  case EVR_IS:
    setText(tag, QString::number(static_cast<qint64>(integer(-2147483648.0, 2147483647.0))));
    return;
  // DS allows 16 characters: 1/3 becomes "0.33333333333333".
  case EVR_DS:
    setText(tag, decimalText(value, 16));
    return;
  // Any other VR, LO and unknown tags included, gets decimal text of up to 64 characters, and
  // setText then picks its VR again.
  default:
    setText(tag, decimalText(value, 64));
    return;
  }
  if (put.bad()) {
    delete element;
    fail(QStringLiteral("Cannot set %1: %2").arg(tagName(tag), conditionText(put)));
  }
  insertElement(d->dataset(), element, tag);
}

void DicomObject::remove(Tag tag) {
  DcmItem *item = tag.group == 0x0002 ? static_cast<DcmItem *>(d->file.getMetaInfo())
                                      : static_cast<DcmItem *>(d->dataset());
  // Only the top level is searched; removing a tag that is absent does nothing.
  item->findAndDeleteElement(key(tag), OFFalse, OFFalse);
}

QString DicomObject::sopClassUid() const {
  return text({0x0008, 0x0016});
}
QString DicomObject::sopInstanceUid() const {
  return text({0x0008, 0x0018});
}
QString DicomObject::studyUid() const {
  return text({0x0020, 0x000D});
}
QString DicomObject::seriesUid() const {
  return text({0x0020, 0x000E});
}
QString DicomObject::patientId() const {
  return text({0x0010, 0x0020});
}
QString DicomObject::patientName() const {
  return text({0x0010, 0x0010});
}

// --- pixels ---

int DicomObject::frameCount() const {
  // An object without Rows or Columns has no frames, whatever Number of Frames says; otherwise it
  // has at least 1.
  DcmDataset *ds = d->dataset();
  if (!ds->tagExists(DCM_Rows) || !ds->tagExists(DCM_Columns))
    return 0;
  return framesOf(ds);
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
    // Objects with no source, such as those from item(), pass the error on unchanged; the others
    // get the path in front.
    if (d->source.isEmpty())
      throw;
    fail(QStringLiteral("%1: %2").arg(d->source, QString::fromStdString(e.what())));
  }
}

imaging::PixelImage DicomObject::Impl::decodeFrame(int frame) {
  DcmDataset *ds = dataset();
  DcmElement *element = nullptr;
  if (ds->findAndGetElement(DCM_PixelData, element, OFFalse).bad() || element == nullptr)
    fail(QStringLiteral("The image has no pixel data"));
  // layoutOf checks size and bits before anything is allocated or indexed.
  const PixelLayout l = layoutOf(ds);
  // Frames are numbered from 0.
  if (frame < 0 || frame >= l.frames)
    fail(QStringLiteral("The image has no frame %1 (%2 frames)").arg(frame).arg(l.frames));

  const size_t count = static_cast<size_t>(l.rows) * static_cast<size_t>(l.columns);
  const bool wide = l.bitsAllocated == 16;
  QString photometric = l.photometric;
  FrameSamples s;
  try {
    if (hasNativePixels(ds)) {
      // A 512 x 512 16-bit grey image takes 524288 bytes per frame, so frame 2 needs 1572864 bytes
      // present.
      const size_t frameBytes = storedFrameBytes(l);
      const size_t available = element->getLength();
      if (frameBytes * static_cast<size_t>(frame + 1) > available)
        fail(QStringLiteral("The pixel data (%1 bytes) are shorter than %2 x %3 x %4 frames")
                 .arg(available)
                 .arg(l.columns)
                 .arg(l.rows)
                 .arg(l.frames));
      if (wide) {
        Uint16 *words = nullptr;
        if (element->getUint16Array(words).bad() || words == nullptr)
          fail(QStringLiteral("Cannot access the pixel data"));
        // The offset is frameBytes / 2 words per frame; the cells are read where the data set
        // holds them, without a copy.
        s.words = words + frameBytes / 2 * static_cast<size_t>(frame);
      } else {
        Uint8 *bytes = nullptr;
        if (element->getUint8Array(bytes).bad() || bytes == nullptr)
          fail(QStringLiteral("Cannot access the pixel data"));
        s.bytes = bytes + frameBytes * static_cast<size_t>(frame);
      }
    } else if (const E_TransferSyntax xfer = ds->getOriginalXfer(); isJpeg2000(xfer)) {
      // JPEG 2000 frames are joined from their fragments and decoded through OpenJPEG, not through
      // DCMTK's getUncompressedFrame.
      DcmPixelSequence *sequence = fragmentsOf(ds, element);
      if (sequence == nullptr)
        fail(QStringLiteral("Cannot access the compressed pixel data"));
      const QByteArray bytes = frameBytes(sequence, frame, l.frames);
      checkCompressedFrame(bytes, l, xfer);
      const imaging::Jpeg2000Frame decoded =
          imaging::decodeJpeg2000(reinterpret_cast<const unsigned char *>(bytes.constData()),
                                  static_cast<size_t>(bytes.size()), l.columns, l.rows, l.samples);
      // The decoded samples become stored cells, so the grey and colour conversions below apply
      // unchanged.
      jpeg2000Cells(decoded, l, s);
      if (l.samples == 3)
        photometric = QStringLiteral("RGB"); // colour transforms are undone by the decoder
    } else {
      // Several frames may share fragments in ways only the codec untangles; a single
      // frame is checked before anything is allocated for it.
      if (DcmPixelSequence *sequence = l.frames == 1 ? fragmentsOf(ds, element) : nullptr)
        checkCompressedFrame(frameBytes(sequence, frame, l.frames), l, xfer);
      auto *pixelData = static_cast<DcmPixelData *>(element);
      Uint32 reported = 0;
      pixelData->getUncompressedFrameSize(ds, reported);
      // The buffer takes the larger of Rows x Columns x samples and the size DCMTK reports,
      // rounded up to whole Uint16 words: 3 x 3 8-bit grey gives 9 bytes, rounded to 10, so 5
      // words.
      size_t size =
          std::max<size_t>(count * static_cast<size_t>(l.samples) * (wide ? 2 : 1), reported);
      size += size % 2;
      s.buffer.resize(size / 2);
      // With startFragment 0, DCMTK finds the frame's first fragment itself.
      Uint32 startFragment = 0;
      OFString model;
      const OFCondition decoded =
          pixelData->getUncompressedFrame(ds, static_cast<Uint32>(frame), startFragment,
                                          s.buffer.data(), static_cast<Uint32>(size), model);
      if (decoded.bad())
        fail(QStringLiteral("Cannot decode frame %1: %2").arg(frame).arg(conditionText(decoded)));
      // The codec reports the colour model of the decoded cells, which may differ from the file's.
      if (!model.empty())
        photometric = QString::fromLatin1(model.c_str()).trimmed().toUpper();
      if (isSubsampled(photometric))
        photometric = QStringLiteral("YBR_FULL"); // decoded frames are never subsampled
      if (wide)
        s.words = s.buffer.data();
      else
        s.bytes = reinterpret_cast<const Uint8 *>(s.buffer.data());
    }

    imaging::PixelImage image;
    image.width = l.columns;
    image.height = l.rows;
    image.samples = l.samples;
    // Rescale Slope defaults to 1 and Rescale Intercept to 0 when either is absent or not a
    // number.
    image.rescaleSlope = numberOf(find({0x0028, 0x1053})).value_or(1.0);
    image.rescaleIntercept = numberOf(find({0x0028, 0x1052})).value_or(0.0);
    if (l.samples == 1) {
      if (photometric != QLatin1String("MONOCHROME1") &&
          photometric != QLatin1String("MONOCHROME2"))
        fail(QStringLiteral("Unsupported grey model %1").arg(photometric));
      image.photometric = photometric == QLatin1String("MONOCHROME1")
                              ? imaging::Photometric::Monochrome1
                              : imaging::Photometric::Monochrome2;
      image.bitsStored = l.bitsStored;
      image.isSigned = l.isSigned;
      if (wide)
        convertGrey(s.words, count, l, image.grey);
      else
        convertGrey(s.bytes, count, l, image.grey);
    } else {
      image.photometric = imaging::Photometric::Rgb;
      // Colour always comes out as 8-bit RGB, whatever the stored depth.
      image.bitsStored = 8;
      convertColour(s, l, photometric, image.rgb);
    }
    return image;
  } catch (const std::bad_alloc &) {
    // A failed allocation anywhere in decoding becomes a DataError naming the size, which pixels()
    // prefixes with the path.
    fail(QStringLiteral("Not enough memory for %1 x %2 pixels").arg(l.columns).arg(l.rows));
  }
}

void DicomObject::setPixels(const imaging::PixelImage &image) {
  // Negative sides are taken as 0 for the size of the buffer.
  const size_t count = static_cast<size_t>(std::max(image.width, 0)) *
                       static_cast<size_t>(std::max(image.height, 0));
  if (image.empty() || image.width > kMaxSide || image.height > kMaxSide)
    fail(QStringLiteral("Unusable image size %1 x %2").arg(image.width).arg(image.height));
  if (image.samples != 1 && image.samples != 3)
    fail(QStringLiteral("Unsupported samples per pixel %1").arg(image.samples));
  const bool grey = image.isGrey();
  // grey holds one value per pixel, rgb three bytes per pixel.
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
    // For 12 bits the limits are -2048..2047 when signed and 0..4095 when not.
    const int lowest = image.isSigned ? -(1 << (bitsStored - 1)) : 0;
    const int highest = image.isSigned ? (1 << (bitsStored - 1)) - 1 : (1 << bitsStored) - 1;
    if (range.lowest < lowest || range.highest > highest)
      fail(QStringLiteral("Pixel values %1..%2 do not fit into %3 bits")
               .arg(range.lowest)
               .arg(range.highest)
               .arg(bitsStored));
  }
  // Up to 8 stored bits go into 8-bit cells, 9 to 16 into 16-bit cells.
  const int bitsAllocated = bitsStored <= 8 ? 8 : 16;

  DcmDataset *ds = d->dataset();
  auto *pixelData = new DcmPixelData(DCM_PixelData);
  OFCondition put;
  if (bitsAllocated == 8) {
    pixelData->setVR(EVR_OB);
    if (grey) {
      // The low byte of value + 32768 is the value in two's complement.
      std::vector<Uint8> cells(count);
      // -1 is held as 32767, whose low byte 0xFF is -1 in 8 bits; an unsigned 200 keeps its byte
      // 0xC8.
      for (size_t i = 0; i < count; ++i)
        cells[i] = static_cast<Uint8>(image.grey[i] & 0xFFu);
      put = pixelData->putUint8Array(cells.data(), static_cast<unsigned long>(count));
    } else {
      put = pixelData->putUint8Array(image.rgb.data(), static_cast<unsigned long>(count * 3));
    }
  } else {
    pixelData->setVR(EVR_OW);
    if (image.isSigned) {
      // Two's complement in 16 bits: value + 32768 with its top bit flipped.
      std::vector<Uint16> cells(count);
      // -1 is held as 32767 = 0x7FFF; flipping the top bit gives 0xFFFF, which is -1 in 16 bits.
      // Unsigned values go in as they are.
      for (size_t i = 0; i < count; ++i)
        cells[i] = static_cast<Uint16>(image.grey[i] ^ 0x8000u);
      put = pixelData->putUint16Array(cells.data(), static_cast<unsigned long>(count));
    } else {
      put = pixelData->putUint16Array(image.grey.data(), static_cast<unsigned long>(count));
    }
  }
  if (put.bad()) {
    delete pixelData;
    fail(QStringLiteral("Cannot store the pixels: %1").arg(conditionText(put)));
  }

  // Attributes describing the old pixels go: the object now holds one frame, and stored extremes
  // no longer apply.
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
  // High Bit is always Bits Stored - 1, so the stored bits sit at the bottom of each cell.
  ds->putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(bitsStored - 1));
  ds->putAndInsertUint16(DCM_PixelRepresentation, grey && image.isSigned ? 1 : 0);
  // Colour is written interleaved, matching the layout of image.rgb.
  if (grey)
    ds->findAndDeleteElement(DCM_PlanarConfiguration);
  else
    ds->putAndInsertUint16(DCM_PlanarConfiguration, 0);
  // The rescale always describes these pixels; an identity rescale is written only
  // where the object already carried one.
  const bool identity = image.rescaleSlope == 1.0 && image.rescaleIntercept == 0.0;
  if (!identity || ds->tagExists(DCM_RescaleSlope) || ds->tagExists(DCM_RescaleIntercept)) {
    // Both tags are DS in the dictionary, so setNumber writes them as text of at most 16
    // characters.
    setNumber({0x0028, 0x1053}, image.rescaleSlope);
    setNumber({0x0028, 0x1052}, image.rescaleIntercept);
  }
  // Insert with replace drops the old Pixel Data.
  ds->insert(pixelData, OFTrue);
}

void DicomObject::releasePixelData() {
  // Afterwards hasPixelData is false and pixels() fails with "no pixel data".
  d->dataset()->findAndDeleteElement(DCM_PixelData);
}

bool DicomObject::hasPixelData() const {
  return d->dataset()->tagExists(DCM_PixelData);
}

} // namespace quendril::dicom

namespace quendril::dicom {

// The data set stays owned by the object and is valid only while the object lives.
DcmDataset *DicomAccess::dataset(const DicomObject &object) {
  return object.d->dataset();
}

} // namespace quendril::dicom

namespace quendril::dicom {

void DicomAccess::checkImagePixels(const DicomObject &object, FileCheck &check) {
  DcmDataset *ds = object.d->dataset();
  DcmElement *element = nullptr;
  // The reason quotes check.sopClassName, so checkDicomFile sets that before this call.
  if (ds->findAndGetElement(DCM_PixelData, element, OFFalse).bad() || element == nullptr) {
    check.kind = FileKind::NoPixelData;
    check.reason = QStringLiteral("no pixel data (%1)").arg(check.sopClassName);
    return;
  }
  try {
    // Size or bit failures from layoutOf reach the catch below and mark the file Damaged.
    const PixelLayout l = layoutOf(ds);
    const E_TransferSyntax xfer = ds->getOriginalXfer();
    if (hasNativePixels(ds)) {
      // Every frame must be present: 512 x 512 x 2 bytes x 10 frames need 5242880 bytes. getLength
      // gives the declared length, so the pixels need not be read.
      const size_t needed = storedFrameBytes(l) * static_cast<size_t>(l.frames);
      const size_t present = element->getLength();
      if (present < needed) {
        check.kind = FileKind::PixelDataTooShort;
        check.reason = QStringLiteral("the pixel data hold %1 bytes, %2 x %3 x %4 frames need %5")
                           .arg(present)
                           .arg(l.columns)
                           .arg(l.rows)
                           .arg(l.frames)
                           .arg(needed);
        return;
      }
      check.pixelsDecodable = true;
    } else {
      DcmPixelSequence *sequence = fragmentsOf(ds, element);
      // Fewer than two items means the sequence holds only the offset table.
      if (sequence == nullptr || sequence->card() < 2) {
        check.kind = FileKind::PixelDataTooShort;
        check.reason = QStringLiteral("the compressed pixel data hold no fragment");
        return;
      }
      // A compression not decodable here still counts as an image and is stored as it came, with
      // pixelsDecodable false.
      check.pixelsDecodable = isDecodable(xfer);
      // Frame 0 always begins in the first fragment, with its header; a single frame
      // is checked whole (an RLE frame's size needs all of it).
      if (check.pixelsDecodable && (l.frames == 1 || xfer != EXS_RLELossless))
        checkCompressedFrame(l.frames == 1 ? frameBytes(sequence, 0, 1) : firstFragment(sequence),
                             l, xfer);
    }
    // Reaching here is the only way to Image, and any earlier reason is cleared.
    check.kind = FileKind::Image;
    check.reason.clear();
  } catch (const imaging::DataError &e) {
    check.kind = FileKind::Damaged;
    check.pixelsDecodable = false;
    check.reason = QString::fromStdString(e.what());
  }
}

QString DicomAccess::uidName(const QString &uid) {
  const QByteArray latin = uid.toLatin1();
  // A UID the dictionary does not know comes back as it was.
  const char *name = dcmFindNameOfUID(latin.constData(), nullptr);
  return name ? QString::fromLatin1(name) : uid;
}

} // namespace quendril::dicom
