// No exposure is lost when the workstation dies at any moment. The real program runs
// on a fresh station while a stand-in for the detector's acquisition program keeps
// dropping 16-bit exposures into the scan folder; the program is killed (SIGKILL, no
// chance to clean up) again and again and started anew each time. Most kills come at
// moments spread over start-up, idle passes and imports; the others are aimed, through
// inotify, at the narrow moments of one import: the image file being written, the
// image just renamed into the store (its row not yet committed), the source just
// renamed ".done". At the end every exposure must be found either as an image in the
// store with its database row, or as its source file still in the scan folder or set
// aside in scans/failed; no exposure may be stored twice or both stored and set aside,
// no row may lack its file nor any image its row, and no half-written file may be left
// in the store. After every kill and restart the store audit is clean.
#include "app/OperatedWorkstation.h"
#include "app/StoreAuditRun.h"
#include "dicom/DicomObject.h"
#include "intake/IntakeTestFiles.h"
#include "support/TempStation.h"
#include "support/TestImages.h"
#include "support/TimeScale.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <poll.h>
#include <random>
#include <sys/inotify.h>
#include <unistd.h>

using namespace quendril;

namespace {

constexpr int kTimedKills = 24;
constexpr int kAimedKillsPerMoment = 4;
const int kLatestKillMs = test::scaledMs(1500);
constexpr unsigned kSeed = 20240611;

// Every exposure carries its own number in its pixels, so a stored image tells which
// source file it was built from: (0,0) holds the number, (1,0) its complement.
std::vector<uint16_t> exposurePixels(int index, int side) {
  return test::greyValues(side, side, [index](int x, int y) {
    if (y == 0 && x == 0)
      return uint16_t(index);
    if (y == 0 && x == 1)
      return uint16_t(0xFFFF - index);
    return uint16_t((x * 37 + y * 11 + index) & 0x0FFF);
  });
}

// The number of an exposure from a stored image; -1 when the pixels carry none.
int exposureOf(const imaging::PixelImage &p) {
  if (p.width < 2 || p.grey.size() < 2 || p.grey[0] + p.grey[1] != 0xFFFF)
    return -1;
  return p.grey[0];
}

// What arrives in the scan folder: raster exposures of the detector program, or DICOM
// images a sender delivered.
enum class Arrival { Raster, Dicom };

QString exposureName(int index, Arrival kind) {
  return QStringLiteral("exp-%1.%2")
      .arg(index, 5, 10, QLatin1Char('0'))
      .arg(kind == Arrival::Raster ? QStringLiteral("tif") : QStringLiteral("dcm"));
}

// The number of an exposure from a source file name in scans or scans/failed, however
// the intake renamed it ("exp-00012.tif", "exp-00012.1.tif", "exp-00012.tif.done",
// the hidden name it was written under).
int exposureOf(const QString &fileName) {
  static const QRegularExpression number(QStringLiteral("exp-(\\d{5})"));
  const QRegularExpressionMatch m = number.match(fileName);
  return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The detector program's side (or the image receiver's): each exposure is written
// under a hidden name and renamed into the scan folder when complete.
class Detector {
public:
  explicit Detector(const test::TempStation &st, Arrival kind = Arrival::Raster)
      : scans_(st.path(QStringLiteral("scans"))), kind_(kind) {
    QDir().mkpath(scans_);
  }

  void drop() {
    const int index = next_++;
    // Most exposures are small; every third one is larger, so that a kill also finds
    // the workstation in the middle of writing and flushing an image.
    const int side = index % 3 == 0 ? 384 : 64;
    const QString name = exposureName(index, kind_);
    const QString hidden = scans_ + QStringLiteral("/.") + name + QStringLiteral(".tmp");
    if (kind_ == Arrival::Raster) {
      ASSERT_TRUE(test::writeTiff16(hidden, side, side, exposurePixels(index, side)))
          << hidden.toStdString();
    } else {
      // A received image of its own patient, with its own SOP instance.
      const std::vector<uint16_t> pixels = exposurePixels(index, side);
      dicom::DicomObject o = test::greyImage(
          side, side, 16, [&](int x, int y) { return pixels[size_t(y) * side + x]; });
      o.setText(dicom::Tag{0x0010, 0x0020}, QStringLiteral("CRASH-9"));
      o.setText(dicom::Tag{0x0010, 0x0010}, QStringLiteral("Kast^Olle"));
      o.write(hidden);
    }
    if (!QFile::rename(hidden, scans_ + QLatin1Char('/') + name)) {
      // A starting workstation may set the unfinished file aside before the rename.
      ASSERT_FALSE(QFileInfo::exists(hidden)) << "rename failed for " << name.toStdString();
      ++takenWhileWriting;
    }
  }
  int dropped() const { return next_; }
  int takenWhileWriting = 0;

private:
  QString scans_;
  Arrival kind_;
  int next_ = 0;
};

// The moments of one import a kill can be aimed at.
enum class Moment { Timed, ImageBeingWritten, ImageInPlace, SourceTaken };

const char *momentName(Moment m) {
  switch (m) {
  case Moment::Timed:
    return "timed";
  case Moment::ImageBeingWritten:
    return "image being written";
  case Moment::ImageInPlace:
    return "image in place, row pending";
  case Moment::SourceTaken:
    return "source renamed .done";
  }
  return "";
}

// Sees the image store and the scan folder change as the workstation works.
class FolderWatch {
public:
  FolderWatch(const QString &store, const QString &scans)
      : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    store_ = inotify_add_watch(fd_, QFile::encodeName(store).constData(), IN_CREATE | IN_MOVED_TO);
    scans_ = inotify_add_watch(fd_, QFile::encodeName(scans).constData(), IN_MOVED_TO);
  }
  ~FolderWatch() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  FolderWatch(const FolderWatch &) = delete;
  FolderWatch &operator=(const FolderWatch &) = delete;

  bool valid() const { return fd_ >= 0 && store_ >= 0 && scans_ >= 0; }

  /// Forgets what happened so far.
  void drain() {
    for (Moment ignored = Moment::Timed; read(ignored, 0);)
      ;
  }

  /// Waits up to `ms` for `wanted`; true as soon as it happened.
  bool waitFor(Moment wanted, int ms) {
    QElapsedTimer t;
    t.start();
    for (;;) {
      const int left = std::max(0, ms - int(t.elapsed()));
      Moment seen = Moment::Timed;
      while (read(seen, left))
        if (seen == wanted)
          return true;
      if (t.elapsed() >= ms)
        return false;
    }
  }

private:
  // Reads one batch of events; `seen` is the last interesting one. False when none
  // came within `ms`.
  bool read(Moment &seen, int ms) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0)
      return false;
    alignas(inotify_event) char buffer[8192];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n <= 0)
      return false;
    for (ssize_t at = 0; at < n;) {
      const auto *e = reinterpret_cast<const inotify_event *>(buffer + at);
      const QString name = e->len ? QFile::decodeName(e->name) : QString();
      if (e->wd == store_ && (e->mask & IN_CREATE) && name.endsWith(QLatin1String(".part")))
        seen = Moment::ImageBeingWritten;
      else if (e->wd == store_ && (e->mask & IN_MOVED_TO) && name.endsWith(QLatin1String(".dcm")))
        seen = Moment::ImageInPlace;
      else if (e->wd == scans_ && (e->mask & IN_MOVED_TO) && name.endsWith(QLatin1String(".done")))
        seen = Moment::SourceTaken;
      if (seen != Moment::Timed)
        return true;
      at += ssize_t(sizeof(inotify_event)) + ssize_t(e->len);
    }
    return true;
  }

  int fd_;
  int store_ = -1;
  int scans_ = -1;
};

bool waitFor(const std::function<bool()> &condition, int ms) {
  QElapsedTimer t;
  t.start();
  while (!condition() && t.elapsed() < ms)
    QThread::msleep(20);
  return condition();
}

QStringList allFilesOf(const QString &dir) {
  return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

QSet<QString> registeredImages(const QString &databaseFile) {
  QSet<QString> uids;
  const QString connection = QStringLiteral("crash-safety-check");
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(databaseFile);
    EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
    QSqlQuery q(db);
    EXPECT_TRUE(q.exec(QStringLiteral("SELECT InstanceUID FROM Images")))
        << q.lastError().text().toStdString();
    while (q.next())
      uids.insert(q.value(0).toString());
  }
  QSqlDatabase::removeDatabase(connection);
  return uids;
}

// Kills the workstation again and again while `kind` files arrive, then checks that
// every one is either stored once with its row or still kept as its source.
void killAgainAndAgain(Arrival kind, int timedKills, int aimedKillsPerMoment) {
  test::TempStation st;
  test::OperatedWorkstation station(st, true);
  Detector detector(st, kind);

  const QString store = st.path(QStringLiteral("dcmimg"));
  const QString scans = st.path(QStringLiteral("scans"));
  QDir().mkpath(store);
  FolderWatch watch(store, scans);
  ASSERT_TRUE(watch.valid());

  // Timed kills spread evenly from the very start of the process to well into the
  // intake, and the aimed ones, visited in a shuffled but repeatable order.
  struct Kill {
    Moment moment;
    int atMs;
  };
  std::vector<Kill> kills;
  for (int k = 0; k < timedKills; ++k)
    kills.push_back({Moment::Timed, k * kLatestKillMs / (timedKills - 1)});
  for (Moment m : {Moment::ImageBeingWritten, Moment::ImageInPlace, Moment::SourceTaken})
    for (int k = 0; k < aimedKillsPerMoment; ++k)
      kills.push_back({m, 2 * kLatestKillMs});
  std::mt19937 random(kSeed);
  std::shuffle(kills.begin(), kills.end(), random);
  std::uniform_int_distribution<int> pause(15, 70);

  QMap<Moment, int> hit;
  for (const Kill &kill : kills) {
    watch.drain();
    QElapsedTimer sinceStart;
    sinceStart.start();
    // Timed kills reach into start-up itself; the others come after the load, when the
    // store and the database must agree again after the last kill.
    if (kill.moment == Moment::Timed) {
      ASSERT_TRUE(station.start()) << station.process().errorString().toStdString();
    } else {
      ASSERT_TRUE(station.startUntilReady()) << "the workstation did not come up";
      test::expectStoreClean(st.root());
      if (::testing::Test::HasFailure())
        return;
      sinceStart.restart();
    }
    bool aimed = false;
    while (!aimed && sinceStart.elapsed() < kill.atMs) {
      detector.drop();
      if (::testing::Test::HasFatalFailure())
        return;
      const int wait = pause(random);
      if (kill.moment == Moment::Timed)
        QThread::msleep(unsigned(std::clamp<qint64>(kill.atMs - sinceStart.elapsed(), 0, wait)));
      else
        aimed = watch.waitFor(kill.moment, wait);
    }
    ASSERT_TRUE(station.signal(SIGKILL))
        << "the workstation ended before its kill (" << momentName(kill.moment) << ")";
    ASSERT_TRUE(station.waitForEnd(test::scaledMs(10000)));
    if (kill.moment == Moment::Timed || aimed)
      ++hit[kill.moment];
    if (kill.moment == Moment::Timed) {
      // A kill in start-up is checked by a restart of its own (killed again when idle).
      ASSERT_TRUE(station.startUntilReady()) << "the workstation did not come up";
      test::expectStoreClean(st.root());
      ASSERT_TRUE(station.signal(SIGKILL));
      ASSERT_TRUE(station.waitForEnd(test::scaledMs(10000)));
      if (::testing::Test::HasFailure())
        return;
    }
  }

  // A last, undisturbed run: the left-over sources are set aside at start-up, new
  // exposures are taken, and the program ends in order.
  ASSERT_TRUE(station.startUntilReady());
  test::expectStoreClean(st.root());
  for (int i = 0; i < 8; ++i) {
    QThread::msleep(120);
    detector.drop();
  }
  EXPECT_TRUE(waitFor([&] { return allFilesOf(scans).isEmpty(); }, test::scaledMs(30000)))
      << "still in scans: " << allFilesOf(scans).join(QLatin1Char(' ')).toStdString();
  ASSERT_TRUE(station.signal(SIGTERM));
  EXPECT_TRUE(station.waitForEnd(test::scaledMs(15000))) << "no orderly exit after SIGTERM";
  EXPECT_EQ(station.process().exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(station.process().exitCode(), 0) << st.read(QStringLiteral("stderr.txt")).toStdString();

  // What the store holds: each image file, by the exposure its pixels came from.
  QMap<int, QStringList> imagesOf; // exposure -> SOP Instance UIDs of its stored images
  QStringList partFiles, unreadable;
  for (const QString &name : allFilesOf(store)) {
    if (name.endsWith(QLatin1String(".part"), Qt::CaseInsensitive)) {
      partFiles << name;
      continue;
    }
    if (!name.endsWith(QLatin1String(".dcm"), Qt::CaseInsensitive))
      continue; // thumbnails
    try {
      const dicom::DicomObject o = dicom::DicomObject::read(store + QLatin1Char('/') + name);
      const int index = exposureOf(o.pixels());
      EXPECT_GE(index, 0) << name.toStdString() << " carries no exposure number";
      EXPECT_EQ(o.sopInstanceUid() + QStringLiteral(".dcm"), name);
      imagesOf[index] << o.sopInstanceUid();
    } catch (const std::exception &e) {
      unreadable << name + QStringLiteral(": ") + QString::fromUtf8(e.what());
    }
  }
  EXPECT_TRUE(partFiles.isEmpty()) << "half-written files left in the image store: "
                                   << partFiles.join(QLatin1Char(' ')).toStdString();
  EXPECT_TRUE(unreadable.isEmpty())
      << "damaged images in the store: " << unreadable.join(QLatin1Char('\n')).toStdString();

  // What the database holds: every row points at a stored image.
  const QSet<QString> rows = registeredImages(st.path(QStringLiteral("local.mdb")));
  QSet<QString> storedUids;
  for (const QStringList &uids : imagesOf)
    for (const QString &uid : uids)
      storedUids.insert(uid);
  for (const QString &uid : rows)
    EXPECT_TRUE(storedUids.contains(uid)) << "row without an image file: " << uid.toStdString();

  // Where the sources are: still waiting or set aside.
  QMap<int, QStringList> sourcesOf;
  for (const QString &dir : {scans, st.path(QStringLiteral("scans/failed"))})
    for (const QString &name : allFilesOf(dir)) {
      const int index = exposureOf(name);
      EXPECT_GE(index, 0) << "a file nobody dropped: " << name.toStdString();
      sourcesOf[index] << name;
    }

  int imported = 0, setAside = 0, both = 0, orphans = 0;
  for (int index = 0; index < detector.dropped(); ++index) {
    const QStringList images = imagesOf.value(index);
    int registered = 0;
    for (const QString &uid : images)
      registered += rows.contains(uid) ? 1 : 0;
    orphans += int(images.size()) - registered;
    const bool stored = registered > 0;
    const bool kept = sourcesOf.contains(index);
    EXPECT_TRUE(stored || kept) << "exposure " << index
                                << " is lost: no registered image, no source file";
    EXPECT_LE(images.size(), 1) << "exposure " << index << " is stored " << images.size()
                                << " times";
    EXPECT_LE(sourcesOf.value(index).size(), 1)
        << "exposure " << index << " has several source files: "
        << sourcesOf.value(index).join(QLatin1Char(' ')).toStdString();
    imported += stored ? 1 : 0;
    setAside += (!stored && kept) ? 1 : 0;
    both += (stored && kept) ? 1 : 0;
  }
  for (auto it = imagesOf.cbegin(); it != imagesOf.cend(); ++it)
    EXPECT_TRUE(it.key() >= 0 && it.key() < detector.dropped())
        << "an image of an exposure nobody dropped: " << it.key();

  EXPECT_GT(imported, 0) << "no exposure was ever taken in";
  EXPECT_EQ(both, 0) << "exposures stored and also set aside for a second import";
  EXPECT_EQ(orphans, 0) << "images in the store without their row";
  for (Moment m : {Moment::ImageBeingWritten, Moment::ImageInPlace, Moment::SourceTaken})
    EXPECT_GT(hit.value(m), 0) << "no kill landed at: " << momentName(m);
  test::expectStoreClean(st.root());
  std::cout << "[crash safety] kills " << kills.size() << " (";
  for (auto it = hit.cbegin(); it != hit.cend(); ++it)
    std::cout << (it == hit.cbegin() ? "" : ", ") << momentName(it.key()) << " " << it.value();
  std::cout << "), exposures dropped " << detector.dropped() << ", imported " << imported
            << ", set aside " << setAside << ", imported and also set aside " << both
            << ", images without row " << orphans << ", unfinished files set aside by start-up "
            << detector.takenWhileWriting << "\n";
}

} // namespace

TEST(CrashSafety, AKillAtAnyMomentLosesNoExposureAndStoresNoneTwice) {
  killAgainAndAgain(Arrival::Raster, kTimedKills, kAimedKillsPerMoment);
}

// Received images are stored and registered on a worker thread; a kill anywhere in
// that work loses none and stores none twice either.
TEST(CrashSafety, AKillWhileReceivedImagesAreTakenInLosesNoneAndStoresNoneTwice) {
  killAgainAndAgain(Arrival::Dicom, kTimedKills / 2, kAimedKillsPerMoment);
}
