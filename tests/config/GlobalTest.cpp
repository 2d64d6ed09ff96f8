/*
 * Checks the small shared config helpers against fixed inputs: date and time stamps, the
 * leading-index parser, moving files inside a temporary station folder, program-folder paths, twip
 * conversion and date text per language.
 */
#include "config/DateText.h"
#include "config/FileOps.h"
#include "config/ProgramFolder.h"
#include "config/Stamps.h"
#include "config/Twips.h"
#include "support/TempStation.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace quendril;

TEST(Global, DateAndTimeStamps) {
  const QDateTime t(QDate(2026, 1, 2), QTime(3, 4, 5));
  EXPECT_EQ(DateStamp(t), QStringLiteral("20260102"));
  EXPECT_EQ(TimeStamp(t), QStringLiteral("030405"));
  // Hours use the 24-hour clock, so 23:59:00 gives 235900.
  EXPECT_EQ(TimeStamp(QDateTime(QDate(2026, 1, 2), QTime(23, 59, 0))), QStringLiteral("235900"));
}

// A number with a fraction, written with a point or a comma, is expected to give the next whole
// number (5.2 and 5,7 give 6, 0.5 gives 1). Blanks around it are allowed. Empty text, letters or a
// trailing unit give 0.
TEST(Global, ParseLeadingIndex) {
  const struct {
    const char *text;
    int expect;
  } cases[] = {{"5", 5}, {"5.2", 6}, {"5,7", 6}, {"0.5", 1}, {"12", 12},
               {"", 0},  {"abc", 0}, {"5cm", 0}, {" 7 ", 7}};
  for (const auto &c : cases)
    EXPECT_EQ(ParseLeadingIndex(QString::fromLatin1(c.text)), c.expect) << c.text;
}

TEST(Global, MoveFileReplacesTheTargetAndIgnoresAMissingSource) {
  test::TempStation st(false);
  const QString src = st.write(QStringLiteral("Export/1.2.3.dcm"), "new");
  const QString dst = st.write(QStringLiteral("dcmimg/1.2.3.dcm"), "old");
  // Making the target read-only shows that the move replaces it even when it cannot be written in
  // place.
  QFile::setPermissions(dst, QFileDevice::ReadOwner);
  EXPECT_TRUE(MoveFile(src, dst));
  EXPECT_EQ(st.read(QStringLiteral("dcmimg/1.2.3.dcm")), QByteArray("new"));
  EXPECT_FALSE(st.exists(QStringLiteral("Export/1.2.3.dcm")));
  // A missing source fails and leaves the target as it was. As the last check shows, it also
  // writes nothing to the error log.
  EXPECT_FALSE(MoveFile(st.path(QStringLiteral("none")), dst));
  EXPECT_EQ(st.read(QStringLiteral("dcmimg/1.2.3.dcm")), QByteArray("new"));
  EXPECT_FALSE(st.exists(QStringLiteral("Logs/Error.log")));
}

TEST(Global, MoveFileIntoAMissingFolderIsLoggedAndKeepsTheSource) {
  test::TempStation st(false);
  const QString src = st.write(QStringLiteral("Export/a.dcm"), "img");
  // The target folder is not created for the move; the failure goes to Logs/Error.log, tagged with
  // the function name.
  EXPECT_FALSE(MoveFile(src, st.path(QStringLiteral("no/such/a.dcm"))));
  EXPECT_EQ(st.read(QStringLiteral("Export/a.dcm")), QByteArray("img"));
  EXPECT_TRUE(QString::fromUtf8(st.read(QStringLiteral("Logs/Error.log")))
                  .contains(QStringLiteral("Global MoveFile")));
}

TEST(Global, ProgramFolderJoinsBackslashPaths) {
  ProgramFolder f(QStringLiteral("/opt/station/"));
  // Backslashes become slashes, and the leading separator is not doubled against the root's
  // trailing slash.
  EXPECT_EQ(f.path(QStringLiteral("\\scans\\failed")), QStringLiteral("/opt/station/scans/failed"));
  EXPECT_EQ(f.path(QStringLiteral("GUI/guilang.dat")),
            QStringLiteral("/opt/station/GUI/guilang.dat"));
  // A --home argument picks the folder; without one, the second argument is the result.
  EXPECT_EQ(resolveProgramFolder(
                {QStringLiteral("q"), QStringLiteral("--home"), QStringLiteral("/srv/st")},
                QStringLiteral("/usr/bin")),
            QStringLiteral("/srv/st"));
  EXPECT_EQ(resolveProgramFolder({QStringLiteral("q")}, QStringLiteral("/usr/lib/q")),
            QStringLiteral("/usr/lib/q"));
}

TEST(Global, TwipsConvertAtTheScreenResolution) {
  // At 1440 twips per inch, 4000 twips at 96 dpi are 266.67 pixels, expected to round to 267; 150
  // twips give exactly 10.
  EXPECT_EQ(twips::toPixels(4000, 96), 267);
  EXPECT_EQ(twips::toPixels(150, 96), 10);
  EXPECT_EQ(twips::toPixels(1500, 144), 150);
  EXPECT_DOUBLE_EQ(twips::fromPixels(10, 96), 150);
}

TEST(Global, DatesTypedInEachLanguageAndFromDicom) {
  const QDate d(2026, 3, 4);
  EXPECT_EQ(toShortDate(d, 0), QStringLiteral("04.03.2026"));
  EXPECT_EQ(toShortDate(d, 1), QStringLiteral("03/04/2026"));
  EXPECT_EQ(toShortDate(d, 2), QStringLiteral("2026-03-04"));
  // Each language reads its own short form back, and every language also reads DICOM yyyyMMdd and
  // ISO text.
  for (int lang : {0, 1, 2}) {
    EXPECT_EQ(parseDateText(toShortDate(d, lang), lang), d) << lang;
    EXPECT_EQ(parseDateText(QStringLiteral("20260304"), lang), d) << lang;
    EXPECT_EQ(parseDateText(QStringLiteral("2026-03-04"), lang), d) << lang;
  }
  // An impossible day such as 31 February gives an invalid date, and so does empty text.
  EXPECT_FALSE(parseDateText(QStringLiteral("31.02.2026"), 0).isValid());
  EXPECT_FALSE(parseDateText(QString(), 1).isValid());
}
