/*
 * Exercises FindUser's C-FIND against real providers: wlmscpfs started over a temporary
 * WorklistFolder filled from dump text, a listener that never answers, and ports where nothing
 * listens. Each case builds its entries, starts the tool on a DicomPeer, then runs FindUser with
 * worklistKeys() as the identifier and checks the decoded answers or the DataError that comes
 * back. The fixture copies the process-wide NetworkLimits when it is built and puts them back in
 * TearDown, so the short limits one case sets through shortLimits() never reach the next case. The
 * last case checks that a ProtocolLog records only its own thread's conversations and stops
 * writing for good.
 */
#include "dimse/FindUser.h"

#include "dimse/FindUserPeers.h"
#include "dimse/NetworkLimits.h"
#include "dimse/ProtocolLog.h"
#include "imaging/DataError.h"
#include "support/TimeScale.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

using namespace quendril;
using namespace quendril::dicom;
using namespace quendril::dimse;
using namespace quendril::imaging;
using test::WorklistEntry;

namespace {

// Tags read back from the answers: Patient's Name and Patient ID at the top level, and the step
// sequence with the start time inside its item.
constexpr Tag kName{0x0010, 0x0010};
constexpr Tag kPatientId{0x0010, 0x0020};
constexpr Tag kSteps{0x0040, 0x0100};
constexpr Tag kStepTime{0x0040, 0x0003};

/// A worklist identifier asking for names, IDs and the steps of this station.
DicomObject worklistKeys() {
  // Empty values ask the provider to fill them in; the station AE in the step item is the only
  // value to match, so only steps scheduled for QUENDRIL come back, on any date. The empty
  // (0008,0005) key asks for each answer's character set.
  DicomObject id;
  id.setText({0x0008, 0x0005}, QString());
  id.setText(kName, QString());
  id.setText(kPatientId, QString());
  DicomObject step;
  step.setText({0x0040, 0x0001}, QStringLiteral("QUENDRIL"));
  step.setText({0x0040, 0x0002}, QString());
  step.setText(kStepTime, QString());
  id.appendItem(kSteps, step);
  return id;
}

struct FindUserTest : ::testing::Test {
  // Initialised when the fixture is built, before the test body runs, so it holds the limits in
  // force before any case changes them.
  NetworkLimits saved = networkLimits();
  void TearDown() override { setNetworkLimits(saved); }
  /// Short limits for the cases that wait for a time-out.
  void shortLimits() {
    // Two seconds each, so every failing case in the time-out test ends well inside its scaled
    // 8-second bound.
    NetworkLimits l = saved;
    l.connectSeconds = 2;
    l.associationSeconds = 2;
    l.messageSeconds = 2;
    setNetworkLimits(l);
  }
};

// One worklist file per character set, each with its own raw name bytes; the expected text is what
// those bytes must decode to.
TEST_F(FindUserTest, NamesInEveryCharacterSetOfTheProviderReadRight) {
  test::WorklistFolder folder;
  const struct {
    const char *file;
    QByteArray charset, name;
    QString expected;
  } cases[] = {
      {"latin1", "ISO_IR 100", QByteArray("M\xdcLLER^J\xdcRGEN"),
       QStringLiteral("M\u00dcLLER^J\u00dcRGEN")},
      {"utf8", "ISO_IR 192", QStringLiteral("\u0141UKASZ^\u017b\u00f3\u0142\u0107").toUtf8(),
       QStringLiteral("\u0141UKASZ^\u017b\u00f3\u0142\u0107")},
      {"jis", "\\ISO 2022 IR 87", QByteArray("Yamada^Tarou=\x1b$B;3ED\x1b(B^\x1b$BB@O:\x1b(B"),
       QStringLiteral("Yamada^Tarou=\u5c71\u7530^\u592a\u90ce")},
  };
  int n = 0;
  for (const auto &c : cases) {
    WorklistEntry e;
    e.charset = c.charset;
    e.name = c.name;
    // Gives ID1, ID2, ID3 in case order; the check below rebuilds the same IDs with a second
    // counter, so names are matched by ID and the order of the answers does not matter.
    e.patientId = QByteArray("ID") + QByteArray::number(++n);
    folder.add(QString::fromLatin1(c.file), e);
  }
  test::DicomPeer peer;
  ASSERT_TRUE(folder.start(peer));
  FindUser user(QueryRoot::Worklist, {QStringLiteral("127.0.0.1"), peer.port(), folder.ae(),
                                      QStringLiteral("QUENDRIL")});
  const std::vector<DicomObject> answers = user.run(worklistKeys());
  // On a wrong count the provider's own output is printed to show why it refused or skipped a
  // file.
  ASSERT_EQ(answers.size(), std::size(cases)) << peer.output().toStdString();
  QMap<QString, QString> names;
  for (const DicomObject &a : answers) {
    names[a.text(kPatientId)] = a.text(kName);
    // Each answer must carry exactly one step item whose time is the entry's default, so sequences
    // decode as well as top-level text.
    ASSERT_EQ(a.itemCount(kSteps), 1);
    EXPECT_EQ(a.item(kSteps, 0).text(kStepTime), QStringLiteral("083000"));
  }
  n = 0;
  for (const auto &c : cases)
    EXPECT_EQ(names.value(QStringLiteral("ID%1").arg(++n)), c.expected) << c.file;
}

// The second entry differs only in station AE and patient ID, so getting back just P1 shows the
// station key was applied.
TEST_F(FindUserTest, OnlyTheStationsStepsComeBack) {
  test::WorklistFolder folder;
  WorklistEntry ours;
  folder.add(QStringLiteral("ours"), ours);
  WorklistEntry other;
  other.stationAe = "OTHERSTATION";
  other.patientId = "P2";
  folder.add(QStringLiteral("other"), other);
  test::DicomPeer peer;
  ASSERT_TRUE(folder.start(peer));
  FindUser user(QueryRoot::Worklist, {QStringLiteral("127.0.0.1"), peer.port(), folder.ae(),
                                      QStringLiteral("QUENDRIL")});
  const std::vector<DicomObject> answers = user.run(worklistKeys());
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].text(kPatientId), QStringLiteral("P1"));
}

// Four ways a query can fail; each must raise a DataError that names the cause and the port, and
// finish within the short limits.
TEST_F(FindUserTest, ProvidersThatCannotAnswerRaiseAnErrorWithinTheTimeOuts) {
  shortLimits();
  test::WorklistFolder folder;
  folder.add(QStringLiteral("one"), WorklistEntry{});
  test::DicomPeer refusing, silent, worklistOnly;
  ASSERT_TRUE(folder.start(refusing, {QStringLiteral("--refuse")}));
  ASSERT_TRUE(silent.startSilent());
  ASSERT_TRUE(folder.start(worklistOnly));
  const struct {
    const char *what;
    quint16 port;
    QueryRoot root;
    const char *mentions;
  } cases[] = {
      {"refused association", refusing.port(), QueryRoot::Worklist, "rejected"},
      {"listener that never answers", silent.port(), QueryRoot::Worklist, "association"},
      {"nobody listening", test::freePort(), QueryRoot::Worklist, "association"},
      {"provider without the patient query", worklistOnly.port(), QueryRoot::Patient,
       "patient query"},
  };
  for (const auto &c : cases) {
    FindUser user(c.root,
                  {QStringLiteral("127.0.0.1"), c.port, folder.ae(), QStringLiteral("QUENDRIL")});
    QElapsedTimer clock;
    clock.start();
    // A run that returns without throwing counts as a failure for that case.
    try {
      user.run(worklistKeys());
      ADD_FAILURE() << c.what << ": no error";
    } catch (const DataError &e) {
      const QString text = QString::fromUtf8(e.what());
      EXPECT_TRUE(text.contains(QLatin1String(c.mentions), Qt::CaseInsensitive))
          << c.what << ": " << e.what();
      EXPECT_TRUE(text.contains(QString::number(c.port))) << c.what << ": " << e.what();
    }
    // scaledMs stretches the 8-second bound by the test time scale.
    EXPECT_LT(clock.elapsed(), test::scaledMs(8000)) << c.what;
  }
}

// Empty host, port 0 and port 70000 (beyond 16 bits) must throw before a connection is tried;
// queryRootNamed ignores case and rejects STUDY.
TEST_F(FindUserTest, BadPeerSettingsAreRefusedBeforeAnyConnection) {
  const QueryPeer peers[] = {
      {QString(), 104, QStringLiteral("WLM"), QString()},
      {QStringLiteral("127.0.0.1"), 0, QStringLiteral("WLM"), QString()},
      {QStringLiteral("127.0.0.1"), 70000, QStringLiteral("WLM"), QString()}};
  for (const QueryPeer &p : peers)
    EXPECT_THROW(FindUser(QueryRoot::Worklist, p).run(worklistKeys()), DataError) << p.port;
  EXPECT_EQ(queryRootNamed(QStringLiteral("worklist")), QueryRoot::Worklist);
  EXPECT_EQ(queryRootNamed(QStringLiteral("PATIENT")), QueryRoot::Patient);
  EXPECT_THROW(queryRootNamed(QStringLiteral("STUDY")), DataError);
}

TEST_F(FindUserTest, ProtocolLogHearsOnlyItsOwnThreadAndStopsForGood) {
  test::WorklistFolder folder;
  folder.add(QStringLiteral("one"), WorklistEntry{});
  test::DicomPeer peer;
  ASSERT_TRUE(folder.start(peer));
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("Logs/DICOMWorklist.log"));
  QStringList lines;
  {
    // The Logs folder does not exist yet in the temporary directory, so an empty problem() means
    // the log could create it.
    ProtocolLog log(file, [&lines](const QString &line) { lines << line; });
    EXPECT_TRUE(log.problem().isEmpty()) << log.problem().toStdString();
    FindUser(QueryRoot::Worklist,
             {QStringLiteral("127.0.0.1"), peer.port(), folder.ae(), QStringLiteral("QUENDRIL")})
        .run(worklistKeys());
    // A conversation on another thread stays out of this log.
    bool otherFailed = false;
    // This thread's query goes to a free port with called AE ELSEWHERE; it must fail, and
    // ELSEWHERE must never reach this log's lines.
    std::thread other([&] {
      try {
        FindUser(QueryRoot::Worklist, {QStringLiteral("127.0.0.1"), test::freePort(),
                                       QStringLiteral("ELSEWHERE"), QStringLiteral("QUENDRIL")})
            .run(worklistKeys());
      } catch (const DataError &) {
        otherFailed = true;
      }
    });
    other.join();
    EXPECT_TRUE(otherFailed);
    // Stopped while still in scope; the file is then read and its size taken.
    log.stop();
  }
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_FALSE(lines.join(QLatin1Char('\n')).contains(QLatin1String("ELSEWHERE")));
  QFile written(file);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  const QByteArray content = written.readAll();
  EXPECT_TRUE(content.contains("Association")) << content.toStdString();
  EXPECT_TRUE(content.contains(folder.ae().toLatin1()));
  written.close();
  // After the stop, a new conversation adds nothing to the file.
  const qint64 size = QFileInfo(file).size();
  FindUser(QueryRoot::Worklist,
           {QStringLiteral("127.0.0.1"), peer.port(), folder.ae(), QStringLiteral("QUENDRIL")})
      .run(worklistKeys());
  EXPECT_EQ(QFileInfo(file).size(), size);
}

} // namespace
