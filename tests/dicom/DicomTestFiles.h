#pragma once
// Hand-made DICOM files for tests: Explicit VR Little Endian with whatever VRs and
// bytes a test needs, including ones the toolkit itself never writes (binary values
// in private slots, Latin-1 texts, damaged pixel data, colour layouts).
#include <QByteArray>
#include <QtEndian>

#include <cstring>
#include <vector>

namespace quendril::test {

struct RawElement {
  quint16 group;
  quint16 element;
  const char *vr;
  QByteArray value;
};

inline QByteArray le16(quint16 v) {
  QByteArray b(2, '\0');
  qToLittleEndian(v, b.data());
  return b;
}

inline QByteArray le32(quint32 v) {
  QByteArray b(4, '\0');
  qToLittleEndian(v, b.data());
  return b;
}

template <typename Float> QByteArray leFloat(Float v) {
  QByteArray b(sizeof v, '\0');
  std::memcpy(b.data(), &v, sizeof v); // the test hosts are little endian
  return b;
}

/// A text value padded to even length as DICOM requires.
inline QByteArray padded(QByteArray text, char pad = ' ') {
  if (text.size() % 2)
    text.append(pad);
  return text;
}

inline QByteArray encodeExplicitLittle(const std::vector<RawElement> &elements) {
  QByteArray out;
  for (const RawElement &e : elements) {
    out += le16(e.group) + le16(e.element) + QByteArray(e.vr, 2);
    static const char *const longVrs[] = {"OB", "OD", "OF", "OL", "OV", "OW",
                                          "SQ", "UC", "UN", "UR", "UT"};
    bool longForm = false;
    for (const char *vr : longVrs)
      longForm = longForm || std::strncmp(vr, e.vr, 2) == 0;
    if (longForm)
      out += QByteArray(2, '\0') + le32(static_cast<quint32>(e.value.size()));
    else
      out += le16(static_cast<quint16>(e.value.size()));
    out += e.value;
  }
  return out;
}

/// A Part 10 file in Explicit VR Little Endian holding `elements` (in ascending order).
inline QByteArray explicitLittleFile(const std::vector<RawElement> &elements) {
  const QByteArray meta = encodeExplicitLittle({
      {0x0002, 0x0001, "OB", QByteArray("\0\1", 2)},
      {0x0002, 0x0002, "UI", padded("1.2.840.10008.5.1.4.1.1.7", '\0')},
      {0x0002, 0x0003, "UI", padded("2.25.1234", '\0')},
      {0x0002, 0x0010, "UI", padded("1.2.840.10008.1.2.1", '\0')},
  });
  return QByteArray(128, '\0') + "DICM" +
         encodeExplicitLittle({{0x0002, 0x0000, "UL", le32(static_cast<quint32>(meta.size()))}}) +
         meta + encodeExplicitLittle(elements);
}

/// A Part 10 file in transfer syntax `syntax` whose data set is `dataSet`, bytes as they
/// are (for encodings and structures no writer would make).
inline QByteArray part10File(const char *syntax, const QByteArray &dataSet,
                             const char *sopClass = "1.2.840.10008.5.1.4.1.1.7") {
  const QByteArray meta = encodeExplicitLittle({
      {0x0002, 0x0001, "OB", QByteArray("\0\1", 2)},
      {0x0002, 0x0002, "UI", padded(sopClass, '\0')},
      {0x0002, 0x0003, "UI", padded("2.25.4321", '\0')},
      {0x0002, 0x0010, "UI", padded(syntax, '\0')},
  });
  return QByteArray(128, '\0') + "DICM" +
         encodeExplicitLittle({{0x0002, 0x0000, "UL", le32(static_cast<quint32>(meta.size()))}}) +
         meta + dataSet;
}

/// Image pixel attributes of an uncompressed image for hand-made files.
inline std::vector<RawElement> imageModule(quint16 samples, const char *photometric, quint16 rows,
                                           quint16 columns, quint16 bits, quint16 planar = 0,
                                           int frames = 1) {
  std::vector<RawElement> e{{0x0028, 0x0002, "US", le16(samples)},
                            {0x0028, 0x0004, "CS", padded(photometric)}};
  if (samples == 3)
    e.push_back({0x0028, 0x0006, "US", le16(planar)});
  if (frames > 1)
    e.push_back({0x0028, 0x0008, "IS", padded(QByteArray::number(frames))});
  e.push_back({0x0028, 0x0010, "US", le16(rows)});
  e.push_back({0x0028, 0x0011, "US", le16(columns)});
  e.push_back({0x0028, 0x0100, "US", le16(bits)});
  e.push_back({0x0028, 0x0101, "US", le16(bits)});
  e.push_back({0x0028, 0x0102, "US", le16(static_cast<quint16>(bits - 1))});
  e.push_back({0x0028, 0x0103, "US", le16(0)});
  return e;
}

} // namespace quendril::test
