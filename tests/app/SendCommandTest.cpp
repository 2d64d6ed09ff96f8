// The send command of the main window: a study's ticked tiles go to the archive
// (storescp on 127.0.0.1), are recorded as archived and lose their send mark.
#include "app/AppFixture.h"
#include "app/StoreAuditRun.h"
#include "app/StudyController.h"
#include "app/Workspace.h"
#include "dicom/DicomObject.h"
#include "dicomnet/SendController.h"
#include "review/ViewerTools.h"
#include "support/DicomPeer.h"
#include "support/TimeScale.h"

#include <QDir>
#include <QFrame>
#include <QPushButton>
#include <QSignalSpy>

using namespace quendril;
using dicom::DicomObject;
using dicom::Tag;

namespace {

// Writes a test exposure for patient P1 (Berg^Eva) with modality CR and two private tags into the
// image storage directory, named by its SOP Instance UID. Pixel values rise as x*7+y.
struct SendCommand : test::AppFixture {
  QString exposure(const QString &studyUid) {
    DicomObject o = test::greyImage(
        200, 150, 12, [](int x, int y) { return uint16_t(x * 7 + y); }, studyUid);
    o.setText(Tag{0x0010, 0x0020}, QStringLiteral("P1"));
    o.setText(Tag{0x0010, 0x0010}, QStringLiteral("Berg^Eva"));
    o.setText(Tag{0x0019, 0x0019}, QStringLiteral("Chest"));
    o.setText(Tag{0x0019, 0x0024}, QStringLiteral("Original"));
    o.setText(Tag{0x0008, 0x0060}, QStringLiteral("CR"));
    const QString path =
        station->settings.ImageStorageDir + o.sopInstanceUid() + QStringLiteral(".dcm");
    o.write(path);
    return path;
  }
};

} // namespace

TEST_F(SendCommand, TickedTilesReachTheArchiveAndAreMarkedArchived) {
  // storescp writes every object it receives into the directory given after -od.
  QDir().mkpath(st.path(QStringLiteral("archive")));
  test::DicomPeer archive;
  ASSERT_TRUE(archive.start(
      QStringLiteral("storescp"),
      {QStringLiteral("-od"), st.path(QStringLiteral("archive")), QStringLiteral("{port}")}));
  // The settings come before start so that they are loaded with it. AutoCheckSend is on, so the
  // tiles start ticked, and remote 1 points at the local storescp port.
  setting("Image", "AutoCheckSend", QStringLiteral("1"));
  setting("Vaultrim", "LocalAET", QStringLiteral("QUENDRIL"));
  setting("Vaultrim", "Remote1_AET", QStringLiteral("ARCHIVE"));
  setting("Vaultrim", "Remote1_IP", QStringLiteral("127.0.0.1"));
  setting("Vaultrim", "Remote1_Port", QString::number(archive.port()));
  start();
  Workspace &ws = window->workspace();
  station->records->insertPatient(PatientRow{QStringLiteral("P1"), QStringLiteral("Berg"),
                                             QStringLiteral("Eva"), QDate(1970, 5, 6),
                                             QStringLiteral("F")});
  QStringList uids;
  // Three images of study 1.2.77 are registered and each gets a tile, in order, so tile k holds
  // uids[k-1].
  for (int i = 0; i < 3; ++i) {
    const QString file = exposure(QStringLiteral("1.2.77"));
    const DicomObject image = DicomObject::read(file);
    ASSERT_TRUE(ws.registration().RegisterOwnImage(image));
    uids << image.sopInstanceUid();
    ws.study().CreateThumbnailImage(file);
  }
  StudyStrip &strip = ws.strip();
  ASSERT_EQ(strip.visibleCount(), 3);
  strip.tile(2).sendMark = false; // the operator leaves the second image out

  auto *controller = window->findChild<SendController *>();
  ASSERT_NE(controller, nullptr);
  ASSERT_TRUE(window->ui().cmdSendIMGs->isEnabled());
  QSignalSpy done(controller, &SendController::sendFinished);
  // The spy is set before the click, and the send is given 30000 ms, scaled, to finish.
  window->ui().cmdSendIMGs->click();
  ASSERT_TRUE(done.wait(test::scaledMs(30000)));

  ASSERT_EQ(messages.shown.size(), 1);
  // 2 / 2 means both ticked images were sent.
  EXPECT_EQ(messages.shown[0].text,
            QStringLiteral("2 / 2 ") + station->language->message(MessageId::AllImagesSent));
  // Received files are compared by SOP Instance UID, with both lists sorted, because the order of
  // files in the directory is not fixed.
  QStringList atArchive;
  for (const QString &f : QDir(st.path(QStringLiteral("archive"))).entryList(QDir::Files))
    atArchive << DicomObject::read(st.path(QStringLiteral("archive/")) + f).sopInstanceUid();
  atArchive.sort();
  QStringList expected{uids[0], uids[2]};
  expected.sort();
  EXPECT_EQ(atArchive, expected);
  // The two sent images are recorded as archived, while the unticked one stays false.
  EXPECT_EQ(station->records->imageArchived(uids[0]), std::optional<bool>(true));
  EXPECT_EQ(station->records->imageArchived(uids[1]), std::optional<bool>(false));
  EXPECT_EQ(station->records->imageArchived(uids[2]), std::optional<bool>(true));
  station->database->CloseDatabase();
  // After the send, every tile's send mark is cleared, the unticked one included.
  EXPECT_FALSE(strip.tile(1).sendMark);
  EXPECT_FALSE(strip.tile(2).sendMark);
  EXPECT_FALSE(strip.tile(3).sendMark);
  // The image on display (the newest) was archived: its tile and the frame show it.
  EXPECT_EQ(ws.tools().current()->object().sopInstanceUid(), uids[2]);
  EXPECT_TRUE(strip.tile(3).archived);
  EXPECT_FALSE(strip.tile(1).archived);
  // The frame turns green, RGB 0,255,0, for the archived image on display, and the status panel
  // text is cleared.
  EXPECT_EQ(window->ui().Shape1->palette().color(QPalette::WindowText), QColor(0, 255, 0));
  EXPECT_EQ(window->ui().StatusBar1Panel[1]->text(), QString());
  EXPECT_FALSE(controller->isSending());

  window->mnuExit_Click();
  test::expectStoreClean(st.root());
}

// With no archive set, each of the send button, the touch send button and the toolbar send key
// shows the same message, three messages in all.
TEST_F(SendCommand, WithoutAnArchiveTheSendKeysSayMessage5) {
  start();
  Workspace &ws = window->workspace();
  ws.study().CreateThumbnailImage(exposure(QStringLiteral("1.2.78")));
  window->ui().cmdSendIMGs->click();
  window->ui().cmdTouchSend->click();
  QAction *key = window->ui().toolbarAction(QStringLiteral("tbXRay"), QStringLiteral("send"));
  ASSERT_NE(key, nullptr);
  ASSERT_TRUE(key->isEnabled());
  key->trigger();
  ASSERT_EQ(messages.shown.size(), 3);
  for (const auto &shown : messages.shown)
    EXPECT_EQ(shown.text, station->language->message(MessageId::NoArchiveForSending));
}
