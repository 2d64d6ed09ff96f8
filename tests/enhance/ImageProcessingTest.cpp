// The processing dialog and its requests: raw or DICOM source, the level's ".par",
// the destination written whole; the dialog runs the levels on workers, closes by
// itself, and reports and logs a level that failed.
#include "enhance/ImageProcessing.h"
#include "enhance/EnhanceRunFixture.h"
#include "enhance/ProgressForm.h"
#include "log/Failure.h"
#include "support/TimeScale.h"

#include <QTimer>
#include <set>

using namespace quendril;
using dicom::DicomObject;
using enhance::ProcessingRequest;

namespace {

using ImageProcessing = test::EnhanceRunFixture;

// Packs each 16-bit grey value as two bytes, low byte first, so a W x H image gives exactly 2·W·H
// bytes. For example, 4095 (0x0FFF) becomes 0xFF then 0x0F. This is the layout readRawFile is
// expected to take back.
QByteArray rawBytes(const imaging::PixelImage &p) {
  QByteArray out;
  for (uint16_t v : p.grey) {
    out.append(char(v & 0xFF));
    out.append(char(v >> 8));
  }
  return out;
}

// The 40 x 30 source written this way is 2400 bytes, so reading it with the same size and 12 bits
// must give back the very same grey values.
TEST_F(ImageProcessing, ARawFileIsReadWhenItsSizeMatchesExactly) {
  const enhance::EnhanceSource src = source(40, 30);
  const QString raw = st.write(QStringLiteral("dcmimg/d.raw"), rawBytes(*src.pixels));
  const imaging::PixelImage read = enhance::readRawFile(raw, 40, 30, 12);
  EXPECT_EQ(read.grey, src.pixels->grey);
  EXPECT_EQ(read.bitsStored, 12);
  // A value above Bits Stored is kept within it.
  const QString loud = st.write(QStringLiteral("dcmimg/l.raw"), QByteArray(4, char(0xFF)));
  // Four 0xFF bytes are two pixels of 0xFFFF each; at 12 bits stored each is expected as 4095, the
  // largest 12-bit value.
  EXPECT_EQ(enhance::readRawFile(loud, 2, 1, 12).grey, (std::vector<uint16_t>{4095, 4095}));

  // Each size disagrees with the 2400 bytes on disk: 41 x 30 needs 2460 and 40 x 29 needs 2320,
  // and a zero width needs none, so each must throw Failure rather than read part of the file.
  for (const auto &[w, h] : {std::pair{41, 30}, std::pair{40, 29}, std::pair{0, 30}})
    EXPECT_THROW(enhance::readRawFile(raw, w, h, 12), Failure) << w << "x" << h;
  // A path that was never written must throw as well.
  EXPECT_THROW(enhance::readRawFile(st.path(QStringLiteral("dcmimg/none.raw")), 40, 30, 12),
               Failure);
}

TEST_F(ImageProcessing, RawAndDicomSourcesGiveAFullDepthEnhancedDestination) {
  const enhance::EnhanceSource src = source(160, 120);
  const QString raw = st.write(QStringLiteral("processing/s.raw"), rawBytes(*src.pixels));
  // The DICOM input is the fixture's header with the same pixels set in, so both inputs carry
  // identical grey values and must give the same kind of result.
  DicomObject asFile = src.object.clone(false);
  asFile.setPixels(*src.pixels);
  const QString dicom = st.path(QStringLiteral("processing/s.dcm"));
  asFile.write(dicom);

  for (const QString &input : {raw, dicom}) {
    SCOPED_TRACE(input.toStdString());
    ProcessingRequest r;
    r.source = input;
    r.destination = st.path(QStringLiteral("processing/out.dcm"));
    r.width = 160;
    r.height = 120;
    r.bitsStored = 12;
    r.parameterFile = lutFile(enhance::parFileName(2));
    // Raw bytes carry no patient or instance data, so only the raw request gets a header; the UID
    // and patient ID checked below must come from it, while the DICOM input supplies its own.
    if (input == raw)
      r.header = std::make_shared<DicomObject>(src.object.clone(false));
    // Removing the previous pass's output keeps the second pass from being checked against the
    // first pass's file.
    QFile::remove(r.destination);
    const enhance::ProcessingResult result = enhance::processImage(r);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    // No ".part" may remain: the destination is expected to appear whole, not as a partial file
    // beside it.
    EXPECT_FALSE(QFileInfo::exists(r.destination + ".part"));
    const DicomObject out = DicomObject::read(r.destination);
    EXPECT_EQ(out.sopInstanceUid(), src.object.sopInstanceUid());
    EXPECT_EQ(out.patientId(), QStringLiteral("P1"));
    const imaging::PixelImage p = out.pixels();
    EXPECT_EQ(p.width, 160);
    EXPECT_EQ(p.height, 120);
    EXPECT_EQ(p.bitsStored, 12);
    EXPECT_NE(p.grey, src.pixels->grey) << "enhanced, not copied";
    // More than 256 distinct values show the enhanced image was not squeezed through 8 bits on its
    // way back to 12.
    EXPECT_GT(std::set<uint16_t>(p.grey.begin(), p.grey.end()).size(), 256u) << "no 8-bit step";
    // The file on disk must hold exactly the pixels the result reports.
    EXPECT_EQ(p.grey, result.pixels->grey);
  }
}

TEST_F(ImageProcessing, ABadRequestFailsWithItsReasonAndWritesNothing) {
  const enhance::EnhanceSource src = source(40, 30);
  // A parameter file whose gains value is not a number, used by the "nonsense parameters" case.
  st.write(QStringLiteral("LUT/Chest/bad.par"), QByteArray("gains = loud\n"));
  const QString raw = st.write(QStringLiteral("processing/s.raw"), rawBytes(*src.pixels));
  struct Case {
    const char *name;
    QString source, parameters;
    int width;
  };
  // Each case breaks one part of an otherwise sound request; a width of 41 makes the 40 x 30 raw
  // file the wrong size.
  const Case cases[] = {
      {"missing parameters", raw, lutFile(QStringLiteral("none.par")), 40},
      {"nonsense parameters", raw, lutFile(QStringLiteral("bad.par")), 40},
      {"raw of another size", raw, lutFile(enhance::parFileName(0)), 41},
      {"missing source", st.path(QStringLiteral("processing/x.dcm")),
       lutFile(enhance::parFileName(0)), 40},
  };
  for (const Case &c : cases) {
    ProcessingRequest r;
    r.source = c.source;
    r.destination = st.path(QStringLiteral("processing/out.dcm"));
    r.width = c.width;
    r.height = 30;
    r.parameterFile = c.parameters;
    // Every case gets a header, so only the broken part can cause the failure.
    r.header = std::make_shared<DicomObject>(src.object.clone(false));
    const enhance::ProcessingResult result = enhance::processImage(r);
    EXPECT_FALSE(result.ok) << c.name;
    EXPECT_FALSE(result.error.isEmpty()) << c.name;
    // After a failure neither the destination nor its ".part" file may exist.
    EXPECT_FALSE(QFileInfo::exists(r.destination)) << c.name;
    EXPECT_FALSE(QFileInfo::exists(r.destination + ".part")) << c.name;
  }
}

TEST_F(ImageProcessing, TheDialogRunsItsLevelsClosesByItselfAndReportsAFailedOne) {
  const enhance::EnhanceSource src = source(400, 300);
  enhance::ProgressForm form(*language, messages, QStringLiteral("Quendril"), nullptr);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Processing ..."));
  // Three levels in order, the middle one naming a parameter file that does not exist, so only
  // that one should fail.
  for (const QString &par : {lutFile(enhance::parFileName(0)), lutFile(QStringLiteral("none.par")),
                             lutFile(enhance::parFileName(2))}) {
    ProcessingRequest r;
    // These requests carry pixels in memory and no source or destination file.
    r.pixels = src.pixels;
    r.parameterFile = par;
    form.addRequest(r);
  }
  // If the dialog does not close by itself within the scaled 20 s, done(99) ends exec with 99,
  // failing the Accepted check instead of hanging the test.
  QTimer::singleShot(test::scaledMs(20000), &form, [&form] { form.done(99); });
  EXPECT_EQ(form.exec(), int(QDialog::Accepted)) << "closed by itself";
  // Results keep request order: the first and third succeed and the second fails, so allSucceeded
  // is false.
  ASSERT_EQ(form.results().size(), 3);
  EXPECT_TRUE(form.results()[0].ok);
  EXPECT_FALSE(form.results()[1].ok);
  EXPECT_TRUE(form.results()[2].ok);
  EXPECT_FALSE(form.allSucceeded());
  // Levels 0 and 2 must give different pixels, showing each request used its own parameter file.
  EXPECT_NE(form.results()[0].pixels->grey, form.results()[2].pixels->grey);
  // The single failure shows exactly one message naming the missing file, and the error log gets
  // an "Image Processing" entry.
  ASSERT_EQ(messages.shown.size(), 1);
  EXPECT_TRUE(messages.shown[0].text.contains(QStringLiteral("none.par")));
  EXPECT_TRUE(errorLog().contains(QStringLiteral("Image Processing")));
}

TEST_F(ImageProcessing, TheDialogWritesTheDestinationOfAFileRequest) {
  const enhance::EnhanceSource src = source(200, 150);
  DicomObject asFile = src.object.clone(false);
  asFile.setPixels(*src.pixels);
  const QString input = st.path(QStringLiteral("processing/in.dcm"));
  asFile.write(input);
  const QString output = st.path(QStringLiteral("processing/out.dcm"));
  enhance::ProgressForm form(*language, messages, QStringLiteral("Quendril"), nullptr);
  // Sets up one file request from input to output at 200 x 150 with level 1, so the dialog both
  // reads and writes files.
  form.InitalizeSettings(input, output, 200, 150, lutFile(enhance::parFileName(1)));
  QTimer::singleShot(test::scaledMs(20000), &form, [&form] { form.done(99); });
  EXPECT_EQ(form.exec(), int(QDialog::Accepted));
  EXPECT_TRUE(form.allSucceeded());
  // With every level succeeding, no message is shown.
  EXPECT_TRUE(messages.shown.isEmpty());
  const DicomObject written = DicomObject::read(output);
  // The written file keeps the source's instance UID and holds the result's pixels, which differ
  // from the source.
  EXPECT_EQ(written.sopInstanceUid(), src.object.sopInstanceUid());
  EXPECT_EQ(written.pixels().grey, form.results()[0].pixels->grey);
  EXPECT_NE(written.pixels().grey, src.pixels->grey);
}

} // namespace
