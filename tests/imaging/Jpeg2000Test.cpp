/*
 * Builds DICOM files whose pixel data are encapsulated JPEG 2000 codestreams, then checks that
 * reading them gives back the exact source samples. encodeJ2k turns a PixelImage into a lossless
 * codestream with OpenJPEG, writing into a QByteArray through the three stream callbacks.
 * fragmentItem and j2kFile wrap one or more such codestreams into pixel data, with image
 * attributes taken from the same PixelImage. greyImage and rgbImage supply the sources, and
 * expectSamePixels compares what is decoded. The tests cover several depths and photometric
 * interpretations, frame lookup with and without an offset table, and refusal of damaged or
 * mismatched streams.
 */
#include "dicom/DicomFileCheck.h"
#include "dicom/DicomObject.h"
#include "imaging/DataError.h"
#include "support/ToolRun.h"

#include "dicom/DicomTestFiles.h"
#include "support/TempStation.h"

#include <gtest/gtest.h>

#include <openjpeg.h>

#include <cstring>

using namespace quendril::dicom;
using namespace quendril::imaging;
using namespace quendril::test;

namespace {

// OpenJPEG write callback: appends the block to the QByteArray passed as user data and reports the
// whole count as written.
OPJ_SIZE_T appendTo(void *buffer, OPJ_SIZE_T count, void *user) {
  static_cast<QByteArray *>(user)->append(static_cast<const char *>(buffer),
                                          static_cast<qsizetype>(count));
  return count;
}
// The output only grows at its end, so the seek and skip callbacks report failure instead of
// moving.
OPJ_BOOL seekNowhere(OPJ_OFF_T, void *) {
  return OPJ_FALSE;
}
OPJ_OFF_T skipNowhere(OPJ_OFF_T, void *) {
  return -1;
}

/// A lossless JPEG 2000 codestream (reversible 5/3 wavelet) of `image`, colour with
/// the reversible colour transform when `mct`.
QByteArray encodeJ2k(const PixelImage &image, bool mct) {
  const int components = image.samples;
  // One component per sample, each at full resolution (dx = dy = 1); grey takes bitsStored as its
  // precision, colour is always 8 bits.
  std::vector<opj_image_cmptparm_t> parts(static_cast<size_t>(components));
  for (opj_image_cmptparm_t &p : parts) {
    std::memset(&p, 0, sizeof p);
    p.dx = p.dy = 1;
    p.w = static_cast<OPJ_UINT32>(image.width);
    p.h = static_cast<OPJ_UINT32>(image.height);
    p.prec = static_cast<OPJ_UINT32>(image.isGrey() ? image.bitsStored : 8);
    p.sgnd = image.isSigned ? 1 : 0;
  }
  // Three components get the sRGB colour space and any other count grey; the image area (x1, y1)
  // is then set to the full size.
  opj_image_t *j2k = opj_image_create(static_cast<OPJ_UINT32>(components), parts.data(),
                                      components == 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY);
  j2k->x1 = static_cast<OPJ_UINT32>(image.width);
  j2k->y1 = static_cast<OPJ_UINT32>(image.height);
  const size_t pixels = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  // Samples are copied into per-component planes: for colour, component c of pixel p comes from
  // rgb[p * 3 + c]; grey goes in less signedOffset(), matching the sgnd flag set on the
  // components.
  for (size_t p = 0; p < pixels; ++p)
    for (int c = 0; c < components; ++c)
      j2k->comps[c].data[p] = image.isGrey()
                                  ? static_cast<OPJ_INT32>(image.grey[p]) - image.signedOffset()
                                  : image.rgb[p * 3 + static_cast<size_t>(c)];
  opj_cparameters_t parameters;
  opj_set_default_encoder_parameters(&parameters);
  // tcp_mct asks the encoder for the colour transform only when `mct`; the codestream uses three
  // resolution levels.
  parameters.tcp_mct = mct ? 1 : 0;
  parameters.numresolution = 3;
  opj_codec_t *codec = opj_create_compress(OPJ_CODEC_J2K);
  QByteArray out;
  // An output stream (OPJ_FALSE) with a 65536-byte buffer, drained through appendTo into `out`.
  opj_stream_t *stream = opj_stream_create(1 << 16, OPJ_FALSE);
  opj_stream_set_user_data(stream, &out, nullptr);
  opj_stream_set_write_function(stream, appendTo);
  opj_stream_set_seek_function(stream, seekNowhere);
  opj_stream_set_skip_function(stream, skipNowhere);
  // && short-circuits, so each step runs only after the previous one succeeded, while the stream,
  // codec and image are destroyed on every path. EXPECT_TRUE is used because ASSERT_TRUE cannot be
  // used in a function that returns a value; after a failure the returned bytes may be partial or
  // empty.
  const bool encoded = opj_setup_encoder(codec, &parameters, j2k) &&
                       opj_start_compress(codec, j2k, stream) && opj_encode(codec, stream) &&
                       opj_end_compress(codec, stream);
  opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  opj_image_destroy(j2k);
  EXPECT_TRUE(encoded);
  return out;
}

// A 61 x 37 image. Each sample is base plus the index run through a multiply, shifted down 9 bits
// and reduced modulo the range, so the values scatter over the range. A signed image centres its
// range on 32768: for 12 bits the base is 32768 - 2048 = 30720 and samples lie in 30720..34815.
PixelImage greyImage(int bits, bool isSigned) {
  PixelImage image;
  image.width = 61;
  image.height = 37;
  image.bitsStored = bits;
  image.isSigned = isSigned;
  const unsigned range = 1u << bits;
  const unsigned base = isSigned ? 32768 - range / 2 : 0;
  for (int i = 0; i < image.width * image.height; ++i)
    image.grey.push_back(
        static_cast<uint16_t>(base + (static_cast<unsigned>(i) * 2654435761u >> 9) % range));
  // The first two samples are forced to the lowest and highest values, so both ends of the range
  // get encoded.
  image.grey[0] = static_cast<uint16_t>(base);
  image.grey[1] = static_cast<uint16_t>(base + range - 1);
  return image;
}

// A 29 x 17 interleaved RGB image with samples (i * 73 + i / 3) % 256; for example i = 4 gives 293
// % 256 = 37.
PixelImage rgbImage() {
  PixelImage image;
  image.width = 29;
  image.height = 17;
  image.samples = 3;
  image.photometric = Photometric::Rgb;
  image.bitsStored = 8;
  for (int i = 0; i < image.width * image.height * 3; ++i)
    image.rgb.push_back(static_cast<uint8_t>((i * 73 + i / 3) % 256));
  return image;
}

// Wraps bytes as one item: tag (FFFE,E000), a 32-bit little-endian length, then the bytes. A
// 101-byte codestream becomes 102 bytes with length 102.
QByteArray fragmentItem(QByteArray bytes) {
  if (bytes.size() % 2)
    bytes.append('\0'); // fragments have even length; a codestream ends at its EOC marker
  return le16(0xFFFE) + le16(0xE000) + le32(static_cast<quint32>(bytes.size())) + bytes;
}

/// An encapsulated JPEG 2000 file of `frames` codestreams, each in one fragment,
/// with a Basic Offset Table when `withTable`.
QByteArray j2kFile(const PixelImage &image, const char *photometric,
                   const std::vector<QByteArray> &frames, bool withTable,
                   const char *syntax = "1.2.840.10008.1.2.4.90") {
  // Bits allocated is 16 for grey with more than 8 bits stored and 8 otherwise; colour always
  // stores 8 bits.
  const quint16 bits = static_cast<quint16>(image.isGrey() ? (image.bitsStored > 8 ? 16 : 8) : 8);
  std::vector<RawElement> elements{
      {0x0008, 0x0016, "UI", padded("1.2.840.10008.5.1.4.1.1.7", '\0')},
      {0x0028, 0x0002, "US", le16(static_cast<quint16>(image.samples))},
      {0x0028, 0x0004, "CS", padded(photometric)}};
  // Planar configuration 0 is written only for colour, and the number of frames only when there is
  // more than one.
  if (image.samples == 3)
    elements.push_back({0x0028, 0x0006, "US", le16(0)});
  if (frames.size() > 1)
    elements.push_back({0x0028, 0x0008, "IS", padded(QByteArray::number(int(frames.size())))});
  const quint16 stored = static_cast<quint16>(image.isGrey() ? image.bitsStored : 8);
  elements.push_back({0x0028, 0x0010, "US", le16(static_cast<quint16>(image.height))});
  elements.push_back({0x0028, 0x0011, "US", le16(static_cast<quint16>(image.width))});
  elements.push_back({0x0028, 0x0100, "US", le16(bits)});
  elements.push_back({0x0028, 0x0101, "US", le16(stored)});
  // The high bit sits one below bits stored, e.g. 11 for 12 stored bits.
  elements.push_back({0x0028, 0x0102, "US", le16(static_cast<quint16>(stored - 1))});
  elements.push_back({0x0028, 0x0103, "US", le16(image.isSigned ? 1 : 0)});
  QByteArray table, fragments;
  // Each table entry is the offset of its frame's item from the start of the first fragment item.
  // Frames of 1000 and 801 bytes give offsets 0 and 1008 (8 header bytes plus 1000).
  for (const QByteArray &frame : frames) {
    table += le32(static_cast<quint32>(fragments.size()));
    fragments += fragmentItem(frame);
  }
  // Pixel data in explicit VR OB with two reserved bytes and undefined length. The first item is
  // the offset table, empty when `withTable` is false, then come the fragments and a sequence
  // delimiter of length 0.
  const QByteArray pixelData = le16(0x7FE0) + le16(0x0010) + "OB" + QByteArray(2, '\0') +
                               QByteArray("\xFF\xFF\xFF\xFF", 4) +
                               fragmentItem(withTable ? table : QByteArray()) + fragments +
                               le16(0xFFFE) + le16(0xE0DD) + le32(0);
  return part10File(syntax, encodeExplicitLittle(elements) + pixelData);
}

// Size, sample count, signedness and every sample must match; photometric and bitsStored are not
// compared.
void expectSamePixels(const PixelImage &back, const PixelImage &source) {
  EXPECT_EQ(back.width, source.width);
  EXPECT_EQ(back.height, source.height);
  EXPECT_EQ(back.samples, source.samples);
  EXPECT_EQ(back.isSigned, source.isSigned);
  EXPECT_TRUE(back.grey == source.grey);
  EXPECT_TRUE(back.rgb == source.rgb);
}

} // namespace

TEST(Jpeg2000, LosslessFramesDecodeToTheirSourcePixels) {
  TempStation st(false);
  // Each case pairs a source image with the photometric value written, whether the codestream uses
  // the colour transform (only the YBR_RCT case) and the transfer syntax UID; both UIDs appear
  // among the cases.
  struct Case {
    const char *name;
    PixelImage image;
    const char *photometric;
    bool mct;
    const char *syntax;
  };
  const std::vector<Case> cases{
      {"grey12.dcm", greyImage(12, false), "MONOCHROME2", false, "1.2.840.10008.1.2.4.90"},
      {"grey16.dcm", greyImage(16, false), "MONOCHROME2", false, "1.2.840.10008.1.2.4.91"},
      {"signed12.dcm", greyImage(12, true), "MONOCHROME2", false, "1.2.840.10008.1.2.4.90"},
      {"grey8.dcm", greyImage(8, false), "MONOCHROME1", false, "1.2.840.10008.1.2.4.90"},
      {"rct.dcm", rgbImage(), "YBR_RCT", true, "1.2.840.10008.1.2.4.90"},
      {"rgb.dcm", rgbImage(), "RGB", false, "1.2.840.10008.1.2.4.91"}};
  // stored.dcm is overwritten by each case, and SCOPED_TRACE labels failures with the case's file
  // name.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = st.write(
        c.name, j2kFile(c.image, c.photometric, {encodeJ2k(c.image, c.mct)}, false, c.syntax));
    // The file check must classify the file as an image with decodable pixels before the object
    // itself is read.
    const FileCheck check = checkDicomFile(path);
    EXPECT_EQ(check.kind, FileKind::Image) << check.reason.toStdString();
    EXPECT_TRUE(check.pixelsDecodable);
    const DicomObject object = DicomObject::read(path);
    const PixelImage back = object.pixels();
    expectSamePixels(back, c.image);
    // Stored again (as the import does, asking for Explicit VR Little Endian), the
    // object keeps its compressed pixels as they came.
    object.write(st.path("stored.dcm"), TransferSyntax::ExplicitLittle);
    const DicomObject stored = DicomObject::read(st.path("stored.dcm"));
    // The transfer syntax in the file meta must still be the case's compressed one, although the
    // write asked for Explicit VR Little Endian.
    EXPECT_EQ(stored.text({0x0002, 0x0010}).toStdString(), c.syntax);
    expectSamePixels(stored.pixels(), c.image);
    // dcmdump, as a second reader, must accept the stored file and list its pixel data as an
    // encapsulated pixel sequence.
    const quendril::test::ToolRun dump = quendril::test::dcmdump({"-E", st.path("stored.dcm")});
    ASSERT_TRUE(dump.ran) << "dcmdump did not run";
    EXPECT_EQ(dump.exitCode, 0) << dump.err.toStdString();
    EXPECT_TRUE(dump.out.contains("(7fe0,0010) OB (PixelSequence")) << dump.out.toStdString();
  }
}

TEST(Jpeg2000, FramesAreFoundWithAndWithoutAnOffsetTable) {
  TempStation st(false);
  const PixelImage first = greyImage(12, false);
  // The second frame is the first one reversed, so reading one frame twice or in the wrong order
  // fails the comparison.
  PixelImage second = first;
  std::reverse(second.grey.begin(), second.grey.end());
  const std::vector<QByteArray> frames{encodeJ2k(first, false), encodeJ2k(second, false)};
  // The same file is rewritten on each pass and only the offset table differs; without the table,
  // the frames have to be found from the fragment items alone.
  for (bool withTable : {true, false}) {
    const QString path = st.write("frames.dcm", j2kFile(first, "MONOCHROME2", frames, withTable));
    EXPECT_EQ(checkDicomFile(path).kind, FileKind::Image)
        << checkDicomFile(path).reason.toStdString();
    const DicomObject o = DicomObject::read(path);
    EXPECT_EQ(o.frameCount(), 2);
    expectSamePixels(o.pixels(0), first);
    expectSamePixels(o.pixels(1), second);
  }
}

TEST(Jpeg2000, DamagedOrMismatchedCodestreamsAreRefused) {
  TempStation st(false);
  const PixelImage image = greyImage(12, false);
  const QByteArray stream = encodeJ2k(image, false);
  // The header of `larger` claims 4000 x 4000 while the codestream holds 61 x 37.
  PixelImage larger = image;
  larger.width = 4000;
  larger.height = 4000;
  // The cases are the first third of a codestream, 64 bytes of 0x5A that are no codestream, and a
  // size mismatch; `why` must appear in the DataError message.
  struct Case {
    const char *name;
    QByteArray content;
    const char *why;
  };
  const std::vector<Case> cases{
      {"cut.dcm", j2kFile(image, "MONOCHROME2", {stream.left(stream.size() / 3)}, false),
       "JPEG 2000"},
      {"garbage.dcm", j2kFile(image, "MONOCHROME2", {QByteArray(64, '\x5A')}, false),
       "no JPEG 2000 codestream"},
      {"larger.dcm", j2kFile(larger, "MONOCHROME2", {stream}, false), "Rows and Columns say"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = st.write(c.name, c.content);
    try {
      // pixels() must throw DataError; returning anything counts as a failure.
      DicomObject::read(path).pixels();
      ADD_FAILURE() << "decoded";
    } catch (const DataError &e) {
      EXPECT_TRUE(QString(e.what()).contains(c.why)) << e.what();
    }
  }
  // Only the size mismatch is also put through the file check, which must call it damaged.
  EXPECT_EQ(checkDicomFile(st.path("larger.dcm")).kind, FileKind::Damaged);
}
