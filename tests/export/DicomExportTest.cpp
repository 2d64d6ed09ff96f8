/*
 * Tests DICOM export: the rules for the target file name, the name proposed from the instance UID,
 * the transfer syntax an object keeps, and exportDicom writing a viewer image. exportDicom takes
 * the image, a starting folder and a save-dialog function; that function gets the proposed path
 * and returns the user's answer, or nullopt for cancel. Written files are checked by reading them
 * back and by running dcmdump on them.
 */
#include "export/DicomExport.h"
#include "support/TempStation.h"
#include "support/TestImages.h"
#include "support/ToolRun.h"
#include "viewer/ViewerImage.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace quendril;
using dicom::Tag;
using dicom::TransferSyntax;

namespace {

QString errorLog(const test::TempStation &st) {
  return QString::fromUtf8(st.read(QStringLiteral("Logs/Error.log")));
}

// The transfer syntax as dcmdump reads it from the file meta information.
QString dumpedTransferSyntax(const QString &path) {
  // dcmdump is asked for element (0002,0010), the Transfer Syntax UID. Its value is taken from
  // between the first '[' and the first ']'; an empty string means no value was found.
  const QString out =
      QString::fromLocal8Bit(test::dcmdump({QStringLiteral("-Un"), QStringLiteral("+P"),
                                            QStringLiteral("0002,0010"), path})
                                 .out);
  const int open = out.indexOf(QLatin1Char('[')), close = out.indexOf(QLatin1Char(']'));
  return open < 0 || close < open ? QString() : out.mid(open + 1, close - open - 1);
}

// From the cases: an empty answer takes the proposal, ".dcm" is appended unless the name already
// ends in it in any case, and a relative answer goes into the dialog's folder.
TEST(DicomExportName, FollowsTheNameRules) {
  const QString folder = QStringLiteral("/data/out");
  const QString proposed = QStringLiteral("/data/out/1.2.3.dcm");
  struct Case {
    const char *answer;
    const char *expected;
  } cases[] = {
      {"", "/data/out/1.2.3.dcm"},                // empty answer: the proposed name
      {"/x/knee", "/x/knee.dcm"},                 // no extension
      {"/x/KNEE.DCM", "/x/KNEE.DCM"},             // capitals kept
      {"/x/knee.Dcm", "/x/knee.Dcm"},             // mixed case kept
      {"/x/knee.dcm.bak", "/x/knee.dcm.bak.dcm"}, // only the end counts
      {"/x/kneedcm", "/x/kneedcm.dcm"},           // no dot before "dcm"
      {"/x/knee.jpg", "/x/knee.jpg.dcm"},         // other extension
      {"chest", "/data/out/chest.dcm"},           // relative: in the dialog's folder
  };
  for (const Case &c : cases)
    EXPECT_EQ(dicomExportPath(QString::fromUtf8(c.answer), proposed, folder),
              QString::fromUtf8(c.expected))
        << c.answer;
}

// (0008,0018) holds the SOP Instance UID; a value with path parts must not turn into a path, so
// the part before ".dcm" has to pass isSafeUid.
TEST(DicomExportName, ProposesASafeInstanceUid) {
  dicom::DicomObject o;
  o.setText(Tag{0x0008, 0x0018}, QStringLiteral("1.2.840.99.7"));
  EXPECT_EQ(proposedDicomName(o), QStringLiteral("1.2.840.99.7.dcm"));
  o.setText(Tag{0x0008, 0x0018}, QStringLiteral("../../etc/passwd"));
  const QString name = proposedDicomName(o);
  ASSERT_TRUE(name.endsWith(QLatin1String(".dcm")));
  EXPECT_TRUE(dicom::isSafeUid(name.chopped(4))) << name.toStdString();
}

TEST(DicomExportName, ObjectsWithoutMetaInformationGetExplicitLittle) {
  // A default object has no file meta information, so it must fall back to Explicit VR Little
  // Endian.
  EXPECT_EQ(ownTransferSyntax(dicom::DicomObject()), TransferSyntax::ExplicitLittle);
}

struct DicomExportFile : ::testing::Test {
  test::TempStation st{false};

  // An exposure as the viewer holds it, read from a file in `syntax`.
  std::shared_ptr<viewer::ViewerImage> shown(TransferSyntax syntax) {
    const QString path = st.path(QStringLiteral("store/source.dcm"));
    QDir().mkpath(st.path(QStringLiteral("store")));
    // A 48 x 32 12-bit image with the pattern (83x + 29y) mod 4096, so neighbouring pixels differ
    // and values cover the 12-bit range.
    test::greyImage(48, 32, 12, [](int x, int y) {
      return uint16_t((x * 83 + y * 29) % 4096);
    }).write(path, syntax);
    return viewer::ViewerImage::fromFile(path);
  }
};

TEST_F(DicomExportFile, WritesTheStoredPixelsInTheImagesOwnSyntax) {
  struct Case {
    TransferSyntax syntax;
    const char *uid;
  } cases[] = {
      {TransferSyntax::ImplicitLittle, "1.2.840.10008.1.2"},
      {TransferSyntax::ExplicitBig, "1.2.840.10008.1.2.2"},
      {TransferSyntax::JpegLossless, "1.2.840.10008.1.2.4.70"},
      {TransferSyntax::RleLossless, "1.2.840.10008.1.2.5"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.uid);
    auto image = shown(c.syntax);
    // Display state is not burnt into the exported file.
    image->setRotate(1);
    image->setFlip(3);
    image->setWindow(100, 50);
    const QString target = st.path(QStringLiteral("out/export"));
    QDir().mkpath(st.path(QStringLiteral("out")));
    QString proposed;
    const QString written = exportDicom(image.get(), st.path(QStringLiteral("out")),
                                        [&](const QString &p) -> std::optional<QString> {
                                          proposed = p;
                                          return target;
                                        });
    // The proposal is the starting folder plus the instance UID and ".dcm".
    EXPECT_EQ(proposed, st.path(QStringLiteral("out/") + image->object().sopInstanceUid() +
                                QStringLiteral(".dcm")));
    ASSERT_EQ(written, target + QStringLiteral(".dcm"));
    EXPECT_EQ(dumpedTransferSyntax(written), QString::fromLatin1(c.uid));
    const dicom::DicomObject back = dicom::DicomObject::read(written);
    EXPECT_EQ(back.sopInstanceUid(), image->object().sopInstanceUid());
    const imaging::PixelImage pixels = back.pixels();
    EXPECT_EQ(pixels.width, 48);
    EXPECT_EQ(pixels.height, 32);
    EXPECT_EQ(pixels.grey, image->pixels().grey);
    // Removed so the next syntax writes into an empty target.
    QFile::remove(written);
  }
}

TEST_F(DicomExportFile, CancelOrNoImageWritesNothing) {
  auto image = shown(TransferSyntax::ExplicitLittle);
  int asked = 0;
  const SaveFileDialog cancel = [&](const QString &) -> std::optional<QString> {
    ++asked;
    return std::nullopt;
  };
  // With no image, nothing is asked and nothing is returned; a cancel asks once and must not
  // create even the starting folder.
  EXPECT_TRUE(exportDicom(nullptr, st.root(), cancel).isEmpty());
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(exportDicom(image.get(), st.path(QStringLiteral("out")), cancel).isEmpty());
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(QFileInfo::exists(st.path(QStringLiteral("out"))));
}

TEST_F(DicomExportFile, AnUnwritableTargetIsLoggedAndLeavesNoFile) {
  auto image = shown(TransferSyntax::ExplicitLittle);
  const QString target = st.path(QStringLiteral("missing/folder/knee.dcm"));
  // The answer lies in a folder that does not exist, so the export must return empty, leave
  // neither the file nor a ".part", and log under "MainForm mnuFileExportDicom_Click".
  const QString written =
      exportDicom(image.get(), st.root(), [&](const QString &) { return target; });
  EXPECT_TRUE(written.isEmpty());
  EXPECT_FALSE(QFileInfo::exists(target));
  EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral(".part")));
  EXPECT_TRUE(errorLog(st).contains(QLatin1String("MainForm mnuFileExportDicom_Click")));
}

} // namespace
