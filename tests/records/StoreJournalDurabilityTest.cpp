// A journal entry must outlive a power cut from the moment its work may start: its
// bytes, its name and the folder that holds the name all on the disk, in that order.
// The steps are watched as they are taken; a file system that drops unflushed renames
// would lose exactly the entries whose folder was not flushed after the rename.
#include "files/DurableFile.h"
#include "log/Failure.h"
#include "records/StoreJournal.h"
#include "support/TempStation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <mutex>

namespace quendril {
namespace {

using files::Step;

struct Recorded {
  Step step;
  QString path;
  bool operator==(const Recorded &o) const { return step == o.step && path == o.path; }
};

std::ostream &operator<<(std::ostream &os, const Recorded &r) {
  const char *names[] = {"sync file", "rename to", "sync folder"};
  return os << names[int(r.step)] << ' ' << r.path.toStdString();
}

struct JournalSteps : ::testing::Test {
  test::TempStation st;
  QString folder;
  std::mutex mutex;
  std::vector<Recorded> steps;

  void SetUp() override {
    folder = QDir(st.path(QStringLiteral("journal"))).absolutePath();
    files::watchSteps([this](Step step, const QString &path) {
      std::lock_guard lock(mutex);
      steps.push_back({step, QFileInfo(path).absoluteFilePath()});
    });
  }
  void TearDown() override { files::watchSteps({}); }

  JournalEntry entry(const QString &id) const {
    return JournalEntry{JournalEntry::Kind::Intake,
                        id,
                        st.path(QStringLiteral("scans/a.dcm")),
                        st.path(QStringLiteral("dcmimg/") + id + QStringLiteral(".dcm")),
                        {}};
  }
  QString file(const QString &id) const { return folder + QLatin1Char('/') + id + ".entry"; }
};

TEST_F(JournalSteps, EntriesAreFlushedRenamedAndTheirFolderFlushedBeforeWorkStarts) {
  struct Case {
    const char *name;
    QStringList ids;
  };
  const Case cases[] = {{"one entry", {"1.2.3"}}, {"a burst", {"1.2.4", "1.2.5", "1.2.6"}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    steps.clear();
    StoreJournal journal(folder);
    QList<JournalEntry> entries;
    for (const QString &id : c.ids)
      entries << entry(id);
    journal.beginAll(entries);
    // Every entry's bytes first, then every name, then the folder once: a burst costs
    // the disk one commit for the names.
    std::vector<Recorded> expected;
    for (const QString &id : c.ids)
      expected.push_back({Step::SyncFile, file(id) + QStringLiteral(".part")});
    for (const QString &id : c.ids)
      expected.push_back({Step::Rename, file(id)});
    expected.push_back({Step::SyncFolder, folder});
    EXPECT_EQ(steps, expected);
    QStringList pending;
    for (const JournalEntry &e : journal.pending())
      pending << e.id;
    for (const QString &id : c.ids)
      EXPECT_TRUE(pending.contains(id)) << id.toStdString();
    EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("*.part")}, QDir::Files).isEmpty());
  }
}

TEST_F(JournalSteps, AnEntryThatCannotBePlacedStopsTheWorkAndLeavesNothing) {
  StoreJournal journal(folder);
  QDir().mkpath(folder);
  // A folder where the entry's name should go: the rename fails.
  ASSERT_TRUE(QDir().mkpath(file(QStringLiteral("1.2.7")) + QStringLiteral("/blocker")));
  EXPECT_THROW(journal.beginAll({entry(QStringLiteral("1.2.8")), entry(QStringLiteral("1.2.7"))}),
               Failure);
  EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("1.2.8")))) << "no half of the burst stays";
  EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("*.part")}, QDir::Files).isEmpty());
}

TEST(DurablePlacement, AFileKeepsItsTemporaryNameWhenItCannotBePlaced) {
  test::TempStation st;
  const QString part = st.path(QStringLiteral("x.dcm.part"));
  QFile out(part);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write("image");
  out.close();
  QString why;
  EXPECT_FALSE(files::placeDurably(part, st.path(QStringLiteral("missing/x.dcm")), &why));
  EXPECT_TRUE(QFileInfo::exists(part));
  EXPECT_TRUE(why.contains(QStringLiteral("missing/x.dcm"))) << why.toStdString();
  EXPECT_TRUE(files::placeDurably(part, st.path(QStringLiteral("x.dcm")), &why));
  EXPECT_FALSE(QFileInfo::exists(part));
  EXPECT_EQ(st.read(QStringLiteral("x.dcm")), QByteArray("image"));
}

} // namespace
} // namespace quendril
