/*
 * Checks how MakeOrientationPermanent burns the rotation and flip held in private attributes into
 * a radiograph's pixels. It also checks how OrientationTools saves the shown image and cuts a
 * dragged rectangle into a derived image. Orientation cases compare pixels, size, patient
 * orientation, shutter edges and pixel spacing with a reference transform, and the written files
 * are checked with the dcmdump and dciodvfy helpers. Saving and cutting run against the
 * OrientationStore fixture, which stands in for the main window through OrientationSite and
 * records its callbacks, so tests can check file names, registration, thumbnails, viewer clearing
 * and the order of cursor changes.
 */
#include "review/Orientation.h"

#include "config/Settings.h"
#include "imaging/ImageRenderer.h"
#include "review/ViewerTools.h"
#include "support/TempStation.h"
#include "support/TestImages.h"
#include "support/ToolRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace quendril;
using dicom::DicomObject;
using dicom::Tag;
using imaging::PixelImage;
using viewer::ViewerImage;

namespace {

constexpr Tag kRotate{0x0019, 0x0022};
constexpr Tag kFlip{0x0019, 0x0023};
constexpr Tag kShutterShape{0x0018, 0x1600};
constexpr Tag kLeft{0x0018, 0x1602}, kRight{0x0018, 0x1604};
constexpr Tag kUpper{0x0018, 0x1606}, kLower{0x0018, 0x1608};
constexpr Tag kPixelSpacing{0x0028, 0x0030};
constexpr Tag kPatientOrientation{0x0020, 0x0020};
constexpr Tag kWindowWidth{0x0028, 0x1051};

// A computed radiograph with the attributes its modules require, collimated to
// columns 1-3 and rows 1-2; each pixel value tells its position (y * width + x).
DicomObject radiograph(int width, int height) {
  // Every pixel has its own value (0..14 for 5 x 3), so any pixel moved to the wrong place shows
  // up as a mismatch.
  DicomObject o =
      test::greyImage(width, height, 12, [width](int x, int y) { return uint16_t(y * width + x); });
  // "gggg,eeee=value" separated by "|".
  const QString texts = QStringLiteral(
      "0008,0008=ORIGINAL\\PRIMARY|0008,0020=20240102|0008,0030=101500|"
      "0008,0033=101530|0008,0050=A1|0008,0060=CR|0008,0070=|0008,0090=|"
      "0010,0010=Doe^Jane|0010,0020=P1|0010,0030=19700101|0010,0040=F|0018,0015=CHEST|"
      "0018,5101=PA|0020,0010=1|0020,0011=1|0020,0013=1|0020,0020=L\\F|"
      "0028,0030=0.1\\0.2|0028,1050=600|0028,1051=1200|0018,1600=RECTANGULAR|"
      "0018,1602=1|0018,1604=3|0018,1606=1|0018,1608=2");
  // Each entry is split at fixed offsets. For example, 0028,1051=1200 gives group 0x0028 from
  // characters 0-3, element 0x1051 from characters 5-8, and the value 1200 from character 10 on.
  for (const QString &t : texts.split(QLatin1Char('|'))) {
    o.setText(
        Tag{quint16(t.mid(0, 4).toUInt(nullptr, 16)), quint16(t.mid(5, 4).toUInt(nullptr, 16))},
        t.mid(10));
  }
  return o;
}

QString errorLog(const test::TempStation &st) {
  return QString::fromUtf8(st.read(QStringLiteral("Logs/Error.log")));
}

// The edges are given in left, right, upper, lower order, the same order TurnCase.shutter uses.
QString shutterOf(const DicomObject &o) {
  return QStringLiteral("%1,%2,%3,%4")
      .arg(o.text(kLeft), o.text(kRight), o.text(kUpper), o.text(kLower));
}

} // namespace

// ---------------------------------------------------------------- orientation burnt in

struct TurnCase {
  const char *name;
  const char *rotate; ///< nullptr: attribute absent
  const char *flip;
  int columns, rows; ///< of the 5 x 3 image after the change
  const char *patientOrientation;
  const char *shutter; ///< left, right, upper, lower
};

void PrintTo(const TurnCase &c, std::ostream *os) {
  *os << c.name;
}

class OrientationTurn : public ::testing::TestWithParam<TurnCase> {};

TEST_P(OrientationTurn, PixelsAndPositionsFollowTheDisplay) {
  const TurnCase c = GetParam();
  DicomObject image = radiograph(5, 3);
  if (c.rotate)
    image.setText(kRotate, QString::fromLatin1(c.rotate));
  if (c.flip)
    image.setText(kFlip, QString::fromLatin1(c.flip));
  const PixelImage before = image.pixels();
  const QString uid = image.sopInstanceUid();
  // An absent attribute counts as 0, so the reference transform and the expectations below treat
  // it as no change.
  const int r = c.rotate ? QString::fromLatin1(c.rotate).toInt() : 0;
  const int f = c.flip ? QString::fromLatin1(c.flip).toInt() : 0;
  const bool unchanged = r == 0 && f == 0;

  const DicomObject out = MakeOrientationPermanent(std::move(image));

  const PixelImage after = out.pixels();
  EXPECT_EQ(after.grey, imaging::transformedCopy(before, r, f).grey);
  EXPECT_EQ(out.columns(), c.columns);
  EXPECT_EQ(out.rows(), c.rows);
  EXPECT_EQ(out.sopInstanceUid(), uid);
  // The attributes survive only when both values are zero and they were present. Any real turn or
  // flip removes both.
  EXPECT_EQ(out.has(kRotate), unchanged && c.rotate);
  EXPECT_EQ(out.has(kFlip), unchanged && c.flip);
  EXPECT_EQ(out.text(kPatientOrientation), QString::fromLatin1(c.patientOrientation));
  EXPECT_EQ(shutterOf(out), QString::fromLatin1(c.shutter));
  // An odd number of quarter turns swaps the row and column spacing.
  EXPECT_EQ(out.text(kPixelSpacing),
            r % 2 ? QStringLiteral("0.2\\0.1") : QStringLiteral("0.1\\0.2"));
}

// For QuarterLeft, the collimated columns 1-3 of the 5 x 3 image become rows 6-3..6-1 = 3..5 of
// the 3 x 5 result, and rows 1-2 become columns 1-2, hence 1,2,3,5. A half turn maps the columns
// to 3..5 and the rows to 4-2..4-1 = 2..3.
INSTANTIATE_TEST_SUITE_P(
    OrientationTable, OrientationTurn,
    ::testing::Values(TurnCase{"NoAttributes", nullptr, nullptr, 5, 3, "L\\F", "1,3,1,2"},
                      TurnCase{"Zeros", "0", "0", 5, 3, "L\\F", "1,3,1,2"},
                      TurnCase{"QuarterLeft", "1", "0", 3, 5, "F\\R", "1,2,3,5"},
                      TurnCase{"HalfTurn", "2", nullptr, 5, 3, "R\\H", "3,5,2,3"},
                      TurnCase{"QuarterRight", "3", "0", 3, 5, "H\\L", "2,3,1,3"},
                      TurnCase{"MirrorLeftRight", "0", "1", 5, 3, "R\\F", "3,5,1,2"},
                      TurnCase{"MirrorTopBottom", nullptr, "2", 5, 3, "L\\H", "1,3,2,3"},
                      TurnCase{"QuarterLeftMirroredTopBottom", "1", "2", 3, 5, "H\\R", "2,3,3,5"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(OrientationFile, TurnedImageIsValidDicom) {
  test::TempStation st(false);
  DicomObject image = radiograph(5, 3);
  // Rotate 3 with flip 1 turns 5 x 3 into 3 x 5, so the dump must show 5 rows in (0028,0010) and 3
  // columns in (0028,0011).
  image.setText(kRotate, QStringLiteral("3"));
  image.setText(kFlip, QStringLiteral("1"));
  const QString file = st.path(QStringLiteral("turned.dcm"));
  MakeOrientationPermanent(std::move(image)).write(file);
  const QString dump = test::dcmdump({file}).text();
  EXPECT_TRUE(dump.contains(QStringLiteral("(0028,0010) US 5"))) << dump.toStdString();
  EXPECT_TRUE(dump.contains(QStringLiteral("(0028,0011) US 3"))) << dump.toStdString();
  const test::Verification check = test::dciodvfy(file);
  EXPECT_TRUE(check.run.ran);
  EXPECT_EQ(check.errors, QStringList()) << check.run.text().toStdString();
}

TEST(OrientationFile, ImageWithoutPixelsIsSentAsItIs) {
  test::TempStation st(false);
  DicomObject image = radiograph(5, 3);
  image.setText(kRotate, QStringLiteral("1"));
  // With no pixel data there is nothing to transform, so the object must come back with its rotate
  // attribute untouched and an error line in the log.
  image.releasePixelData();
  const DicomObject out = MakeOrientationPermanent(std::move(image));
  EXPECT_EQ(out.text(kRotate), QStringLiteral("1"));
  EXPECT_TRUE(errorLog(st).contains(QStringLiteral("MainForm MakeOrientationPermanent")));
}

// ---------------------------------------------------------------- saving and cutting out

struct OrientationStore : ::testing::Test, OrientationSite {
  test::TempStation st{false};
  Settings settings;
  std::unique_ptr<OrientationTools> tools;
  std::optional<DisplayState> written;
  QStringList jpegs, thumbnails, registered;
  // toolMode starts at crop so that the switch to pan after a cut can be seen.
  int cleared = 0, toolMode = kToolCrop;
  QList<Qt::CursorShape> cursors;

  void SetUp() override {
    settings.ImageStorageDir = st.path(QStringLiteral("store/"));
    QDir().mkpath(settings.ImageStorageDir);
    tools = std::make_unique<OrientationTools>(settings, st.path(QStringLiteral("Export")), *this);
  }

  // The main window as saving and cutting out see it.
  void updateDicomImages(DicomObject &o, const std::optional<DisplayState> &shown) override {
    written = shown;
    o.setText(Tag{0x0010, 0x0020}, QStringLiteral("P2"));
    o.setNumber(kWindowWidth, shown->windowWidth);
    o.setNumber(kRotate, shown->rotate);
  }
  bool exportJpeg(const ViewerImage &, const QString &path) override {
    jpegs << path;
    return true;
  }
  void clearViewer() override { ++cleared; }
  bool registerOwnImage(const DicomObject &o) override {
    registered << o.sopInstanceUid() << o.text(Tag{0x0008, 0x0020}) << o.text(Tag{0x0008, 0x0030})
               << o.studyUid() << o.patientId();
    return true;
  }
  void createThumbnail(const QString &file) override { thumbnails << file; }
  void setCursor(Qt::CursorShape shape) override { cursors << shape; }
  void setStatusText(const QString &) override {}
  void setToolMode(int mode) override { toolMode = mode; }

  // The image as the viewer holds it after loading it from the image store.
  std::shared_ptr<ViewerImage> shown(DicomObject o) {
    // The source is stored under its UID before any save or cut, so the store already holds this
    // one file. With fitting off, zoom 1 and no scroll map cell pixels one to one onto image
    // pixels, as the cut cases expect.
    const QString file = settings.ImageStorageDir + o.sopInstanceUid() + QStringLiteral(".dcm");
    o.write(file);
    auto image = ViewerImage::fromFile(file);
    image->setFit(false);
    return image;
  }
};

TEST_F(OrientationStore, SaveCurrentImageWritesIntoExportAndNamesTheStoredFile) {
  auto image = shown(radiograph(40, 30));
  image->setRotate(1);
  image->setWindow(-800, 500); // shown inverted
  const QString uid = image->object().sopInstanceUid();

  const auto saved = tools->SaveCurrentImage(image, st.path(QStringLiteral("Export")));

  ASSERT_TRUE(saved);
  // The written copy goes to the export folder, while the stored target and the JPEG go to the
  // image store, all named by the instance UID.
  EXPECT_EQ(saved->writtenFile, st.path(QStringLiteral("Export/")) + uid + QStringLiteral(".dcm"));
  EXPECT_EQ(saved->storeTarget, settings.ImageStorageDir + uid + QStringLiteral(".dcm"));
  EXPECT_EQ(jpegs, QStringList{settings.ImageStorageDir + uid + QStringLiteral(".jpg")});
  EXPECT_EQ(cleared, 1);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->rotate, 1);
  const DicomObject back = DicomObject::read(saved->writtenFile);
  EXPECT_EQ(back.patientId(), QStringLiteral("P2"));
  EXPECT_EQ(back.text(kRotate), QStringLiteral("1"));
  // A window set with width -800 reaches the file as 800 through the display state.
  EXPECT_EQ(back.number(kWindowWidth), 800.0);
  // Pixels are saved as loaded: the quarter turn stays in the rotate attribute, not in the pixels.
  EXPECT_EQ(back.pixels().grey, image->pixels().grey);
}

TEST_F(OrientationStore, SaveCurrentImageKeepsEveryFrame) {
  DicomObject o = radiograph(4, 2);
  PixelImage frames = o.pixels();
  // Three 4 x 2 frames are stacked into one 4 x 6 buffer, with frames 1 and 2 filled with 7. The
  // rows attribute is then set back to one frame's 2.
  frames.height *= 3;
  frames.grey.resize(frames.grey.size() * 3, 7);
  o.setPixels(frames);
  o.setNumber(Tag{0x0028, 0x0010}, 2);
  o.setText(Tag{0x0028, 0x0008}, QStringLiteral("3"));
  const auto saved =
      tools->SaveCurrentImage(shown(std::move(o)), st.path(QStringLiteral("Export")));
  ASSERT_TRUE(saved);
  const DicomObject back = DicomObject::read(saved->writtenFile);
  EXPECT_EQ(back.frameCount(), 3);
  EXPECT_EQ(back.pixels(2).grey, std::vector<uint16_t>(8, 7));
}

TEST_F(OrientationStore, SaveCurrentImageRefusesUnsafeInstanceUids) {
  EXPECT_FALSE(tools->SaveCurrentImage(nullptr, st.path(QStringLiteral("Export"))));
  for (const QString &uid : {QStringLiteral("../../1.2"), QStringLiteral("1.2.abc"),
                             QStringLiteral("1.") + QString(63, QLatin1Char('2'))}) {
    auto image = shown(radiograph(4, 2));
    image->object().setText(Tag{0x0008, 0x0018}, uid);
    EXPECT_FALSE(tools->SaveCurrentImage(image, st.path(QStringLiteral("Export"))))
        << uid.toStdString();
  }
  // A refusal writes nothing to the export folder and leaves the viewer as it was.
  EXPECT_TRUE(QDir(st.path(QStringLiteral("Export"))).isEmpty());
  EXPECT_EQ(cleared, 0);
  EXPECT_EQ(errorLog(st).count(QStringLiteral("MainForm SaveCurrentImage")), 3);
}

struct CutCase {
  const char *name;
  double zoom;
  int scrollX, scrollY, rotate, flip;
  QRectF drawn;   ///< in cell pixels, as dragged
  QRect expected; ///< image pixels of the 40 x 30 source
};

void PrintTo(const CutCase &c, std::ostream *os) {
  *os << c.name;
}

class OrientationCut : public OrientationStore, public ::testing::WithParamInterface<CutCase> {};

TEST_P(OrientationCut, CutsThePixelsUnderTheRectangleIntoADerivedImage) {
  const CutCase c = GetParam();
  auto image = shown(radiograph(40, 30));
  image->setZoom(c.zoom);
  image->setScroll(c.scrollX, c.scrollY);
  image->setRotate(c.rotate);
  image->setFlip(c.flip);
  const DicomObject &source = image->object();
  const QString sourceUid = source.sopInstanceUid();
  imaging::Label rect;
  rect.kind = imaging::LabelKind::Rectangle;
  rect.fixedToScreen = true;
  rect.rect = c.drawn;

  const auto cut = tools->CutROI(image, rect);

  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->file, settings.ImageStorageDir + cut->instanceUid + QStringLiteral(".dcm"));
  const DicomObject made = DicomObject::read(cut->file);
  // The cut holds source pixels as stored, and the viewer's rotate and flip travel as attributes
  // on the derived image.
  EXPECT_EQ(made.pixels().grey, imaging::rectangleCopy(image->pixels(), c.expected).grey);
  EXPECT_EQ(made.columns(), c.expected.width());
  EXPECT_EQ(made.rows(), c.expected.height());
  EXPECT_EQ(made.sopInstanceUid(), cut->instanceUid);
  EXPECT_NE(made.sopInstanceUid(), sourceUid);
  EXPECT_EQ(made.studyUid(), source.studyUid());
  EXPECT_EQ(made.seriesUid(), source.seriesUid());
  EXPECT_EQ(made.text(Tag{0x0008, 0x0008}), QStringLiteral("DERIVED\\SECONDARY"));
  EXPECT_EQ(made.sopClassUid(), settings.SopClassUid);
  const test::Verification check = test::dciodvfy(cut->file);
  EXPECT_TRUE(check.run.ran);
  EXPECT_EQ(check.errors, QStringList()) << check.run.text().toStdString();
  EXPECT_EQ(made.number(kRotate), c.rotate);
  EXPECT_EQ(made.number(kFlip), c.flip);
  for (Tag t : {kShutterShape, kLeft, kRight, kUpper, kLower})
    EXPECT_FALSE(made.has(t));
  // Filed under its source's patient and study, whoever the panel shows.
  EXPECT_EQ(registered,
            (QStringList{cut->instanceUid, QStringLiteral("20240102"), QStringLiteral("101500"),
                         source.studyUid(), source.patientId()}));
  // Cutting also saves the source as SaveCurrentImage would, into the export folder under the
  // source UID.
  ASSERT_TRUE(cut->savedSource);
  EXPECT_EQ(cut->savedSource->writtenFile,
            st.path(QStringLiteral("Export/")) + sourceUid + QStringLiteral(".dcm"));
  EXPECT_TRUE(QFileInfo::exists(cut->savedSource->writtenFile));
  EXPECT_EQ(thumbnails, QStringList{cut->file});
  EXPECT_EQ(toolMode, kToolPan);
  // The wait cursor is set before the work starts and the arrow is restored at the end.
  EXPECT_EQ(cursors, (QList<Qt::CursorShape>{Qt::WaitCursor, Qt::ArrowCursor}));
}

// In Zoomed, cell (10,20) plus scroll (10,6), halved, gives image (10,13), and 30 x 16 halved
// gives 15 x 8. In MirroredAndReduced, cell x 2..8 at zoom 0.5 is image x 4..16, mirrored across
// 40 columns to 24..36, and y 4..9 becomes 8..18.
INSTANTIATE_TEST_SUITE_P(OrientationTable, OrientationCut,
                         ::testing::Values(CutCase{"Zoomed", 2, 10, 6, 0, 0, QRectF(10, 20, 30, 16),
                                                   QRect(10, 13, 15, 8)},
                                           CutCase{"PartlyLeftOfThePicture", 1, -20, 0, 0, 0,
                                                   QRectF(5, 2, 30, 10), QRect(0, 2, 15, 10)},
                                           CutCase{"DrawnUpwardsToTheLeft", 1, 0, 0, 0, 0,
                                                   QRectF(40, 30, -20, -10), QRect(20, 20, 20, 10)},
                                           CutCase{"QuarterLeft", 1, 0, 0, 1, 0,
                                                   QRectF(5, 10, 10, 20), QRect(10, 5, 20, 10)},
                                           CutCase{"MirroredAndReduced", 0.5, 0, 0, 0, 1,
                                                   QRectF(2, 4, 6, 5), QRect(24, 8, 12, 10)},
                                           CutCase{"QuarterRightMirroredZoomed", 2, 4, 0, 3, 2,
                                                   QRectF(6, 10, 20, 30), QRect(5, 5, 15, 10)}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(OrientationStore, CutOutsideThePictureMakesNothing) {
  auto image = shown(radiograph(40, 30));
  // Scrolled 100 pixels, cell x 5..55 maps to image x -95..-45, entirely outside the 40 columns.
  image->setScroll(-100, 0);
  imaging::Label rect;
  rect.rect = QRectF(5, 5, 50, 20);
  EXPECT_FALSE(tools->CutROI(image, rect));
  // Only the source written by shown() remains in the store.
  EXPECT_EQ(QDir(settings.ImageStorageDir).entryList(QDir::Files).size(), 1);
  EXPECT_TRUE(registered.isEmpty());
  EXPECT_TRUE(thumbnails.isEmpty());
  EXPECT_EQ(cleared, 0);
  // The arrow cursor comes back on failure too.
  EXPECT_EQ(cursors.last(), Qt::ArrowCursor);
  EXPECT_TRUE(errorLog(st).contains(QStringLiteral("CutROI")));
}
