/*
 * Checks overlay planes kept on a DicomObject: writing them in every transfer syntax and reading
 * them back, replacing and removing them, refusing unusable ones, and reading planes from files
 * made by other writers. marker and an odd-sized plane give packed data whose words a dcmdump
 * listing shows, and expectSamePlane compares every field and the bit vector. As the dumped and
 * checked tags show, the plane at index n lives in group 6000 plus 2n, so index 0 uses 6000, 2
 * uses 6004 and 3 uses 6006.
 */
#include "dicom/DicomObject.h"
#include "imaging/DataError.h"
#include "support/ToolRun.h"

#include "dicom/DicomTestFiles.h"
#include "support/TempStation.h"

#include <gtest/gtest.h>

using namespace quendril::dicom;
using namespace quendril::imaging;
using namespace quendril::test;

namespace {

// 40 x 30 grey pixels at 12 bits, (i * 37) % 4096, written under the overlays.
PixelImage smallImage() {
  PixelImage image;
  image.width = 40;
  image.height = 30;
  image.bitsStored = 12;
  for (int i = 0; i < image.width * image.height; ++i)
    image.grey.push_back(static_cast<uint16_t>((i * 37) % 4096));
  return image;
}

/// An "R" side marker: 16 columns so that each row is one word of Overlay Data; the
/// first pixel of row 0 and the last pixel of row 1 are set, so the packed words show
/// the bit order (0001 and 8000).
OverlayPlane marker(int index) {
  // 5 rows by 16 columns with one set bit per row: (0,0), (1,15), (2,6), (3,9), (4,12). Packed one
  // word per row, these give 0001, 8000, 0040, 0200 and 1000, as the dump check expects.
  OverlayPlane plane = OverlayPlane::blank(index, 5, 16);
  plane.setBit(0, 0, true);
  plane.setBit(1, 15, true);
  for (int r = 2; r < 5; ++r)
    plane.setBit(r, r * 3, true);
  plane.originRow = 3;
  plane.originColumn = 20;
  plane.label = "R";
  // The non-ASCII description checks that text survives the round trip.
  plane.description = QString::fromUtf8("Seitenmarke höger");
  return plane;
}

void expectSamePlane(const OverlayPlane &a, const OverlayPlane &b) {
  EXPECT_EQ(a.index, b.index);
  EXPECT_EQ(a.rows, b.rows);
  EXPECT_EQ(a.columns, b.columns);
  EXPECT_EQ(a.originRow, b.originRow);
  EXPECT_EQ(a.originColumn, b.originColumn);
  EXPECT_EQ(a.type.toStdString(), b.type.toStdString());
  EXPECT_EQ(a.label.toStdString(), b.label.toStdString());
  EXPECT_EQ(a.description.toStdString(), b.description.toStdString());
  EXPECT_TRUE(a.bits == b.bits);
}

// The parameter is the transfer syntax the object is written in.
class OverlayRoundTrip : public testing::TestWithParam<TransferSyntax> {};

} // namespace

TEST_P(OverlayRoundTrip, PlanesSurviveEveryTransferSyntaxAndOtherReadersSeeThem) {
  TempStation st(false);
  DicomObject o;
  o.setText({0x0008, 0x0016}, "1.2.840.10008.5.1.4.1.1.1");
  o.setText({0x0008, 0x0018}, newUid());
  o.setPixels(smallImage());
  // 7 x 9 = 63 bits, not a multiple of 16, so the last word is only partly filled.
  OverlayPlane second = OverlayPlane::blank(3, 7, 9); // an odd number of bits
  second.setBit(6, 8, true);
  second.type = "R";
  o.setOverlayPlane(0, marker(0));
  o.setOverlayPlane(3, second);
  const QString file = st.path("marked.dcm");
  // The syntaxes include compressed ones; the overlay data must survive beside the encoded pixel
  // data.
  o.write(file, GetParam());

  const DicomObject back = DicomObject::read(file);
  const std::vector<OverlayPlane> planes = back.overlayPlanes();
  ASSERT_EQ(planes.size(), 2u);
  expectSamePlane(planes[0], marker(0));
  expectSamePlane(planes[1], second);
  EXPECT_TRUE(back.pixels().grey == smallImage().grey);

  // The dump lines cover plane 0's rows, columns, type, origin 3\20, one allocated bit at position
  // 0, label and packed words, plus plane 3's rows and type.
  const quendril::test::ToolRun dump = quendril::test::dcmdump({"-E", "+L", file});
  ASSERT_TRUE(dump.ran) << "dcmdump did not run";
  EXPECT_EQ(dump.exitCode, 0) << dump.err.toStdString();
  EXPECT_FALSE(dump.err.contains("E: ")) << dump.err.toStdString();
  for (const char *line :
       {"(6000,0010) US 5", "(6000,0011) US 16", "(6000,0040) CS [G]", "(6000,0050) SS 3\\20",
        "(6000,0100) US 1", "(6000,0102) US 0", "(6000,1500) LO [R]",
        "(6000,3000) OW 0001\\8000\\0040\\0200\\1000", "(6006,0010) US 7", "(6006,0040) CS [R]"})
    EXPECT_TRUE(dump.out.contains(line)) << line << "\n" << dump.out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(AllSyntaxes, OverlayRoundTrip,
                         testing::Values(TransferSyntax::ImplicitLittle,
                                         TransferSyntax::ExplicitLittle,
                                         TransferSyntax::ExplicitBig, TransferSyntax::Deflated,
                                         TransferSyntax::JpegLossless,
                                         TransferSyntax::JpegLsLossless,
                                         TransferSyntax::RleLossless));

TEST(OverlayPlane, ReplacedAndRemovedPlanesLeaveNoAttributeBehind) {
  DicomObject o;
  o.setOverlayPlane(2, marker(2));
  OverlayPlane smaller = OverlayPlane::blank(2, 2, 2);
  smaller.setBit(1, 1, true);
  o.setOverlayPlane(2, smaller); // no label or description: the old ones go
  ASSERT_EQ(o.overlayPlanes().size(), 1u);
  expectSamePlane(o.overlayPlanes()[0], smaller);
  // The old label (1500) and description (0022) attributes must be gone, not just hidden.
  EXPECT_FALSE(o.has({0x6004, 0x1500}));
  EXPECT_FALSE(o.has({0x6004, 0x0022}));
  o.removeOverlayPlane(2);
  o.removeOverlayPlane(5); // absent: nothing happens
  EXPECT_TRUE(o.overlayPlanes().empty());
  // After removal no rows attribute of group 6004 remains either.
  EXPECT_FALSE(o.has({0x6004, 0x0010}));
}

TEST(OverlayPlane, UnusablePlanesAreRefusedAndTheObjectKeepsItsPlanes) {
  DicomObject o;
  o.setOverlayPlane(0, marker(0));
  OverlayPlane wrongBits = marker(1);
  wrongBits.bits.pop_back();
  OverlayPlane badType = marker(1);
  badType.type = "X";
  OverlayPlane farOrigin = marker(1);
  farOrigin.originRow = 40000;
  // Cases: indexes 16 and -1 outside 0..15, a plane of zero rows, a bit vector one short, the
  // unknown type X, an origin row of 40000 beyond the signed 16-bit range the origin is written
  // in, and a 20001-row plane. Each must throw and leave the object as it was.
  const std::vector<std::pair<int, OverlayPlane>> cases{
      {16, marker(0)}, {-1, marker(0)}, {1, OverlayPlane::blank(1, 0, 4)},    {1, wrongBits},
      {1, badType},    {1, farOrigin},  {1, OverlayPlane::blank(1, 20001, 1)}};
  for (const auto &[index, plane] : cases)
    EXPECT_THROW(o.setOverlayPlane(index, plane), DataError) << index;
  ASSERT_EQ(o.overlayPlanes().size(), 1u);
  expectSamePlane(o.overlayPlanes()[0], marker(0));
  // The failed attempts at index 1 leave no group 6002 attribute.
  EXPECT_FALSE(o.has({0x6002, 0x0010}));
  // An index out of range throws, unlike an absent in-range index, which is ignored.
  EXPECT_THROW(o.removeOverlayPlane(16), DataError);
}

TEST(OverlayPlane, PlanesOfOtherWritersAndDamagedPlanes) {
  TempStation st(false);
  // Writes an explicit little endian file with one plane in group 6000, origin 1\1, and its data
  // under the given VR.
  const auto planeFile = [&](const QString &name, quint16 rows, quint16 columns, const char *vr,
                             const QByteArray &data) {
    return st.write(name, explicitLittleFile({
                              {0x0008, 0x0016, "UI", padded("1.2.840.10008.5.1.4.1.1.7", '\0')},
                              {0x0008, 0x0018, "UI", padded("2.25.77", '\0')},
                              {0x6000, 0x0010, "US", le16(rows)},
                              {0x6000, 0x0011, "US", le16(columns)},
                              {0x6000, 0x0040, "CS", padded("G")},
                              {0x6000, 0x0050, "SS", le16(1) + le16(1)},
                              {0x6000, 0x0100, "US", le16(1)},
                              {0x6000, 0x0102, "US", le16(0)},
                              {0x6000, 0x3000, vr, data},
                          }));
  };
  // OB bytes from another writer: 3 x 4 bits, bits 0, 5 and 11 set.
  const DicomObject ob =
      DicomObject::read(planeFile("ob.dcm", 3, 4, "OB", QByteArray("\x21\x08", 2)));
  ASSERT_EQ(ob.overlayPlanes().size(), 1u);
  const OverlayPlane plane = ob.overlayPlanes()[0];
  // Bits are taken row by row, lowest bit first: bit 5 is row 1, column 1 (5 = 1 * 4 + 1) and bit
  // 11 is row 2, column 3.
  EXPECT_TRUE(plane.bit(0, 0) && plane.bit(1, 1) && plane.bit(2, 3));
  EXPECT_EQ(std::count(plane.bits.begin(), plane.bits.end(), 1), 3);
  // image() holds 1 at x = 3, y = 2, and fromImage rebuilds the same plane from it.
  EXPECT_EQ(plane.image().pixelIndex(3, 2), 1);
  expectSamePlane(OverlayPlane::fromImage(0, plane.image()), plane);

  // A size far beyond the two bytes present: refused before anything is allocated.
  const DicomObject damaged =
      DicomObject::read(planeFile("damaged.dcm", 20000, 20000, "OW", QByteArray(2, '\xFF')));
  try {
    damaged.overlayPlanes();
    ADD_FAILURE() << "a damaged plane was accepted";
  } catch (const DataError &e) {
    // 20000 x 20000 bits need 50,000,000 bytes against the 2 present, and the message must say
    // there are fewer.
    EXPECT_TRUE(QString(e.what()).contains("fewer than")) << e.what();
  }
}
