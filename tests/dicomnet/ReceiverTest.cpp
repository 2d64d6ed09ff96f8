// The image receiver and its status window with real senders on 127.0.0.1.
#include "config/Settings.h"
#include "dicomnet/ImageReceiver.h"
#include "dicomnet/StoreStatusForm.h"
#include "dimse/StoreProvider.h"
#include "lang/Language.h"
#include "lang/MessageService.h"
#include "support/DicomPeer.h"
#include "support/TempStation.h"
#include "support/TestImages.h"
#include "support/TimeScale.h"
#include "support/ToolRun.h"

#include <QDir>
#include <QFile>
#include <QFrame>
#include <QHostAddress>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace quendril {
namespace {

using test::scaledMs;

// Each test starts with a fresh temporary station, default Settings and an ImageReceiver writing
// into the station's scans folder. Tests change settings after the receiver exists, and the
// receiver's later calls follow those changes.
struct Receiver : ::testing::Test {
  test::TempStation st;
  Settings settings;
  QString scans;
  std::unique_ptr<ImageReceiver> receiver;

  void SetUp() override {
    scans = st.path(QStringLiteral("scans"));
    receiver = std::make_unique<ImageReceiver>(settings, scans);
  }

  /// Sends a small CR image with storescu; returns its SOP Instance UID.
  QString send(quint16 port) {
    // A 32 x 32, 12-bit grey image whose pixel value is its column x, with Patient ID (0010,0020)
    // set to R1.
    dicom::DicomObject o = test::greyImage(32, 32, 12, [](int x, int) { return uint16_t(x); });
    o.setText(dicom::Tag{0x0010, 0x0020}, QStringLiteral("R1"));
    // The outbox file is named after the SOP Instance UID, so repeated sends in one test never
    // overwrite each other's file.
    const QString file = st.path(QStringLiteral("outbox-") + o.sopInstanceUid() + ".dcm");
    o.write(file);
    // storescu asks for called AE title QUENDRIL on the loopback address and the given port. The
    // checks made straight after send() rely on the store having finished once the tool has run.
    test::runTool(QStringLiteral("storescu"),
                  {QStringLiteral("-aec"), QStringLiteral("QUENDRIL"), QStringLiteral("127.0.0.1"),
                   QString::number(port), file},
                  test::ToolEnd{{0}, false});
    return o.sopInstanceUid();
  }

  // Looks for the file under the name dimse::receivedFileName gives the UID, which is the same
  // path the imageArrived signal is expected to carry.
  bool arrived(const QString &uid) const {
    return QFile::exists(scans + QLatin1Char('/') + dimse::receivedFileName(uid));
  }

  // The station's Logs/Error.log, read as UTF-8 text.
  QString errorLog() const { return QString::fromUtf8(st.read(QStringLiteral("Logs/Error.log"))); }
};

TEST_F(Receiver, ListensOnlyWhenAskedAndWithAPort) {
  struct Case {
    const char *name;
    int autoListen;
    bool withPort;
    bool listensAtStartUp;
  };
  // Only AutoListen together with a nonzero port makes the receiver listen at start-up. An
  // explicit start needs only the port.
  const Case cases[] = {
      {"no port, no auto-listen", 0, false, false},
      {"no port, auto-listen", 1, false, false},
      {"port, no auto-listen", 0, true, false},
      {"port, auto-listen", 1, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case begins from a stopped receiver, so a listener left by the previous case cannot
    // decide the outcome.
    receiver->stopListening();
    settings.AutoListen = c.autoListen;
    // With no port the setting is 0, which the receiver treats as nothing to listen on.
    settings.ReceivingPort = c.withPort ? test::freePort() : 0;
    // autoListen() is the start-up step. It reports success in every case and listens only when
    // AutoListen is 1 and the port is nonzero.
    EXPECT_TRUE(receiver->autoListen());
    EXPECT_EQ(receiver->listening(), c.listensAtStartUp);
    // The start command needs only the port.
    EXPECT_TRUE(receiver->startListening());
    // startListening() with port 0 still returned true but left the receiver stopped.
    // listeningPort() is 0 whenever the receiver is not listening.
    EXPECT_EQ(receiver->listening(), c.withPort);
    EXPECT_EQ(receiver->listeningPort(), c.withPort ? quint16(settings.ReceivingPort) : 0);
  }
}

TEST_F(Receiver, ReceivedImagesLandInTheScanFolderAndAreAnnounced) {
  settings.ReceivingPort = test::freePort();
  ASSERT_TRUE(receiver->startListening());
  QSignalSpy arrivals(receiver.get(), &ImageReceiver::imageArrived);
  const QString uid = send(quint16(settings.ReceivingPort));
  EXPECT_TRUE(arrived(uid));
  // The signal may already have been delivered while storescu ran, so wait() can time out with the
  // arrival already recorded; the size check accepts that case.
  ASSERT_TRUE(arrivals.wait(scaledMs(5000)) || arrivals.size() == 1);
  // The signal's first argument is the full path of the stored file.
  EXPECT_EQ(arrivals.at(0).at(0).toString(),
            scans + QLatin1Char('/') + dimse::receivedFileName(uid));

  // Started again while listening: nothing changes, the same port serves on.
  EXPECT_TRUE(receiver->startListening());
  EXPECT_TRUE(arrived(send(quint16(settings.ReceivingPort))));

  receiver->stopListening();
  EXPECT_FALSE(receiver->listening());
  // A fresh server can bind the receiver's old port only once the receiver has closed its socket.
  QTcpServer free;
  EXPECT_TRUE(free.listen(QHostAddress::Any, quint16(settings.ReceivingPort)))
      << "the port is given back";
}

TEST_F(Receiver, ChangedPortRestartsAListeningReceiver) {
  settings.ReceivingPort = test::freePort();
  const quint16 old = quint16(settings.ReceivingPort);
  ASSERT_TRUE(receiver->startListening());
  // Switching AutoListen off does not stop it; the same port changes nothing.
  settings.AutoListen = 0;
  EXPECT_TRUE(receiver->applyPortSetting());
  EXPECT_EQ(receiver->listeningPort(), old);

  settings.ReceivingPort = test::freePort();
  EXPECT_TRUE(receiver->applyPortSetting());
  EXPECT_EQ(receiver->listeningPort(), quint16(settings.ReceivingPort));
  EXPECT_TRUE(arrived(send(quint16(settings.ReceivingPort))));
  QTcpServer oldPort;
  EXPECT_TRUE(oldPort.listen(QHostAddress::Any, old)) << "the old port is given back";

  // Not listening, AutoListen on: the settings start it, as at start-up.
  receiver->stopListening();
  settings.AutoListen = 1;
  EXPECT_TRUE(receiver->applyPortSetting());
  EXPECT_TRUE(receiver->listening());
}

TEST_F(Receiver, ATakenPortOrNoTcpPortIsAnErrorWithItsReason) {
  QTcpServer other;
  ASSERT_TRUE(other.listen(QHostAddress::Any, 0));
  // Two settings that must fail: a port another server holds, and 70000, which lies above the
  // highest TCP port, 65535. qint32 keeps 70000 whole so the reason text can be checked for it.
  for (qint32 port : {qint32(other.serverPort()), qint32(70000)}) {
    SCOPED_TRACE(port);
    settings.ReceivingPort = port;
    QString why;
    EXPECT_FALSE(receiver->startListening(&why));
    EXPECT_FALSE(receiver->listening());
    // The reason handed back through the pointer names the port as configured.
    EXPECT_TRUE(why.contains(QString::number(port))) << why.toStdString();
  }
}

// Adds the status window on top of the receiver fixture: the language file at the station's
// GUI/guilang.dat, scripted message boxes that record what would be shown, and a form built only
// when open() is called.
struct StatusForm : Receiver {
  std::unique_ptr<Language> language;
  ScriptedMessageService messages;
  std::unique_ptr<StoreStatusForm> form;

  void SetUp() override {
    Receiver::SetUp();
    language = std::make_unique<Language>(st.path(QStringLiteral("GUI/guilang.dat")), 1);
  }
  // The form reads the receiver's state and port when it is built, so tests set ReceivingPort
  // before calling open().
  void open() { form = std::make_unique<StoreStatusForm>(*receiver, *language, messages, nullptr); }
  // The background colour of Picture1 is the online lamp: red (255,0,0) while offline, green
  // (0,255,0) while listening.
  QColor panel() const { return form->Picture1->palette().color(QPalette::Window); }
};

TEST_F(StatusForm, StartAndStopShowOnlineAndOffline) {
  settings.ReceivingPort = test::freePort();
  open();
  EXPECT_EQ(form->lblPortAddress->text(), QString::number(settings.ReceivingPort));
  EXPECT_EQ(form->lblOnline->text(), QStringLiteral("OFFLINE"));
  EXPECT_EQ(panel(), QColor(255, 0, 0));
  EXPECT_EQ(form->cmdStartListen->text(), QStringLiteral("Start Listen"));
  EXPECT_EQ(form->cmdStopListen->text(), QStringLiteral("Stop Listen"));
  EXPECT_EQ(form->cmdClose->text(), QStringLiteral("Close"));
  EXPECT_EQ(form->windowTitle(), QStringLiteral("DICOM.Store Status"));

  form->cmdStartListen->click();
  EXPECT_TRUE(receiver->listening());
  EXPECT_EQ(form->lblOnline->text(), QStringLiteral("ONLINE"));
  EXPECT_EQ(panel(), QColor(0, 255, 0));
  EXPECT_TRUE(arrived(send(quint16(settings.ReceivingPort))));
  // A second window opened meanwhile shows the receiver as it is.
  StoreStatusForm second(*receiver, *language, messages, nullptr);
  // Built while the receiver listens, this form starts out ONLINE rather than OFFLINE.
  EXPECT_EQ(second.lblOnline->text(), QStringLiteral("ONLINE"));

  form->cmdStopListen->click();
  EXPECT_FALSE(receiver->listening());
  EXPECT_EQ(form->lblOnline->text(), QStringLiteral("OFFLINE"));
  EXPECT_EQ(panel(), QColor(255, 0, 0));
  form->cmdStopListen->click(); // stopping again does nothing
  EXPECT_FALSE(receiver->listening());
  // Neither the start, the send nor the two stops produced a message box.
  EXPECT_TRUE(messages.shown.isEmpty());
}

// With port 0 the start button does not listen, shows no message and writes nothing to the error
// log.
TEST_F(StatusForm, PortZeroDoesNothing) {
  settings.ReceivingPort = 0;
  open();
  form->cmdStartListen->click();
  EXPECT_FALSE(receiver->listening());
  EXPECT_EQ(form->lblOnline->text(), QStringLiteral("OFFLINE"));
  EXPECT_TRUE(messages.shown.isEmpty());
  EXPECT_TRUE(errorLog().isEmpty()) << errorLog().toStdString();
}

TEST_F(StatusForm, TakenPortIsACriticalMessageAndStaysOffline) {
  QTcpServer other;
  ASSERT_TRUE(other.listen(QHostAddress::Any, 0));
  // The port is one another server already holds, so the receiver's bind fails.
  settings.ReceivingPort = other.serverPort();
  open();
  form->cmdStartListen->click();
  EXPECT_FALSE(receiver->listening());
  EXPECT_EQ(form->lblOnline->text(), QStringLiteral("OFFLINE"));
  // Exactly one critical box appears, naming the port and saying it is in use, and the error log
  // records the click handler where the start failed.
  ASSERT_EQ(messages.shown.size(), 1);
  EXPECT_EQ(messages.shown[0].icon, MessageIcon::Critical);
  EXPECT_TRUE(messages.shown[0].text.contains(QString::number(other.serverPort())));
  EXPECT_TRUE(messages.shown[0].text.contains(QStringLiteral("in use"), Qt::CaseInsensitive))
      << messages.shown[0].text.toStdString();
  EXPECT_TRUE(errorLog().contains(QStringLiteral("StoreStatusForm cmdStartListen_Click")))
      << errorLog().toStdString();
}

} // namespace
} // namespace quendril
