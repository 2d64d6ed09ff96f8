/*
 * Checks ensureLocalDatabase, which readies the station's local SQLite database before use. When
 * the file is missing it is made from defaultlocal.mdb. A damaged file or one of another shape is
 * kept aside as local.mdb.damaged-* and a new file takes its place. A locked file is left
 * untouched and reported. An older database is upgraded in place, with its views rebuilt and image
 * arrivals added from the files in an image store. The result tells whether a file was created,
 * what problem there was and where a file was set aside. Each test uses its own TempStation
 * folder, and every direct connection is closed and removed before ensureLocalDatabase opens the
 * file.
 */
#include "records/DatabaseFile.h"
#include "support/TempStation.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace quendril;

namespace {

QString local(const test::TempStation &st) {
  return st.path(QStringLiteral("local.mdb"));
}
QString fallback(const test::TempStation &st) {
  return st.path(QStringLiteral("defaultlocal.mdb"));
}

QStringList setAside(const test::TempStation &st) {
  // Files kept aside are found by pattern, so the test does not depend on the suffix chosen.
  return QDir(st.root()).entryList({QStringLiteral("local.mdb.damaged-*")}, QDir::Files);
}

} // namespace

TEST(DatabaseFile, MissingLocalDatabaseIsMadeFromTheDefault) {
  test::TempStation st;
  const DatabaseFileCheck check = ensureLocalDatabase(local(st), fallback(st));
  EXPECT_TRUE(check.created);
  EXPECT_TRUE(check.problem.isEmpty());
  EXPECT_TRUE(hasLocalSchema(local(st)));
  // A second start leaves the existing file as it is.
  const DatabaseFileCheck again = ensureLocalDatabase(local(st), fallback(st));
  EXPECT_FALSE(again.created);
  EXPECT_TRUE(again.problem.isEmpty());
}

TEST(DatabaseFile, MissingDefaultIsReportedAndNothingIsMade) {
  // The station is made with false. The check must then name defaultlocal.mdb in its problem and
  // create no local.mdb.
  test::TempStation st(false);
  const DatabaseFileCheck check = ensureLocalDatabase(local(st), fallback(st));
  EXPECT_FALSE(check.created);
  EXPECT_TRUE(check.problem.contains(QStringLiteral("defaultlocal.mdb")));
  EXPECT_FALSE(st.exists(QStringLiteral("local.mdb")));
}

TEST(DatabaseFile, DamagedFilesAreKeptAsideNeverOverwritten) {
  const struct {
    const char *name;
    QByteArray content;
  } cases[] = {{"garbage", QByteArray("Standard Jet DB\0\0 not sqlite at all", 34)},
               {"empty file", QByteArray()},
               {"truncated header", QByteArray("SQLite format 3\0", 16) + QByteArray(200, '\x7f')}};
  for (const auto &c : cases) {
    test::TempStation st;
    st.write(QStringLiteral("local.mdb"), c.content);
    const DatabaseFileCheck check = ensureLocalDatabase(local(st), fallback(st));
    EXPECT_TRUE(check.created) << c.name;
    // Exactly one copy is kept aside, byte for byte as it was, and setAsidePath names it. A new
    // file with the schema replaces it.
    ASSERT_EQ(setAside(st).size(), 1) << c.name;
    EXPECT_EQ(st.read(setAside(st).first()), c.content) << c.name;
    EXPECT_EQ(check.setAsidePath, st.path(setAside(st).first())) << c.name;
    EXPECT_TRUE(hasLocalSchema(local(st))) << c.name;
  }
}

TEST(DatabaseFile, DatabaseOfAnotherShapeIsKeptAside) {
  test::TempStation st;
  {
    // A well-formed SQLite file that lacks the expected schema is also replaced. The braces end
    // the handle before removeDatabase, which Qt requires so the connection is not still in use.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
    db.setDatabaseName(local(st));
    db.open();
    QSqlQuery(db).exec(QStringLiteral("CREATE TABLE Something (x)"));
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("other"));
  // The result is not read here; the kept-aside file and the new schema are what count.
  ensureLocalDatabase(local(st), fallback(st));
  EXPECT_EQ(setAside(st).size(), 1);
  EXPECT_TRUE(hasLocalSchema(local(st)));
}

TEST(DatabaseFile, LockedDatabaseIsLeftAlone) {
  test::TempStation st;
  ASSERT_TRUE(ensureLocalDatabase(local(st), fallback(st)).created);
  {
    QSqlDatabase db =
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
    db.setDatabaseName(local(st));
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    // Exclusive locking mode plus an open exclusive transaction with a write keeps the file
    // locked. The check must then report "locked" and neither create a new file nor set this one
    // aside.
    ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE")));
    ASSERT_TRUE(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));
    ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO Patient (PATID) VALUES ('x')")));
    const DatabaseFileCheck check = ensureLocalDatabase(local(st), fallback(st));
    EXPECT_FALSE(check.created);
    EXPECT_TRUE(check.problem.contains(QStringLiteral("locked"))) << check.problem.toStdString();
    EXPECT_TRUE(setAside(st).isEmpty());
    // The rollback drops the test row before the connection closes.
    q.exec(QStringLiteral("ROLLBACK"));
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("holder"));
}

TEST(DatabaseFile, AnOlderDatabaseListsImagesWhosePatientRowIsMissing) {
  test::TempStation st;
  ASSERT_TRUE(ensureLocalDatabase(local(st), fallback(st)).created);
  // Counts view_all_images rows through its own named connection, which is removed before
  // returning. It gives -1 when the count query yields no row.
  const auto rowsOfView = [&] {
    int rows = -1;
    {
      QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("v"));
      db.setDatabaseName(local(st));
      EXPECT_TRUE(db.open());
      QSqlQuery q(db);
      EXPECT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM view_all_images")));
      rows = q.next() ? q.value(0).toInt() : -1;
    }
    QSqlDatabase::removeDatabase(QStringLiteral("v"));
    return rows;
  };
  {
    // The views as older stations have them, and an image whose patient is missing.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old"));
    db.setDatabaseName(local(st));
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    // The view is dropped, as in older databases, and an image is added whose patient 'ghost' has
    // no Patient row.
    ASSERT_TRUE(q.exec(QStringLiteral("DROP VIEW view_all_images")));
    ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO Images (FKeyPatID1, InstanceUID, StudyUID) "
                                      "VALUES ('ghost', '1.2.3', '1.2')")));
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("old"));
  const DatabaseFileCheck check = ensureLocalDatabase(local(st), fallback(st));
  // The file is upgraded in place: not created, nothing kept aside. The rebuilt view counts the
  // image with no patient row, so it still lists images when no patient matches.
  EXPECT_FALSE(check.created);
  EXPECT_TRUE(check.setAsidePath.isEmpty());
  EXPECT_EQ(rowsOfView(), 1);
}

// A database of an older version knows no arrival: each image is taken to have come
// when its file in the image store was last written; one without a file keeps none.
TEST(DatabaseFile, AnOlderDatabaseDatesItsImagesByTheirFiles) {
  test::TempStation st;
  // The hand-made older schema has no Arrived column, and its view_images joins Images to Patient.
  // The two images 1.1 and 1.2 share a study date, and only 1.1 gets a file in the store.
  QDir().mkpath(st.path(QStringLiteral("store")));
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old"));
    db.setDatabaseName(local(st));
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE Patient (PATID TEXT PRIMARY KEY, LastName, "
                                      "FirstName, Birthdate, Sex)")));
    ASSERT_TRUE(q.exec(QStringLiteral(
        "CREATE TABLE Images (FKeyPatID1 TEXT, AccessionNumber TEXT, Bodypart TEXT, InstanceUID "
        "TEXT PRIMARY KEY, StudyUID TEXT, StudyDate TEXT, ImageTime TEXT, Archived INTEGER)")));
    ASSERT_TRUE(q.exec(QStringLiteral(
        "CREATE VIEW view_images AS SELECT Images.InstanceUID, Images.StudyUID, Images.FKeyPatID1, "
        "Patient.LastName, Patient.FirstName, Patient.Birthdate, Patient.Sex, Images.StudyDate, "
        "Images.ImageTime, Images.Bodypart, Images.Archived, Images.AccessionNumber FROM Images "
        "JOIN Patient ON Images.FKeyPatID1 = Patient.PATID")));
    for (const char *uid : {"1.1", "1.2"})
      ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO Images (FKeyPatID1, InstanceUID, StudyUID, "
                                        "StudyDate) VALUES ('p', '%1', '9', '2004-06-03 09:30:00')")
                             .arg(QString::fromLatin1(uid))));
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("old"));
  const QDateTime written(QDate(2005, 2, 1), QTime(10, 20, 30));
  st.write(QStringLiteral("store/1.1.dcm"), "image");
  {
    QFile file(st.path(QStringLiteral("store/1.1.dcm")));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // setFileTime needs an open file. The braces close it before the check reads the time.
    ASSERT_TRUE(file.setFileTime(written, QFileDevice::FileModificationTime));
  }
  const DatabaseFileCheck check =
      ensureLocalDatabase(local(st), fallback(st), st.path(QStringLiteral("store")));
  EXPECT_TRUE(check.problem.isEmpty()) << check.problem.toStdString();
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("new"));
    db.setDatabaseName(local(st));
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT InstanceUID, Arrived FROM Images ORDER BY 1")));
    QStringList rows;
    while (q.next())
      rows << q.value(0).toString() + QLatin1Char(' ') +
                  (q.value(1).isNull() ? QStringLiteral("NULL") : q.value(1).toString());
    EXPECT_EQ(rows,
              QStringList({QStringLiteral("1.1 2005-02-01 10:20:30"), QStringLiteral("1.2 NULL")}));
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("new"));
}
