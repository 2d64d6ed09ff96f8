/*
 * Walks a DICOM file's bytes once, without recursion and keeping no values, to refuse structures
 * that would make a full parse overflow or over-allocate. scanElementStructure maps the file and
 * hands it to Scan::run, which skips an optional preamble, reads the group 0002 meta information
 * for its transfer syntax, picks the encoding, and then scans the rest or first inflates it into a
 * second Scan. scanDataSet keeps an explicit stack of open sequences, items and fragment lists,
 * each with an absolute end offset, and checks every declared length against the innermost defined
 * end. A fault throws ElementStructureError carrying the count of elements read so far.
 */
#include "dicom/ElementScan.h"

#include "imaging/DataError.h"

#include <QByteArray>
#include <QFile>

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dctag.h>

#include <zlib.h>

#include <cstring>
#include <vector>

namespace quendril::dicom {

namespace {

// The 4-byte length value that marks an undefined length, closed later by a delimiter item.
constexpr quint32 kUndefined = 0xFFFFFFFFu;

struct Encoding {
  bool explicitVr = true;
  bool bigEndian = false;
};

/// A sequence, an item, or the fragments of encapsulated pixel data.
struct Container {
  // Fragments is pushed for pixel data of undefined length, whose items are skipped by their
  // lengths rather than entered.
  enum Kind { Sequence, Item, Fragments } kind;
  // Otherwise an absolute offset one past the container's last byte.
  qint64 end;          ///< -1 for an undefined length
  bool implicitInside; ///< a UN sequence of undefined length holds Implicit VR items
};

// These VRs carry two reserved bytes and a 4-byte length, giving a 12-byte header; every other VR
// has a 2-byte length and an 8-byte header.
bool isLongVr(const char *vr) {
  static const char *const longVrs[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ",
                                        "SV", "UC", "UN", "UR", "UT", "UV"};
  for (const char *v : longVrs)
    if (std::memcmp(v, vr, 2) == 0)
      return true;
  return false;
}

// Only checks for two upper-case letters, enough to tell an explicit VR from the first bytes of an
// implicit length.
bool looksLikeVr(const uchar *bytes) {
  return bytes[0] >= 'A' && bytes[0] <= 'Z' && bytes[1] >= 'A' && bytes[1] <= 'Z';
}

class Scan {
public:
  Scan(const QString &path, const uchar *data, qint64 size, const ElementScanLimits &limits)
      : path_(path), data_(data), size_(size), limits_(limits) {}

  [[noreturn]] void fail(const QString &why) const {
    throw ElementStructureError(QStringLiteral("Cannot read %1: %2").arg(path_, why).toStdString(),
                                elementsRead_);
  }

  // Reads at `at` with no bounds check; callers make sure the bytes exist. For bytes 02 00,
  // little-endian gives 0x0002 and big-endian 0x0200.
  quint16 u16(qint64 at, bool bigEndian) const {
    const uchar *b = data_ + at;
    return bigEndian ? quint16(b[0] << 8 | b[1]) : quint16(b[1] << 8 | b[0]);
  }
  quint32 u32(qint64 at, bool bigEndian) const {
    const uchar *b = data_ + at;
    return bigEndian ? quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | b[3]
                     : quint32(b[3]) << 24 | quint32(b[2]) << 16 | quint32(b[1]) << 8 | b[0];
  }

  /// The file meta information: Explicit VR Little Endian, group 0002 only.
  qint64 scanMeta(qint64 pos, QString &transferSyntax) {
    // The meta information ends at the first group other than 0002 or when fewer than 8 bytes
    // remain; it is always read little-endian with explicit VRs.
    while (size_ - pos >= 8 && u16(pos, false) == 0x0002) {
      const quint16 element = u16(pos + 2, false);
      const char *vr = reinterpret_cast<const char *>(data_ + pos + 4);
      qint64 header = 8;
      quint32 length = u16(pos + 6, false);
      if (isLongVr(vr)) { // unknown VRs have a 2-byte length, as the DICOM library reads them
        if (size_ - pos < 12)
          fail(QStringLiteral("the file ends inside the meta information"));
        header = 12;
        length = u32(pos + 8, false);
      }
      // An undefined length is refused here, as meta elements must be closed by their length
      // alone.
      if (length == kUndefined || length > size_ - pos - header)
        fail(QStringLiteral("a meta information length of %1 bytes exceeds the file").arg(length));
      if (element == 0x0010)
        transferSyntax =
            QString::fromLatin1(reinterpret_cast<const char *>(data_ + pos + header), length)
                .remove(QChar(0))
                .trimmed();
      pos += header + length;
    }
    return pos;
  }

  /// The data set from `pos` to the end, element by element, without recursion.
  void scanDataSet(qint64 pos, Encoding encoding, ElementScanResult &result) {
    // The stack that stands in for recursion; the top is the innermost open container.
    std::vector<Container> open;
    int sequences = 0;
    const auto push = [&](Container c) {
      // Depth counts sequences and fragment lists but not items, so SQ > item > SQ is depth 2.
      if (c.kind != Container::Item && ++sequences > limits_.maxSequenceDepth)
        fail(
            QStringLiteral("sequences nested deeper than %1 levels").arg(limits_.maxSequenceDepth));
      result.deepestSequence = std::max(result.deepestSequence, sequences);
      open.push_back(c);
    };
    const auto pop = [&] {
      if (open.back().kind != Container::Item)
        --sequences;
      open.pop_back();
    };
    // The innermost defined end: a container of undefined length is bounded by whatever encloses
    // it, and the top level by the file size.
    const auto limitOf = [&]() -> qint64 {
      for (auto it = open.rbegin(); it != open.rend(); ++it)
        if (it->end >= 0)
          return it->end;
      return size_;
    };
    for (;;) {
      // Several containers may end at the same byte, so all whose end is reached close at once.
      while (!open.empty() && open.back().end >= 0 && pos >= open.back().end)
        pop();
      if (pos >= size_) {
        // What is still open here is an undefined length, or lies inside one, that never got its
        // delimiter.
        if (!open.empty())
          fail(QStringLiteral("an undefined length is never closed"));
        return;
      }
      // Implicit VR holds from the transfer syntax or from any enclosing UN sequence of undefined
      // length.
      bool implicitHere = !encoding.explicitVr;
      for (const Container &c : open)
        implicitHere = implicitHere || c.implicitInside;
      // Implicit VR is read little-endian even in a big-endian file.
      const bool big = encoding.bigEndian && !implicitHere;
      if (size_ - pos < 8)
        fail(QStringLiteral("the file ends inside an element header"));
      const quint16 group = u16(pos, big);
      const quint16 element = u16(pos + 2, big);
      const Container::Kind inside = open.empty() ? Container::Item : open.back().kind;

      // Group FFFE holds the item (E000), item delimitation (E00D) and sequence delimitation
      // (E0DD) tags; their 8-byte header is tag plus a 4-byte length in every encoding.
      if (group == 0xFFFE) {
        const quint32 length = u32(pos + 4, big);
        pos += 8;
        if (element == 0xE000) {
          if (inside == Container::Item)
            fail(QStringLiteral("an item stands outside a sequence"));
          if (length != kUndefined && length > limitOf() - pos)
            fail(QStringLiteral("an item declares %1 bytes, more than the file holds").arg(length));
          // A fragment is skipped whole; only its length is checked.
          if (inside == Container::Fragments) {
            if (length == kUndefined)
              fail(QStringLiteral("a pixel data fragment has no length"));
            pos += length;
          } else {
            push({Container::Item, length == kUndefined ? -1 : pos + length, false});
          }
        } else if (element == 0xE00D) {
          // Only an open undefined-length item closes; a stray delimiter is ignored.
          if (inside == Container::Item && !open.empty() && open.back().end < 0)
            pop();
        } else if (element == 0xE0DD) {
          if (inside == Container::Item && !open.empty() && open.back().end < 0)
            pop(); // an item left open by its writer closes with its sequence
          if (!open.empty() && open.back().kind != Container::Item && open.back().end < 0)
            pop();
        }
        continue;
      }
      // The top level counts as an item (see `inside`), so a data element is refused only directly
      // inside a sequence or fragment list.
      if (inside != Container::Item)
        fail(QStringLiteral("element (%1,%2) stands where an item belongs")
                 .arg(group, 4, 16, QLatin1Char('0'))
                 .arg(element, 4, 16, QLatin1Char('0')));
      // Kept in the member as well so that fail reports how far the scan got.
      elementsRead_ = ++result.elements;
      if (result.elements > limits_.maxElements)
        fail(QStringLiteral("more than %1 elements").arg(limits_.maxElements));

      char vr[2] = {0, 0};
      qint64 header = 8;
      quint32 length = 0;
      if (implicitHere) {
        length = u32(pos + 4, false);
      } else {
        std::memcpy(vr, data_ + pos + 4, 2);
        if (isLongVr(vr)) { // unknown VRs have a 2-byte length, as the DICOM library reads them
          if (size_ - pos < 12)
            fail(QStringLiteral("the file ends inside an element header"));
          header = 12;
          length = u32(pos + 8, big);
        } else {
          length = u16(pos + 6, big);
        }
      }
      pos += header;
      const bool pixelData = group == 0x7FE0 && element == 0x0010;
      bool sequence = std::memcmp(vr, "SQ", 2) == 0;
      // Implicit VR has no VR bytes, so whether the element is a sequence comes from the
      // dictionary; pixel data is left out of this.
      if (implicitHere && !pixelData)
        sequence = DcmTag(DcmTagKey(group, element)).getEVR() == EVR_SQ;
      if (length == kUndefined) {
        // Any element of undefined length is entered: pixel data as fragments, anything else as a
        // sequence, and an explicit UN marks its items as Implicit VR.
        const bool un = !implicitHere && std::memcmp(vr, "UN", 2) == 0;
        push({pixelData ? Container::Fragments : Container::Sequence, -1, un});
        continue;
      }
      if (length > limitOf() - pos)
        fail(QStringLiteral("element (%1,%2) declares %3 bytes, more than the file holds")
                 .arg(group, 4, 16, QLatin1Char('0'))
                 .arg(element, 4, 16, QLatin1Char('0'))
                 .arg(length));
      // A sequence of defined length is entered to walk its items; an empty one, like any other
      // value, is skipped by its length below.
      if (sequence && length > 0) {
        push({Container::Sequence, pos + length, false});
        continue;
      }
      pos += length;
    }
  }

  ElementScanResult run() {
    ElementScanResult result;
    qint64 pos = 0;
    // A preamble is 128 bytes followed by "DICM" at offset 128; without it the meta information,
    // if any, starts at offset 0.
    if (size_ >= 132 && std::memcmp(data_ + 128, "DICM", 4) == 0) {
      result.hasPreamble = true;
      pos = 132;
    }
    pos = scanMeta(pos, result.transferSyntax);
    Encoding encoding;
    const QString &ts = result.transferSyntax;
    // Implicit VR Little Endian and Explicit VR Big Endian are named; every other syntax keeps the
    // default Explicit VR Little Endian.
    if (ts == QLatin1String("1.2.840.10008.1.2")) {
      encoding.explicitVr = false;
    } else if (ts == QLatin1String("1.2.840.10008.1.2.2")) {
      encoding.bigEndian = true;
    } else if (ts.isEmpty() && size_ - pos >= 8) {
      // A bare data set: the encoding is guessed as the DICOM library does, from the
      // first element (a VR after the tag, the group number read the smaller way).
      encoding.explicitVr = looksLikeVr(data_ + pos + 4);
      // The group is read both ways and the smaller read wins: group 0008 stored as 08 00 reads
      // 0x0800 big-endian and 0x0008 little-endian, so little-endian is chosen.
      encoding.bigEndian = u16(pos, true) < u16(pos, false);
    }
    if (ts == QLatin1String("1.2.840.10008.1.2.1.99") ||
        ts == QLatin1String("1.2.840.10008.1.2.8.1")) {
      // For these two syntaxes everything after the meta information is inflated and scanned as a
      // buffer of its own, starting at offset 0.
      const QByteArray inflated = inflate(pos);
      Scan inner(path_, reinterpret_cast<const uchar *>(inflated.constData()), inflated.size(),
                 limits_);
      inner.elementsRead_ = 1; // a deflated data set behind a meta header is DICOM
      inner.scanDataSet(0, encoding, result);
      return result;
    }
    scanDataSet(pos, encoding, result);
    return result;
  }

  /// A deflated data set, inflated up to the limit.
  QByteArray inflate(qint64 pos) const {
    z_stream stream{};
    // A negative window size makes zlib read raw deflate data, with no zlib header or trailer.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
      fail(QStringLiteral("cannot inflate the data set"));
    QByteArray out;
    stream.next_in = const_cast<Bytef *>(data_ + pos);
    stream.avail_in = static_cast<uInt>(size_ - pos);
    int status = Z_OK;
    char buffer[65536];
    while (status == Z_OK) {
      stream.next_out = reinterpret_cast<Bytef *>(buffer);
      stream.avail_out = sizeof buffer;
      status = ::inflate(&stream, Z_NO_FLUSH);
      out.append(buffer, static_cast<qsizetype>(sizeof buffer - stream.avail_out));
      // Checked after each chunk, so the output may pass the limit by at most one 64 KiB buffer
      // before the scan fails.
      if (out.size() > limits_.maxInflated) {
        inflateEnd(&stream);
        fail(QStringLiteral("the deflated data set inflates to more than %1 bytes")
                 .arg(limits_.maxInflated));
      }
      // Input used up before the end of the stream: what was inflated so far is kept and scanned.
      if (status == Z_BUF_ERROR && stream.avail_in == 0)
        break;
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END && status != Z_BUF_ERROR)
      fail(QStringLiteral("the deflated data set is damaged"));
    return out;
  }

private:
  QString path_;
  const uchar *data_;
  qint64 size_;
  ElementScanLimits limits_;
  // Passed into every ElementStructureError thrown by fail.
  qint64 elementsRead_ = 0;
};

} // namespace

ElementScanResult scanElementStructure(const QString &path, const ElementScanLimits &limits) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw imaging::DataError(
        QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()).toStdString());
  const qint64 size = file.size();
  // An empty file is refused before mapping.
  if (size == 0)
    throw imaging::DataError(
        QStringLiteral("Cannot read %1: the file is empty").arg(path).toStdString());
  // Mapped, not read: pixel data are skipped, never touched.
  const uchar *data = file.map(0, size);
  if (data == nullptr)
    throw imaging::DataError(
        QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()).toStdString());
  // The scan has to finish here, while `file` is open and keeps the mapping valid; the result
  // holds no pointers into it.
  return Scan(path, data, size, limits).run();
}

} // namespace quendril::dicom
