/*
 * Checks the text overlay drawn over a viewer image and the scale image written from it.
 * buildOverlay fills the image's labels list and returns OverlayLines. Its window, ruler and
 * rulerCaption members are 1-based label positions, so the tests index the list with them minus
 * one. relayoutOverlay then moves the ruler for a new viewer height, and relabelOverlay replaces
 * the patient lines. CreateImageWithScale writes a new DICOM file with the scale burned into its
 * pixels, and free helpers format the window, date, time and scale length texts.
 */
#include "review/Overlay.h"
#include "dicom/DicomObject.h"
#include "support/TempStation.h"
#include "support/TestImages.h"
#include "viewer/ViewerImage.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace quendril;
using dicom::DicomObject;
using dicom::Tag;
using imaging::PixelImage;

namespace {

// Builds a grey image where every pixel is 100. It gets a fixed UID, study date, institution,
// instance number 7 and a stored window of width 200 and level 100, so every overlay test starts
// from the same texts. The extra callback runs last and may overwrite any of these. The viewer
// image gets its own decoded copy of the pixels.
std::shared_ptr<viewer::ViewerImage>
makeImage(int width, int height, const std::function<void(DicomObject &)> &extra = {}) {
  DicomObject o = test::greyImage(width, height, 12, [](int, int) { return uint16_t(100); });
  o.setText(Tag{0x0008, 0x0018}, QStringLiteral("1.2.3.4"));
  o.setText(Tag{0x0008, 0x0020}, QStringLiteral("20261212"));
  o.setText(Tag{0x0008, 0x0080}, QStringLiteral("Klinikum Nord"));
  o.setText(Tag{0x0020, 0x0013}, QStringLiteral("7"));
  o.setText(Tag{0x0028, 0x1050}, QStringLiteral("100"));
  o.setText(Tag{0x0028, 0x1051}, QStringLiteral("200"));
  if (extra)
    extra(o);
  auto pixels = std::make_shared<const PixelImage>(o.pixels());
  return std::make_shared<viewer::ViewerImage>(std::move(o), pixels);
}

// Seven patient and study fields in the order buildOverlay places them. The first lands in label
// 0, and the sixth, with its caret, lands in label 5.
const QStringList kFields = {QStringLiteral("Berg, Eva"),  QStringLiteral("P7"),
                             QStringLiteral("05.06.1970"), QStringLiteral("F"),
                             QStringLiteral("ACC1"),       QStringLiteral("Thorax^pa"),
                             QStringLiteral("CHEST")};

} // namespace

TEST(Overlay, LinesInTheirCornersAndTheRulerFromTheViewerHeight) {
  auto image = makeImage(300, 200, [](DicomObject &o) {
    // The private processing tag adds one overlay line; without it the list is one label shorter.
    o.setText(Tag{0x0019, 0x0024}, QStringLiteral("Original"));
  });
  // With a viewer height of 600 the ruler is 240 high and centred, so its top is (600 - 240) / 2 =
  // 180. Its caption sits 40 above, at 140. The size line's top also follows the height and is 510
  // here.
  const OverlayLines lines = buildOverlay(*image, kFields, 600, true);
  const auto &l = image->labels;
  ASSERT_EQ(l.size(), 20);
  EXPECT_EQ(l[0].text, QStringLiteral("Berg, Eva"));
  // Carets in the DICOM name become spaces.
  EXPECT_EQ(l[5].text, QStringLiteral("Thorax pa"));
  EXPECT_TRUE(l[5].alignment & Qt::AlignRight);
  EXPECT_EQ(l[7].text, QStringLiteral("12/12/2026"));
  EXPECT_EQ(l[lines.window - 1].text, QStringLiteral("W: 200 L: 100"));
  EXPECT_EQ(l[10].text, QStringLiteral("300 x 200"));
  EXPECT_EQ(l[10].rect.top(), 510);
  EXPECT_EQ(l[12].text, QStringLiteral("ORIGINAL"));
  EXPECT_EQ(l[16].text, QStringLiteral("Image # 7"));
  const auto &ruler = l[lines.ruler - 1];
  EXPECT_EQ(ruler.kind, imaging::LabelKind::Ruler);
  EXPECT_EQ(ruler.rect.height(), 240);
  EXPECT_EQ(ruler.rect.top(), 180);
  EXPECT_EQ(l[lines.rulerCaption - 1].rect.top(), 140);
  // relayoutOverlay changes the existing label rects in place, which is why the ruler reference
  // taken above sees the new values: height 400 and top 300 for 1000, with the caption at 260.
  relayoutOverlay(*image, lines, 1000);
  EXPECT_EQ(ruler.rect.height(), 400);
  EXPECT_EQ(ruler.rect.top(), 300);
  EXPECT_EQ(l[lines.rulerCaption - 1].rect.top(), 260);
}

TEST(Overlay, WithoutProcessingStateTheLaterLinesMoveUp) {
  auto image = makeImage(10, 10);
  // makeImage sets no processing tag here, so the instance line moves from label 16 to 15. Passing
  // false turns the ruler off, but its label stays in the list, hidden.
  const OverlayLines lines = buildOverlay(*image, kFields, 600, false);
  EXPECT_EQ(image->labels.size(), 19) << "17 text lines, the ruler and its caption";
  EXPECT_EQ(image->labels[15].text, QStringLiteral("Image # 7"));
  EXPECT_FALSE(image->labels[lines.ruler - 1].visible) << "ruler hidden without the setting";
  // Only two fields are given. The remaining field labels are cleared, not kept from the first
  // build.
  relabelOverlay(*image, {QStringLiteral("Alm"), QStringLiteral("P8")});
  EXPECT_EQ(image->labels[0].text, QStringLiteral("Alm"));
  EXPECT_EQ(image->labels[2].text, QString());
}

TEST(Overlay, CustomScaleLengthAccepts1To499) {
  const struct {
    const char *answer;
    std::optional<int> length;
  } cases[] = {
      {"250", 250},        {"1", 1},           {"499", 499},          {"500", std::nullopt},
      {"0", std::nullopt}, {"", std::nullopt}, {"abc", std::nullopt}, {"12.5", std::nullopt},
      {" 80 ", 80}};
  // The answer is trimmed and must be a whole number from 1 to 499. Zero, 500, fractions, empty
  // text and words all give no length.
  for (const auto &c : cases)
    EXPECT_EQ(customScaleLength(QString::fromLatin1(c.answer)), c.length) << c.answer;
}

TEST(Overlay, ScaleImageIsANewExposureInTheScanFolder) {
  test::TempStation st(false);
  QDir().mkpath(st.path(QStringLiteral("scans")));
  // 0.1 mm pixels: a 100 mm scale is 1000 pixels long.
  auto image = makeImage(1200, 1400, [](DicomObject &o) {
    o.setText(Tag{0x0028, 0x0030}, QStringLiteral("0.1\\0.1"));
    o.setText(Tag{0x0019, 0x0022}, QStringLiteral("1"));
    o.setText(Tag{0x0019, 0x0024}, QStringLiteral("Original"));
  });
  // setWindow changes the shown window, and the written file still must not carry a stored window
  // level.
  image->setWindow(300, 150);
  const QString path = CreateImageWithScale(*image, 100, st.path(QStringLiteral("scans")), false);
  ASSERT_TRUE(QFileInfo::exists(path));
  const DicomObject written = DicomObject::read(path);
  // The scale image is a new instance with a fresh UID, and that UID also names the file.
  EXPECT_NE(written.sopInstanceUid(), QStringLiteral("1.2.3.4"));
  EXPECT_EQ(QFileInfo(path).fileName(), written.sopInstanceUid() + QStringLiteral(".dcm"));
  EXPECT_EQ(written.text(Tag{0x0028, 0x0004}), QStringLiteral("MONOCHROME2"));
  // The stored window level and the two private processing tags are dropped, while other header
  // values such as the institution are copied.
  for (const Tag t : {Tag{0x0028, 0x1050}, Tag{0x0019, 0x0022}, Tag{0x0019, 0x0024}})
    EXPECT_FALSE(written.has(t));
  EXPECT_EQ(written.text(Tag{0x0008, 0x0080}), QStringLiteral("Klinikum Nord"));
  const PixelImage p = written.pixels();
  ASSERT_EQ(p.width, 1200);
  ASSERT_EQ(p.height, 1400);
  // Rows > columns: a vertical bar at the right edge, 1000 pixels long, burned in.
  int marked = 0;
  // Background pixels are exactly 100, so any brighter pixel in the last 60 columns belongs to the
  // bar. Requiring more than 900 of the nominal 1000 leaves some tolerance.
  for (int y = 0; y < p.height; ++y)
    for (int x = p.width - 60; x < p.width; ++x)
      marked += p.grey[size_t(y) * p.width + x] > 100 ? 1 : 0;
  EXPECT_GT(marked, 900);
  EXPECT_EQ(image->object().number(Tag{0x0028, 0x1051}), 300.0)
      << "the shown window is kept with the source";
}

TEST(Overlay, ScaleNeedsAPixelSpacing) {
  test::TempStation st(false);
  auto image = makeImage(100, 100);
  // Without tag 0028,0030 the call throws. The output folder must stay empty, so no partial file
  // is left behind.
  EXPECT_ANY_THROW(CreateImageWithScale(*image, 50, st.root(), false));
  EXPECT_TRUE(QDir(st.root()).entryList(QDir::Files).isEmpty());
}

// Dates, times and processing names as the operator reads them, in the interface
// language; the raw DICOM forms never reach the screen.
TEST(Overlay, DatesTimesAndNamesAreWrittenForPeople) {
  const struct {
    int language;
    const char *date;
  } languages[] = {{0, "13.12.2026"}, {1, "12/13/2026"}, {2, "2026-12-13"}};
  // For the same raw date, language 0 writes day.month.year, 1 writes month/day/year and 2 writes
  // year-month-day.
  for (const auto &l : languages) {
    SCOPED_TRACE(l.language);
    auto image = makeImage(40, 30, [](DicomObject &o) {
      o.setText(Tag{0x0008, 0x0020}, QStringLiteral("20261213"));
      o.setText(Tag{0x0008, 0x0030}, QStringLiteral("175214.250000"));
      o.setText(Tag{0x0019, 0x0024}, QStringLiteral("Hand^Mittel"));
    });
    OverlayWords words;
    words.language = l.language;
    buildOverlay(*image, kFields, 600, false, words);
    EXPECT_EQ(image->labels[7].text, QString::fromLatin1(l.date));
    // Only hours and minutes are shown; the seconds and the fraction are dropped.
    EXPECT_EQ(image->labels[8].text, QStringLiteral("17:52"));
    EXPECT_EQ(image->labels[12].text, QStringLiteral("HAND MITTEL"));
    EXPECT_EQ(overlayDate(QStringLiteral("2026.12.13"), l.language), QString::fromLatin1(l.date))
        << "the older form with dots";
  }
  // Six or four digits, with or without colons, become hours:minutes after trimming. Two digits,
  // empty text, words and an impossible hour such as 2599 come back unchanged.
  const std::pair<const char *, const char *> times[] = {
      {"175214", "17:52"},
      {"0930", "09:30"},
      {"07", "07"},
      {"17:52:14", "17:52"},
      {"", ""},
      {"later", "later"},
      {"2599", "2599"},
      {" 080000 ", "08:00"},
  };
  for (const auto &[text, shown] : times)
    EXPECT_EQ(overlayTime(QString::fromLatin1(text)), QString::fromLatin1(shown)) << text;
  EXPECT_EQ(overlayDate(QString(), 0), QString());
  EXPECT_EQ(overlayDate(QStringLiteral("20261332"), 0), QStringLiteral("20261332"))
      << "a date that is none is shown as it is";
}

TEST(Overlay, AColourPictureHasNoWindowLine) {
  // An RGB picture is built by hand because makeImage only makes grey ones.
  PixelImage rgb;
  rgb.width = 20;
  rgb.height = 10;
  rgb.samples = 3;
  rgb.photometric = imaging::Photometric::Rgb;
  rgb.rgb.assign(size_t(20) * 10 * 3, 200);
  DicomObject o;
  o.setText(Tag{0x0008, 0x0016}, QStringLiteral("1.2.840.10008.5.1.4.1.1.7"));
  o.setText(Tag{0x0008, 0x0018}, QStringLiteral("1.2.3.5"));
  o.setPixels(rgb);
  auto colour =
      std::make_shared<viewer::ViewerImage>(std::move(o), std::make_shared<const PixelImage>(rgb));
  const OverlayLines lines = buildOverlay(*colour, kFields, 600, false);
  // The window label still exists at its position but stays empty. windowLineOf also gives empty
  // text for colour, while a grey image gives its width and level.
  EXPECT_EQ(colour->labels[lines.window - 1].text, QString());
  EXPECT_EQ(windowLineOf(*colour), QString()) << "nor after windowing";
  auto grey = makeImage(10, 10);
  EXPECT_EQ(windowLineOf(*grey), QStringLiteral("W: 200 L: 100"));
}
