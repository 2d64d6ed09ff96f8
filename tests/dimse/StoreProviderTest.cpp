// The storage provider against real senders on 127.0.0.1: DCMTK's storescu and
// echoscu, a sender that puts what it likes into its requests, and raw TCP peers
// that connect and misbehave.
#include "dimse/StoreProvider.h"

#include "StoreProviderSender.h"
#include "dicom/DicomAccess.h"
#include "dimse/NetworkLimits.h"
#include "support/DicomPeer.h"
#include "support/TestImages.h"
#include "support/TimeScale.h"
#include "support/ToolRun.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <thread>

namespace quendril::dimse {
using namespace dicom;
using namespace imaging;
namespace {

using test::scaledMs;
using Provider = StoreProvider;

const QString kCrClass = QStringLiteral("1.2.840.10008.5.1.4.1.1.1");

long residentKb() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly))
    return -1;
  for (const QByteArray &line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:"))
      return line.mid(6).trimmed().split(' ').value(0).toLong();
  return -1;
}

struct StoreProviderTest : ::testing::Test {
  QTemporaryDir dir;
  QString scans;
  std::unique_ptr<Provider> provider;
  std::mutex logMutex;
  QStringList errors;

  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    scans = dir.filePath(QStringLiteral("station/scans"));
    ASSERT_TRUE(QDir().mkpath(scans));
    provider = std::make_unique<Provider>(scans);
    provider->setLog([this](Provider::LogKind kind, const QString &line) {
      if (kind == Provider::LogKind::Error) {
        std::lock_guard lock(logMutex);
        errors << line;
      }
    });
  }

  /// Starts listening on a free port; a port taken by another test meanwhile is
  /// retried on another.
  quint16 listen() {
    for (int attempt = 0; attempt < 3; ++attempt) {
      const quint16 port = test::freePort();
      if (provider->start(port))
        return port;
    }
    ADD_FAILURE() << "the provider did not listen";
    return 0;
  }

  QString errorText() {
    std::lock_guard lock(logMutex);
    return errors.join(QLatin1Char('\n'));
  }

  /// Every file below the temporary folder, relative to it.
  QStringList allFiles() const {
    QStringList files;
    QDirIterator it(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
      files << QDir(dir.path()).relativeFilePath(it.next());
    files.sort();
    return files;
  }

  /// A CR image of `size` x `size` written where storescu can send it from.
  QString imageFile(const QString &name, int size = 64, DicomObject *keep = nullptr) {
    DicomObject o =
        test::greyImage(size, size, 12, [](int x, int y) { return uint16_t((x * 7 + y) & 0xFFF); });
    o.setText(Tag{0x0010, 0x0020}, QStringLiteral("P-%1").arg(name));
    const QString outbox = dir.filePath(QStringLiteral("outbox"));
    QDir().mkpath(outbox);
    const QString path = outbox + QLatin1Char('/') + name + QStringLiteral(".dcm");
    o.write(path);
    if (keep)
      *keep = std::move(o);
    return path;
  }

  static test::ToolRun storescu(quint16 port, const QStringList &files) {
    return test::runTool(QStringLiteral("storescu"),
                         QStringList{QStringLiteral("-aec"), QStringLiteral("QUENDRIL"),
                                     QStringLiteral("127.0.0.1"), QString::number(port)} +
                             files,
                         test::ToolEnd{{0}, false});
  }
};

// dcmdump of the data set, every value in full, without the meta header that
// each writer fills with its own name.
QStringList dumpedDataSet(const QString &file) {
  const test::ToolRun run = test::dcmdump({QStringLiteral("+L"), file});
  QStringList lines;
  for (const QString &line : run.text().split(QLatin1Char('\n')))
    if (line.startsWith(QLatin1Char('(')) && !line.startsWith(QLatin1String("(0002,")))
      lines << line;
  return lines;
}

TEST_F(StoreProviderTest, ImageFromStorescuIsWrittenWholeUnderItsUid) {
  DicomObject sent;
  const QString file = imageFile(QStringLiteral("one"), 64, &sent);
  const quint16 port = listen();
  QStringList stored;
  std::mutex m;
  provider->setStored([&](const QString &f) {
    std::lock_guard lock(m);
    stored << f;
  });
  ASSERT_TRUE(storescu(port, {file}).ran);

  const QString received =
      scans + QLatin1Char('/') + dimse::receivedFileName(sent.sopInstanceUid());
  ASSERT_TRUE(QFile::exists(received)) << allFiles().join(QLatin1Char(' ')).toStdString();
  EXPECT_EQ(dumpedDataSet(received), dumpedDataSet(file));
  EXPECT_GT(dumpedDataSet(received).size(), 5);
  EXPECT_EQ(QDir(scans).entryList(QDir::Files | QDir::Hidden),
            QStringList{dimse::receivedFileName(sent.sopInstanceUid())});
  std::lock_guard lock(m);
  EXPECT_EQ(stored, QStringList{received});
  EXPECT_TRUE(errorText().isEmpty()) << errorText().toStdString();
}

TEST_F(StoreProviderTest, AnswersEcho) {
  const quint16 port = listen();
  EXPECT_TRUE(test::runTool(QStringLiteral("echoscu"),
                            {QStringLiteral("-aec"), QStringLiteral("QUENDRIL"),
                             QStringLiteral("127.0.0.1"), QString::number(port)},
                            test::ToolEnd{{0}, false})
                  .ran);
}

// Requests the provider must refuse: nothing may be written, anywhere.
TEST_F(StoreProviderTest, RefusesUnsafeOrMismatchedInstancesAndWritesNothing) {
  struct Case {
    const char *name;
    QString requestUid;
    QString dataSetUid;
    QString dataSetClass;
    std::uint16_t status;
  };
  const QString good = newUid();
  const Case cases[] = {
      {"path in the UID", QStringLiteral("../../x"), QStringLiteral("../../x"), kCrClass,
       Provider::kStatusCannotUnderstand},
      {"absolute path", QStringLiteral("/tmp/x"), QStringLiteral("/tmp/x"), kCrClass,
       Provider::kStatusCannotUnderstand},
      {"65 characters", QString(65, QLatin1Char('1')), QString(65, QLatin1Char('1')), kCrClass,
       Provider::kStatusCannotUnderstand},
      {"data set of another instance", good, newUid(), kCrClass, Provider::kStatusCannotUnderstand},
      {"unsafe UID in the data set only", good, QStringLiteral("../../x"), kCrClass,
       Provider::kStatusCannotUnderstand},
      {"data set of another class", good, good, QStringLiteral("1.2.840.10008.5.1.4.1.1.7"),
       Provider::kStatusDoesNotMatchClass},
  };
  const quint16 port = listen();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DicomObject o = test::greyImage(16, 16, 12, [](int x, int) { return uint16_t(x); });
    o.setText(Tag{0x0008, 0x0018}, c.dataSetUid);
    o.setText(Tag{0x0008, 0x0016}, c.dataSetClass);
    const auto statuses =
        test::sendStores(port, {{kCrClass, c.requestUid, DicomAccess::dataset(o)}});
    ASSERT_TRUE(statuses[0].has_value());
    EXPECT_EQ(*statuses[0], c.status);
    EXPECT_TRUE(allFiles().isEmpty()) << allFiles().join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/x.dcm")));
    EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/x.dcm.part")));
  }
  EXPECT_EQ(errorText().count(QStringLiteral("refused")), int(std::size(cases)))
      << errorText().toStdString();
  // The refusals did not hurt the association handling: a good image still arrives.
  DicomObject sent;
  const QString file = imageFile(QStringLiteral("after"), 32, &sent);
  ASSERT_TRUE(storescu(port, {file}).ran);
  EXPECT_TRUE(
      QFile::exists(scans + QLatin1Char('/') + dimse::receivedFileName(sent.sopInstanceUid())));
}

TEST_F(StoreProviderTest, FullDiskAnswersOutOfResourcesAndLeavesNoPartialFile) {
  std::atomic<std::int64_t> free{0};
  provider->setFreeSpaceProbe([&](const QString &) { return free.load(); });
  const quint16 port = listen();
  DicomObject o = test::greyImage(256, 256, 12, [](int x, int y) { return uint16_t(x ^ y); });
  const QString uid = o.sopInstanceUid();
  // The image itself would fit, but not with the space the station keeps free.
  for (std::int64_t bytes : {std::int64_t(0), std::int64_t(200000)}) {
    free = bytes;
    const auto statuses = test::sendStores(port, {{kCrClass, uid, DicomAccess::dataset(o)}});
    ASSERT_TRUE(statuses[0].has_value());
    EXPECT_EQ(*statuses[0] & 0xFF00, 0xA700) << bytes;
    EXPECT_TRUE(QDir(scans).entryList(QDir::Files | QDir::Hidden).isEmpty());
  }
  EXPECT_TRUE(errorText().contains(uid)) << errorText().toStdString();

  // The disk has room again: the same image is now taken.
  free = Provider::kReserveBytes + 10'000'000;
  const auto statuses = test::sendStores(port, {{kCrClass, uid, DicomAccess::dataset(o)}});
  ASSERT_TRUE(statuses[0].has_value());
  EXPECT_EQ(*statuses[0], Provider::kStatusSuccess);
  EXPECT_EQ(QDir(scans).entryList(QDir::Files | QDir::Hidden),
            QStringList{dimse::receivedFileName(uid)});
}

TEST_F(StoreProviderTest, FailedWriteAnswersOutOfResourcesAndLeavesNoFile) {
  const quint16 port = listen();
  DicomObject o = test::greyImage(32, 32, 12, [](int x, int) { return uint16_t(x); });
  const QString uid = o.sopInstanceUid();
  // A folder where the temporary file should go: writing it fails.
  ASSERT_TRUE(QDir().mkpath(scans + QLatin1Char('/') + dimse::receivedFileName(uid) +
                            QStringLiteral(".part")));
  const auto statuses = test::sendStores(port, {{kCrClass, uid, DicomAccess::dataset(o)}});
  ASSERT_TRUE(statuses[0].has_value());
  EXPECT_EQ(*statuses[0] & 0xFF00, 0xA700);
  EXPECT_FALSE(QFile::exists(scans + QLatin1Char('/') + dimse::receivedFileName(uid)));
  EXPECT_TRUE(errorText().contains(uid)) << errorText().toStdString();
}

// What a power cut can leave in the scan folder: a whole image whose rename was lost
// after it was flushed (perhaps answered as stored) is taken in; half an image, or a
// copy of one already taken in, goes.
TEST_F(StoreProviderTest, LeftoversOfAnEarlierRunAreFinishedOrRemoved) {
  DicomObject whole = test::greyImage(64, 64, 12, [](int x, int) { return uint16_t(x); });
  DicomObject half = test::greyImage(64, 64, 12, [](int x, int) { return uint16_t(x); });
  DicomObject taken = test::greyImage(64, 64, 12, [](int x, int) { return uint16_t(x); });
  // Part files as an older version named them: each still becomes a received image.
  const auto part = [this](const DicomObject &o) {
    return scans + QLatin1Char('/') + o.sopInstanceUid() + QStringLiteral(".dcm.part");
  };
  whole.write(part(whole));
  half.write(part(half));
  QFile cut(part(half));
  ASSERT_TRUE(cut.resize(cut.size() / 2));
  taken.write(part(taken));
  taken.write(scans + QLatin1Char('/') + dimse::receivedFileName(taken.sopInstanceUid()));

  listen();
  QStringList expected{dimse::receivedFileName(whole.sopInstanceUid()),
                       dimse::receivedFileName(taken.sopInstanceUid())};
  expected.sort();
  EXPECT_EQ(QDir(scans).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
  EXPECT_EQ(
      DicomObject::read(scans + QLatin1Char('/') + dimse::receivedFileName(whole.sopInstanceUid()))
          .pixels()
          .width,
      64);
}

TEST_F(StoreProviderTest, SameInstanceTwiceEndsAsOneCompleteFile) {
  const quint16 port = listen();
  DicomObject o = test::greyImage(1024, 1024, 12, [](int x, int y) { return uint16_t(x + y); });
  const QString uid = o.sopInstanceUid();
  const QString target = scans + QLatin1Char('/') + dimse::receivedFileName(uid);

  // Twice on one association: both answered as stored, one file.
  const auto twice = test::sendStores(
      port, {{kCrClass, uid, DicomAccess::dataset(o)}, {kCrClass, uid, DicomAccess::dataset(o)}});
  ASSERT_TRUE(twice[0] && twice[1]);
  EXPECT_EQ(*twice[0], Provider::kStatusSuccess);
  EXPECT_EQ(*twice[1], Provider::kStatusSuccess);
  EXPECT_EQ(QDir(scans).entryList(QDir::Files | QDir::Hidden),
            QStringList{dimse::receivedFileName(uid)});
  const qint64 size = QFileInfo(target).size();
  ASSERT_GT(size, 2 * 1024 * 1024);
  ASSERT_TRUE(QFile::remove(target)); // taken by the intake meanwhile

  // From four senders at once: one file, whole, and every sender told it is stored.
  std::vector<std::optional<std::uint16_t>> answers(4);
  std::vector<std::thread> senders;
  for (size_t i = 0; i < answers.size(); ++i) {
    DcmDataset *copy = new DcmDataset(*DicomAccess::dataset(o));
    senders.emplace_back([&answers, i, port, uid, copy] {
      answers[i] = test::sendStores(port, {{kCrClass, uid, copy}})[0];
      delete copy;
    });
  }
  for (std::thread &t : senders)
    t.join();
  for (const auto &a : answers) {
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(*a, Provider::kStatusSuccess);
  }
  EXPECT_EQ(QDir(scans).entryList(QDir::Files | QDir::Hidden),
            QStringList{dimse::receivedFileName(uid)});
  EXPECT_EQ(QFileInfo(target).size(), size);
  EXPECT_EQ(DicomObject::read(target).pixels().grey, o.pixels().grey);
}

TEST_F(StoreProviderTest, TwentySendersAtOnceAllArrive) {
  const quint16 port = listen();
  QStringList expected;
  std::vector<std::unique_ptr<QProcess>> senders;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("TCP_NODELAY"), QStringLiteral("1"));
  for (int i = 0; i < 20; ++i) {
    DicomObject sent;
    const QString file = imageFile(QStringLiteral("s%1").arg(i), 256, &sent);
    expected << dimse::receivedFileName(sent.sopInstanceUid());
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->start(QStringLiteral("storescu"),
             {QStringLiteral("-aec"), QStringLiteral("QUENDRIL"), QStringLiteral("127.0.0.1"),
              QString::number(port), file});
    senders.push_back(std::move(p));
  }
  for (auto &p : senders) {
    ASSERT_TRUE(p->waitForFinished(scaledMs(60000)));
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 0) << p->readAll().toStdString();
  }
  expected.sort();
  EXPECT_EQ(QDir(scans).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
  // A sender leaves as soon as its release is acknowledged; the provider's thread
  // closes the connection a moment later.
  QElapsedTimer settle;
  settle.start();
  while (provider->activeAssociations() > 0 && settle.elapsed() < scaledMs(10000))
    QThread::msleep(10);
  EXPECT_EQ(provider->activeAssociations(), 0);
}

// Peers that connect and drop, or send half an association request and drop, again
// and again: the provider keeps serving, and its memory does not grow with them.
TEST_F(StoreProviderTest, ConnectAndAbortFloodLeavesProviderServing) {
  const quint16 port = listen();
  // A whole association request header announcing far more than is sent.
  const QByteArray halfPdu = QByteArray::fromHex("0100000010000001");
  auto flood = [&](int rounds) {
    for (int i = 0; i < rounds; ++i) {
      QTcpSocket s;
      s.connectToHost(QHostAddress::LocalHost, port);
      if (!s.waitForConnected(scaledMs(5000))) {
        ADD_FAILURE() << "connection " << i << " not accepted";
        return;
      }
      if (i % 3 == 1) {
        s.write(halfPdu);
        s.waitForBytesWritten(1000);
      } else if (i % 3 == 2) {
        s.write(QByteArray(64, '\xff')); // no DICOM at all
        s.waitForBytesWritten(1000);
      }
      s.abort();
    }
  };
  flood(100); // warms the allocator and the thread stacks up
  QElapsedTimer settle;
  settle.start();
  while (provider->activeAssociations() > 0 && settle.elapsed() < scaledMs(10000))
    QThread::msleep(10);
  const long before = residentKb();
  flood(400);
  settle.restart();
  while (provider->activeAssociations() > 0 && settle.elapsed() < scaledMs(10000))
    QThread::msleep(10);
  EXPECT_EQ(provider->activeAssociations(), 0);
  const long after = residentKb();
#if !defined(__SANITIZE_ADDRESS__)
  // The address sanitizer holds freed memory back on purpose (its leak check at exit
  // stands in for this one there).
  EXPECT_LT(after - before, 8 * 1024) << before << " kB before, " << after << " kB after";
#endif
  std::printf("resident memory before the flood %ld kB, after %ld kB\n", before, after);

  DicomObject sent;
  const QString file = imageFile(QStringLiteral("after-flood"), 64, &sent);
  ASSERT_TRUE(storescu(port, {file}).ran);
  EXPECT_TRUE(
      QFile::exists(scans + QLatin1Char('/') + dimse::receivedFileName(sent.sopInstanceUid())));
}

// Senders that go away mid-image (killed, or aborting their association): no partial
// file is ever left, neither under the image's name nor as a temporary file.
TEST_F(StoreProviderTest, SendersCutOffMidImageLeaveNoPartialFile) {
  const quint16 port = listen();
  DicomObject big;
  const QString file = imageFile(QStringLiteral("big"), 4096, &big);
  const qint64 whole = QFileInfo(file).size();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("TCP_NODELAY"), QStringLiteral("1"));
  for (int delayMs : {20, 60, 150}) {
    QProcess sender;
    sender.setProcessEnvironment(env);
    sender.start(QStringLiteral("storescu"),
                 {QStringLiteral("-aec"), QStringLiteral("QUENDRIL"), QStringLiteral("127.0.0.1"),
                  QString::number(port), file});
    ASSERT_TRUE(sender.waitForStarted(scaledMs(5000)));
    QThread::msleep(delayMs);
    sender.kill();
    sender.waitForFinished(scaledMs(5000));
    QElapsedTimer clock;
    clock.start();
    while (provider->activeAssociations() > 0 && clock.elapsed() < scaledMs(10000))
      QThread::msleep(10);
    ASSERT_EQ(provider->activeAssociations(), 0);
    // Either the sender got its image through before it was killed, whole, or nothing.
    const QFileInfoList left = QDir(scans).entryInfoList(QDir::Files | QDir::Hidden);
    std::printf("sender killed after %d ms: %s\n", delayMs,
                left.isEmpty() ? "nothing kept" : "image complete before the kill");
    for (const QFileInfo &f : left) {
      EXPECT_EQ(f.fileName(), dimse::receivedFileName(big.sopInstanceUid())) << delayMs;
      EXPECT_GE(f.size(), whole - 1024) << delayMs;
      EXPECT_EQ(DicomObject::read(f.absoluteFilePath()).pixels().grey, big.pixels().grey);
      QFile::remove(f.absoluteFilePath());
    }
  }
  // A sender that aborts its association after the image: the image is kept.
  DicomObject small;
  const QString smallFile = imageFile(QStringLiteral("small"), 64, &small);
  test::runTool(QStringLiteral("storescu"),
                {QStringLiteral("--abort"), QStringLiteral("-aec"), QStringLiteral("QUENDRIL"),
                 QStringLiteral("127.0.0.1"), QString::number(port), smallFile},
                test::ToolEnd{{0}, false});
  EXPECT_EQ(QDir(scans).entryList(QDir::Files | QDir::Hidden),
            QStringList{dimse::receivedFileName(small.sopInstanceUid())});
}

TEST_F(StoreProviderTest, StopsWithinASecondWithSilentPeersConnected) {
  const quint16 port = listen();
  QTcpSocket silent; // connects and never says a word
  silent.connectToHost(QHostAddress::LocalHost, port);
  ASSERT_TRUE(silent.waitForConnected(scaledMs(5000)));
  QTcpSocket half; // starts an association request and stalls
  half.connectToHost(QHostAddress::LocalHost, port);
  ASSERT_TRUE(half.waitForConnected(scaledMs(5000)));
  half.write(QByteArray::fromHex("0100000010000001"));
  ASSERT_TRUE(half.waitForBytesWritten(scaledMs(5000)));
  QElapsedTimer clock;
  clock.start();
  // Neither has an association yet: both wait for their request, holding no slot.
  while (provider->connectionsAwaitingRequest() < 2 && clock.elapsed() < scaledMs(5000))
    QThread::msleep(10);
  ASSERT_EQ(provider->connectionsAwaitingRequest(), 2);
  EXPECT_EQ(provider->activeAssociations(), 0);

  clock.restart();
  provider->stop();
  EXPECT_LT(clock.elapsed(), scaledMs(1000));
  EXPECT_FALSE(provider->listening());
  EXPECT_EQ(provider->activeAssociations(), 0);
  EXPECT_EQ(provider->connectionsAwaitingRequest(), 0);
  // Both peers were cut off, and the port is free again.
  EXPECT_TRUE(silent.waitForDisconnected(scaledMs(2000)) ||
              silent.state() == QAbstractSocket::UnconnectedState);
  QTcpServer again;
  EXPECT_TRUE(again.listen(QHostAddress::Any, port)) << again.errorString().toStdString();
  again.close();

  // Listening again on the same port serves as before.
  ASSERT_TRUE(provider->start(port));
  DicomObject sent;
  const QString file = imageFile(QStringLiteral("restart"), 32, &sent);
  ASSERT_TRUE(storescu(port, {file}).ran);
  EXPECT_TRUE(
      QFile::exists(scans + QLatin1Char('/') + dimse::receivedFileName(sent.sopInstanceUid())));
}

TEST_F(StoreProviderTest, TakenPortIsRefusedWithItsReason) {
  QTcpServer other;
  ASSERT_TRUE(other.listen(QHostAddress::Any, 0));
  QString why;
  EXPECT_FALSE(provider->start(other.serverPort(), &why));
  EXPECT_FALSE(provider->listening());
  EXPECT_TRUE(why.contains(QString::number(other.serverPort()))) << why.toStdString();
  EXPECT_TRUE(why.contains(QStringLiteral("in use"), Qt::CaseInsensitive)) << why.toStdString();

  // Two providers on one port: the second is refused, the first keeps serving.
  const quint16 port = listen();
  Provider second(scans);
  EXPECT_FALSE(second.start(port, &why));
  EXPECT_FALSE(second.listening());
  DicomObject sent;
  const QString file = imageFile(QStringLiteral("first"), 32, &sent);
  ASSERT_TRUE(storescu(port, {file}).ran);
  EXPECT_TRUE(
      QFile::exists(scans + QLatin1Char('/') + dimse::receivedFileName(sent.sopInstanceUid())));
}

} // namespace
} // namespace quendril::dimse
