/*
 * Tests of the logging functions, which append tab-separated, CRLF-ended lines to Logs/Error.log
 * and Logs/Debug.log under the station. setClock fixes the timestamp, which the expected lines and
 * archive names are built from. Before writing, a log larger than kRotateAboveBytes is renamed to
 * a lowercase archive named by the timestamp. When that archive name is already taken within the
 * same second, the entry goes onto the oversized file instead. An entry that cannot be written is
 * dropped without harming whatever is in the way. runLogged and runReported catch exceptions, log
 * them with a number and return false.
 */
#include "log/Log.h"
#include "log/Failure.h"
#include "support/TempStation.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace quendril;

namespace {

// A fixed moment makes the timestamp column and the archive file names predictable.
const QDateTime kMoment(QDate(2026, 3, 4), QTime(5, 6, 7));

QStringList logLines(const test::TempStation &st, const QString &name) {
  // Splitting on CRLF and skipping empty parts drops the empty piece after the final line ending.
  return QString::fromUtf8(st.read(QStringLiteral("Logs/") + name))
      .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

void fillTo(const test::TempStation &st, const QString &name, qint64 bytes) {
  st.write(QStringLiteral("Logs/") + name, QByteArray(bytes, 'x'));
}

} // namespace

TEST(Log, FirstErrorCreatesFolderAndOneLineWithFieldsInOrder) {
  test::TempStation st(false);
  // The clock is global, so each test sets it again.
  log::setClock([] { return kMoment; });
  // The newline in the text comes out as a space so the entry stays on one line. An empty source
  // still leaves its trailing tab.
  log::LogError(-1, QStringLiteral("Import of image failed!\nsecond line"), QString());
  log::LogError(53, QStringLiteral("File not found"), QStringLiteral("MainForm Form_Load"));
  const QStringList lines = logLines(st, QStringLiteral("Error.log"));
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0],
            QStringLiteral("2026-03-04 05:06:07\t-1\tImport of image failed! second line\t"));
  EXPECT_EQ(lines[1],
            QStringLiteral("2026-03-04 05:06:07\t53\tFile not found\tMainForm Form_Load"));
}

TEST(Log, RotationHappensOnlyAboveTheLimit) {
  struct Case {
    qint64 size;
    bool rotated;
  } cases[] = {{log::kRotateAboveBytes, false}, {log::kRotateAboveBytes + 1, true}};
  for (const Case &c : cases) {
    test::TempStation st(false);
    log::setClock([] { return kMoment; });
    fillTo(st, QStringLiteral("Error.log"), c.size);
    log::LogError(1, QStringLiteral("entry"), QStringLiteral("where"));
    const bool archived = st.exists(QStringLiteral("Logs/error20260304050607.log"));
    EXPECT_EQ(archived, c.rotated) << c.size;
    const qint64 active = QFileInfo(st.path(QStringLiteral("Logs/Error.log"))).size();
    if (c.rotated) {
      EXPECT_LT(active, 100);
      // The archive keeps the old content byte for byte, and the active log holds only the new
      // short line.
      EXPECT_EQ(QFileInfo(st.path(QStringLiteral("Logs/error20260304050607.log"))).size(), c.size);
    } else {
      // Without rotation, the entry is appended to the filled file.
      EXPECT_GT(active, c.size);
    }
  }
}

TEST(Log, SecondRotationInTheSameSecondAppendsToTheOversizedLog) {
  test::TempStation st(false);
  log::setClock([] { return kMoment; });
  fillTo(st, QStringLiteral("Error.log"), log::kRotateAboveBytes + 1);
  log::LogError(1, QStringLiteral("first"), QStringLiteral("w"));
  // The clock has not moved, so the archive name from the first rotation is taken. The second
  // entry goes onto the oversized log, and only one archive exists.
  fillTo(st, QStringLiteral("Error.log"), log::kRotateAboveBytes + 5);
  log::LogError(2, QStringLiteral("second"), QStringLiteral("w"));
  const QByteArray active = st.read(QStringLiteral("Logs/Error.log"));
  EXPECT_GT(active.size(), log::kRotateAboveBytes + 5);
  EXPECT_TRUE(active.endsWith("\t2\tsecond\tw\r\n"));
  EXPECT_EQ(QDir(st.path(QStringLiteral("Logs"))).entryList({QStringLiteral("error2*.log")}).size(),
            1);
}

TEST(Log, DebugLogRotatesOnItsOwnAndKeepsBothTexts) {
  test::TempStation st(false);
  log::setClock([] { return kMoment; });
  fillTo(st, QStringLiteral("Debug.log"), log::kRotateAboveBytes + 1);
  log::LogDebug(QStringLiteral("scan pass"), QStringLiteral("extra"));
  EXPECT_TRUE(st.exists(QStringLiteral("Logs/debug20260304050607.log")));
  EXPECT_EQ(logLines(st, QStringLiteral("Debug.log")),
            QStringList{QStringLiteral("2026-03-04 05:06:07\tscan pass\textra")});
  // A debug entry never creates the error log.
  EXPECT_FALSE(st.exists(QStringLiteral("Logs/Error.log")));
}

TEST(Log, AnEntryThatCannotBeWrittenIsLostAndTheNextOneIsWrittenOnceThePlaceIsFree) {
  // Something in the way of the log: a plain file where the Logs folder should be, or
  // a folder where the log file should be. Nothing can be written there; the entry is
  // lost, what is in the way stays untouched, and logging is not broken for later.
  struct Case {
    const char *blocked; // what is in the way
    const char *logName; // the log that is written
    bool errorLog;       // LogError, else LogDebug
  } cases[] = {{"Logs", "Error.log", true},
               {"Logs", "Debug.log", false},
               {"Logs/Error.log", "Error.log", true},
               {"Logs/Debug.log", "Debug.log", false}};
  for (const Case &c : cases) {
    test::TempStation st(false);
    log::setClock([] { return kMoment; });
    const QString blocked = QString::fromLatin1(c.blocked);
    // Blocking Logs means a plain file where the folder belongs. Any other path is a log file's
    // name taken by a folder.
    const bool folderInTheWay = blocked != QLatin1String("Logs");
    if (folderInTheWay)
      ASSERT_TRUE(QDir().mkpath(st.path(blocked)));
    else
      st.write(blocked, "not a folder");
    auto write = [&c](const QString &text) {
      if (c.errorLog)
        log::LogError(1, text, QStringLiteral("w"));
      else
        log::LogDebug(text, QStringLiteral("w"));
    };
    write(QStringLiteral("lost"));
    if (folderInTheWay) {
      EXPECT_TRUE(QFileInfo(st.path(blocked)).isDir()) << c.blocked;
      // The folder in the way stays a folder and gets nothing written into it.
      EXPECT_TRUE(QDir(st.path(blocked)).isEmpty()) << c.blocked;
    } else {
      EXPECT_EQ(st.read(blocked), QByteArray("not a folder")) << c.blocked;
    }
    // The obstacle goes: the next entry is written, and the lost one does not come back.
    if (folderInTheWay)
      ASSERT_TRUE(QDir(st.path(blocked)).removeRecursively());
    else
      ASSERT_TRUE(QFile::remove(st.path(blocked)));
    write(QStringLiteral("kept"));
    const QString expected = c.errorLog ? QStringLiteral("2026-03-04 05:06:07\t1\tkept\tw")
                                        : QStringLiteral("2026-03-04 05:06:07\tkept\tw");
    // Only the later entry appears, so a lost entry is neither kept nor written later.
    EXPECT_EQ(logLines(st, QString::fromLatin1(c.logName)), QStringList{expected}) << c.blocked;
  }
}

TEST(Log, RunLoggedReportsFailuresWithTheirNumberAndGoesOn) {
  test::TempStation st(false);
  log::setClock([] { return kMoment; });
  // A Failure is logged with its own number. A std::exception is logged with 5 and its what()
  // text.
  EXPECT_FALSE(runLogged(QStringLiteral("MainForm Form_Load"),
                         [] { throw Failure(75, QStringLiteral("Cannot create folder /x")); }));
  EXPECT_FALSE(
      runLogged(QStringLiteral("Global MoveFile"), [] { throw std::runtime_error("boom"); }));
  // A body that does not throw returns true and logs nothing, which is why only four lines appear
  // below.
  EXPECT_TRUE(runLogged(QStringLiteral("unused"), [] {}));
  // A command's own handler also tells the operator; a failing telling loses no line.
  QStringList told;
  // The tell callback receives "Error #" with the number, a colon and the text, and the same
  // failure is still logged.
  EXPECT_FALSE(runReported(
      QStringLiteral("MainForm mnuFileOpen"),
      [] { throw Failure(53, QStringLiteral("File not found: a.dcm")); },
      [&told](const QString &text) { told << text; }));
  // A non-standard throw is logged as "Unknown failure" with 5. The exception thrown by tell does
  // not escape, and the line is still logged.
  EXPECT_FALSE(runReported(
      QStringLiteral("MainForm mnuFileOpen"), [] { throw 7; },
      [](const QString &) { throw std::runtime_error("no screen"); }));
  EXPECT_EQ(told, QStringList{QStringLiteral("Error #53: File not found: a.dcm")});
  EXPECT_EQ(
      logLines(st, QStringLiteral("Error.log")),
      (QStringList{
          QStringLiteral("2026-03-04 05:06:07\t75\tCannot create folder /x\tMainForm Form_Load"),
          QStringLiteral("2026-03-04 05:06:07\t5\tboom\tGlobal MoveFile"),
          QStringLiteral("2026-03-04 05:06:07\t53\tFile not found: a.dcm\tMainForm mnuFileOpen"),
          QStringLiteral("2026-03-04 05:06:07\t5\tUnknown failure\tMainForm mnuFileOpen")}));
}
