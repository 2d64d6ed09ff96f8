// Who may send to the image receiver, and how it holds up against connections that
// say nothing: DCMTK's echoscu and storescu as real senders on 127.0.0.1.
#include "config/Settings.h"
#include "dicomnet/ImageReceiver.h"
#include "dimse/StoreProvider.h"
#include "support/DicomPeer.h"
#include "support/TempStation.h"
#include "support/TestImages.h"
#include "support/TimeScale.h"
#include "support/ToolRun.h"

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quendril {
namespace {

using test::scaledMs;

// A refused sender ends with an error status of its own choosing; the test reads
// what it printed.
test::ToolEnd anyEnd() {
  test::ToolEnd end{{}, false};
  for (int code = 0; code < 256; ++code)
    end.exitCodes.push_back(code);
  return end;
}

struct Admission : ::testing::Test {
  test::TempStation st;
  Settings settings;
  QString scans;
  std::unique_ptr<ImageReceiver> receiver;

  void SetUp() override {
    scans = st.path(QStringLiteral("scans"));
    receiver = std::make_unique<ImageReceiver>(settings, scans);
    settings.ReceivingPort = test::freePort();
  }
  void TearDown() override { receiver->stopListening(); }
  quint16 port() const { return quint16(settings.ReceivingPort); }

  test::ToolRun echo(const QString &calling, const QString &called) {
    return test::runTool(QStringLiteral("echoscu"),
                         {QStringLiteral("-aet"), calling, QStringLiteral("-aec"), called,
                          QStringLiteral("-to"), QStringLiteral("10"), QStringLiteral("127.0.0.1"),
                          QString::number(port())},
                         anyEnd());
  }
  /// Sends a small image; returns its SOP Instance UID.
  QString store(const QString &calling, const QString &called, int *exitCode = nullptr) {
    dicom::DicomObject o = test::greyImage(16, 16, 12, [](int x, int) { return uint16_t(x); });
    const QString file = st.path(QStringLiteral("outbox-") + o.sopInstanceUid() + ".dcm");
    o.write(file);
    const test::ToolRun run = test::runTool(
        QStringLiteral("storescu"),
        {QStringLiteral("-aet"), calling, QStringLiteral("-aec"), called, QStringLiteral("-to"),
         QStringLiteral("10"), QStringLiteral("127.0.0.1"), QString::number(port()), file},
        anyEnd());
    if (exitCode)
      *exitCode = run.exitCode;
    return o.sopInstanceUid();
  }
  bool arrived(const QString &uid) const {
    return QFile::exists(scans + QLatin1Char('/') + dimse::receivedFileName(uid));
  }
  QStringList errorLines() const {
    return QString::fromUtf8(st.read(QStringLiteral("Logs/Error.log")))
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
};

TEST_F(Admission, OnlyOurCalledTitleAndKnownCallersAreServed) {
  struct Case {
    const char *name;
    const char *localAet;
    int acceptAny;
    const char *knownCallers;
    const char *calling;
    const char *called;
    const char *refusal; ///< reject reason echoscu reports; nullptr = accepted
  };
  const Case cases[] = {
      {"our title", "QUENDRIL", 0, "", "MOD1", "QUENDRIL", nullptr},
      {"another title", "QUENDRIL", 0, "", "MOD1", "ARCHIVE", "Called AE Title Not Recognized"},
      {"another title, relaxed", "QUENDRIL", 1, "", "MOD1", "ARCHIVE", nullptr},
      {"no title of our own", "", 0, "", "MOD1", "ANYONE", nullptr},
      {"known caller", "QUENDRIL", 0, "MOD1; MOD2@127.0.0.1", "MOD2", "QUENDRIL", nullptr},
      {"known caller by host name", "QUENDRIL", 0, "MOD1@localhost", "MOD1", "QUENDRIL", nullptr},
      {"unknown caller", "QUENDRIL", 0, "MOD1,MOD2", "MOD3", "QUENDRIL",
       "Calling AE Title Not Recognized"},
      {"known title, other host", "QUENDRIL", 0, "MOD1@192.0.2.7", "MOD1", "QUENDRIL",
       "Calling AE Title Not Recognized"},
      {"called title checked before caller", "QUENDRIL", 0, "MOD1", "MOD1", "ARCHIVE",
       "Called AE Title Not Recognized"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(st.path(QStringLiteral("Logs/Error.log")));
    receiver->stopListening();
    settings.LocalAET = QString::fromLatin1(c.localAet);
    settings.AcceptAnyCalledAET = c.acceptAny;
    settings.KnownCallers = QString::fromLatin1(c.knownCallers);
    ASSERT_TRUE(receiver->startListening());
    const QString calling = QString::fromLatin1(c.calling);
    const QString called = QString::fromLatin1(c.called);
    const test::ToolRun run = echo(calling, called);
    if (!c.refusal) {
      EXPECT_EQ(run.exitCode, 0) << run.text().toStdString();
      EXPECT_TRUE(errorLines().isEmpty()) << errorLines().join('\n').toStdString();
      continue;
    }
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.text().contains(QString::fromLatin1(c.refusal))) << run.text().toStdString();
    // One line says who was refused and why; a refused sender's image never arrives.
    int exitCode = 0;
    const QString uid = store(calling, called, &exitCode);
    EXPECT_NE(exitCode, 0);
    EXPECT_FALSE(arrived(uid));
    const QStringList lines = errorLines();
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString(); // echoscu's and storescu's
    EXPECT_TRUE(lines[0].contains(calling) && lines[0].contains(QStringLiteral("127.0.0.1")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("refused"))) << lines[0].toStdString();
  }
  // An accepted sender's image is stored.
  receiver->stopListening();
  settings.LocalAET = QStringLiteral("QUENDRIL");
  settings.KnownCallers = QStringLiteral("MOD1");
  ASSERT_TRUE(receiver->startListening());
  int exitCode = -1;
  EXPECT_TRUE(arrived(store(QStringLiteral("MOD1"), QStringLiteral("QUENDRIL"), &exitCode)));
  EXPECT_EQ(exitCode, 0);
}

/// A bare TCP connection to the receiver; -1 when it could not connect.
int connectTo(quint16 port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

/// True when the receiver closed `fd` (end of file) within `ms`.
bool closedByPeer(int fd, int ms) {
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char c;
  return ::recv(fd, &c, 1, 0) == 0;
}

TEST_F(Admission, SilentConnectionsNeitherBlockASenderNorStayOpen) {
  settings.IdleTimeout = 2;
  ASSERT_TRUE(receiver->startListening());
  std::vector<int> silent;
  for (int i = 0; i < 40; ++i)
    silent.push_back(connectTo(port()));
  // A modality with a 10 s time-out gets its image through at once.
  QElapsedTimer clock;
  clock.start();
  int exitCode = -1;
  EXPECT_TRUE(arrived(store(QStringLiteral("MOD1"), QStringLiteral("QUENDRIL"), &exitCode)));
  EXPECT_EQ(exitCode, 0);
  EXPECT_LT(clock.elapsed(), scaledMs(3000));
  // Each silent connection is closed after the idle time, and that is no error.
  for (int fd : silent) {
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(closedByPeer(fd, scaledMs(5000)));
    ::close(fd);
  }
  EXPECT_TRUE(errorLines().isEmpty()) << errorLines().join('\n').toStdString();
}

TEST_F(Admission, AFloodOfBareConnectionsLogsNoErrorAndTheReceiverServesOn) {
  ASSERT_TRUE(receiver->startListening());
  int refused = 0;
  for (int i = 0; i < 500; ++i) {
    const int fd = connectTo(port());
    refused += fd < 0;
    if (fd >= 0)
      ::close(fd);
  }
  EXPECT_EQ(refused, 0);
  // The receiver still serves, and nobody wrote an error about the flood.
  int exitCode = -1;
  EXPECT_TRUE(arrived(store(QStringLiteral("MOD1"), QStringLiteral("QUENDRIL"), &exitCode)));
  EXPECT_EQ(exitCode, 0);
  EXPECT_TRUE(errorLines().isEmpty())
      << errorLines().size() << " lines, first: " << errorLines().value(0).toStdString();
}

} // namespace
} // namespace quendril
