// Sending a study's images to the three archive nodes, driven as the main window drives
// it but through a stand-in window: real nodes (storescp) on 127.0.0.1, failing nodes on
// ports where nothing listens, the operator's answers from a script.
#include "dicomnet/SendController.h"
#include "config/Settings.h"
#include "dicomnet/TransferForm.h"
#include "lang/Language.h"
#include "lang/MessageService.h"
#include "support/DicomPeer.h"
#include "support/TempStation.h"
#include "support/TestImages.h"
#include "support/TimeScale.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

using namespace quendril;
using dicom::DicomObject;
using dicom::Tag;

namespace {

/// The main window as sending sees it, recording what was done to it.
class FakeSite : public SendSite {
public:
  // A strip tile holds its file and its send box; a tile appended as {file} starts ticked.
  struct Tile {
    QString file;
    bool ticked = true;
  };
  QList<Tile> tiles; ///< tile i is tiles[i - 1]
  QString shownFile; ///< the image on display; empty: the viewer is empty
  bool emergency = false;
  std::function<void()> onPrepare; ///< called as each image is prepared

  // Calls in order: "update <uid>" and "orientation <uid>" while preparing, and "worklist",
  // "editor" and "labels" from the emergency path.
  QStringList events;
  // The 1-based tile indexes passed to untick(), in call order.
  QList<int> unticked;
  // Instance UIDs passed to markArchived(), in call order.
  QStringList archived;
  QStringList statusTexts;
  // How many times showArchived() was called, which is how often the image on display got the
  // green frame.
  int archivedFrames = 0;
  // The last value given to setBusy().
  bool busy = false;

  int tileCount() override { return int(tiles.size()); }
  // Returns only ticked tiles, in strip order, with 1-based indexes. For example, ticked,
  // unticked, ticked gives indexes 1 and 3.
  QList<SendTile> tickedTiles() override {
    QList<SendTile> out;
    for (int i = 0; i < tiles.size(); ++i)
      if (tiles[i].ticked)
        out.append(SendTile{i + 1, tiles[i].file});
    return out;
  }
  bool viewerHasImage() override { return !shownFile.isEmpty(); }
  // Reads the shown file anew on each call; an empty shownFile yields no image.
  std::optional<DicomObject> shownImage() override {
    if (shownFile.isEmpty())
      return std::nullopt;
    return DicomObject::read(shownFile);
  }
  QString shownInstanceUid() override {
    return shownFile.isEmpty() ? QString() : DicomObject::read(shownFile).sopInstanceUid();
  }
  // Records the call, then overwrites Patient Name (0010,0010) with Current^Patient, the name the
  // debug log test expects. onPrepare runs last, while the controller is preparing this image.
  void updateDicomImages(DicomObject &image) override {
    events << QStringLiteral("update ") + image.sopInstanceUid();
    image.setText(Tag{0x0010, 0x0010}, QStringLiteral("Current^Patient"));
    if (onPrepare)
      onPrepare();
  }
  // Records the call and returns the image unchanged.
  DicomObject makeOrientationPermanent(DicomObject image) override {
    events << QStringLiteral("orientation ") + image.sopInstanceUid();
    return image;
  }
  // Clears the tile's tick as the window would, so a later command no longer sees that tile. The
  // index is 1-based and must lie in 1..tiles.size().
  void untick(int index) override {
    unticked << index;
    tiles[index - 1].ticked = false;
  }
  void showArchived() override { ++archivedFrames; }
  void markArchived(const QString &uid) override { archived << uid; }
  void setStatusText(const QString &text) override { statusTexts << text; }
  void setBusy(bool b) override { busy = b; }
  // Message boxes get no parent window.
  QWidget *owner() override { return nullptr; }
  bool emergencyPatient() override { return emergency; }
  void openWorklistForEmergency() override { events << QStringLiteral("worklist"); }
  void openPatientEditor() override { events << QStringLiteral("editor"); }
  void refreshLabels() override { events << QStringLiteral("labels"); }
};

/// How a node behaves in a scenario.
enum class Node { Empty, Stores, Fails };

// Shared set-up for the send tests: a station, settings whose three Remote entries nodes() fills,
// a language with its messages, scripted message answers, the recording site and the controller
// under test. Storing peers live in peers until the fixture ends.
struct Send : testing::Test {
  test::TempStation st;
  Settings settings;
  std::unique_ptr<Language> language;
  ScriptedMessageService messages;
  FakeSite site;
  std::unique_ptr<SendController> controller;
  std::vector<std::unique_ptr<test::DicomPeer>> peers;
  QString received[3]; ///< storescp's output folder of each storing node

  void SetUp() override {
    language = std::make_unique<Language>(st.path(QStringLiteral("GUI/guilang.dat")), 1);
    language->LoadMessages();
    // Every message the tests build expectations from must have text; otherwise comparisons could
    // pass with empty strings on both sides.
    for (MessageId id :
         {MessageId::NoArchiveForSending, MessageId::ImageNotSentToNodes, MessageId::ImageSent,
          MessageId::SomeImagesSent, MessageId::AllImagesSent, MessageId::EmergencyPatientQuestion})
      ASSERT_FALSE(language->message(id).isEmpty()) << static_cast<int>(id);
    settings.LocalAET = QStringLiteral("QUENDRIL");
    settings.ScannerDebug = 1;
    // The controller gets the application name, which the outcome test expects as every message
    // box title.
    controller = std::make_unique<SendController>(settings, *language, messages,
                                                  QStringLiteral("Quendril"), site);
  }

  // Sets each node's role. Empty leaves all its fields blank, Stores starts a storescp writing
  // into its own nodeN folder, and Fails gets a free port where nothing listens.
  void nodes(Node n1, Node n2, Node n3) {
    const Node roles[] = {n1, n2, n3};
    for (int i = 0; i < 3; ++i) {
      RemoteNode &r = settings.Remote[i];
      // Each entry is reset first, so a second nodes() call in one test drops the previous roles.
      r = RemoteNode{};
      if (roles[i] == Node::Empty)
        continue;
      r.AET = QStringLiteral("NODE%1").arg(i + 1);
      r.IP = QStringLiteral("127.0.0.1");
      if (roles[i] == Node::Stores) {
        received[i] = st.path(QStringLiteral("node%1").arg(i + 1));
        QDir().mkpath(received[i]);
        auto peer = std::make_unique<test::DicomPeer>();
        // The peer fills in {port}, and its port() is then written into the node's settings.
        ASSERT_TRUE(
            peer->start(QStringLiteral("storescp"), {QStringLiteral("-v"), QStringLiteral("-od"),
                                                     received[i], QStringLiteral("{port}")}));
        r.Port = QString::number(peer->port());
        // The peer is kept in the fixture so it keeps listening until the test ends.
        peers.push_back(std::move(peer));
      } else {
        // Nothing listens on this port, so the association to this node is refused.
        r.Port = QString::number(test::freePort());
      }
    }
  }

  QString image(const QString &name) {
    // Every call makes a new instance with its own SOP Instance UID; the pixel value is x*y.
    DicomObject o = test::greyImage(32, 32, 12, [](int x, int y) { return uint16_t(x * y); });
    const QString path = st.path(name + QStringLiteral(".dcm"));
    o.write(path);
    return path;
  }
  QString uidOf(const QString &file) { return DicomObject::read(file).sopInstanceUid(); }

  /// Instance UIDs that reached storing node `n` (1-based).
  QStringList at(int n) {
    QStringList uids;
    for (const QString &f : QDir(received[n - 1]).entryList(QDir::Files))
      uids << DicomObject::read(received[n - 1] + QLatin1Char('/') + f).sopInstanceUid();
    uids.sort();
    return uids;
  }

  /// Runs a command and waits until its send ends; false when none ended in time.
  bool run(const std::function<void()> &command) {
    // The spy exists before the command runs, so a send that ends inside the command is caught
    // too: the spy is then already non-empty and no waiting happens.
    QSignalSpy done(controller.get(), &SendController::sendFinished);
    command();
    return !done.isEmpty() || done.wait(test::scaledMs(20000));
  }

  // Builds the expected failure text: ImageNotSentToNodes, then each AET on its own line. For
  // example, {"NODE2","NODE3"} gives the message + "\nNODE2\nNODE3".
  QString failure(std::initializer_list<const char *> aets) {
    QString text = language->message(MessageId::ImageNotSentToNodes);
    for (const char *a : aets)
      text += QLatin1Char('\n') + QString::fromLatin1(a);
    return text;
  }
  // Builds "sent / total " followed by AllImagesSent when all went, else SomeImagesSent. For
  // example, summary(1, 2) is "1 / 2 " followed by the SomeImagesSent text.
  QString summary(int sent, int total) {
    return QStringLiteral("%1 / %2 ").arg(sent).arg(total) +
           language->message(sent == total ? MessageId::AllImagesSent : MessageId::SomeImagesSent);
  }
  QStringList shownTexts() const {
    QStringList t;
    for (const auto &s : messages.shown)
      t << s.text;
    return t;
  }
};

} // namespace

// The share is rounded half to even: 1/8 = 12.5 gives 12, 3/8 = 37.5 gives 38, 5/8 = 62.5 gives
// 62, 1/200 = 0.5 gives 0 and 3/200 = 1.5 gives 2, while 1/3 and 2/3 round to 33 and 67 as usual.
TEST(TransferProgress, PercentIsRoundedHalfToEvenAfterTheShareIsTaken) {
  struct Case {
    int done, total;
    const char *text;
  };
  for (const Case &c : {Case{0, 3, "0 %"}, Case{1, 3, "33 %"}, Case{2, 3, "67 %"},
                        Case{3, 3, "100 %"}, Case{1, 8, "12 %"}, Case{3, 8, "38 %"},
                        Case{5, 8, "62 %"}, Case{1, 200, "0 %"}, Case{3, 200, "2 %"}})
    EXPECT_EQ(progressText(c.done, c.total), QString::fromLatin1(c.text))
        << c.done << "/" << c.total;

  test::TempStation st;
  Language language(st.path(QStringLiteral("GUI/guilang.dat")), 1);
  // A form for three images starts at 0 %, and each UpdateProgress() moves it on by one image
  // until it reaches 100 %.
  TransferForm form(language, QStringLiteral("TransferForm.Caption"), 3, nullptr);
  QStringList texts{form.text()};
  for (int i = 0; i < 3; ++i) {
    form.UpdateProgress();
    texts << form.text();
  }
  EXPECT_EQ(texts, (QStringList{QStringLiteral("0 %"), QStringLiteral("33 %"),
                                QStringLiteral("67 %"), QStringLiteral("100 %")}));
}

TEST_F(Send, BatchReachesEveryNodeOverOneAssociationEachAndIsArchived) {
  // All three nodes store, and the three ticked tiles make a batch.
  nodes(Node::Stores, Node::Stores, Node::Stores);
  QStringList uids;
  for (int i = 0; i < 3; ++i) {
    site.tiles.append({image(QStringLiteral("img%1").arg(i))});
    uids << uidOf(site.tiles.last().file);
  }
  // The second tile is on display, so only that tile is framed as archived.
  site.shownFile = site.tiles[1].file;
  QStringList progress;
  // Samples the progress text as each image is prepared. It shows the images already done, so
  // three images give 0, 33 and 67 % and never 100 % here.
  site.onPrepare = [&] {
    ASSERT_NE(controller->transferForm(), nullptr);
    progress << controller->transferForm()->text();
  };
  ASSERT_TRUE(run([&] { controller->mnuFileSend_Click(); }));

  QStringList sorted = uids;
  sorted.sort();
  for (int n = 1; n <= 3; ++n)
    EXPECT_EQ(at(n), sorted) << "node " << n;
  // One association per node carried the whole batch.
  for (auto &p : peers) {
    QElapsedTimer clock;
    clock.start();
    // Waits for the release so the peer's output is complete before associations are counted.
    while (!p->output().contains("Association Release") && clock.elapsed() < test::scaledMs(3000))
      QTest::qWait(20);
    // Exactly one acknowledged association per node carried all three images.
    EXPECT_EQ(p->output().count("Association Acknowledged"), 1) << p->output().toStdString();
  }
  EXPECT_EQ(site.archived, uids);
  // Every sent tile is unticked, in strip order.
  EXPECT_EQ(site.unticked, (QList<int>{1, 2, 3}));
  EXPECT_EQ(site.archivedFrames, 1); // only the image on display gets the green frame
  EXPECT_EQ(progress,
            (QStringList{QStringLiteral("0 %"), QStringLiteral("33 %"), QStringLiteral("67 %")}));
  EXPECT_EQ(shownTexts(), QStringList{summary(3, 3)});
  // After the send the transfer form is gone, the status text is cleared and busy is off.
  EXPECT_EQ(controller->transferForm(), nullptr);
  EXPECT_EQ(site.statusTexts.last(), QString());
  EXPECT_FALSE(site.busy);
  // Each image is prepared (patient, then orientation) before it goes.
  EXPECT_EQ(site.events.mid(0, 2), (QStringList{QStringLiteral("update ") + uids[0],
                                                QStringLiteral("orientation ") + uids[0]}));
  // Node 3's status text names the image.
  EXPECT_TRUE(site.statusTexts.contains(QStringLiteral("Sending image to NODE1 ... please wait!")));
  EXPECT_TRUE(site.statusTexts.contains(
      QStringLiteral("Sending image (%1) to NODE3 ... please wait!").arg(uids[0])));
}

// The outcomes of the nodes decide the messages, the archived mark and the send box.
struct Scenario {
  const char *name;
  // The roles of nodes 1 to 3.
  Node n1, n2, n3;
  int ticked; ///< 0: the image on display is sent alone
  // The answers the scripted message boxes give, in order.
  QList<MessageAnswer> answers;
  QStringList expectedMessages; ///< "failure:AET,AET" / "summary:sent/total" / "sent"
  // Whether the first image is marked archived and gets the green frame; in a batch, also whether
  // it loses its tick.
  bool firstArchived;
  int imagesAtNode1; ///< how many images node 1 received (when it stores)
};

class SendOutcome : public Send, public testing::WithParamInterface<Scenario> {};

TEST_P(SendOutcome, MessagesMarksAndSendBoxesFollowTheNodes) {
  const Scenario &s = GetParam();
  nodes(s.n1, s.n2, s.n3);
  QStringList uids;
  // With ticked 0 one unticked tile is still made. It is also the image on display, so the
  // single-image path is taken.
  for (int i = 0; i < std::max(1, s.ticked); ++i) {
    site.tiles.append({image(QStringLiteral("img%1").arg(i)), s.ticked > 0});
    uids << uidOf(site.tiles.last().file);
  }
  site.shownFile = site.tiles[0].file;
  messages.answers = s.answers;
  ASSERT_TRUE(run([&] { controller->mnuFileSend_Click(); }));

  QStringList expected;
  // Turns each expectation into text: "failure:NODE2,NODE3" gives the failure message with NODE2
  // and NODE3 on lines of their own, "summary:0/2" gives summary(0, 2), and anything else gives
  // the ImageSent message.
  for (const QString &m : s.expectedMessages) {
    const QString kind = m.section(QLatin1Char(':'), 0, 0);
    const QString arg = m.section(QLatin1Char(':'), 1);
    if (kind == QLatin1String("failure")) {
      expected << language->message(MessageId::ImageNotSentToNodes);
      for (const QString &a : arg.split(QLatin1Char(',')))
        expected.last() += QLatin1Char('\n') + a;
    } else if (kind == QLatin1String("summary")) {
      expected << summary(arg.section(QLatin1Char('/'), 0, 0).toInt(),
                          arg.section(QLatin1Char('/'), 1).toInt());
    } else {
      expected << language->message(MessageId::ImageSent);
    }
  }
  EXPECT_EQ(shownTexts(), expected);
  for (const auto &shown : messages.shown) {
    if (shown.text.startsWith(language->message(MessageId::ImageNotSentToNodes))) {
      // A failure in a batch offers Retry and Cancel; for the single image on display it offers
      // only Ok.
      EXPECT_EQ(shown.buttons, s.ticked > 0 ? MessageButtons::RetryCancel : MessageButtons::Ok);
    }
    EXPECT_EQ(shown.title, QStringLiteral("Quendril"));
  }
  EXPECT_EQ(site.archived.contains(uids[0]), s.firstArchived);
  EXPECT_EQ(site.archivedFrames, s.firstArchived ? 1 : 0);
  if (s.ticked > 0) {
    EXPECT_EQ(site.tiles[0].ticked, !s.firstArchived);
  }
  if (s.n1 == Node::Stores) {
    EXPECT_EQ(at(1).size(), s.imagesAtNode1);
  }
  EXPECT_FALSE(controller->isSending());
}

// In both single-image rows node 1 stores, and the image is archived even when a failure message
// names another node. In batch rows Cancel ends the whole batch, and an image node 1 already
// stored still counts as not sent in the summary.
INSTANTIATE_TEST_SUITE_P(
    Nodes, SendOutcome,
    testing::Values(
        // Node 2 is skipped without a word; node 3's failure alone is named.
        Scenario{"node2EmptyNode3FailsSingle",
                 Node::Stores,
                 Node::Empty,
                 Node::Fails,
                 0,
                 {},
                 {QStringLiteral("failure:NODE3")},
                 true,
                 1},
        Scenario{"allStoreSingle",
                 Node::Stores,
                 Node::Stores,
                 Node::Empty,
                 0,
                 {},
                 {QStringLiteral("sent")},
                 true,
                 1},
        // Node 1 failed, node 2 stored: not archived, the box stays ticked.
        Scenario{"node1FailsNode2StoresThenCancel",
                 Node::Fails,
                 Node::Stores,
                 Node::Empty,
                 2,
                 {MessageAnswer::Cancel},
                 {QStringLiteral("failure:NODE1"), QStringLiteral("summary:0/2")},
                 false,
                 0},
        // Cancel after node 1 stored: the batch stops, the image is not marked.
        Scenario{"node1StoresNode2FailsCancel",
                 Node::Stores,
                 Node::Fails,
                 Node::Empty,
                 2,
                 {MessageAnswer::Cancel},
                 {QStringLiteral("failure:NODE2"), QStringLiteral("summary:0/2")},
                 false,
                 1},
        // Retry repeats every node, node 1 included; both failing nodes are named.
        Scenario{"twoNodesFailRetryThenCancel",
                 Node::Stores,
                 Node::Fails,
                 Node::Fails,
                 1,
                 {MessageAnswer::Retry, MessageAnswer::Cancel},
                 {QStringLiteral("failure:NODE2,NODE3"), QStringLiteral("failure:NODE2,NODE3"),
                  QStringLiteral("summary:0/1")},
                 false,
                 1}),
    [](const testing::TestParamInfo<Scenario> &info) { return std::string(info.param.name); });

TEST_F(Send, RetryThatSucceedsCountsTheImageAsSent) {
  nodes(Node::Stores, Node::Fails, Node::Empty);
  // Node 2's port is read now, since nodes() gave it a free one where nothing listens yet.
  const quint16 port2 = settings.Remote[1].Port.toUShort();
  site.tiles.append({image(QStringLiteral("a"))});
  site.tiles.append({image(QStringLiteral("b"))});
  const QString uidA = uidOf(site.tiles[0].file);
  QProcess lateNode;
  const QString lateFolder = st.path(QStringLiteral("late"));
  QDir().mkpath(lateFolder);
  // Node 2 comes up while the operator looks at the failure, who then presses Retry.
  messages.onShow = [&](const ScriptedMessageService::Shown &shown) {
    if (shown.buttons != MessageButtons::RetryCancel)
      return;
    lateNode.setProcessChannelMode(QProcess::MergedChannels);
    lateNode.start(QStringLiteral("storescp"),
                   {QStringLiteral("-od"), lateFolder, QString::number(port2)});
    ASSERT_TRUE(test::waitForListener(port2, test::scaledMs(5000)));
  };
  messages.answers = {MessageAnswer::Retry};
  ASSERT_TRUE(run([&] { controller->mnuFileSend_Click(); }));
  // Only one failure box appears, then 2/2: the retry sent image a to every node again, and image
  // b found both nodes up.
  EXPECT_EQ(shownTexts(), (QStringList{failure({"NODE2"}), summary(2, 2)}));
  EXPECT_EQ(site.unticked, (QList<int>{1, 2}));
  EXPECT_EQ(site.archived.first(), uidA);
  // Both images reached the late node.
  EXPECT_EQ(QDir(lateFolder).entryList(QDir::Files).size(), 2);
  EXPECT_TRUE(at(1).contains(uidA));
  // The late node is a plain QProcess, so the test stops it itself.
  lateNode.kill();
  lateNode.waitForFinished();
}

TEST_F(Send, AnUnreadableTileIsNotSentAndTheBatchGoesOn) {
  nodes(Node::Stores, Node::Empty, Node::Empty);
  // This path is never written, so reading the first tile fails. That tile is skipped, stays
  // ticked and is counted in the total but not as sent.
  site.tiles.append({st.path(QStringLiteral("gone.dcm"))});
  site.tiles.append({image(QStringLiteral("b"))});
  ASSERT_TRUE(run([&] { controller->mnuFileSend_Click(); }));
  EXPECT_EQ(shownTexts(), QStringList{summary(1, 2)});
  EXPECT_EQ(site.unticked, QList<int>{2});
  EXPECT_TRUE(site.tiles[0].ticked);
  // The error log names the sending routine.
  EXPECT_TRUE(st.read(QStringLiteral("Logs/Error.log")).contains("MainForm_SendImage"));
}

TEST_F(Send, DebugLinesFollowTheStepsInOrder) {
  nodes(Node::Stores, Node::Fails, Node::Empty);
  // An unticked tile on display means a single-image send.
  site.tiles.append({image(QStringLiteral("a")), false});
  site.shownFile = site.tiles[0].file;
  const QString uid = uidOf(site.shownFile);
  ASSERT_TRUE(run([&] { controller->mnuFileSend_Click(); }));
  const QString log = QString::fromUtf8(st.read(QStringLiteral("Logs/Debug.log")));
  // The steps must appear in this order. Each search starts where the last match ended, so a line
  // out of order fails the assertion.
  const QStringList steps{QStringLiteral("Preparing 1 image for send"),
                          QStringLiteral("Start sending of image %1 (Current^Patient)").arg(uid),
                          QStringLiteral("Sending image to NODE1"),
                          QStringLiteral("OK"),
                          QStringLiteral("Sending image to NODE2"),
                          QStringLiteral("FAILED")};
  qsizetype from = 0;
  for (const QString &step : steps) {
    const qsizetype at = log.indexOf(step, from);
    ASSERT_GE(at, 0) << step.toStdString() << " missing after offset " << from << " in\n"
                     << log.toStdString();
    from = at + step.size();
  }
  const QByteArray errors = st.read(QStringLiteral("Logs/Error.log"));
  // The error log also records the failing node with the routine's name.
  EXPECT_TRUE(errors.contains("MainForm StartTransfer")) << errors.toStdString();
  EXPECT_TRUE(errors.contains("NODE2")) << errors.toStdString();
}

TEST_F(Send, CommandRules) {
  // Node 1 missing: message 5 and nothing sent, even with nodes 2 and 3 there.
  nodes(Node::Empty, Node::Stores, Node::Empty);
  site.tiles.append({image(QStringLiteral("a"))});
  // Called without run(): this refusal ends before any send starts, so no sendFinished is awaited.
  controller->mnuFileSend_Click();
  EXPECT_EQ(shownTexts(), QStringList{language->message(MessageId::NoArchiveForSending)});
  EXPECT_FALSE(controller->isSending());

  // No tiles: nothing at all; touch send with an empty viewer: nothing either.
  messages.shown.clear();
  nodes(Node::Stores, Node::Empty, Node::Empty);
  site.tiles.clear();
  controller->mnuFileSend_Click();
  // Touch send sends the image on display, and the viewer is empty here.
  controller->cmdTouchSend_Click();
  EXPECT_TRUE(messages.shown.isEmpty());
  EXPECT_FALSE(controller->isSending());

  // Tiles but none ticked and nothing on display: there is no image to send; the
  // error log says so and no node is asked.
  site.tiles.append({image(QStringLiteral("b")), false});
  // A send still starts and finishes here, so run() waits for sendFinished.
  ASSERT_TRUE(run([&] { controller->mnuFileSend_Click(); }));
  EXPECT_TRUE(messages.shown.isEmpty());
  EXPECT_TRUE(at(1).isEmpty());
  // The error log gives the reason and the routine.
  const QByteArray errors = st.read(QStringLiteral("Logs/Error.log"));
  EXPECT_TRUE(errors.contains("DICOM object variable not set!")) << errors.toStdString();
  EXPECT_TRUE(errors.contains("StartTransfer"));
}

TEST_F(Send, ASecondSendCommandWhileOneRunsIsIgnored) {
  nodes(Node::Stores, Node::Empty, Node::Empty);
  for (int i = 0; i < 3; ++i)
    site.tiles.append({image(QStringLiteral("img%1").arg(i))});
  QSignalSpy done(controller.get(), &SendController::sendFinished);
  // The first command starts a batch of three, and the next three calls come while it runs.
  controller->mnuFileSend_Click();
  EXPECT_TRUE(controller->isSending());
  controller->mnuFileSend_Click();
  controller->cmdTouchSend_Click();
  controller->SendImage();
  ASSERT_TRUE(done.wait(test::scaledMs(20000)));
  // Gives any second send time to finish, so a late second sendFinished would still be counted.
  QTest::qWait(test::scaledMs(300));
  EXPECT_EQ(done.size(), 1);
  EXPECT_EQ(shownTexts(), QStringList{summary(3, 3)});
  EXPECT_EQ(at(1).size(), 3);
}

struct EmergencyCase {
  MessageAnswer answer;
  const char *opened; ///< the dialog opened; empty for none
  // Whether the image reaches node 1.
  bool sends;
};

// Names each parameter in test output: the dialog that was opened, or cancel for the case that
// opens none.
void PrintTo(const EmergencyCase &c, std::ostream *os) {
  *os << (c.opened[0] ? c.opened : "cancel");
}

class SendEmergency : public Send, public testing::WithParamInterface<EmergencyCase> {};

TEST_P(SendEmergency, TouchSendNamesTheEmergencyPatientFirst) {
  const EmergencyCase &c = GetParam();
  nodes(Node::Stores, Node::Empty, Node::Empty);
  // An emergency patient makes touch send ask its question before anything else.
  site.emergency = true;
  site.tiles.append({image(QStringLiteral("a")), false});
  site.shownFile = site.tiles[0].file;
  messages.answers = {c.answer};
  // Only answers that go on to send are awaited; Cancel ends the command before any send.
  if (c.sends)
    ASSERT_TRUE(run([&] { controller->cmdTouchSend_Click(); }));
  else
    controller->cmdTouchSend_Click();
  ASSERT_FALSE(messages.shown.isEmpty());
  // The first box is the emergency question with Yes, No and Cancel.
  EXPECT_EQ(messages.shown[0].text, language->message(MessageId::EmergencyPatientQuestion));
  EXPECT_EQ(messages.shown[0].buttons, MessageButtons::YesNoCancel);
  QStringList before;
  // Drops the preparation events, leaving the dialog the answer opened and the label refresh.
  for (const QString &e : site.events)
    if (!e.startsWith(QLatin1String("update")) && !e.startsWith(QLatin1String("orientation")))
      before << e;
  if (c.sends) {
    // Yes opens the worklist and No the patient editor; either way the labels are refreshed before
    // the send.
    EXPECT_EQ(before, (QStringList{QString::fromLatin1(c.opened), QStringLiteral("labels")}));
  } else {
    EXPECT_TRUE(before.isEmpty());
  }
  EXPECT_EQ(at(1).size(), c.sends ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Answers, SendEmergency,
                         testing::Values(EmergencyCase{MessageAnswer::Yes, "worklist", true},
                                         EmergencyCase{MessageAnswer::No, "editor", true},
                                         EmergencyCase{MessageAnswer::Cancel, "", false}));

// The network waits happen off the interface thread: a node that takes a second over
// each image never holds up the window's timers.
TEST_F(Send, TheInterfaceThreadKeepsRunningWhileANodeIsSlow) {
  // Only node 1 is set here, to a storescp started with --sleep-during 1.
  RemoteNode &r = settings.Remote[0];
  auto slow = std::make_unique<test::DicomPeer>();
  received[0] = st.path(QStringLiteral("slow"));
  QDir().mkpath(received[0]);
  ASSERT_TRUE(slow->start(QStringLiteral("storescp"),
                          {QStringLiteral("--sleep-during"), QStringLiteral("1"),
                           QStringLiteral("-od"), received[0], QStringLiteral("{port}")}));
  r = RemoteNode{QStringLiteral("SLOW"), QStringLiteral("127.0.0.1"),
                 QString::number(slow->port())};
  site.tiles.append({image(QStringLiteral("a"))});
  site.tiles.append({image(QStringLiteral("b"))});

  QElapsedTimer clock;
  // last holds the time of the previous tick, and largestGap the longest time seen between two
  // ticks.
  qint64 last = 0, largestGap = 0;
  QTimer tick;
  tick.setInterval(10);
  // Each 10 ms tick records how long the event loop went without running it. A send that blocked
  // this thread would show as a gap at least as long as the node's sleep.
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    largestGap = std::max(largestGap, now - last);
    last = now;
  });
  clock.start();
  tick.start();
  ASSERT_TRUE(run([&] { controller->mnuFileSend_Click(); }));
  tick.stop();
  // Two images at about a second each.
  EXPECT_GE(clock.elapsed(), 2000); // the node really was slow
  // The loop never stalled for 400 ms (scaled), even though the whole send took over two seconds.
  EXPECT_LT(largestGap, test::scaledMs(400));
  EXPECT_EQ(at(1).size(), 2);
}

// A port that is no number fails that node with its reason in the error log; the other
// nodes are served as usual.
TEST_F(Send, APortThatIsNoNumberFailsOnlyItsNode) {
  nodes(Node::Stores, Node::Stores, Node::Empty);
  // Node 2's port text cannot be read as a number, while node 1 stays a storing node.
  settings.Remote[1].Port = QStringLiteral("10x4");
  site.tiles.append({image(QStringLiteral("a")), false});
  site.shownFile = site.tiles[0].file;
  ASSERT_TRUE(run([&] { controller->mnuFileSend_Click(); }));
  EXPECT_EQ(shownTexts(), QStringList{failure({"NODE2"})});
  // Node 1 stored the single image on display, so it is archived despite node 2's failure.
  EXPECT_EQ(site.archived, QStringList{uidOf(site.shownFile)});
  const QByteArray errors = st.read(QStringLiteral("Logs/Error.log"));
  // The error log quotes the port text.
  EXPECT_TRUE(errors.contains("\"10x4\" is not a number")) << errors.toStdString();
}
