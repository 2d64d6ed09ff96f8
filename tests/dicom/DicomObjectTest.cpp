/*
 * Exercises DicomObject from end to end. Images built by makeImage and filled in by makeObject are
 * written in every transfer syntax and read back. Hand-built files from the shared helpers cover
 * private values, character sets, damaged input, other pixel layouts, pixel replacement, file
 * writing, UIDs and sequences. Files live in a TempStation folder. External DICOM tools, run
 * through dcmdump and runTool, read files written here and produce others, such as lossy JPEG and
 * a bare data set.
 */
#include "dicom/DicomObject.h"
#include "imaging/DataError.h"

#include "dicom/DicomTestFiles.h"
#include "support/TempStation.h"
#include "support/ToolRun.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <tuple>

using namespace quendril::dicom;
using namespace quendril::imaging;
using namespace quendril::test;

// Readable texts in failure messages.
static void PrintTo(const QString &text, std::ostream *out) {
  *out << '"' << text.toStdString() << '"';
}

namespace {

constexpr Tag kCharset{0x0008, 0x0005}, kSopClass{0x0008, 0x0016}, kSopInstance{0x0008, 0x0018};
constexpr Tag kInstitution{0x0008, 0x0080}, kPatientName{0x0010, 0x0010};
constexpr Tag kPatientId{0x0010, 0x0020}, kTransferSyntax{0x0002, 0x0010};
constexpr Tag kNumberOfFrames{0x0028, 0x0008}, kWindowCenter{0x0028, 0x1050};
constexpr Tag kWindowWidth{0x0028, 0x1051}, kRescaleSlope{0x0028, 0x1053};

// number holds what number() must return for the tag. It is empty where the text is not numeric,
// as for the body part and the raw file name.
struct PrivateValue {
  Tag tag;
  QString text;
  std::optional<double> number;
};

/// The workstation's own values: body part, edge strength and length, rotation, flip,
/// processing state, exposure range, measurement value, raw file name.
const std::vector<PrivateValue> kPrivateValues{{{0x0019, 0x0019}, "Thorax pa", {}},
                                               {{0x0019, 0x0020}, "0.5", 0.5},
                                               {{0x0019, 0x0021}, "7", 7},
                                               {{0x0019, 0x0022}, "90", 90},
                                               {{0x0019, 0x0023}, "-1", -1},
                                               {{0x0019, 0x0024}, "Original", {}},
                                               {{0x0019, 0x0025}, "12.75", 12.75},
                                               {{0x0019, 0x0061}, "3.125", 3.125},
                                               {{0x0019, 0x0099}, "det_0001.raw", {}}};

// makeImage maps each grey kind to bits stored, signedness and photometric; Mono1 uses 14 bits
// under MONOCHROME1. Rgb takes its own 8-bit path.
enum class Kind { Grey12, Grey8, Rgb, Mono1, Signed16, Signed12 };

/// Noise in the upper half and smooth ramps in the lower one (or ramps only, which
/// lossy coding keeps within a few steps); the extremes of the range in the first two
/// values.
PixelImage makeImage(Kind kind, bool smooth = false) {
  PixelImage image;
  image.width = 67;
  image.height = 45;
  const int n = image.width * image.height;
  // Gives the sample of pixel i in a 67 × 45 = 3015 image. In the upper half (y < 22) of a
  // non-smooth image it is i times a constant, wrapped to 32 bits, shifted and reduced mod range.
  // Elsewhere it is the ramp (2x + y) × range/256. For range 4096 the step is 16, and the largest
  // ramp value, at x = 66 and y = 44, is 176 × 16 = 2816.
  const auto value = [&](int i, unsigned range) {
    const int y = i / image.width, x = i % image.width;
    const unsigned noise = (static_cast<unsigned>(i) * 2654435761u) >> 7;
    return y < image.height / 2 && !smooth ? noise % range
                                           : static_cast<unsigned>(x * 2 + y) * (range / 256);
  };
  if (kind == Kind::Rgb) {
    image.samples = 3;
    image.photometric = Photometric::Rgb;
    for (int i = 0; i < n * 3; ++i)
      image.rgb.push_back(static_cast<uint8_t>(value(i / 3, 256) + 20 * (i % 3)));
    return image;
  }
  const std::map<Kind, std::tuple<int, bool, Photometric>> shapes{
      {Kind::Grey12, {12, false, Photometric::Monochrome2}},
      {Kind::Grey8, {8, false, Photometric::Monochrome2}},
      {Kind::Mono1, {14, false, Photometric::Monochrome1}},
      {Kind::Signed16, {16, true, Photometric::Monochrome2}},
      {Kind::Signed12, {12, true, Photometric::Monochrome2}}};
  std::tie(image.bitsStored, image.isSigned, image.photometric) = shapes.at(kind);
  const unsigned range = 1u << image.bitsStored;
  // Signed kinds are stored around 32768: Signed12 spans 30720 to 34815 and Signed16 spans 0 to
  // 65535. Unsigned kinds start at 0.
  const unsigned base = image.isSigned ? 32768 - range / 2 : 0;
  for (int i = 0; i < n; ++i)
    image.grey.push_back(static_cast<uint16_t>(base + value(i, range)));
  // The first two samples hold the ends of the range, e.g. 0 and 4095 for Grey12. Smooth images
  // skip this so they stay pure ramps.
  if (!smooth) {
    image.grey[0] = static_cast<uint16_t>(base);
    image.grey[1] = static_cast<uint16_t>(base + range - 1);
  }
  // Only signed kinds get a non-default rescale, so slope and intercept also take part in the
  // round-trip comparison.
  if (image.isSigned) {
    image.rescaleSlope = 0.5;
    image.rescaleIntercept = -1024;
  }
  return image;
}

// Compares every field the round trip must keep, plus the whole sample vectors. bitsStored counts
// only for grey images.
void expectSamePixels(const PixelImage &a, const PixelImage &b) {
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  EXPECT_EQ(a.samples, b.samples);
  EXPECT_EQ(a.photometric, b.photometric);
  EXPECT_EQ(a.isSigned, b.isSigned);
  EXPECT_EQ(a.rescaleSlope, b.rescaleSlope);
  EXPECT_EQ(a.rescaleIntercept, b.rescaleIntercept);
  if (a.isGrey()) {
    EXPECT_EQ(a.bitsStored, b.bitsStored);
  }
  EXPECT_TRUE(a.grey == b.grey);
  EXPECT_TRUE(a.rgb == b.rgb);
}

// Sets identifiers, patient values, a fractional window centre and the private values (numbers
// through setNumber, the rest as text), and sets the pixels last. newUid makes each object's
// instance UID distinct.
DicomObject makeObject(const PixelImage &image) {
  DicomObject o;
  o.setText(kSopClass, "1.2.840.10008.5.1.4.1.1.1");
  o.setText(kSopInstance, newUid());
  o.setText(kPatientName, "Doe^John");
  o.setText(kPatientId, "P-17");
  o.setNumber(kWindowCenter, 1997.5);
  o.setNumber(kWindowWidth, 3996);
  for (const PrivateValue &p : kPrivateValues) {
    if (p.number)
      o.setNumber(p.tag, *p.number);
    else
      o.setText(p.tag, p.text);
  }
  o.setPixels(image);
  return o;
}

// The UID each transfer syntax must leave in the meta element (0002,0010).
const std::map<TransferSyntax, QString> kSyntaxUids{
    {TransferSyntax::ImplicitLittle, "1.2.840.10008.1.2"},
    {TransferSyntax::ExplicitLittle, "1.2.840.10008.1.2.1"},
    {TransferSyntax::ExplicitBig, "1.2.840.10008.1.2.2"},
    {TransferSyntax::Deflated, "1.2.840.10008.1.2.1.99"},
    {TransferSyntax::JpegLossless, "1.2.840.10008.1.2.4.70"},
    {TransferSyntax::JpegLsLossless, "1.2.840.10008.1.2.4.80"},
    {TransferSyntax::RleLossless, "1.2.840.10008.1.2.5"}};

// Parameterised over every kind and syntax: 6 × 7 = 42 instances from the instantiation below.
class RoundTrip : public testing::TestWithParam<std::tuple<Kind, TransferSyntax>> {};

} // namespace

TEST_P(RoundTrip, PixelsAttributesAndPrivateValuesSurvive) {
  const auto [kind, syntax] = GetParam();
  TempStation st(false);
  const PixelImage image = makeImage(kind);
  const DicomObject original = makeObject(image);
  const QString file = st.path("image.dcm");
  original.write(file, syntax);
  // The write goes through a sibling file ending in '.part', which must not remain after success.
  EXPECT_FALSE(QFile::exists(file + ".part"));

  const DicomObject back = DicomObject::read(file);
  EXPECT_EQ(back.text(kTransferSyntax), kSyntaxUids.at(syntax));
  EXPECT_EQ(back.sopInstanceUid(), original.sopInstanceUid());
  EXPECT_EQ(back.patientName(), "Doe^John");
  EXPECT_EQ(back.patientId(), "P-17");
  EXPECT_FALSE(back.has(kCharset)); // plain ASCII needs no character set
  EXPECT_EQ(back.number(kWindowCenter), 1997.5);
  // The window width was set as the number 3996 and must come back as text with no decimal part.
  EXPECT_EQ(back.text(kWindowWidth), "3996");
  for (const PrivateValue &p : kPrivateValues) {
    // Values set through setNumber must read back as the exact text of the table, e.g. '12.75', as
    // well as the same number.
    EXPECT_EQ(back.text(p.tag), p.text) << p.tag.element;
    EXPECT_EQ(back.number(p.tag), p.number) << p.tag.element;
  }
  EXPECT_EQ(back.frameCount(), 1);
  expectSamePixels(back.pixels(), image);

  // What another DICOM reader sees: an undamaged file with the value as LO text.
  const ToolRun dump = dcmdump({"-E", "+P", "0019,0020", file});
  // No line marked 'E: ' may appear on the dump's error output.
  EXPECT_FALSE(dump.err.contains("E: ")) << dump.err.toStdString();
  EXPECT_TRUE(dump.out.contains("(0019,0020) LO [0.5]")) << dump.out.toStdString();

  // A compressed object read back can be written uncompressed again and copied.
  back.write(st.path("again.dcm"), TransferSyntax::ExplicitLittle);
  expectSamePixels(DicomObject::read(st.path("again.dcm")).pixels(), image);
  // clone() must carry the pixel data too, unlike clone(false) further down.
  expectSamePixels(back.clone().pixels(), image);
}

INSTANTIATE_TEST_SUITE_P(
    KindsAndSyntaxes, RoundTrip,
    testing::Combine(testing::Values(Kind::Grey12, Kind::Grey8, Kind::Rgb, Kind::Mono1,
                                     Kind::Signed16, Kind::Signed12),
                     testing::Values(TransferSyntax::ImplicitLittle, TransferSyntax::ExplicitLittle,
                                     TransferSyntax::ExplicitBig, TransferSyntax::Deflated,
                                     TransferSyntax::JpegLossless, TransferSyntax::JpegLsLossless,
                                     TransferSyntax::RleLossless)));

// Private values that another writer stored as FL, SL, US, FD or UN must read as text and stay
// text when rewritten without VRs. le32 of −3 gives two's-complement bytes that must read back as
// −3. FL 0.3f is not exactly 0.3, yet the expected text is '0.3', so it is printed at single
// precision.
TEST(DicomObject, BinaryAndUntypedPrivateValuesReadAsTextAndStayText) {
  TempStation st(false);
  const QString file = st.write(
      "binary.dcm",
      explicitLittleFile({{0x0008, 0x0016, "UI", padded("1.2.840.10008.5.1.4.1.1.7", '\0')},
                          {0x0008, 0x0018, "UI", padded("2.25.99", '\0')},
                          {0x0019, 0x0020, "FL", leFloat(1.5f)},
                          {0x0019, 0x0021, "SL", le32(static_cast<quint32>(-3))},
                          {0x0019, 0x0022, "US", le16(90)},
                          {0x0019, 0x0023, "FD", leFloat(0.1)},
                          {0x0019, 0x0024, "UN", "Original"},
                          {0x0019, 0x0025, "FL", leFloat(0.3f)}}));
  const std::vector<PrivateValue> expected{
      {{0x0019, 0x0020}, "1.5", 1.5},     {{0x0019, 0x0021}, "-3", -3},
      {{0x0019, 0x0022}, "90", 90},       {{0x0019, 0x0023}, "0.1", 0.1},
      {{0x0019, 0x0024}, "Original", {}}, {{0x0019, 0x0025}, "0.3", 0.3}};
  // The rewrite is implicit little endian, so the loop checks both the original with VRs and a
  // copy that carries none.
  DicomObject::read(file).write(st.path("implicit.dcm"), TransferSyntax::ImplicitLittle);
  for (const QString &path : {file, st.path("implicit.dcm")}) {
    const DicomObject o = DicomObject::read(path);
    for (const PrivateValue &p : expected) {
      EXPECT_EQ(o.text(p.tag), p.text) << p.tag.element;
      EXPECT_EQ(o.number(p.tag), p.number) << p.tag.element;
    }
  }
  // Even in the copy without VRs, the dump tool must see the value as LO text.
  EXPECT_TRUE(dcmdump({"+P", "0019,0020", st.path("implicit.dcm")}).out.contains("LO [1.5]"));
}

// A Latin-1 file under ISO_IR 100 is decoded on read. Setting new non-ASCII text then rewrites
// every text as UTF-8, including the untouched institution name.
TEST(DicomObject, TextsFollowTheCharacterSetAndNonAsciiIsWrittenAsUtf8) {
  TempStation st(false);
  const QString latin1 = st.write(
      "latin1.dcm",
      explicitLittleFile({{0x0008, 0x0005, "CS", padded("ISO_IR 100")},
                          {0x0008, 0x0016, "UI", padded("1.2.840.10008.5.1.4.1.1.7", '\0')},
                          {0x0008, 0x0018, "UI", padded("2.25.98", '\0')},
                          {0x0008, 0x0080, "LO",
                           padded("Klinik S\xFC"
                                  "d")},
                          {0x0010, 0x0010, "PN", padded("M\xFCller^J\xF6rg")}}));
  DicomObject o = DicomObject::read(latin1);
  EXPECT_EQ(o.text(kInstitution), QString::fromUtf8("Klinik Süd"));
  EXPECT_EQ(o.patientName(), QString::fromUtf8("Müller^Jörg"));

  // A new name that Latin-1 could hold as well still moves the whole object to UTF-8.
  o.setText(kPatientName, QString::fromUtf8("Åström^Jürgen"));
  EXPECT_EQ(o.text(kCharset), "ISO_IR 192");
  o.write(st.path("utf8.dcm"), TransferSyntax::ImplicitLittle);
  const DicomObject back = DicomObject::read(st.path("utf8.dcm"));
  EXPECT_EQ(back.patientName(), QString::fromUtf8("Åström^Jürgen"));
  EXPECT_EQ(back.text(kInstitution), QString::fromUtf8("Klinik Süd"));
  // The raw bytes must hold UTF-8, e.g. ü as C3 BC, both for the new name and for the old
  // institution value.
  const QByteArray bytes = st.read("utf8.dcm");
  EXPECT_TRUE(bytes.contains("Klinik S\xC3\xBC"
                             "d"));
  EXPECT_TRUE(bytes.contains("\xC3\x85str\xC3\xB6m^J\xC3\xBCrgen"));
}

TEST(DicomObject, DamagedOrForeignFilesAreRefusedWithTheirName) {
  TempStation st(false);
  PixelImage image = makeImage(Kind::Grey12);
  makeObject(image).write(st.path("valid.dcm"), TransferSyntax::ExplicitLittle);
  const QByteArray valid = st.read("valid.dcm");
  // Truncated copies of a valid file, a text note and an 8-byte file. None of them may be read as
  // a data set.
  const std::vector<std::pair<QString, QByteArray>> cases{
      {"empty.dcm", {}},
      {"half.dcm", valid.left(valid.size() / 2)},
      {"meta-cut.dcm", valid.left(150)},
      {"notes.txt", "This is not a DICOM file, only a note.\n"},
      {"eight.bin", QByteArray("ABCD\0\0\0\0", 8)}};
  for (const auto &[name, content] : cases) {
    const QString path = st.write(name, content);
    try {
      DicomObject::read(path);
      // Reached only when read returned instead of throwing.
      ADD_FAILURE() << "accepted " << name.toStdString();
    } catch (const DataError &e) {
      EXPECT_TRUE(QString(e.what()).contains(name)) << e.what();
    }
  }
  // A path that does not exist is refused with the same error type.
  EXPECT_THROW(DicomObject::read(st.path("missing.dcm")), DataError);

  // A bare data set, as older systems store them, is no foreign file.
  ASSERT_TRUE(runTool("dcmconv", {"-F", "+ti", st.path("valid.dcm"), st.path("bare.dcm")},
                      {.prints = false})
                  .ran);
  expectSamePixels(DicomObject::read(st.path("bare.dcm")).pixels(), image);
}

// Smooth images are compressed by an external tool with two lossy JPEG options. The result must
// carry the matching transfer syntax UID and differ from the original by at most 6 in any sample.
TEST(DicomObject, LossyJpegOfOtherWritersDecodes) {
  TempStation st(false);
  const std::vector<std::tuple<Kind, const char *, const char *>> cases{
      {Kind::Rgb, "+eb", "1.2.840.10008.1.2.4.50"},
      {Kind::Grey12, "+ee", "1.2.840.10008.1.2.4.51"}};
  for (const auto &[kind, option, uid] : cases) {
    const PixelImage image = makeImage(kind, true);
    makeObject(image).write(st.path("plain.dcm"));
    ASSERT_TRUE(
        runTool("dcmcjpeg", {option, st.path("plain.dcm"), st.path("lossy.dcm")}, {.prints = false})
            .ran);
    const DicomObject lossy = DicomObject::read(st.path("lossy.dcm"));
    EXPECT_EQ(lossy.text(kTransferSyntax), uid);
    const PixelImage back = lossy.pixels();
    EXPECT_EQ(back.photometric, image.photometric);
    // Sizes are asserted first, so the loops below never index past the shorter vector.
    ASSERT_EQ(back.rgb.size(), image.rgb.size());
    ASSERT_EQ(back.grey.size(), image.grey.size());
    int worst = 0;
    // uint8_t and uint16_t samples are promoted to int before subtracting, so differences stay
    // negative for std::abs instead of wrapping.
    for (size_t i = 0; i < image.rgb.size(); ++i)
      worst = std::max(worst, std::abs(back.rgb[i] - image.rgb[i]));
    for (size_t i = 0; i < image.grey.size(); ++i)
      worst = std::max(worst, std::abs(back.grey[i] - image.grey[i]));
    EXPECT_LE(worst, 6) << option;
  }
}

TEST(DicomObject, PixelLayoutsOfOtherWritersAndDamagedPixelData) {
  TempStation st(false);
  const auto file = [&](const QString &name, std::vector<RawElement> module,
                        const QByteArray &pixels, const char *vr = "OB") {
    // The instance UID goes first and the pixel data last, keeping ascending tag order around the
    // module. Pixels are NUL-padded and default to VR OB.
    module.insert(module.begin(), {0x0008, 0x0018, "UI", padded("2.25.97", '\0')});
    module.push_back({0x7FE0, 0x0010, vr, padded(pixels, '\0')});
    return DicomObject::read(st.write(name, explicitLittleFile(module)));
  };
  const auto rgbOf = [](const DicomObject &o) { return o.pixels().rgb; };

  const DicomObject frames = file("frames.dcm", imageModule(1, "MONOCHROME2", 2, 3, 8, 0, 2),
                                  QByteArray("\0\1\2\3\4\5\6\7\10\11\12\13", 12));
  // 12 bytes read as two frames of six 8-bit samples. Frame 1 is bytes 6 to 11, and index 2 lies
  // past the last frame.
  EXPECT_EQ(frames.frameCount(), 2);
  EXPECT_EQ(frames.pixels(1).grey, (std::vector<uint16_t>{6, 7, 8, 9, 10, 11}));
  EXPECT_THROW(frames.pixels(2), DataError);

  const DicomObject planar =
      file("planar.dcm", imageModule(3, "RGB", 1, 2, 8, 1), QByteArray("\12\24\36\50\62\74", 6));
  // Planar bytes 10 20 | 30 40 | 50 60 hold the R, G and B planes. They come back interleaved per
  // pixel as 10 30 50, then 20 40 60.
  EXPECT_EQ(rgbOf(planar), (std::vector<uint8_t>{10, 30, 50, 20, 40, 60}));
  const DicomObject ybr = file("ybr.dcm", imageModule(3, "YBR_FULL", 1, 2, 8),
                               QByteArray("\200\200\200\114\125\377", 6));
  // YBR_FULL with full-range conversion: Y = Cb = Cr = 128 gives grey 128. Y 76, Cb 85, Cr 255
  // gives R = 76 + 1.402 × 127 ≈ 254, with G and B clamped to 0.
  EXPECT_EQ(rgbOf(ybr), (std::vector<uint8_t>{128, 128, 128, 254, 0, 0}));
  const DicomObject ybr422 =
      file("ybr422.dcm", imageModule(3, "YBR_FULL_422", 1, 2, 8), QByteArray("\0\377\200\200", 4));
  // YBR_FULL_422 stores two luma bytes and one shared Cb, Cr pair. Y 0 and 255 with neutral chroma
  // give black, then white.
  EXPECT_EQ(rgbOf(ybr422), (std::vector<uint8_t>{0, 0, 0, 255, 255, 255}));

  // Bits above the stored ones (overlays of old writers) are not part of the value.
  auto module12 = imageModule(1, "MONOCHROME2", 1, 2, 16);
  module12[5].value = le16(12);
  module12[6].value = le16(11);
  // With the two overwritten module entries set to 12 and 11, 0xF123 must read as 0x123 (its top
  // four bits dropped), and 0x0FFF stays whole.
  const DicomObject masked = file("masked.dcm", module12, le16(0xF123) + le16(0x0FFF), "OW");
  EXPECT_EQ(masked.pixels().grey, (std::vector<uint16_t>{0x123, 0xFFF}));

  const DicomObject shorter =
      file("short.dcm", imageModule(1, "MONOCHROME2", 100, 100, 16), QByteArray(50, '\1'), "OW");
  // Reading both files succeeds. The mismatch between the module and the 50 or 8 bytes present is
  // refused only when pixels() decodes.
  EXPECT_THROW(shorter.pixels(), DataError);
  const DicomObject huge =
      file("huge.dcm", imageModule(1, "MONOCHROME2", 30000, 30000, 16), QByteArray(8, '\1'), "OW");
  EXPECT_THROW(huge.pixels(), DataError);
}

TEST(DicomObject, NewPixelsReplaceFramesRescaleAndKeepOldOnesWhenRefused) {
  TempStation st(false);
  auto module = imageModule(1, "MONOCHROME2", 2, 3, 8, 0, 2);
  module.push_back({0x0028, 0x1052, "DS", padded("-5")});
  module.push_back({0x0028, 0x1053, "DS", padded("2")});
  module.push_back({0x7FE0, 0x0010, "OB", QByteArray(12, '\7')});
  DicomObject o = DicomObject::read(st.write("old.dcm", explicitLittleFile(module)));
  // The old object holds two 3 × 2 frames of 7s, with intercept −5 and slope 2.
  EXPECT_EQ(o.pixels().rescaleSlope, 2.0);

  // A refused image leaves the old pixels and the attributes that describe them.
  PixelImage twelve = makeImage(Kind::Grey12);
  // 4096 is one past the 12-bit maximum of 4095. A NaN slope and an infinite intercept are the
  // other two refusals.
  twelve.grey[5] = 4096;
  PixelImage noSlope = makeImage(Kind::Grey8);
  noSlope.rescaleSlope = std::nan("");
  PixelImage endlessIntercept = makeImage(Kind::Grey8);
  endlessIntercept.rescaleIntercept = std::numeric_limits<double>::infinity();
  // After each refusal the frame size, frame count, rescale text and old samples must be as
  // before, so a refused setPixels changes nothing.
  for (const PixelImage *refused : {&twelve, &noSlope, &endlessIntercept}) {
    EXPECT_THROW(o.setPixels(*refused), DataError);
    EXPECT_EQ(o.columns(), 3);
    EXPECT_EQ(o.rows(), 2);
    EXPECT_EQ(o.frameCount(), 2);
    EXPECT_EQ(o.text(kRescaleSlope), "2");
    EXPECT_EQ(o.pixels(1).grey, std::vector<uint16_t>(6, 7));
  }

  const PixelImage image = makeImage(Kind::Grey8);
  o.setPixels(image);
  // The accepted single-frame image drops Number of Frames and resets the slope text to '1'.
  EXPECT_EQ(o.frameCount(), 1);
  EXPECT_FALSE(o.has(kNumberOfFrames));
  EXPECT_EQ(o.text(kRescaleSlope), "1");
  o.write(st.path("new.dcm"), TransferSyntax::ExplicitLittle);
  expectSamePixels(DicomObject::read(st.path("new.dcm")).pixels(), image);

  // clone(false) copies the attributes without pixel data, while o keeps its pixels until
  // releasePixelData.
  const DicomObject header = o.clone(false);
  EXPECT_FALSE(header.hasPixelData());
  EXPECT_EQ(header.columns(), image.width);
  EXPECT_TRUE(o.hasPixelData());
  o.releasePixelData();
  EXPECT_FALSE(o.hasPixelData());
  EXPECT_THROW(o.pixels(), DataError);
}

// A failed write must leave neither a '.part' file nor the folders it could not find. A second
// write to the same file, in another syntax, must replace it whole and leave that one file alone
// in the folder.
TEST(DicomObject, WritingReplacesWholeFilesAndLeavesNoPartOnFailure) {
  TempStation st(false);
  DicomObject o = makeObject(makeImage(Kind::Grey8));
  const QString missing = st.path("no/such/folder/x.dcm");
  EXPECT_THROW(o.write(missing), DataError);
  EXPECT_FALSE(QFile::exists(missing + ".part"));
  EXPECT_FALSE(QDir(st.path("no")).exists());

  const QString file = st.path("x.dcm");
  o.write(file);
  o.setText(kPatientId, "P-18");
  o.write(file, TransferSyntax::JpegLsLossless);
  EXPECT_EQ(DicomObject::read(file).patientId(), "P-18");
  EXPECT_EQ(QDir(st.root()).entryList(QDir::Files), QStringList{"x.dcm"});
}

TEST(Uid, NewUidsAreUniqueSafeAndShort) {
  // Under "2.25" the rest is one number: no leading zero, at most 39 digits (128 bits).
  const QRegularExpression form("^2\\.25\\.(0|[1-9][0-9]{0,38})$");
  QSet<QString> seen;
  for (int i = 0; i < 1000; ++i) {
    const QString uid = newUid();
    // Every generated UID must pass both isSafeUid and the format check, and all 1000 must be
    // distinct.
    EXPECT_TRUE(isSafeUid(uid) && form.match(uid).hasMatch()) << uid.toStdString();
    seen.insert(uid);
  }
  EXPECT_EQ(seen.size(), 1000);
}

TEST(Uid, SafeUidsAreDigitsAndDotsOnly) {
  // Accepted: digits and dots up to 64 characters. Refused: empty, 65 characters, letters, an
  // empty component, leading or trailing dots and path characters.
  for (const QString &uid :
       {QString("1.2.840.10008.5.1.4.1.1.1"), QString("2.25.1"), QString(64, '1')})
    EXPECT_TRUE(isSafeUid(uid)) << uid.toStdString();
  for (const QString &uid : {QString(), QString(65, '1'), QString("1.2.a"), QString("1..2"),
                             QString("../x"), QString(".1.2"), QString("1.2."), QString("1.2/3")})
    EXPECT_FALSE(isSafeUid(uid)) << uid.toStdString();
}

// Empty text on a sequence tag creates the sequence with no items. Text on the other tag throws
// and leaves it absent. Read back from the implicit file, the sequence is present with no value,
// and the dump reports it as SQ.
TEST(DicomObject, ASequenceIsSetOnlyAsPresentWithoutItems) {
  TempStation st(false);
  DicomObject o;
  o.setText({0x0008, 0x0016}, QStringLiteral("1.2.840.10008.5.1.4.1.1.7"));
  o.setText({0x0008, 0x0018}, QStringLiteral("2.25.7"));
  o.setText({0x0008, 0x2218}, QString()); // Anatomic Region Sequence, type 2
  EXPECT_THROW(o.setText({0x0040, 0x0555}, QStringLiteral("chest")), DataError);
  EXPECT_FALSE(o.has({0x0040, 0x0555}));
  o.write(st.path("seq.dcm"), TransferSyntax::ImplicitLittle);
  const DicomObject back = DicomObject::read(st.path("seq.dcm"));
  EXPECT_TRUE(back.has({0x0008, 0x2218}));
  EXPECT_FALSE(back.hasValue({0x0008, 0x2218}));
  EXPECT_EQ(back.text({0x0008, 0x2218}), QString());
  EXPECT_TRUE(QString::fromLocal8Bit(dcmdump({st.path("seq.dcm")}).out)
                  .contains(QRegularExpression(QStringLiteral("\\(0008,2218\\) SQ"))));
}

// --- sequences ---

namespace {

constexpr Tag kStepSequence{0x0040, 0x0100};
constexpr Tag kCodeSequence{0x0040, 0x0008};
constexpr Tag kStepTimeTag{0x0040, 0x0003};
constexpr Tag kCodeValueTag{0x0008, 0x0100};
constexpr Tag kNameTag{0x0010, 0x0010};

} // namespace

// Builds a code item inside the first step plus an empty third step. Counts, order and nested text
// are checked in memory and after a file round trip.
TEST(DicomSequences, ItemsNestKeepTheirOrderAndSurviveAFile) {
  TempStation st;
  DicomObject code;
  code.setText(kCodeValueTag, QStringLiteral("XR-CHEST"));
  DicomObject first;
  first.setText(kStepTimeTag, QStringLiteral("083000"));
  first.appendItem(kCodeSequence, code);
  DicomObject second;
  second.setText(kStepTimeTag, QStringLiteral("091500"));
  DicomObject object;
  object.setText({0x0008, 0x0016}, QStringLiteral("1.2.840.10008.5.1.4.1.1.7"));
  object.setText({0x0008, 0x0018}, QStringLiteral("1.2.3.4"));
  object.appendItem(kStepSequence, first);
  object.appendItem(kStepSequence, second);
  object.appendItem(kStepSequence, DicomObject()); // an empty item is an item

  const QString file = st.path(QStringLiteral("sequences.dcm"));
  object.write(file);
  const DicomObject read = DicomObject::read(file);
  // The cast gives both elements the type const DicomObject *, so the braced list can deduce one
  // element type.
  for (const DicomObject *o : {static_cast<const DicomObject *>(&object), &read}) {
    ASSERT_EQ(o->itemCount(kStepSequence), 3);
    EXPECT_EQ(o->item(kStepSequence, 0).text(kStepTimeTag), QStringLiteral("083000"));
    EXPECT_EQ(o->item(kStepSequence, 1).text(kStepTimeTag), QStringLiteral("091500"));
    EXPECT_FALSE(o->item(kStepSequence, 2).has(kStepTimeTag));
    const DicomObject step = o->item(kStepSequence, 0);
    ASSERT_EQ(step.itemCount(kCodeSequence), 1);
    EXPECT_EQ(step.item(kCodeSequence, 0).text(kCodeValueTag), QStringLiteral("XR-CHEST"));
  }
  // The item is a copy: changing it leaves the data set as it was.
  DicomObject copy = object.item(kStepSequence, 0);
  copy.setText(kStepTimeTag, QStringLiteral("120000"));
  EXPECT_EQ(object.item(kStepSequence, 0).text(kStepTimeTag), QStringLiteral("083000"));
}

// itemCount returns 0 for a present empty sequence, an absent tag and a non-sequence alike. item()
// and appendItem throw for every invalid target, including a negative index, and a failed append
// leaves the existing value untouched.
TEST(DicomSequences, MissingItemsAndNonSequencesAreErrors) {
  DicomObject object;
  object.setText(kNameTag, QStringLiteral("DOE^JOHN"));
  object.setText(kStepSequence, QString()); // present, without items
  EXPECT_EQ(object.itemCount(kStepSequence), 0);
  EXPECT_EQ(object.itemCount(kCodeSequence), 0); // absent
  EXPECT_EQ(object.itemCount(kNameTag), 0);      // not a sequence
  EXPECT_THROW(object.item(kStepSequence, 0), DataError);
  EXPECT_THROW(object.item(kStepSequence, -1), DataError);
  EXPECT_THROW(object.item(kCodeSequence, 0), DataError);
  EXPECT_THROW(object.item(kNameTag, 0), DataError);
  EXPECT_THROW(object.appendItem(kNameTag, DicomObject()), DataError);
  EXPECT_THROW(object.appendItem({0x0010, 0x0020}, DicomObject()), DataError); // absent, LO
  EXPECT_EQ(object.text(kNameTag), QStringLiteral("DOE^JOHN"));
  // Appending to the present but empty sequence succeeds and gives one item.
  object.appendItem(kStepSequence, DicomObject());
  EXPECT_EQ(object.itemCount(kStepSequence), 1);
}

TEST(DicomSequences, ItemTextsReadInTheCharacterSetOfTheDataSet) {
  TempStation st;
  // An item with a name beyond ASCII moves the whole data set to UTF-8 ...
  DicomObject performer;
  performer.setText({0x0040, 0x0006}, QStringLiteral("Gr\u00f6\u00dfer^J\u00fcrgen"));
  DicomObject object;
  object.setText({0x0008, 0x0016}, QStringLiteral("1.2.840.10008.5.1.4.1.1.7"));
  object.setText({0x0008, 0x0018}, QStringLiteral("1.2.3.5"));
  object.setText(kNameTag, QStringLiteral("Ma\u0142ecki^Pawe\u0142"));
  object.appendItem(kStepSequence, performer);
  EXPECT_EQ(object.text({0x0008, 0x0005}), QStringLiteral("ISO_IR 192"));
  // ... and an item read out carries that set, in memory and from a file.
  const QString file = st.path(QStringLiteral("names.dcm"));
  object.write(file);
  const DicomObject read = DicomObject::read(file);
  for (const DicomObject *o : {static_cast<const DicomObject *>(&object), &read}) {
    // The copy returned by item() must still decode the performer name, whether taken from memory
    // or from the file.
    const DicomObject item = o->item(kStepSequence, 0);
    EXPECT_EQ(item.text({0x0040, 0x0006}), QStringLiteral("Gr\u00f6\u00dfer^J\u00fcrgen"));
    EXPECT_EQ(o->text(kNameTag), QStringLiteral("Ma\u0142ecki^Pawe\u0142"));
  }
}
