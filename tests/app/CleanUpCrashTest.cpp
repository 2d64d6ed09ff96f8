// A clean-up killed halfway loses nothing and leaves nothing half done. The real
// program runs the automatic clean-up at its orderly exit (SIGTERM, AutoDelete = 1)
// over hundreds of old images; while it deletes, it is killed (SIGKILL) right after its
// n-th DICOM file went. The next start finishes the interrupted batch from the store
// journal. Afterwards every image is either whole (file, thumbnail, raw file, row) or
// wholly gone, the journal is empty, and the store audit is clean.
#include "app/OperatedWorkstation.h"
#include "app/StoreAuditRun.h"
#include "config/Settings.h"
#include "config/SettingsStore.h"
#include "records/DatabaseFile.h"
#include "records/LocalDatabase.h"
#include "records/LocalRecords.h"
#include "records/StoreJournal.h"
#include "support/TempStation.h"
#include "support/TestImages.h"
#include "support/TimeScale.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

using namespace quendril;

namespace {

constexpr int kImages = 900;

// Counts the DICOM files deleted from the image store.
class DeleteWatch {
public:
  explicit DeleteWatch(const QString &store) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    wd_ = inotify_add_watch(fd_, QFile::encodeName(store).constData(), IN_DELETE);
  }
  ~DeleteWatch() { ::close(fd_); }
  DeleteWatch(const DeleteWatch &) = delete;
  DeleteWatch &operator=(const DeleteWatch &) = delete;
  bool valid() const { return fd_ >= 0 && wd_ >= 0; }

  /// Waits until `count` DICOM files went, at most `ms`.
  bool waitForDeletes(int count, int ms) {
    QElapsedTimer t;
    t.start();
    while (deleted_ < count && t.elapsed() < ms) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0)
        continue;
      alignas(inotify_event) char buffer[8192];
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      for (ssize_t at = 0; at < n;) {
        const auto *e = reinterpret_cast<const inotify_event *>(buffer + at);
        if (e->len && QFile::decodeName(e->name).endsWith(QLatin1String(".dcm")))
          ++deleted_;
        at += ssize_t(sizeof(inotify_event)) + ssize_t(e->len);
      }
    }
    return deleted_ >= count;
  }

private:
  int fd_;
  int wd_ = -1;
  int deleted_ = 0;
};

// Old images sent to the archive, each with its thumbnail and raw file.
QStringList storeOldImages(const test::TempStation &st) {
  const DatabaseFileCheck check = ensureLocalDatabase(st.path(QStringLiteral("local.mdb")),
                                                      st.path(QStringLiteral("defaultlocal.mdb")));
  EXPECT_TRUE(check.created) << check.problem.toStdString();
  LocalDatabase db(st.path(QStringLiteral("local.mdb")));
  LocalRecords rec(db);
  const QDateTime old = QDateTime::currentDateTime().addDays(-90);
  QStringList uids;
  db.inTransaction([&] {
    for (int p = 0; p < 10; ++p)
      rec.insertPatient(PatientRow{QStringLiteral("OLD-%1").arg(p), QStringLiteral("Holm"),
                                   QStringLiteral("Per"), QDate(1960, 1, 1), QStringLiteral("M")});
    for (int i = 0; i < kImages; ++i) {
      const QString patient = QStringLiteral("OLD-%1").arg(i % 10);
      const QString study = QStringLiteral("1.2.826.0.1.8.%1").arg(i % 10);
      dicom::DicomObject o = test::greyImage(
          4, 4, 12, [i](int x, int) { return uint16_t(x + i); }, study);
      o.setText(dicom::Tag{0x0010, 0x0020}, patient);
      const QString uid = o.sopInstanceUid();
      o.write(st.path(QStringLiteral("dcmimg/") + uid + QStringLiteral(".dcm")));
      st.write(QStringLiteral("dcmimg/") + uid + QStringLiteral(".jpg"), "thumbnail");
      st.write(QStringLiteral("RAW/") + uid + QStringLiteral(".raw"), "raw");
      ImageRecord r;
      r.FKeyPatID1 = patient;
      r.AccessionNumber = QStringLiteral("000000000|000");
      r.Bodypart = QStringLiteral("Hand");
      r.InstanceUID = uid;
      r.StudyUID = study;
      r.StudyDate = old;
      r.ImageTime = old.time();
      r.Archived = true;
      r.Arrived = old; // here since their study: old by both measures
      rec.insertImage(r);
      uids << uid;
    }
  });
  return uids;
}

// Images still whole; fails the test for any image half deleted.
int wholeImages(const test::TempStation &st, const QStringList &uids) {
  LocalDatabase db(st.path(QStringLiteral("local.mdb")));
  LocalRecords rec(db);
  int whole = 0;
  for (const QString &uid : uids) {
    const bool row = rec.countImage(uid) > 0;
    const bool dcm = st.exists(QStringLiteral("dcmimg/") + uid + QStringLiteral(".dcm"));
    const bool jpg = st.exists(QStringLiteral("dcmimg/") + uid + QStringLiteral(".jpg"));
    const bool raw = st.exists(QStringLiteral("RAW/") + uid + QStringLiteral(".raw"));
    EXPECT_TRUE(row == dcm && dcm == jpg && jpg == raw)
        << uid.toStdString() << " row " << row << " dcm " << dcm << " jpg " << jpg << " raw "
        << raw;
    whole += row ? 1 : 0;
  }
  return whole;
}

bool deletionPending(const test::TempStation &st) {
  for (const JournalEntry &e : StoreJournal(st.path(QStringLiteral("journal"))).pending())
    if (e.kind == JournalEntry::Kind::Deletion)
      return true;
  return false;
}

void setAutoDelete(const test::TempStation &st, bool on) {
  SettingsStore(st.root()).setValue(kAppDorivel, QStringLiteral("Image"),
                                    QStringLiteral("AutoDelete"),
                                    on ? QStringLiteral("1") : QStringLiteral("0"));
}

} // namespace

TEST(CleanUpCrash, AKillHalfwayIsFinishedAtTheNextStart) {
  test::TempStation st;
  QDir().mkpath(st.path(QStringLiteral("dcmimg")));
  QDir().mkpath(st.path(QStringLiteral("RAW")));
  const QStringList uids = storeOldImages(st);
  ASSERT_EQ(wholeImages(st, uids), kImages);

  int left = kImages;
  int killedMidBatch = 0;
  for (int killAfter : {3, 29, 77, 140}) {
    SCOPED_TRACE(killAfter);
    setAutoDelete(st, true);
    {
      test::OperatedWorkstation station(st);
      ASSERT_TRUE(station.startUntilReady());
      DeleteWatch watch(st.path(QStringLiteral("dcmimg")));
      ASSERT_TRUE(watch.valid());
      ASSERT_TRUE(station.signal(SIGTERM)); // the orderly exit starts the clean-up
      ASSERT_TRUE(watch.waitForDeletes(killAfter, test::scaledMs(60000)))
          << "the clean-up did not delete " << killAfter << " images";
      ASSERT_TRUE(station.signal(SIGKILL));
      ASSERT_TRUE(station.waitForEnd(test::scaledMs(10000)));
    }
    killedMidBatch += deletionPending(st) ? 1 : 0;

    // The next start, without the automatic clean-up, finishes the batch.
    setAutoDelete(st, false);
    {
      test::OperatedWorkstation station(st);
      ASSERT_TRUE(station.startUntilReady());
      ASSERT_TRUE(station.signal(SIGTERM));
      ASSERT_TRUE(station.waitForEnd(test::scaledMs(30000)));
      EXPECT_EQ(station.exitStatus(), QProcess::NormalExit);
    }
    EXPECT_TRUE(StoreJournal(st.path(QStringLiteral("journal"))).pending().isEmpty());
    const int whole = wholeImages(st, uids);
    EXPECT_LE(whole, left - killAfter) << "at least the images seen deleted are gone";
    EXPECT_GT(whole, 0) << "the kill came before the end";
    left = whole;
    test::expectStoreClean(st.root());
  }
  // Most kills land inside a batch (its journal entry written, its rows not yet gone):
  // those are the cases the start-up had to finish.
  EXPECT_GT(killedMidBatch, 0);
}
