/*
 * Tests that branding settings and start-up troubles are handled without stopping the station.
 * readBranding fills a Station's title, icon path and notice from Forms/Splash.ini under the
 * fixture's temporary station root, falling back to defaults when that file is absent.
 * SplashWindow is then built from that Station, so branding must be read first. The Trouble tests
 * call the fixture's start() while a resource is blocked, then check that the main window is still
 * visible and that exactly one message reached the operator.
 */
#include "app/Splash.h"
#include "app/AppFixture.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <cmath>

using namespace quendril;
using Branding = test::AppFixture;

TEST_F(Branding, MissingSplashSettingsGiveTheDefaults) {
  // With the settings file gone, readBranding must fill every field on its own: a fixed title, no
  // icon and a notice that is not empty.
  QFile::remove(st.path(QStringLiteral("Forms/Splash.ini")));
  Station station(st.root());
  readBranding(station);
  EXPECT_EQ(station.programTitle, QStringLiteral("Quendril"));
  EXPECT_EQ(station.iconPath, QString());
  EXPECT_FALSE(station.notice.isEmpty());
}

TEST_F(Branding, TitleIconAndNoticeComeFromTheSplashSettings) {
  const struct {
    const char *icon;
    bool kept;
  } cases[] = {{"icons/quendril.png", true}, {"icons/none.png", false}, {"", false}};
  for (const auto &c : cases) {
    // Each case rewrites the whole file and builds a fresh Station, so no value can leak from the
    // previous case.
    st.write(QStringLiteral("Forms/Splash.ini"),
             QByteArray("[Layout]\nAppTitle=Radiologie Nord\nIcon=") + c.icon +
                 "\nCopyright=Klinikum Nord\n");
    Station station(st.root());
    readBranding(station);
    EXPECT_EQ(station.programTitle, QStringLiteral("Radiologie Nord"));
    EXPECT_EQ(station.notice, QStringLiteral("Klinikum Nord"));
    EXPECT_EQ(station.iconPath.isEmpty(), !c.kept) << c.icon;
    if (c.kept) {
      // The kept path is resolved against the station root, not left relative as written in the
      // file.
      EXPECT_EQ(station.iconPath, st.path(QString::fromLatin1(c.icon)));
    }
  }
}

TEST_F(Branding, SplashShowsTitleVersionAndTheLogoInsideItsEdges) {
  Station station(st.root());
  readBranding(station);
  SplashWindow splash(station);
  EXPECT_EQ(splash.productLabel(0)->text(), station.programTitle);
  EXPECT_EQ(splash.productLabel(0)->font().family(), QStringLiteral("Brendlow"));
  ASSERT_NE(splash.logo(), nullptr) << "the shipped logo is shown";
  const QImage logo(st.path(QStringLiteral("icons/logo.bmp")));
  EXPECT_EQ(splash.logo()->size(), logo.size()) << "at its natural size";
  // The margins are given in twips, at 1440 per inch, and converted at the splash's own logical
  // dpi. At 96 dpi, 200 twips is 13.33 pixels, rounded to 13, and 500 twips is 33.33, rounded to
  // 33.
  const int dpi = splash.logicalDpiX();
  EXPECT_EQ(splash.width() - (splash.logo()->geometry().right() + 1),
            int(std::nearbyint(200.0 * dpi / 1440)));
  EXPECT_EQ(splash.height() - (splash.logo()->geometry().bottom() + 1),
            int(std::nearbyint(500.0 * dpi / 1440)));

  // Without the logo file the window is still built, but it has no logo widget at all rather than
  // an empty one.
  QFile::remove(st.path(QStringLiteral("icons/logo.bmp")));
  SplashWindow plain(station);
  EXPECT_EQ(plain.logo(), nullptr);
}

using Trouble = test::AppFixture;

TEST_F(Trouble, UnwritableLogsFolderIsToldAndTheStationStarts) {
  // A plain file sits where the Logs folder belongs, so the folder cannot be created.
  st.write(QStringLiteral("Logs"), "a file where the log folder belongs");
  start();
  EXPECT_TRUE(window->isVisible());
  ASSERT_EQ(messages.shown.size(), 1);
  EXPECT_EQ(messages.shown[0].text, station->language->message(MessageId::LogsNotWritable));
}

TEST_F(Trouble, LockedDatabaseIsToldAndLeftInPlace) {
  ASSERT_TRUE(QFile::copy(st.path(QStringLiteral("defaultlocal.mdb")),
                          st.path(QStringLiteral("local.mdb"))));
  {
    QSqlDatabase db =
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
    db.setDatabaseName(st.path(QStringLiteral("local.mdb")));
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    // Exclusive locking keeps the lock for this connection until the transaction ends, so the
    // station's load meets a locked file instead of a readable one.
    q.exec(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE"));
    ASSERT_TRUE(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));
    ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO Patient (PATID) VALUES ('held')")));
    // start() runs while the lock is held; the rollback and close come only afterwards, which
    // leaves the test row uncommitted.
    start();
    q.exec(QStringLiteral("ROLLBACK"));
    db.close();
  }
  // The connection is removed only after its QSqlDatabase object has left the block, because Qt
  // complains about removing a connection that is still in use.
  QSqlDatabase::removeDatabase(QStringLiteral("holder"));
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(load->report().databaseSetAside.isEmpty());
  EXPECT_TRUE(load->report().databaseLocked);
  ASSERT_EQ(messages.shown.size(), 1);
  EXPECT_TRUE(messages.shown[0].text.contains(st.path(QStringLiteral("local.mdb"))));
  // A locked database must not be treated as damaged: no set-aside copy appears beside it.
  EXPECT_TRUE(QDir(st.root()).entryList({QStringLiteral("local.mdb.damaged-*")}).isEmpty());
}
