// Overlay planes in their own groups 6000-601E: the bits are packed little-endian,
// the first pixel of a row in the lowest bit, as Overlay Data (60xx,3000) keeps them.
#include "dicom/DicomAccess.h"
#include "dicom/DicomObject.h"
#include "dicom/DicomObjectImpl.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcelem.h>

#include <vector>

namespace quendril::dicom {

namespace {

// Plane indexes run 0 to 15; groupOf maps them onto the even groups, so 15 gives 0x6000 + 30 =
// 0x601E.
constexpr int kPlanes = 16;
/// Larger planes are not markers but damaged or hostile files.
constexpr int kMaxOverlaySide = 20000;

quint16 groupOf(int index) {
  return static_cast<quint16>(0x6000 + 2 * index);
}

DcmTagKey overlayKey(int index, quint16 element) {
  return DcmTagKey(groupOf(index), element);
}

void checkIndex(int index) {
  if (index < 0 || index >= kPlanes)
    fail(QStringLiteral("There is no overlay plane %1 (planes 0 to 15)").arg(index));
}

QString planeName(int index) {
  return QStringLiteral("Overlay plane %1 (group %2)")
      .arg(index)
      .arg(groupOf(index), 4, 16, QLatin1Char('0'));
}

/// One bit of Overlay Data as the file holds it: OW words or OB bytes.
class PackedBits {
public:
  // OB data is read as bytes and any other VR as 16-bit words. The pointers refer to the element's
  // own buffer, so the element must outlive this object. available_ counts bits from the length in
  // bytes.
  explicit PackedBits(DcmElement *element) {
    if (element->ident() == EVR_OB) {
      Uint8 *bytes = nullptr;
      if (element->getUint8Array(bytes).good())
        bytes_ = bytes;
    } else {
      Uint16 *words = nullptr;
      if (element->getUint16Array(words).good())
        words_ = words;
    }
    available_ = static_cast<size_t>(element->getLength()) * 8;
  }
  bool readable() const { return bytes_ != nullptr || words_ != nullptr; }
  size_t available() const { return available_; }
  // No bounds check is made, so callers compare against available() first. With words, bit 17 is
  // bit 1 of word 1. Words and bytes give the same order on a little-endian host.
  bool operator[](size_t i) const {
    if (words_)
      return ((words_[i / 16] >> (i % 16)) & 1u) != 0;
    return ((bytes_[i / 8] >> (i % 8)) & 1u) != 0;
  }

private:
  const Uint8 *bytes_ = nullptr;
  const Uint16 *words_ = nullptr;
  size_t available_ = 0;
};

int uint16Value(DcmDataset *ds, const DcmTagKey &tagKey) {
  Uint16 value = 0;
  // An absent or unreadable value yields 0, which checkSize then refuses for rows and columns.
  return ds->findAndGetUint16(tagKey, value).good() ? value : 0;
}

QString stringValue(DcmDataset *ds, const DcmTagKey &tagKey) {
  OFString value;
  ds->findAndGetOFString(tagKey, value);
  return QString::fromLatin1(value.c_str()).trimmed();
}

// Planes of no pixels or of an absurd size are refused before anything is allocated.
void checkSize(int index, const imaging::OverlayPlane &plane) {
  // Bounding both sides before multiplying keeps rows × columns at most 400,000,000, far from
  // size_t overflow.
  if (plane.rows < 1 || plane.columns < 1 || plane.rows > kMaxOverlaySide ||
      plane.columns > kMaxOverlaySide)
    fail(QStringLiteral("%1: unusable size %2 x %3")
             .arg(planeName(index))
             .arg(plane.columns)
             .arg(plane.rows));
}

} // namespace

void DicomObject::setOverlayPlane(int index, const imaging::OverlayPlane &plane) {
  checkIndex(index);
  checkSize(index, plane);
  const size_t count = static_cast<size_t>(plane.rows) * static_cast<size_t>(plane.columns);
  if (plane.bits.size() != count)
    fail(QStringLiteral("%1: %2 bits do not match %3 x %4")
             .arg(planeName(index))
             .arg(plane.bits.size())
             .arg(plane.columns)
             .arg(plane.rows));
  // The origin is written as two Sint16 values, so anything outside their range is refused rather
  // than truncated.
  const auto fits = [](int v) { return v >= -32768 && v <= 32767; };
  if (!fits(plane.originRow) || !fits(plane.originColumn))
    fail(QStringLiteral("%1: origin %2, %3 out of range")
             .arg(planeName(index))
             .arg(plane.originRow)
             .arg(plane.originColumn));
  // Only the trimmed, upper-cased form is checked and stored, so " g" is written as "G".
  const QString type = plane.type.trimmed().toUpper();
  if (type != QLatin1String("G") && type != QLatin1String("R"))
    fail(QStringLiteral("%1: overlay type \"%2\" is neither G nor R")
             .arg(planeName(index), plane.type));

  // Words are rounded up: a 5 × 5 plane has 25 bits and needs 2 words, with bits 16 to 24 in the
  // low bits of word 1. Bits beyond count stay zero.
  std::vector<Uint16> words((count + 15) / 16, 0);
  for (size_t i = 0; i < count; ++i)
    if (plane.bits[i])
      words[i / 16] = static_cast<Uint16>(words[i / 16] | (1u << (i % 16)));

  // The whole group is cleared first, so a description or label from an earlier plane cannot
  // survive next to the new data.
  removeOverlayPlane(index);
  DcmDataset *ds = DicomAccess::dataset(*this);
  const Sint16 origin[2] = {static_cast<Sint16>(plane.originRow),
                            static_cast<Sint16>(plane.originColumn)};
  // Each put runs only while the previous ones succeeded. The first failure is kept in put and
  // reported inside the try below.
  OFCondition put = ds->putAndInsertUint16(overlayKey(index, 0x0010), Uint16(plane.rows));
  if (put.good())
    put = ds->putAndInsertUint16(overlayKey(index, 0x0011), Uint16(plane.columns));
  if (put.good())
    put = ds->putAndInsertString(overlayKey(index, 0x0040), type.toLatin1().constData());
  if (put.good())
    put = ds->putAndInsertSint16Array(overlayKey(index, 0x0050), origin, 2);
  if (put.good())
    put = ds->putAndInsertUint16(overlayKey(index, 0x0100), 1);
  if (put.good())
    put = ds->putAndInsertUint16(overlayKey(index, 0x0102), 0);
  if (put.good())
    put = ds->putAndInsertUint16Array(DcmTag(overlayKey(index, 0x3000), EVR_OW), words.data(),
                                      static_cast<unsigned long>(words.size()));
  // If anything below fails, the partly written group is removed, leaving no plane at this index
  // rather than restoring an earlier one.
  try {
    if (put.bad())
      fail(QStringLiteral("%1: %2").arg(planeName(index), QString::fromLatin1(put.text())));
    if (!plane.description.isEmpty())
      setText({groupOf(index), 0x0022}, plane.description);
    if (!plane.label.isEmpty())
      setText({groupOf(index), 0x1500}, plane.label);
  } catch (...) {
    removeOverlayPlane(index);
    throw;
  }
}

std::vector<imaging::OverlayPlane> DicomObject::overlayPlanes() const {
  DcmDataset *ds = DicomAccess::dataset(*this);
  std::vector<imaging::OverlayPlane> planes;
  for (int index = 0; index < kPlanes; ++index) {
    DcmElement *data = nullptr;
    // A plane is recognised only by its Overlay Data. Groups without it are skipped silently.
    if (ds->findAndGetElement(overlayKey(index, 0x3000), data, OFFalse).bad() || data == nullptr)
      continue;
    imaging::OverlayPlane plane;
    plane.index = index;
    plane.rows = uint16Value(ds, overlayKey(index, 0x0010));
    plane.columns = uint16Value(ds, overlayKey(index, 0x0011));
    // Bad or missing rows or columns throw, which fails the whole call rather than skipping this
    // plane.
    checkSize(index, plane);
    const int bitsAllocated = uint16Value(ds, overlayKey(index, 0x0100));
    // An absent Bits Allocated reads as 0 and is accepted. Only values above 1 are refused.
    if (bitsAllocated > 1)
      fail(QStringLiteral("%1: %2 bits allocated per overlay pixel, not 1")
               .arg(planeName(index))
               .arg(bitsAllocated));
    const size_t count = static_cast<size_t>(plane.rows) * static_cast<size_t>(plane.columns);
    // The size is checked against the data present before anything is allocated.
    const PackedBits packed(data);
    // For example, 512 × 512 needs 262,144 bits, which is 32,768 bytes of Overlay Data.
    if (!packed.readable() || packed.available() < count)
      fail(QStringLiteral("%1: Overlay Data holds %2 bits, fewer than %3 x %4")
               .arg(planeName(index))
               .arg(packed.available())
               .arg(plane.columns)
               .arg(plane.rows));
    plane.bits.resize(count);
    for (size_t i = 0; i < count; ++i)
      plane.bits[i] = packed[i] ? 1 : 0;
    // Each origin value is assigned only when found. Otherwise the plane keeps the defaults of
    // imaging::OverlayPlane.
    Sint16 origin = 1;
    if (ds->findAndGetSint16(overlayKey(index, 0x0050), origin, 0).good())
      plane.originRow = origin;
    if (ds->findAndGetSint16(overlayKey(index, 0x0050), origin, 1).good())
      plane.originColumn = origin;
    const QString type = stringValue(ds, overlayKey(index, 0x0040));
    if (!type.isEmpty())
      plane.type = type;
    plane.description = text({groupOf(index), 0x0022});
    plane.label = text({groupOf(index), 0x1500});
    planes.push_back(std::move(plane));
  }
  return planes;
}

void DicomObject::removeOverlayPlane(int index) {
  checkIndex(index);
  DcmDataset *ds = DicomAccess::dataset(*this);
  // The loop walks backwards, so removing element i does not shift the elements still to be
  // visited. Every element in the plane's group goes, whatever its element number.
  for (unsigned long i = ds->card(); i-- > 0;) {
    if (ds->getElement(i)->getGTag() == groupOf(index))
      delete ds->remove(i);
  }
}

} // namespace quendril::dicom
