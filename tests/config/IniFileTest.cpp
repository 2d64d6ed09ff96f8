/*
 * Exercises the INI helpers on files written into a temporary station: reading with a default and
 * a length cap, writing that edits an existing file, and deleting a key.
 */
#include "config/IniFile.h"
#include "support/TempStation.h"

#include <gtest/gtest.h>

using namespace quendril;

TEST(IniFile, ReadsKeysWithoutRegardToCaseAndTrimsValues) {
  test::TempStation st(false);
  // The file uses CRLF line endings and a ';' comment line, and the same key also appears in
  // [Other], where it must not be picked up.
  const QString file = st.write(QStringLiteral("Forms/Splash.ini"),
                                "; branding\r\n[Layout]\r\nAppTitle =  Quendril DR  \r\n"
                                "Icon=icons/q.png\r\n[Other]\r\nAppTitle=wrong\r\n");
  // Section and key match regardless of case, and the blanks around the value are trimmed.
  EXPECT_EQ(ReadIniString(QStringLiteral("layout"), QStringLiteral("apptitle"), QStringLiteral("x"),
                          file),
            QStringLiteral("Quendril DR"));
  EXPECT_EQ(ReadIniString(QStringLiteral("Layout"), QStringLiteral("Icon"), QString(), file),
            QStringLiteral("icons/q.png"));
}

TEST(IniFile, MissingKeySectionOrFileGivesTheDefault) {
  test::TempStation st(false);
  const QString file = st.write(QStringLiteral("a.ini"), "[wlform]\nxpos=10\n");
  const QString missing = st.path(QStringLiteral("none.ini"));
  // A missing key, a missing section and a missing file each give the passed default.
  EXPECT_EQ(
      ReadIniString(QStringLiteral("wlform"), QStringLiteral("ypos"), QStringLiteral("5"), file),
      QStringLiteral("5"));
  EXPECT_EQ(
      ReadIniString(QStringLiteral("ROIRECT"), QStringLiteral("X"), QStringLiteral("d"), file),
      QStringLiteral("d"));
  EXPECT_EQ(
      ReadIniString(QStringLiteral("wlform"), QStringLiteral("xpos"), QStringLiteral("d"), missing),
      QStringLiteral("d"));
}

TEST(IniFile, ValuesAreCutTo255Characters) {
  test::TempStation st(false);
  const QByteArray longValue(300, 'v');
  const QString file = st.write(QStringLiteral("a.ini"), "[s]\nk=" + longValue + "\n");
  // Without a size the value is cut to 255 characters. A size of 11 gives 10, so the size counts
  // one place more than the returned text.
  EXPECT_EQ(ReadIniString(QStringLiteral("s"), QStringLiteral("k"), QString(), file).size(), 255);
  EXPECT_EQ(ReadIniString(QStringLiteral("s"), QStringLiteral("k"), QString(), file, 11),
            QStringLiteral("vvvvvvvvvv"));
}

TEST(IniFile, WritingUpdatesInPlaceAndKeepsOtherSections) {
  test::TempStation st(false);
  const QString file = st.path(QStringLiteral("rerevizi.dat"));
  ASSERT_TRUE(WriteIniString(QStringLiteral("Rerevizi"), QStringLiteral("T1bUc"),
                             QStringLiteral("1"), file));
  ASSERT_TRUE(
      WriteIniString(QStringLiteral("Other"), QStringLiteral("a"), QStringLiteral("b"), file));
  // A write that differs only in case updates the existing key. The expected file shows the key
  // spelled as in this write, while the section header keeps its first spelling.
  ASSERT_TRUE(WriteIniString(QStringLiteral("rerevizi"), QStringLiteral("t1buc"),
                             QStringLiteral("0"), file));
  ASSERT_TRUE(WriteIniString(QStringLiteral("Rerevizi"), QStringLiteral("Xmlt1"),
                             QStringLiteral("1"), file));
  // New keys go to the end of their section, and a blank line separates the sections.
  EXPECT_EQ(st.read(QStringLiteral("rerevizi.dat")),
            QByteArray("[Rerevizi]\nt1buc=0\nXmlt1=1\n\n[Other]\na=b\n"));
  ASSERT_TRUE(DeleteIniKey(QStringLiteral("Rerevizi"), QStringLiteral("T1bUc"), file));
  EXPECT_EQ(ReadIniString(QStringLiteral("Rerevizi"), QStringLiteral("T1bUc"),
                          QStringLiteral("gone"), file),
            QStringLiteral("gone"));
  // Writing into a folder that does not exist fails instead of creating the folder.
  EXPECT_FALSE(WriteIniString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("v"),
                              st.path(QStringLiteral("no/such/folder/x.ini"))));
}
