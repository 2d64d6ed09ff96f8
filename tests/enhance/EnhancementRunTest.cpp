// The enhancement run's files: the working copy under a new instance UID, the export
// copy, the input (raw file or export copy), the job file, and what happens to the
// input once the edge program is done.
#include "enhance/EnhanceRunFixture.h"
#include "imaging/ImageRenderer.h"

#include <QTextStream>

using namespace quendril;
using dicom::DicomObject;
using dicom::Tag;
using enhance::EnhancementRun;
namespace tags = dicom::tags;

namespace {

// Tags not named in the tags namespace, addressed by group and element.
constexpr Tag kModalityLut{0x0028, 0x3000};
constexpr Tag kProcessingApplied{0x0028, 0x9446};
// Holds the base name of a raw detector file in the image store. In these tests "det0042" is found
// as dcmimg/det0042.raw.
constexpr Tag kRawName{0x0019, 0x0099};

// Returns an empty list when the file cannot be opened, so comparisons fail instead of crashing.
// The empty element after a final newline is dropped, so "a\nb\n" gives two lines.
QStringList lines(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return {};
  QStringList out = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
  if (!out.isEmpty() && out.last().isEmpty())
    out.removeLast();
  return out;
}

using EnhancementRunFiles = test::EnhanceRunFixture;

// With no raw file named, the export copy is the input. The job file has five lines: the export
// path, the result path under scans, columns, rows, and the level's parameter file. The edge and
// processing tags set here must not survive into the copy.
TEST_F(EnhancementRunFiles, WithoutRawFileTheExportCopyIsTheInputOfAFiveLineJob) {
  enhance::EnhanceSource src = source(300, 200, [](DicomObject &o) {
    o.setText(tags::kEdgeStrength, QStringLiteral("12"));
    o.setText(tags::kEdgeLength, QStringLiteral("3"));
    o.setText(tags::kProcessing, QStringLiteral("Something"));
  });
  const QString sourceUid = src.object.sopInstanceUid();
  EnhancementRun run(settings, folder);
  const auto job =
      run.prepare(enhance::workingCopy(src, false), test::kBodyPart, 2, QStringLiteral("STRONG"));
  ASSERT_TRUE(job);

  EXPECT_NE(job->instanceUid, sourceUid) << "the result is a new image, never the source";
  EXPECT_TRUE(dicom::isSafeUid(job->instanceUid));
  EXPECT_FALSE(job->inputIsRaw);
  EXPECT_EQ(job->inputFile, job->exportCopy);
  EXPECT_EQ(lines(st.path(QStringLiteral("edge.def"))),
            (QStringList{st.path(QStringLiteral("Export/")) + job->instanceUid + ".dcm",
                         st.path(QStringLiteral("scans/")) + job->instanceUid + ".dcm",
                         QStringLiteral("300"), QStringLiteral("200"),
                         lutFile(QStringLiteral("strong.gop"))}));

  const DicomObject copy = DicomObject::read(job->exportCopy);
  EXPECT_EQ(copy.sopInstanceUid(), job->instanceUid);
  EXPECT_EQ(copy.studyUid(), src.object.studyUid());
  EXPECT_EQ(copy.seriesUid(), src.object.seriesUid());
  EXPECT_EQ(copy.patientId(), QStringLiteral("P1"));
  EXPECT_EQ(copy.text(tags::kBodypartName), QStringLiteral("Chest^STRONG"));
  EXPECT_EQ(copy.text(kProcessingApplied), QStringLiteral("1"));
  // Rotate and flip are included although the source never set them, so the check covers every
  // viewer tag the copy must be without.
  for (Tag t :
       {tags::kEdgeStrength, tags::kEdgeLength, tags::kRotate, tags::kFlip, tags::kProcessing})
    EXPECT_FALSE(copy.has(t)) << std::hex << t.group << "," << t.element;
  // Nothing is turned here, so the copy's pixels equal the source's.
  EXPECT_EQ(copy.pixels().grey, src.pixels->grey);
  EXPECT_EQ(copy.pixels().bitsStored, 12);
}

// rotate 1 with flip 1 turns the 300 by 200 image into 200 columns by 300 rows, and the pixel
// spacing pair swaps from 0.1\0.2 to 0.2\0.1.
TEST_F(EnhancementRunFiles, TheDisplayOrientationIsBurntIntoTheCopyAndTheJobSize) {
  enhance::EnhanceSource src = source(
      300, 200, [](DicomObject &o) { o.setText(tags::kPixelSpacing, QStringLiteral("0.1\\0.2")); });
  src.rotate = 1;
  src.flip = 1;
  EnhancementRun run(settings, folder);
  const auto job =
      run.prepare(enhance::workingCopy(src, false), test::kBodyPart, 0, QStringLiteral("SOFT"));
  ASSERT_TRUE(job);
  EXPECT_EQ(job->columns, 200);
  EXPECT_EQ(job->rows, 300);
  const QStringList def = lines(job->jobFile);
  ASSERT_EQ(def.size(), 5);
  EXPECT_EQ(def[2], QStringLiteral("200"));
  EXPECT_EQ(def[3], QStringLiteral("300"));
  const DicomObject copy = DicomObject::read(job->exportCopy);
  EXPECT_EQ(copy.pixels().grey, imaging::transformedCopy(*src.pixels, 1, 1).grey);
  EXPECT_EQ(copy.text(tags::kPixelSpacing), QStringLiteral("0.2\\0.1"));
  EXPECT_EQ(copy.text(tags::kBodypartName), QStringLiteral("Chest^SOFT"));
}

TEST_F(EnhancementRunFiles, TheModalityLutGoesOnlyWhenTheLockSaysSo) {
  for (const bool drop : {false, true}) {
    enhance::EnhanceSource src =
        source(64, 64, [](DicomObject &o) { o.setText(kModalityLut, QString()); });
    ASSERT_TRUE(src.object.has(kModalityLut));
    // An empty value still counts as present, so the tag is kept exactly when drop is false.
    EXPECT_EQ(enhance::workingCopy(src, drop).has(kModalityLut), !drop) << drop;
  }
}

TEST_F(EnhancementRunFiles, ARawFileNamedByTheImageIsTheInputAndIsNeverRemoved) {
  settings.ScannerDebug = 1;
  // 64 by 64 two-byte values, 8192 bytes, matching the image's size.
  const QString raw = st.write(QStringLiteral("dcmimg/det0042.raw"), QByteArray(64 * 64 * 2, 1));
  enhance::EnhanceSource src =
      source(64, 64, [](DicomObject &o) { o.setText(kRawName, QStringLiteral("det0042")); });
  EnhancementRun run(settings, folder);
  const auto job =
      run.prepare(enhance::workingCopy(src, false), test::kBodyPart, 1, QStringLiteral("MEDIUM"));
  ASSERT_TRUE(job);
  EXPECT_TRUE(job->inputIsRaw);
  EXPECT_EQ(job->inputFile, raw);
  EXPECT_EQ(lines(job->jobFile).value(0), raw);
  EXPECT_TRUE(QFileInfo::exists(job->exportCopy)) << "edge takes the raw file's header from it";
  EXPECT_TRUE(debugLog().contains(QStringLiteral("InputFile: ") + raw));

  // Neither finishing the input nor abandoning the job may delete a raw file.
  run.inputDone(*job);
  run.abandon(*job);
  EXPECT_TRUE(QFileInfo::exists(raw));
}

TEST_F(EnhancementRunFiles, TheCopyDescribingATurnedRawFileKeepsItsSizeAndOrientation) {
  const QString raw = st.write(QStringLiteral("dcmimg/det9.raw"), QByteArray(64 * 32 * 2, 1));
  enhance::EnhanceSource src =
      source(64, 32, [](DicomObject &o) { o.setText(kRawName, QStringLiteral("det9")); });
  src.rotate = 1;
  src.flip = 2;
  EnhancementRun run(settings, folder);
  // With the third argument false, the copy keeps the untransformed 64 by 32 pixels and records
  // rotate 1 and flip 2 as tags instead.
  const auto job = run.prepare(enhance::workingCopy(src, false, false), test::kBodyPart, 1,
                               QStringLiteral("MEDIUM"));
  ASSERT_TRUE(job);
  ASSERT_TRUE(job->inputIsRaw);
  // The raw file's own 64 x 32 values, not the turned 32 x 64 of the display.
  EXPECT_EQ(lines(job->jobFile).mid(2, 2),
            (QStringList{QStringLiteral("64"), QStringLiteral("32")}));
  const DicomObject copy = DicomObject::read(job->exportCopy);
  EXPECT_EQ(copy.columns(), 64);
  EXPECT_EQ(copy.rows(), 32);
  EXPECT_EQ(copy.pixels().grey, src.pixels->grey);
  EXPECT_EQ(copy.text(tags::kRotate), QStringLiteral("1"));
  EXPECT_EQ(copy.text(tags::kFlip), QStringLiteral("2"));
  EXPECT_TRUE(QFileInfo::exists(raw));
}

TEST_F(EnhancementRunFiles, ARawFileNameThatLeadsOutOfTheStoreIsRefusedAndLogged) {
  // A parent step, a separator, a bare ".." and a blank name are each refused. Each run then falls
  // back to the export copy as input and logs under cmdImgEnhancement.
  for (const QString &name : {QStringLiteral("../secret"), QStringLiteral("a/b"),
                              QStringLiteral(".."), QStringLiteral("  ")}) {
    enhance::EnhanceSource src = source(32, 32, [&](DicomObject &o) { o.setText(kRawName, name); });
    bool unsafe = false;
    EXPECT_TRUE(enhance::rawFileOf(src.object, settings.ImageStorageDir, &unsafe).isEmpty());
    EXPECT_TRUE(unsafe) << name.toStdString();
    EnhancementRun run(settings, folder);
    const auto job =
        run.prepare(enhance::workingCopy(src, false), test::kBodyPart, 0, QStringLiteral("SOFT"));
    ASSERT_TRUE(job);
    EXPECT_FALSE(job->inputIsRaw);
    EXPECT_EQ(job->inputFile, job->exportCopy);
  }
  EXPECT_TRUE(errorLog().contains(QStringLiteral("cmdImgEnhancement")));
}

// inputDone removes an export-copy input only when ImgAcqEx is false and ExEdge is 0. Setting
// either one keeps the file.
TEST_F(EnhancementRunFiles, TheExportCopyInputGoesAfterTheRunUnlessASettingKeepsIt) {
  struct Case {
    bool imgAcqEx;
    int exEdge;
    bool kept;
  };
  for (const Case c :
       {Case{false, 0, false}, Case{true, 0, true}, Case{false, 1, true}, Case{true, 1, true}}) {
    settings.ImgAcqEx = c.imgAcqEx;
    settings.ExEdge = c.exEdge;
    EnhancementRun run(settings, folder);
    const auto job = run.prepare(enhance::workingCopy(source(), false), test::kBodyPart, 0,
                                 QStringLiteral("SOFT"));
    ASSERT_TRUE(job);
    ASSERT_TRUE(QFileInfo::exists(job->inputFile));
    run.inputDone(*job);
    EXPECT_EQ(QFileInfo::exists(job->inputFile), c.kept)
        << "ImgAcqEx " << c.imgAcqEx << " ExEdge " << c.exEdge;
  }
}

TEST_F(EnhancementRunFiles, UnusableParametersStopTheRunBeforeAnyFileIsWritten) {
  // An empty file for Hand and an unparsable band count for Knee. "Nowhere" and the empty name
  // have no folder, and "../Chest" points outside LUT. Each must fail as Kind::Parameters with a
  // detail.
  st.write(QStringLiteral("LUT/Hand/strong.gop"), QByteArray());
  st.write(QStringLiteral("LUT/Knee/strong.gop"), QByteArray("bands = banana\n"));
  for (const QString &bodyPart :
       {QStringLiteral("Hand"), QStringLiteral("Knee"), QStringLiteral("Nowhere"), QString(),
        QStringLiteral("../Chest")}) {
    // Removed before every pass, so a job file from an earlier pass cannot satisfy the check that
    // none was written.
    QFile::remove(st.path(QStringLiteral("edge.def")));
    EnhancementRun run(settings, folder);
    enhance::EnhancePrepareError error;
    const auto job = run.prepare(enhance::workingCopy(source(), false), bodyPart, 2,
                                 QStringLiteral("STRONG"), &error);
    EXPECT_FALSE(job) << bodyPart.toStdString();
    EXPECT_EQ(error.kind, enhance::EnhancePrepareError::Kind::Parameters);
    EXPECT_FALSE(error.detail.isEmpty());
    EXPECT_TRUE(QDir(st.path(QStringLiteral("Export"))).isEmpty());
    EXPECT_FALSE(st.exists(QStringLiteral("edge.def")));
  }
  EXPECT_TRUE(errorLog().contains(QStringLiteral("cmdImgEnhancement")));
}

} // namespace
