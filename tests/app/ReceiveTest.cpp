// Images sent to the workstation by storescu, through the receiver, the scan folder
// and the intake of a whole station: the current patient's images of the open study
// become tiles, another patient's image is filed under that patient and not shown,
// and an image sent twice is one image with one row.
#include "app/AppFixture.h"
#include "app/MainFormUi.h"
#include "app/OperatorSteps.h"
#include "app/RunningStation.h"
#include "app/StoreAuditRun.h"
#include "app/Workspace.h"
#include "app/WorkstationParts.h"
#include "config/DateText.h"
#include "dicomnet/ImageReceiver.h"
#include "dicomnet/ReceivedPipeline.h"
#include "intake/ExposurePipeline.h"
#include "intake/IntakeTestFiles.h"
#include "intake/ScanFolder.h"
#include "patient/FieldEditForm.h"
#include "records/PatientEntry.h"
#include "records/PatientIdentity.h"
#include "review/ViewerTools.h"
#include "support/DicomPeer.h"
#include "support/TestImages.h"
#include "support/TimeScale.h"
#include "support/ToolRun.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QHostAddress>
#include <QLabel>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

using namespace quendril;
using dicom::DicomObject;
using dicom::Tag;

namespace {

struct Receive : test::AppFixture {
  std::unique_ptr<ImageReceiver> receiver;
  quint16 port = 0;

  Workspace &ws() { return window->workspace(); }

  void SetUp() override {
    start();
    station->settings.ReceivingPort = test::freePort();
    port = quint16(station->settings.ReceivingPort);
    receiver = std::make_unique<ImageReceiver>(station->settings, station->folder.scans());
    ASSERT_TRUE(receiver->startListening());
    ScanFolder &f = ws().scanFolder();
    f.setSettleQuiet(std::chrono::milliseconds(0));
    f.setRetryQuiet(std::chrono::milliseconds(0));
  }

  void TearDown() override {
    receiver.reset();
    AppFixture::TearDown();
  }

  void enter(const QString &id) { test::applyNewPatient(*window, *station, id); }

  void takeIn() { test::takeInScans(*window, *station, 10000); }

  /// Patient P1 entered and exposed once: the study that exposure opened.
  QString exposedP1() {
    enter(QStringLiteral("P1"));
    EXPECT_TRUE(test::writeTiff16(
        st.path(QStringLiteral("scans/x.tif")), 48, 40,
        test::greyValues(48, 40, [](int x, int y) { return uint16_t(x * 20 + y); })));
    takeIn();
    return ws().panel().study().studyUid;
  }

  /// An image of patient `id` ("Name-<id>^Eva", as the patient is entered) in study
  /// `studyUid`, sent with storescu.
  DicomObject sent(const QString &id, const QString &studyUid, int count = 1) {
    DicomObject o = test::greyImage(
        24, 24, 12, [](int x, int y) { return uint16_t(x * 50 + y); }, studyUid);
    o.setText(Tag{0x0010, 0x0020}, id);
    o.setText(Tag{0x0010, 0x0010}, QStringLiteral("Name-") + id + QStringLiteral("^Eva"));
    o.setText(Tag{0x0008, 0x0020}, QStringLiteral("20261213"));
    o.setText(Tag{0x0008, 0x0030}, QStringLiteral("081500"));
    const QString file = st.path(QStringLiteral("outbox/") + o.sopInstanceUid() + ".dcm");
    QDir().mkpath(st.path(QStringLiteral("outbox")));
    o.write(file);
    QStringList args{QStringLiteral("-aec"), QStringLiteral("QUENDRIL"),
                     QStringLiteral("127.0.0.1"), QString::number(port)};
    for (int i = 0; i < count; ++i)
      args << file;
    EXPECT_TRUE(test::runTool(QStringLiteral("storescu"), args, test::ToolEnd{{0}, false}).ran);
    return o;
  }

  QString stored(const QString &uid) const {
    return station->settings.ImageStorageDir + uid + QStringLiteral(".dcm");
  }
};

TEST_F(Receive, CurrentPatientsImagesBecomeTilesAndOthersAreFiledUnderTheirOwnPatient) {
  const QString study = exposedP1();
  ASSERT_FALSE(study.isEmpty()) << "the exposure opened a study";
  const QStringList before = ws().strip().visibleFiles();
  ASSERT_EQ(before.size(), 1);

  const DicomObject ours = sent(QStringLiteral("P1"), study, 2); // sent twice
  const DicomObject theirs = sent(QStringLiteral("P2"), QStringLiteral("1.2.826.0.1.7"));
  takeIn();

  const QStringList tiles = ws().strip().visibleFiles();
  EXPECT_EQ(tiles, before + QStringList{stored(ours.sopInstanceUid())});
  EXPECT_FALSE(tiles.contains(stored(theirs.sopInstanceUid())));
  EXPECT_EQ(station->records->patientOfImage(ours.sopInstanceUid()), QStringLiteral("P1"));
  EXPECT_EQ(station->records->patientOfImage(theirs.sopInstanceUid()), QStringLiteral("P2"));
  EXPECT_EQ(station->records->countImage(ours.sopInstanceUid()), 1);
  EXPECT_EQ(QDir(station->settings.ImageStorageDir).entryList({QStringLiteral("*.dcm")}).size(), 3);
  EXPECT_EQ(ws().panel().read().PATID, QStringLiteral("P1")) << "the panel stays with P1";
  EXPECT_EQ(ws().panel().study().studyUid, study);
  EXPECT_TRUE(QDir(station->folder.scans()).entryList(QDir::Files).isEmpty());

  // The same image sent again later, after the intake took it: still one image.
  const DicomObject again = [&] {
    DicomObject o = DicomObject::read(stored(ours.sopInstanceUid()));
    const QString file = st.path(QStringLiteral("outbox/again.dcm"));
    o.write(file);
    EXPECT_TRUE(test::runTool(QStringLiteral("storescu"),
                              {QStringLiteral("-aec"), QStringLiteral("QUENDRIL"),
                               QStringLiteral("127.0.0.1"), QString::number(port), file},
                              test::ToolEnd{{0}, false})
                    .ran);
    return o.clone();
  }();
  takeIn();
  EXPECT_EQ(station->records->countImage(again.sopInstanceUid()), 1);
  EXPECT_EQ(ws().strip().visibleFiles().count(stored(ours.sopInstanceUid())), 1);
  EXPECT_TRUE(errorLog().isEmpty()) << errorLog().toStdString();

  receiver.reset();
  window->mnuExit_Click();
  test::expectStoreClean(st.root());
}

// An image from another node carries no Patient ID and claims the open study: it is not
// the current patient's. It is filed under an unidentified patient of its own, keeps its
// name, stays out of the strip and is named in the status line; a caller nobody listed
// is refused and nothing of it is stored.
TEST_F(Receive, AnImageWithoutAnIdFromAnotherNodeAndAnUnknownCallerNeverReachThePatient) {
  const QString study = exposedP1();
  ASSERT_EQ(ws().strip().visibleCount(), 1);

  DicomObject stranger = test::greyImage(
      24, 24, 12, [](int x, int y) { return uint16_t(x * 40 + y); }, study);
  stranger.setText(Tag{0x0010, 0x0010}, QStringLiteral("Stranger^Sam"));
  stranger.setText(Tag{0x0010, 0x0030}, QStringLiteral("19500101"));
  const QString file = st.path(QStringLiteral("outbox/stranger.dcm"));
  QDir().mkpath(st.path(QStringLiteral("outbox")));
  stranger.write(file);
  const auto sendAs = [&](const QString &callingAet) {
    return test::runTool(QStringLiteral("storescu"),
                         {QStringLiteral("-aet"), callingAet, QStringLiteral("-aec"),
                          QStringLiteral("QUENDRIL"), QStringLiteral("127.0.0.1"),
                          QString::number(port), file},
                         test::ToolEnd{{0, 1}, false});
  };
  ASSERT_TRUE(sendAs(QStringLiteral("MODALITY1")).ran);
  takeIn();
  EXPECT_EQ(ws().strip().visibleCount(), 1) << "it never joins the open study";
  const std::optional<QString> owner = station->records->patientOfImage(stranger.sopInstanceUid());
  ASSERT_TRUE(owner.has_value());
  EXPECT_TRUE(isUnidentifiedId(*owner)) << owner->toStdString();
  EXPECT_EQ(station->records->imageIdentity(stranger.sopInstanceUid()), IdentityMark::Unidentified);
  const DicomObject kept = DicomObject::read(stored(stranger.sopInstanceUid()));
  EXPECT_EQ(kept.patientId(), *owner);
  EXPECT_EQ(kept.text(Tag{0x0010, 0x0010}), QStringLiteral("Stranger^Sam"));
  EXPECT_EQ(ws().panel().read().PATID, QStringLiteral("P1"));
  EXPECT_EQ(window->ui().StatusBar1Panel[1]->text(),
            station->language->message(MessageId::UnidentifiedPatientFiled)
                .arg(QStringLiteral("Stranger Sam"), *owner));

  // Only listed callers are served now.
  receiver.reset();
  station->settings.KnownCallers = QStringLiteral("MODALITY1");
  receiver = std::make_unique<ImageReceiver>(station->settings, station->folder.scans());
  ASSERT_TRUE(receiver->startListening());
  stranger.setText(Tag{0x0008, 0x0018}, QStringLiteral("1.2.826.0.1.3680043.99.4"));
  stranger.write(file);
  ASSERT_TRUE(sendAs(QStringLiteral("INTRUDER")).ran);
  takeIn();
  EXPECT_FALSE(station->records->patientOfImage(QStringLiteral("1.2.826.0.1.3680043.99.4")));
  EXPECT_TRUE(QDir(station->folder.scans()).entryList(QDir::Files).isEmpty());
  EXPECT_TRUE(errorLog().contains(QStringLiteral("INTRUDER"))) << "the refusal is logged";

  receiver.reset();
  window->mnuExit_Click();
  test::expectStoreClean(st.root());
}

TEST_F(Receive, ImagesArrivingWithNoPatientCurrentAreFiledAndNotShown) {
  const DicomObject image = sent(QStringLiteral("P7"), QStringLiteral("1.2.826.0.1.9"));
  takeIn();
  EXPECT_TRUE(ws().strip().visibleFiles().isEmpty());
  EXPECT_EQ(station->records->patientOfImage(image.sopInstanceUid()), QStringLiteral("P7"));
  EXPECT_TRUE(QFileInfo::exists(stored(image.sopInstanceUid())));
  // Diagnostic lines only in diagnostic mode (Scanner/Debug = 1), which is off here.
  EXPECT_EQ(st.read(QStringLiteral("Logs/Debug.log")), QByteArray());
  receiver.reset();
  window->mnuExit_Click();
  test::expectStoreClean(st.root());
}

// With the parts of a test station, the status window drives the receiver those parts
// stand for, as start-up and exit do.
TEST_F(Receive, StatusWindowOpensFromTheViewMenuAndDrivesTheStationsReceiver) {
  QAction *command = window->ui().mnuViewRcvStatus;
  ASSERT_TRUE(command);
  EXPECT_TRUE(command->isEnabled());
  command->trigger();
  auto *form = window->findChild<QDialog *>(QStringLiteral("StoreStatusForm"));
  ASSERT_TRUE(form);
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(form->isModal());
  auto *online = form->findChild<QLabel *>(QStringLiteral("lblOnline"));
  ASSERT_TRUE(online);
  EXPECT_EQ(online->text(), QStringLiteral("OFFLINE"));
  parts.calls.clear();
  form->findChild<QAbstractButton *>(QStringLiteral("cmdStartListen"))->click();
  EXPECT_EQ(parts.calls, QStringList{QStringLiteral("startReceiver %1").arg(port)});
  EXPECT_EQ(online->text(), QStringLiteral("ONLINE"));
  command->trigger(); // the same window again
  EXPECT_EQ(window->findChildren<QDialog *>(QStringLiteral("StoreStatusForm")).size(), 1);
}

} // namespace

// The workstation as it runs: its own parts, the receiver listening from start-up
// (AutoListen), received images taken in by the running intake without waiting for
// them to settle, and the receiver stopped by the exit.
TEST(ReceiveStation, ListensFromStartUpTakesReceivedImagesAtOnceAndStopsAtExit) {
  test::TempStation st;
  const quint16 port = test::freePort();
  test::listenFromStart(st, port);
  ScriptedMessageService messages;
  RunningStation run(st.root(), messages);
  Station &station = run.station;
  WorkstationParts &parts = run.parts;
  MainWindow &window = run.window;
  ASSERT_TRUE(parts.receiverListening());
  EXPECT_EQ(parts.receiver().listeningPort(), port);
  // A file that is not known to be complete would wait for an hour.
  window.workspace().scanFolder().setSettleQuiet(std::chrono::hours(1));

  DicomObject o = test::greyImage(24, 24, 12, [](int x, int) { return uint16_t(x * 9); });
  o.setText(Tag{0x0010, 0x0020}, QStringLiteral("S1"));
  const QString file = st.path(QStringLiteral("outbox.dcm"));
  o.write(file);
  ASSERT_TRUE(test::runTool(QStringLiteral("storescu"),
                            {QStringLiteral("-aec"), QStringLiteral("QUENDRIL"),
                             QStringLiteral("127.0.0.1"), QString::number(port), file},
                            test::ToolEnd{{0}, false})
                  .ran);
  QElapsedTimer clock;
  clock.start();
  // Stored and registered on the intake's worker; its source goes once the window
  // has the result.
  while ((station.records->countImage(o.sopInstanceUid()) == 0 ||
          !QDir(station.folder.scans()).entryList(QDir::Files).isEmpty()) &&
         clock.elapsed() < test::scaledMs(10000))
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(station.records->countImage(o.sopInstanceUid()), 1);
  EXPECT_EQ(station.records->patientOfImage(o.sopInstanceUid()), QStringLiteral("S1"));
  EXPECT_TRUE(QDir(station.folder.scans()).entryList(QDir::Files).isEmpty());

  window.mnuExit_Click();
  EXPECT_FALSE(parts.receiverListening());
  QTcpServer again;
  EXPECT_TRUE(again.listen(QHostAddress::Any, port)) << "the exit gave the port back";
  test::expectStoreClean(st.root());
}

// A port another program holds at start-up: the station starts without listening and
// says why in its error log; the status window can start it later.
TEST(ReceiveStation, ATakenPortAtStartUpIsLoggedAndLeavesTheReceiverOffline) {
  test::TempStation st;
  QTcpServer other;
  ASSERT_TRUE(other.listen(QHostAddress::Any, 0));
  test::listenFromStart(st, other.serverPort());
  ScriptedMessageService messages;
  RunningStation run(st.root(), messages);
  WorkstationParts &parts = run.parts;
  MainWindow &window = run.window;
  EXPECT_FALSE(parts.receiverListening());
  const QString log = QString::fromUtf8(st.read(QStringLiteral("Logs/Error.log")));
  EXPECT_TRUE(log.contains(QStringLiteral("MainForm Form_Load")) &&
              log.contains(QString::number(other.serverPort())))
      << log.toStdString();
  EXPECT_TRUE(messages.shown.isEmpty());
  window.mnuExit_Click();
}

// A burst from one sender, as the station runs it: every image is stored and
// registered once, the current patient's join the strip in the order they arrived
// (not the order of their names), the viewer ends on the newest of them, another
// patient's are filed under their own, and the window keeps turning meanwhile.
TEST(ReceiveStation, ABurstKeepsItsArrivalOrderAndTheWindowTurnsWhileItIsTakenIn) {
  test::TempStation st;
  const quint16 port = test::freePort();
  test::listenFromStart(st, port);
  ScriptedMessageService messages;
  RunningStation run(st.root(), messages);
  Station &station = run.station;
  WorkstationParts &parts = run.parts;
  MainWindow &window = run.window;
  ASSERT_TRUE(parts.receiverListening());
  Workspace &ws = window.workspace();
  {
    auto entry = window.patientSite().makeEntry(PatientEntryMode::New, {});
    PatientEntryFields f = entry->load();
    f[EntryBox::LastName] = QStringLiteral("Lund");
    f[EntryBox::FirstName] = QStringLiteral("Eva");
    f[EntryBox::PatientId] = QStringLiteral("P1");
    f[EntryBox::Birthdate] = toShortDate(QDate(1970, 5, 6), station.settings.Language);
    ASSERT_EQ(entry->apply(f), ApplyResult::Applied);
  }

  // UIDs falling in name order while they arrive: the store names its files by them.
  const QString study = QStringLiteral("1.2.826.0.1.3680043.77.1");
  QStringList args{QStringLiteral("-aec"), QStringLiteral("QUENDRIL"), QStringLiteral("127.0.0.1"),
                   QString::number(port)};
  QStringList all, ours;
  QDir().mkpath(st.path(QStringLiteral("outbox")));
  for (int i = 0; i < 12; ++i) {
    const bool other = i % 4 == 1;
    DicomObject o = test::greyImage(
        1024, 1024, 12, [i](int x, int y) { return uint16_t((x * 7 + y + i) % 4096); }, study);
    const QString uid = QStringLiteral("1.2.826.0.1.3680043.77.%1").arg(99 - i);
    o.setText(Tag{0x0008, 0x0018}, uid);
    o.setText(Tag{0x0010, 0x0020}, other ? QStringLiteral("P2") : QStringLiteral("P1"));
    o.setText(Tag{0x0010, 0x0010},
              other ? QStringLiteral("Berg^Lars") : QStringLiteral("Lund^Eva"));
    const QString file = st.path(QStringLiteral("outbox/%1.dcm").arg(i));
    o.write(file);
    args << file;
    all << uid;
    if (!other)
      ours << station.settings.ImageStorageDir + uid + QStringLiteral(".dcm");
  }

  // Another program writes to the database for the first moments of the burst: the
  // images wait for it off the window's thread.
  const QString lockName = QStringLiteral("burst-other-writer");
  {
    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), lockName);
    other.setDatabaseName(station.database->path());
    ASSERT_TRUE(other.open());
    ASSERT_TRUE(QSqlQuery(other).exec(QStringLiteral("BEGIN IMMEDIATE")));
  }
  const auto releaseLock = [&] {
    QSqlDatabase other = QSqlDatabase::database(lockName, false);
    if (other.isOpen()) {
      QSqlQuery(other).exec(QStringLiteral("ROLLBACK"));
      other.close();
    }
  };
  QTimer::singleShot(test::scaledMs(400), releaseLock);
  QProcess sender;
  sender.start(QStringLiteral("storescu"), args);
  ASSERT_TRUE(sender.waitForStarted());
  QTimer ticker;
  QElapsedTimer since, clock;
  double longest = 0;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    longest = std::max(longest, since.nsecsElapsed() / 1e6);
    since.restart();
  });
  ticker.start(10);
  since.start();
  clock.start();
  const auto done = [&] {
    return sender.state() == QProcess::NotRunning && ws.received().inFlight() == 0 &&
           QDir(station.folder.scans()).entryList(QDir::Files).isEmpty() &&
           ws.strip().visibleFiles().size() == ours.size();
  };
  while (!done() && clock.elapsed() < test::scaledMs(30000))
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  ticker.stop();
  releaseLock();
  QSqlDatabase::removeDatabase(lockName);
  EXPECT_EQ(sender.exitCode(), 0) << sender.readAllStandardError().toStdString();
  EXPECT_GT(clock.elapsed(), test::scaledMs(400)) << "the images waited for the other writer";
  EXPECT_LT(longest, test::scaledMs(100)) << "the window kept turning during the burst";

  EXPECT_EQ(ws.strip().visibleFiles(), ours) << "tiles in arrival order, P1's only";
  ASSERT_TRUE(ws.tools().current());
  EXPECT_EQ(ws.tools().current()->file(), ours.last()) << "the viewer ends on the newest";
  for (int i = 0; i < all.size(); ++i) {
    EXPECT_EQ(station.records->countImage(all[i]), 1);
    EXPECT_EQ(station.records->patientOfImage(all[i]),
              i % 4 == 1 ? QStringLiteral("P2") : QStringLiteral("P1"));
  }
  EXPECT_TRUE(QDir(station.folder.scans()).entryList(QDir::Files).isEmpty());
  window.mnuExit_Click();
  test::expectStoreClean(st.root());
}
