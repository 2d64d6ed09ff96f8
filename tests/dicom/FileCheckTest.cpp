/*
 * Checks that DICOM reading and the file check agree on damaged files, on objects that are no
 * image and on real images. Damaged files come from the hand-made encoders in DicomTestFiles.h and
 * from local builders for nested sequences, item markers and raw deflate, so they can hold
 * structures no writer would produce. Each damaged case goes to DicomObject::read, which must
 * throw a DataError, and to checkDicomFile, which must classify it. Both messages must carry the
 * same phrase. Real images are written by DicomObject itself in several transfer syntaxes and must
 * come back as decodable images.
 */
#include "dicom/DicomFileCheck.h"
#include "dicom/DicomObject.h"
#include "imaging/DataError.h"

#include "dicom/DicomTestFiles.h"
#include "support/TempStation.h"

#include <gtest/gtest.h>

using namespace quendril::dicom;
using namespace quendril::imaging;
using namespace quendril::test;

namespace {

const char *const kExplicitLittle = "1.2.840.10008.1.2.1";
const char *const kImplicitLittle = "1.2.840.10008.1.2";
// An all-ones 32-bit length is the undefined length: the sequence or item it opens is closed by a
// delimiter item instead.
const QByteArray kUndefined("\xFF\xFF\xFF\xFF", 4);

QByteArray tag(quint16 group, quint16 element) {
  return le16(group) + le16(element);
}

// An item header is the item tag followed by four length bytes, either le32(n) or kUndefined.
QByteArray item(const QByteArray &length) {
  return tag(0xFFFE, 0xE000) + length;
}
// Both delimiters carry a zero length. When closing one level, kItemEnd must come before
// kSequenceEnd.
const QByteArray kItemEnd = tag(0xFFFE, 0xE00D) + le32(0);
const QByteArray kSequenceEnd = tag(0xFFFE, 0xE0DD) + le32(0);

/// (0008,1115) Referenced Series Sequence nested `levels` deep with undefined lengths
/// (Explicit VR), a name in the innermost item.
QByteArray deepUndefined(int levels) {
  QByteArray out =
      encodeExplicitLittle({{0x0008, 0x0016, "UI", padded("1.2.840.10008.5.1.4.1.1.7", '\0')}});
  // Each level is a 12-byte Explicit VR SQ header (tag, "SQ", two reserved bytes, undefined
  // length) followed by an open 8-byte item, so levels can be opened without knowing any length.
  for (int i = 0; i < levels; ++i)
    out += tag(0x0008, 0x1115) + "SQ" + QByteArray(2, '\0') + kUndefined + item(kUndefined);
  out += encodeExplicitLittle({{0x0010, 0x0010, "PN", padded("Deep^Down")}});
  // Closing walks back out with one item end and one sequence end per level, innermost first,
  // which keeps the nesting balanced.
  for (int i = 0; i < levels; ++i)
    out += kItemEnd + kSequenceEnd;
  return out;
}

/// The same nesting with defined lengths in Implicit VR, where only the dictionary
/// tells that (0008,1115) is a sequence.
QByteArray deepDefinedImplicit(int levels) {
  // The data is built inside out, because each defined length must cover everything inside it. The
  // name element is 18 bytes, and each level adds an 8-byte item header and an 8-byte sequence
  // header. One level therefore gives an item length of 18, a sequence length of 26 and 34 bytes
  // in all.
  QByteArray inner = tag(0x0010, 0x0010) + le32(10) + "Deep^Down ";
  for (int i = 0; i < levels; ++i) {
    const QByteArray wrapped = item(le32(static_cast<quint32>(inner.size()))) + inner;
    inner = tag(0x0008, 0x1115) + le32(static_cast<quint32>(wrapped.size())) + wrapped;
  }
  return inner;
}

/// Deflate without zlib's header and trailer, as the Deflated transfer syntax keeps it.
QByteArray rawDeflate(const QByteArray &bytes) {
  // qCompress returns a four-byte size, then a zlib stream: a two-byte header, the deflate data
  // and a four-byte Adler-32 trailer. Dropping the two header bytes and the trailer, six bytes in
  // all, leaves the bare deflate data.
  const QByteArray zlib = qCompress(bytes, 9).mid(4); // Qt puts the size first
  return zlib.mid(2, zlib.size() - 6);
}

// This SOP Class UID element goes first in hand-made data sets, so each file reads as an ordinary
// object and only the part under test is broken.
const QByteArray kSopClassElement =
    encodeExplicitLittle({{0x0008, 0x0016, "UI", padded("1.2.840.10008.5.1.4.1.1.7", '\0')}});

// The image is 33 x 21 with 12 bits stored. The value (i*97)%4096 never exceeds 4095, so every
// pixel fits the stored bits.
PixelImage smallImage() {
  PixelImage image;
  image.width = 33;
  image.height = 21;
  image.bitsStored = 12;
  for (int i = 0; i < image.width * image.height; ++i)
    image.grey.push_back(static_cast<uint16_t>((i * 97) % 4096));
  return image;
}

} // namespace

// Every case must be refused by both read and the check, and both messages must carry the same
// phrase.
TEST(ElementStructure, DeepNestingAndImpossibleLengthsAreRefusedBeforeParsing) {
  TempStation st(false);
  struct Case {
    const char *name;
    QByteArray content;
    const char *why;
  };
  // 10000 levels nest far past the accepted depth in four forms: Explicit VR with undefined
  // lengths, Implicit VR with defined lengths, deflated, and a data set with no preamble or meta
  // header. The length cases claim 0xFFFFFFF0 bytes with only a few present, or a 4000-byte item
  // inside a 16-byte sequence. The open cases never send a sequence delimiter, and cut-header ends
  // right after a tag.
  const std::vector<Case> cases{
      {"deep-undefined.dcm", part10File(kExplicitLittle, deepUndefined(10000)), "nested deeper"},
      {"deep-defined.dcm", part10File(kImplicitLittle, deepDefinedImplicit(10000)),
       "nested deeper"},
      {"deep-deflated.dcm", part10File("1.2.840.10008.1.2.1.99", rawDeflate(deepUndefined(10000))),
       "nested deeper"},
      {"deep-bare.dcm", deepUndefined(10000), "nested deeper"},
      {"huge-ob.dcm",
       part10File(kExplicitLittle, kSopClassElement + tag(0x0009, 0x1010) + "OB" +
                                       QByteArray(2, '\0') + le32(0xFFFFFFF0u) + "abcd"),
       "more than the file holds"},
      {"huge-implicit.dcm",
       part10File(kImplicitLittle, tag(0x0010, 0x0010) + le32(0xFFFFFFF0u) + "Doe^John"),
       "more than the file holds"},
      {"item-beyond-sequence.dcm",
       part10File(kExplicitLittle, kSopClassElement + tag(0x0008, 0x1115) + "SQ" +
                                       QByteArray(2, '\0') + le32(16) + item(le32(4000)) +
                                       QByteArray(40, 'x')),
       "more than the file holds"},
      {"open-sequence.dcm",
       part10File(kExplicitLittle,
                  kSopClassElement + tag(0x0008, 0x1115) + "SQ" + QByteArray(2, '\0') + kUndefined +
                      item(kUndefined) +
                      encodeExplicitLittle({{0x0010, 0x0010, "PN", padded("Never^Closed")}})),
       "never closed"},
      {"open-fragments.dcm",
       part10File(kExplicitLittle, kSopClassElement + tag(0x7FE0, 0x0010) + "OB" +
                                       QByteArray(2, '\0') + kUndefined + item(le32(0)) +
                                       item(le32(4)) + "\xFF\xD8\xFF\xD9"),
       "never closed"},
      {"cut-header.dcm", part10File(kExplicitLittle, kSopClassElement + tag(0x0010, 0x0010)),
       "inside an element header"},
  };
  for (const Case &c : cases) {
    const QString path = st.write(c.name, c.content);
    try {
      DicomObject::read(path);
      ADD_FAILURE() << "read " << c.name;
    } catch (const DataError &e) {
      // The exception from read must name both the cause and the file, so a message from a batch
      // can be traced to its source.
      EXPECT_TRUE(QString(e.what()).contains(c.why)) << c.name << ": " << e.what();
      EXPECT_TRUE(QString(e.what()).contains(c.name)) << e.what();
    }
    // The check must not throw on the same bytes. It reports Damaged, with a reason carrying the
    // same phrase.
    const FileCheck check = checkDicomFile(path);
    EXPECT_EQ(check.kind, FileKind::Damaged) << c.name;
    EXPECT_TRUE(check.reason.contains(c.why)) << c.name << ": " << check.reason.toStdString();
  }

  // Real nesting stays readable: a few levels, and up to the limit.
  for (int levels : {3, 64}) {
    // 64 levels must still read in both encodings, while 65 levels in Explicit VR must throw
    // (checked below).
    const QString deep = st.write("nested.dcm", part10File(kExplicitLittle, deepUndefined(levels)));
    EXPECT_NO_THROW(DicomObject::read(deep)) << levels;
    const QString implicit =
        st.write("nested-implicit.dcm", part10File(kImplicitLittle, deepDefinedImplicit(levels)));
    EXPECT_NO_THROW(DicomObject::read(implicit)) << levels;
  }
  EXPECT_THROW(
      DicomObject::read(st.write("over.dcm", part10File(kExplicitLittle, deepUndefined(65)))),
      DataError);
}

// Images written by DicomObject must be recognised in every transfer syntax it writes. Objects
// that are no image must be told apart by kind and named in the reason.
TEST(FileCheck, ImagesAndObjectsThatAreNoImagesAreToldApart) {
  TempStation st(false);
  DicomObject image;
  image.setText({0x0008, 0x0016}, "1.2.840.10008.5.1.4.1.1.1");
  image.setText({0x0008, 0x0018}, newUid());
  image.setPixels(smallImage());
  for (const auto &[name, syntax] : std::vector<std::pair<QString, TransferSyntax>>{
           {"plain.dcm", TransferSyntax::ExplicitLittle},
           {"implicit.dcm", TransferSyntax::ImplicitLittle},
           {"deflated.dcm", TransferSyntax::Deflated},
           {"jpeg.dcm", TransferSyntax::JpegLossless},
           {"rle.dcm", TransferSyntax::RleLossless}}) {
    // One object is written once per syntax, so only the encoding differs between the files.
    image.write(st.path(name), syntax);
    const FileCheck check = checkDicomFile(st.path(name));
    EXPECT_EQ(check.kind, FileKind::Image) << name.toStdString() << check.reason.toStdString();
    EXPECT_TRUE(check.pixelsDecodable) << name.toStdString();
    // The name is resolved from the SOP Class UID set on the object, whatever the transfer syntax.
    EXPECT_EQ(check.sopClassName.toStdString(), "ComputedRadiographyImageStorage");
  }

  struct Case {
    const char *name;
    QByteArray content;
    FileKind kind;
    const char *reason;
  };
  // The SOP class is written both into the meta header and into the data set, and no image module
  // or pixel data follows.
  const auto noPixels = [](const char *sopClass) {
    return part10File(kExplicitLittle,
                      encodeExplicitLittle({{0x0008, 0x0016, "UI", padded(sopClass, '\0')},
                                            {0x0010, 0x0010, "PN", padded("Doe^Jane")}}),
                      sopClass);
  };
  // Rows and Columns of 4000 at 16 bits claim 32,000,000 bytes of pixels, but only 100 bytes
  // follow.
  std::vector<RawElement> tooLarge{
      {0x0008, 0x0016, "UI", padded("1.2.840.10008.5.1.4.1.1.7", '\0')}};
  for (const RawElement &e : imageModule(1, "MONOCHROME2", 4000, 4000, 16))
    tooLarge.push_back(e);
  tooLarge.push_back({0x7FE0, 0x0010, "OW", QByteArray(100, '\x10')});
  // Ten frames of 4 x 4 at 8 bits claim 160 bytes, but only 16 follow. The reason must name the
  // frame count.
  std::vector<RawElement> frames{{0x0008, 0x0016, "UI", padded("1.2.840.10008.5.1.4.1.1.7", '\0')}};
  for (const RawElement &e : imageModule(1, "MONOCHROME2", 4, 4, 8, 0, 10))
    frames.push_back(e);
  frames.push_back({0x7FE0, 0x0010, "OB", QByteArray(16, '\x10')});
  // Here pixel data has no image module at all. Without Rows and Columns no size can be checked,
  // and that counts as damage rather than as short pixels.
  std::vector<RawElement> noRows{{0x0008, 0x0016, "UI", padded("1.2.840.10008.5.1.4.1.1.7", '\0')},
                                 {0x7FE0, 0x0010, "OB", QByteArray(16, '\x10')}};
  // Text or empty input is NotDicom, and a DICOMDIR with an empty record sequence is an object
  // without pixels. Every reason must also contain the case's file name.
  const std::vector<Case> cases{
      {"report.dcm", noPixels("1.2.840.10008.5.1.4.1.1.88.11"), FileKind::NoPixelData,
       "BasicTextSRStorage"},
      {"plan.dcm", noPixels("1.2.840.10008.5.1.4.1.1.481.5"), FileKind::NoPixelData,
       "RTPlanStorage"},
      {"ecg.dcm", noPixels("1.2.840.10008.5.1.4.1.1.9.1.1"), FileKind::NoPixelData,
       "TwelveLeadECGWaveformStorage"},
      {"DICOMDIR",
       part10File(kExplicitLittle,
                  encodeExplicitLittle({{0x0004, 0x1130, "CS", padded("QUENDRIL")}}) +
                      tag(0x0004, 0x1220) + "SQ" + QByteArray(2, '\0') + le32(0),
                  "1.2.840.10008.1.3.10"),
       FileKind::NoPixelData, "MediaStorageDirectoryStorage"},
      {"too-large.dcm", explicitLittleFile(tooLarge), FileKind::PixelDataTooShort, "4000 x 4000"},
      {"frames.dcm", explicitLittleFile(frames), FileKind::PixelDataTooShort, "10 frames"},
      {"no-rows.dcm", explicitLittleFile(noRows), FileKind::Damaged, "Unusable image size"},
      {"notes.txt", "Not a DICOM file, only a note on the exposure.\n", FileKind::NotDicom,
       "notes.txt"},
      {"empty.dcm", {}, FileKind::NotDicom, "empty"},
  };
  for (const Case &c : cases) {
    const FileCheck check = checkDicomFile(st.write(c.name, c.content));
    EXPECT_EQ(check.kind, c.kind) << c.name << ": " << check.reason.toStdString();
    EXPECT_FALSE(check.isImage()) << c.name;
    EXPECT_TRUE(check.reason.contains(c.reason)) << c.name << ": " << check.reason.toStdString();
    EXPECT_TRUE(check.reason.contains(c.name)) << c.name << ": " << check.reason.toStdString();
  }
  // For an object that is not an image, the UID is still reported alongside the resolved name.
  EXPECT_EQ(checkDicomFile(st.path("report.dcm")).sopClassUid, "1.2.840.10008.5.1.4.1.1.88.11");
  // The claimed size is refused when the pixels are asked for, too.
  EXPECT_THROW(DicomObject::read(st.path("too-large.dcm")).pixels(), DataError);
}

// A JPEG frame of 33 x 21 under a header that says 4000 x 4000 must be reported as Damaged.
TEST(FileCheck, CompressedFramesMustMatchTheirImageSize) {
  TempStation st(false);
  DicomObject image;
  image.setText({0x0008, 0x0016}, "1.2.840.10008.5.1.4.1.1.1");
  image.setPixels(smallImage());
  image.write(st.path("jpeg.dcm"), TransferSyntax::JpegLossless);
  DicomObject lying = DicomObject::read(st.path("jpeg.dcm"));
  // Only the header changes. The encapsulated frame from the first write is kept, so it is still
  // 33 x 21 when written again.
  lying.setNumber({0x0028, 0x0010}, 4000);
  lying.setNumber({0x0028, 0x0011}, 4000);
  lying.write(st.path("lying.dcm"), TransferSyntax::JpegLossless);
  const FileCheck check = checkDicomFile(st.path("lying.dcm"));
  EXPECT_EQ(check.kind, FileKind::Damaged);
  // The check reports the size the frame really has, while the DataError from pixels() below
  // reports the claimed size.
  EXPECT_TRUE(check.reason.contains("33 x 21")) << check.reason.toStdString();
  try {
    DicomObject::read(st.path("lying.dcm")).pixels();
    ADD_FAILURE() << "decoded a frame of the wrong size";
  } catch (const DataError &e) {
    EXPECT_TRUE(QString(e.what()).contains("Rows and Columns say 4000 x 4000")) << e.what();
  }

  // A compression without a decoder here is still an image to store.
  std::vector<RawElement> module;
  for (const RawElement &e : imageModule(1, "MONOCHROME2", 21, 33, 8))
    module.push_back(e);
  // The pixel data is encapsulated: an empty basic offset table item, one 8-byte fragment and a
  // sequence delimiter, under a transfer syntax the check has no decoder for.
  const QByteArray dataSet = kSopClassElement + encodeExplicitLittle(module) + tag(0x7FE0, 0x0010) +
                             "OB" + QByteArray(2, '\0') + kUndefined + item(le32(0)) +
                             item(le32(8)) + QByteArray(8, '\x42') + kSequenceEnd;
  const FileCheck mpeg =
      checkDicomFile(st.write("mpeg.dcm", part10File("1.2.840.10008.1.2.4.100", dataSet)));
  // Such a file is still an image, but pixelsDecodable stays false.
  EXPECT_EQ(mpeg.kind, FileKind::Image) << mpeg.reason.toStdString();
  EXPECT_FALSE(mpeg.pixelsDecodable);
}
