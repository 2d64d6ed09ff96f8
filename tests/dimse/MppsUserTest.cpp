// The performed procedure step user against a provider of the test's own on 127.0.0.1:
// what arrives, which answers count as delivered, and how refusals, failure statuses,
// silent and absent providers come back.
#include "dimse/MppsUser.h"
#include "dimse/NetworkLimits.h"
#include "support/DicomPeer.h"
#include "support/MppsProvider.h"
#include "support/ShortLimits.h"
#include "support/TimeScale.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace quendril;
using namespace quendril::dicom;
using namespace quendril::dimse;
using namespace quendril::imaging;
using test::MppsProvider;

namespace {

// Performed Procedure Step Status and Patient's Name, set in every step sent.
const Tag kStepStatus{0x0040, 0x0252};
const Tag kPatientName{0x0010, 0x0010};

// Called AE RIS, calling AE QUENDRIL; the first test checks both arrive as given.
MppsNode nodeAt(quint16 port) {
  return MppsNode{QStringLiteral("127.0.0.1"), port, QStringLiteral("RIS"),
                  QStringLiteral("QUENDRIL")};
}

DicomObject stepWithStatus(const QString &status) {
  DicomObject data;
  data.setText(kStepStatus, status);
  // Three component groups mixing Latin letters with CJK ideographs, so the name only reads back
  // whole if its encoding covers both scripts.
  data.setText(kPatientName, QStringLiteral("Åström^Åsa=山田^花子"));
  return data;
}

using test::ShortLimits;

// One N-CREATE then one N-SET for the same instance UID, both answered with status 0.
TEST(MppsUser, CreateThenSetReachTheProviderWithTheirData) {
  MppsProvider provider;
  ASSERT_TRUE(provider.start());
  MppsUser user(nodeAt(provider.port()));
  const QString step = newUid();

  const MppsResult created = user.create(step, stepWithStatus(QStringLiteral("IN PROGRESS")));
  EXPECT_TRUE(created.delivered()) << created.reason.toStdString();
  EXPECT_FALSE(created.warning());
  const MppsResult closed = user.set(step, stepWithStatus(QStringLiteral("COMPLETED")));
  EXPECT_TRUE(closed.delivered()) << closed.reason.toStdString();

  const auto requests = provider.requests();
  // Exactly two requests, in the order sent, and the second carries the COMPLETED status.
  ASSERT_EQ(requests.size(), 2);
  EXPECT_EQ(requests[0].command, QStringLiteral("N-CREATE"));
  EXPECT_EQ(requests[1].command, QStringLiteral("N-SET"));
  for (const auto &r : requests) {
    EXPECT_EQ(r.instanceUid, step);
    EXPECT_EQ(r.answeredStatus, 0);
    EXPECT_EQ(r.callingAeTitle, QStringLiteral("QUENDRIL"));
    EXPECT_EQ(r.calledAeTitle, QStringLiteral("RIS"));
    // The whole name, all three groups, arrives readable.
    EXPECT_EQ(r.data->text(kPatientName), QStringLiteral("Åström^Åsa=山田^花子"));
  }
  EXPECT_EQ(requests[1].data->text(kStepStatus), QStringLiteral("COMPLETED"));
}

// Every way a message can fail comes back as that failure, never as delivered, and
// within the network limits.
TEST(MppsUser, FailuresComeBackAsFailuresInTime) {
  // Shortens the network limits for this test so each failure ends inside the scaled 4-second
  // bound.
  ShortLimits limits;
  struct Case {
    const char *name;
    MppsProvider::Mode mode;
    bool listening;
    MppsFailure expected;
    std::optional<quint16> status;
  };
  // Only the failure-status case carries a status (0x0110); refusals, time-outs and missing
  // listeners come back with none.
  const Case cases[] = {
      {"failure status", MppsProvider::Mode::FailureStatus, true, MppsFailure::Status, 0x0110},
      {"rejected", MppsProvider::Mode::RejectAssociation, true, MppsFailure::Refused, {}},
      {"never answers", MppsProvider::Mode::NeverAnswer, true, MppsFailure::TimedOut, {}},
      {"nothing listens", MppsProvider::Mode::Answer, false, MppsFailure::NoConnection, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MppsProvider provider;
    // In the case where nothing listens, the provider is never started and the user aims at a free
    // port.
    quint16 port = test::freePort();
    if (c.listening) {
      ASSERT_TRUE(provider.start());
      provider.setMode(c.mode);
      port = provider.port();
    }
    // A new provider and user per case, so a mode set in one case cannot carry into the next.
    MppsUser user(nodeAt(port));
    QElapsedTimer clock;
    clock.start();
    const MppsResult r = user.create(newUid(), stepWithStatus(QStringLiteral("IN PROGRESS")));
    EXPECT_LT(clock.elapsed(), test::scaledMs(4000));
    EXPECT_FALSE(r.delivered());
    EXPECT_EQ(r.failure, c.expected) << r.reason.toStdString();
    EXPECT_EQ(r.status, c.status);
    EXPECT_FALSE(r.reason.isEmpty());
  }
}

// A listener that accepts the connection but never answers must end as TimedOut, here for N-SET
// rather than N-CREATE.
TEST(MppsUser, ASilentListenerTimesOut) {
  ShortLimits limits;
  test::DicomPeer silent;
  ASSERT_TRUE(silent.startSilent());
  MppsUser user(nodeAt(silent.port()));
  QElapsedTimer clock;
  clock.start();
  const MppsResult r = user.set(newUid(), stepWithStatus(QStringLiteral("COMPLETED")));
  EXPECT_LT(clock.elapsed(), test::scaledMs(4000));
  EXPECT_EQ(r.failure, MppsFailure::TimedOut) << r.reason.toStdString();
}

TEST(MppsUser, TheProvidersOwnRefusalsAreFailuresWithTheirCode) {
  MppsProvider provider;
  ASSERT_TRUE(provider.start());
  MppsUser user(nodeAt(provider.port()));
  // A step the provider never heard of.
  const MppsResult unknown = user.set(newUid(), stepWithStatus(QStringLiteral("COMPLETED")));
  EXPECT_EQ(unknown.failure, MppsFailure::Status);
  EXPECT_EQ(unknown.status, quint16(0x0112));
  // A step created twice.
  const QString step = newUid();
  ASSERT_TRUE(user.create(step, stepWithStatus(QStringLiteral("IN PROGRESS"))).delivered());
  // A second N-CREATE with the same UID must fail with 0x0111, while the first one above was
  // delivered.
  const MppsResult twice = user.create(step, stepWithStatus(QStringLiteral("IN PROGRESS")));
  EXPECT_EQ(twice.failure, MppsFailure::Status);
  EXPECT_EQ(twice.status, quint16(0x0111));
}

// The provider answers with 0x0107; the result must still count as delivered, with warning() true
// and that status kept.
TEST(MppsUser, AWarningStatusIsDelivered) {
  MppsProvider provider;
  ASSERT_TRUE(provider.start());
  provider.setMode(MppsProvider::Mode::FailureStatus, 0x0107);
  MppsUser user(nodeAt(provider.port()));
  const MppsResult r = user.create(newUid(), stepWithStatus(QStringLiteral("IN PROGRESS")));
  EXPECT_TRUE(r.delivered());
  EXPECT_TRUE(r.warning());
  EXPECT_EQ(r.status, quint16(0x0107));
}

// Empty host, port 70000, a UID with letters and a 70-digit UID (over the 64-character limit for
// UIDs) must each end as NotSent, and the provider must see no request at all.
TEST(MppsUser, NothingIsSentWithoutAUsableAddressOrStep) {
  MppsProvider provider;
  ASSERT_TRUE(provider.start());
  const struct {
    MppsNode node;
    QString step;
  } cases[] = {
      {MppsNode{QString(), provider.port(), QStringLiteral("RIS"), QStringLiteral("Q")}, newUid()},
      {MppsNode{QStringLiteral("127.0.0.1"), 70000, QStringLiteral("RIS"), QStringLiteral("Q")},
       newUid()},
      {nodeAt(provider.port()), QStringLiteral("1.2.abc")},
      {nodeAt(provider.port()), QString(70, QLatin1Char('1'))},
  };
  for (const auto &c : cases) {
    MppsUser user(c.node);
    const MppsResult r = user.create(c.step, stepWithStatus(QStringLiteral("IN PROGRESS")));
    EXPECT_EQ(r.failure, MppsFailure::NotSent) << c.step.toStdString();
  }
  EXPECT_TRUE(provider.requests().isEmpty());
}

} // namespace
