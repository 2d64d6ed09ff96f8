// The edge program as the enhancement run starts it: a real process in a program
// folder of its own, reading "edge.def", writing the result into "scans".
#include "Phantom.h"
#include "dicom/DicomObject.h"
#include "enhance/EnhanceEngine.h"
#include "enhance/EnhanceParameters.h"
#include "support/TempStation.h"
#include "support/TestImages.h"
#include "support/ToolRun.h"

#include <QDir>
#include <QFile>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace quendril;
using dicom::DicomObject;
using dicom::Tag;

namespace {

// Paths to the built edge program and to the "strong" parameter file come from build definitions.
const QString kEdge = QStringLiteral(QUENDRIL_EDGE_PROGRAM);
const QString kStrong = QStringLiteral(QUENDRIL_TEST_DATA "/LUT/Default/strong.gop");
// Images are 512 square, so the raw file holds 512*512*2 = 524288 bytes.
constexpr int kSide = 512;

// A CR image of the phantom with the attributes an export copy carries.
DicomObject exportCopy(const imaging::PixelImage &pixels, const QString &uid) {
  // Pixels are read row by row, at index y*width + x.
  DicomObject o = test::greyImage(
      pixels.width, pixels.height, 12,
      [&](int x, int y) { return pixels.grey[std::size_t(y) * pixels.width + x]; },
      dicom::newUid());
  // The instance UID is replaced by `uid`, so the export copy, the job and the result's file name
  // all agree.
  o.setText({0x0008, 0x0018}, uid);
  // Each entry is "GGGG,EEEE=value", and entries are separated by '|'. An entry with nothing after
  // '=' sets an empty text.
  const QString texts = QStringLiteral(
      "0008,0008=ORIGINAL\\PRIMARY|0008,0020=20261213|0008,0030=101500|0008,0050=A1|"
      "0008,0060=CR|0008,0070=|0008,0090=|0010,0010=Doe^Jane|0010,0020=P-4711|"
      "0010,0030=19700101|0010,0040=F|0018,0015=CHEST|0018,5101=PA|0020,0010=1|0020,0011=1|"
      "0020,0013=1|0020,0020=L\\F|0028,1050=600|0028,1051=1200|0019,0019=Chest^STRONG");
  // The group comes from characters 0-3, the element from 5-8 and the value from 10 on:
  // "0010,0020=P-4711" sets Tag{0x0010,0x0020} to "P-4711".
  for (const QString &t : texts.split(QLatin1Char('|')))
    o.setText(
        Tag{quint16(t.mid(0, 4).toUInt(nullptr, 16)), quint16(t.mid(5, 4).toUInt(nullptr, 16))},
        t.mid(10));
  return o;
}

QByteArray rawBytes(const imaging::PixelImage &pixels) {
  // Two bytes per pixel in little-endian order: 512x512 gives 524288 bytes.
  QByteArray raw(int(pixels.grey.size() * 2), '\0');
  for (std::size_t i = 0; i < pixels.grey.size(); ++i)
    qToLittleEndian(pixels.grey[i], raw.data() + 2 * i);
  return raw;
}

class EdgeProgram : public ::testing::Test {
protected:
  void SetUp() override {
    // Stops early when the edge program was not built.
    ASSERT_TRUE(QFile::exists(kEdge)) << kEdge.toStdString();
    for (const char *folder : {"Export", "scans", "RAW", "dcmImg"})
      ASSERT_TRUE(QDir(st.root()).mkpath(QString::fromLatin1(folder)));
    phantom = test::makePhantom(kSide, 20.0, 5).image;
    uid = dicom::newUid();
    // The export copy is named after `uid`, as the result in scans is. A raw job with no export
    // copy of the result's name fails with "export copy", so the name is how a raw input gets its
    // header.
    exportCopy(phantom, uid).write(st.path("Export/" + uid + ".dcm"));
    rawPath = st.write("RAW/exposure-1.raw", rawBytes(phantom));
    resultPath = st.path("scans/" + uid + ".dcm");
  }

  QString job(const QString &input, const QString &result, const QString &columns,
              const QString &rows, const QString &gop) const {
    // Five lines, each ending in '\n': input, result, columns, rows and parameter file, written as
    // edge.def at the station root.
    return st.write("edge.def",
                    (QStringList{input, result, columns, rows, gop}.join('\n') + '\n').toUtf8());
  }

  // The scan folder holds nothing half-written and no result.
  void expectNoResult() const {
    // Any file left in scans fails the check, a partly written one included.
    const QStringList left = QDir(st.path("scans")).entryList(QDir::Files);
    EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
  }

  // The result: the header's identity, Bits Stored kept, the pixels the engine makes
  // with the level's parameters, and a window over their range.
  void expectResult(const DicomObject &header) const {
    // The dump must show the patient's name and ID, the header's study UID, the instance UID `uid`
    // and Bits Stored 12.
    const QString dump = test::dcmdump({resultPath}).text();
    for (const QString &expected :
         {QStringLiteral("(0010,0010) PN [Doe^Jane]"), QStringLiteral("(0010,0020) LO [P-4711]"),
          QStringLiteral("(0020,000d) UI [%1]").arg(header.studyUid()),
          QStringLiteral("(0008,0018) UI [%1]").arg(uid), QStringLiteral("(0028,0101) US 12")})
      EXPECT_TRUE(dump.contains(expected)) << expected.toStdString() << "\n" << dump.toStdString();
    // The verifier must actually run and must report no errors.
    const test::Verification check = test::dciodvfy(resultPath);
    EXPECT_TRUE(check.run.ran);
    EXPECT_EQ(check.errors, QStringList()) << check.run.text().toStdString();

    const DicomObject result = DicomObject::read(resultPath);
    const imaging::PixelImage pixels = result.pixels();
    // The reference pixels are made in process from the same parameter file, so any difference
    // from the engine's output is caught.
    const auto parameters = enhance::readParameterFile(kStrong).parameters;
    ASSERT_TRUE(parameters.has_value());
    const imaging::PixelImage expected = enhance::enhanceImage(phantom, *parameters);
    // The pixels must differ from the phantom, so an unchanged copy cannot pass.
    ASSERT_NE(pixels.grey, phantom.grey);
    EXPECT_EQ(pixels.grey, expected.grey);
    const imaging::ValueRange range = imaging::valueRange(pixels);
    // Window centre is the rounded midpoint and width is highest - lowest + 1: for a range of
    // 100..3000 that is centre 1550 and width 2901.
    EXPECT_EQ(result.number({0x0028, 0x1050}).value_or(-1),
              std::nearbyint((range.lowest + range.highest) / 2.0));
    EXPECT_EQ(result.number({0x0028, 0x1051}).value_or(-1), range.highest - range.lowest + 1);
    const QStringList left = QDir(st.path("scans")).entryList(QDir::Files);
    // Only the result itself is left in scans.
    EXPECT_EQ(left, QStringList{uid + ".dcm"});
  }

  test::TempStation st{false};
  imaging::PixelImage phantom;
  QString uid, rawPath, resultPath;
};

} // namespace

TEST_F(EdgeProgram, RawInputTakesItsAttributesFromTheExportCopy) {
  // As the workstation starts it: the job file in its program folder, no --home.
  const QString jobFile =
      job(rawPath, resultPath, QString::number(kSide), QString::number(kSide), kStrong);
  const test::ToolRun run = test::runTool(kEdge, {jobFile}, {{0}, false});
  ASSERT_TRUE(run.ran) << run.text().toStdString();
  EXPECT_TRUE(run.err.isEmpty()) << run.text().toStdString();
  // A raw input has no attributes of its own, so the expected identity is the export copy's.
  expectResult(DicomObject::read(st.path("Export/" + uid + ".dcm")));
  EXPECT_TRUE(QFile::exists(rawPath)); // the detector's raw file is never touched
}

TEST_F(EdgeProgram, DicomInputIsItsOwnHeader) {
  const QString input = st.path("dcmImg/" + uid + ".dcm");
  ASSERT_TRUE(QFile::copy(st.path("Export/" + uid + ".dcm"), input));
  // With the export copy gone, the result's identity can only come from the DICOM input itself.
  ASSERT_TRUE(QFile::remove(st.path("Export/" + uid + ".dcm"))); // not needed
  // Relative paths are taken from the program folder; the job file is named.
  const QString jobFile = st.write(
      "jobs/enhance.txt", QStringList{"dcmImg/" + uid + ".dcm", "scans/" + uid + ".dcm",
                                      QString::number(kSide), QString::number(kSide), kStrong}
                              .join("\r\n")
                              .toUtf8()
                              .prepend("\xEF\xBB\xBF"));
  // Relative paths in the job are resolved against --home. The job file uses CRLF line ends and
  // starts with a UTF-8 byte order mark, and it must still be read.
  const test::ToolRun run = test::runTool(kEdge, {"--home", st.root(), jobFile}, {{0}, false});
  ASSERT_TRUE(run.ran) << run.text().toStdString();
  expectResult(DicomObject::read(input));
}

// Every bad job must exit with one non-empty line that names the problem, and must leave no result
// and no file outside the folder.
TEST_F(EdgeProgram, BadJobsFailWithOneLineAndLeaveNothing) {
  const QString side = QString::number(kSide);
  // 4000 bytes of 'x', which cannot be read as DICOM.
  const QString garbage = st.write("dcmImg/garbage.dcm", QByteArray(4000, 'x'));
  // One byte short of 524288, which is the 524287 the message must name.
  const QString shortRaw = st.write("RAW/short.raw", rawBytes(phantom).chopped(1));
  // Declares 3 bands but gives only 2 gains.
  const QString badGop = st.write("bad.gop", "bands = 3\ngains = 1 2\n");
  const QString smallDicom = st.path("dcmImg/small.dcm");
  // A valid image whose size, 64 x 32, differs from the job's 512 x 512.
  test::greyImage(64, 32, 12, [](int x, int y) { return uint16_t(x * y); }).write(smallDicom);
  imaging::PixelImage colour;
  colour.width = kSide;
  colour.height = kSide;
  colour.samples = 3;
  colour.photometric = imaging::Photometric::Rgb;
  // 512x512 RGB image, every sample 90.
  colour.rgb.assign(std::size_t(kSide) * kSide * 3, 90);
  DicomObject colourObject;
  colourObject.setText({0x0008, 0x0016}, "1.2.840.10008.5.1.4.1.1.7");
  colourObject.setText({0x0008, 0x0018}, dicom::newUid());
  colourObject.setPixels(colour);
  const QString colourDicom = st.path("dcmImg/colour.dcm");
  colourObject.write(colourDicom);
  DicomObject frames = exportCopy(phantom, dicom::newUid());
  imaging::PixelImage threeFrames = phantom;
  // Three frames stacked as one: the height is tripled and the new rows filled with 7. Rows is
  // then set back to 512 and the frame count to 3, so only the frame count is wrong.
  threeFrames.height *= 3;
  threeFrames.grey.resize(threeFrames.grey.size() * 3, 7);
  frames.setPixels(threeFrames);
  frames.setNumber({0x0028, 0x0010}, kSide);
  frames.setText({0x0028, 0x0008}, QStringLiteral("3"));
  const QString framesDicom = st.path("dcmImg/frames.dcm");
  frames.write(framesDicom);
  const QString inputCopy = st.path("dcmImg/input.dcm");
  // The input's bytes are kept so each case, "result is the input" included, can prove the input
  // was never changed.
  ASSERT_TRUE(QFile::copy(st.path("Export/" + uid + ".dcm"), inputCopy));
  const QByteArray inputBytes = st.read("dcmImg/input.dcm");
  const QString outsideFolder = QDir::tempPath() + "/edge-outside-" + uid;
  ASSERT_TRUE(QDir().mkpath(outsideFolder));
  // A link inside the station leads to a folder outside it; writing through the link must be
  // refused as well.
  ASSERT_TRUE(QFile::link(outsideFolder, st.path("outside")));
  // A result name in scans under a new UID, for which no export copy exists.
  const QString otherRaw = st.path("scans/" + dicom::newUid() + ".dcm"); // no export copy

  struct Case {
    const char *name;
    QByteArray jobText; ///< empty: no job file at all
    const char *says;   ///< part of the message
  };
  const auto lines = [](const QStringList &l) { return (l.join('\n') + '\n').toUtf8(); };
  const Case cases[] = {
      {"no job file", {}, "does not exist"},
      {"four lines", lines({rawPath, resultPath, side, side}), "4 lines instead of 5"},
      {"six lines", lines({rawPath, resultPath, side, side, kStrong, "extra"}), "6 lines"},
      {"empty line", lines({rawPath, "", side, side, kStrong}), "line 2 is empty"},
      {"columns not a number", lines({rawPath, resultPath, "wide", side, kStrong}), "\"wide\""},
      {"rows zero", lines({rawPath, resultPath, side, "0", kStrong}), "row count \"0\""},
      {"rows negative", lines({rawPath, resultPath, side, "-512", kStrong}), "\"-512\""},
      {"columns too large", lines({rawPath, resultPath, "70000", side, kStrong}), "\"70000\""},
      {"columns fractional", lines({rawPath, resultPath, "511.5", side, kStrong}), "\"511.5\""},
      {"input missing", lines({st.path("RAW/gone.raw"), resultPath, side, side, kStrong}),
       "does not exist"},
      {"raw one byte short", lines({shortRaw, resultPath, side, side, kStrong}), "524287 bytes"},
      {"raw and header differ from job", lines({rawPath, resultPath, side, "256", kStrong}),
       "the job says 512 x 256"},
      {"raw without export copy", lines({rawPath, otherRaw, side, side, kStrong}), "export copy"},
      {"dicom unreadable", lines({garbage, resultPath, side, side, kStrong}),
       "cannot be read as a DICOM image"},
      {"dicom size differs", lines({smallDicom, resultPath, side, side, kStrong}), "64 x 32"},
      {"dicom with three frames", lines({framesDicom, resultPath, side, side, kStrong}),
       "3 frames"},
      {"dicom colour", lines({colourDicom, resultPath, side, side, kStrong}), "colour"},
      {"gop missing", lines({rawPath, resultPath, side, side, st.path("LUT/none.gop")}),
       "none.gop"},
      {"gop nonsense", lines({rawPath, resultPath, side, side, badGop}), "2 gains are given"},
      {"result folder missing",
       lines({rawPath, st.path("nowhere/" + uid + ".dcm"), side, side, kStrong}),
       "cannot be written"},
      {"result outside the program folder",
       lines({rawPath, QDir::tempPath() + "/" + uid + ".dcm", side, side, kStrong}),
       "outside the program folder"},
      {"result through a link out of the program folder",
       lines({rawPath, st.path("outside/" + uid + ".dcm"), side, side, kStrong}),
       "outside the program folder"},
      {"result not a DICOM name", lines({rawPath, st.path("local.mdb"), side, side, kStrong}),
       "names no DICOM file"},
      {"result is the input", lines({inputCopy, inputCopy, side, side, kStrong}),
       "is the input itself"},
      {"result folder is a file",
       lines({rawPath, badGop + "/" + uid + ".dcm", side, side, kStrong}), "cannot be written"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Removed before each case, so the "no job file" case cannot read the previous case's job.
    QFile::remove(st.path("edge.def"));
    if (!c.jobText.isEmpty())
      st.write("edge.def", c.jobText);
    // Only --home is given and no job file name, so the program reads edge.def in that folder.
    const test::ToolRun run = test::runTool(kEdge, {"--home", st.root()}, {{2, 3, 4, 5}, true});
    ASSERT_TRUE(run.ran);
    const QString err = QString::fromLocal8Bit(run.err).trimmed();
    EXPECT_FALSE(err.isEmpty());
    // The message must fit on one line.
    EXPECT_FALSE(err.contains('\n')) << err.toStdString();
    EXPECT_TRUE(err.contains(QString::fromUtf8(c.says))) << err.toStdString();
    expectNoResult();
    // The input copy must be unchanged, and nothing may have been written outside the station,
    // through the link or into "nowhere".
    EXPECT_EQ(st.read("dcmImg/input.dcm"), inputBytes);
    EXPECT_FALSE(QFile::exists(QDir::tempPath() + "/" + uid + ".dcm"));
    EXPECT_TRUE(QDir(outsideFolder).isEmpty());
    EXPECT_TRUE(QDir(st.path("nowhere")).isEmpty() || !QDir(st.path("nowhere")).exists());
  }
  // Removes the folder outside the station, which the station's own cleanup does not reach.
  QDir(outsideFolder).removeRecursively();
}
