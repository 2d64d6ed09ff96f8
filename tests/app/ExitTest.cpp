/*
 * Tests the orderly exit of the main window, started from the Exit menu or the close box. Settings
 * written before start() decide which steps run. The fixture's parts record each step by name, so
 * a test compares that list. Files in the store directory are then checked. A signal spy counts
 * exitFinished.
 */
#include "app/AppFixture.h"

#include <QCloseEvent>
#include <QFile>
#include <QSignalSpy>

using namespace quendril;
using Exit = test::AppFixture;

TEST_F(Exit, RunsEveryStepInOrderAndSignalsTheEnd) {
  setting("GUI", "SecDisp", QStringLiteral("1"));
  setting("Image", "RequestAutoDelete", QStringLiteral("1"));
  setting("Image", "AutoDelete", QStringLiteral("1"));
  setting("Vaultrim", "AutoListen", QStringLiteral("1"));
  setting("Vaultrim", "ReceivingPort", QStringLiteral("104"));
  start();
  // Drops the calls recorded during start, so only the exit's own steps are compared.
  parts.calls.clear();
  parts.hasImage = true;
  // The edited export copy is paired with its store path; exit must write those edited bytes over
  // the original, as the check after the click shows.
  parts.saved = SavedImage{st.write(QStringLiteral("Export/1.2.5.dcm"), "edited"),
                           st.path(QStringLiteral("dcmimg/1.2.5.dcm"))};
  st.write(QStringLiteral("dcmimg/1.2.5.dcm"), "original");
  QSignalSpy finished(window.get(), &MainWindow::exitFinished);
  window->mnuExit_Click();
  EXPECT_EQ(
      parts.calls,
      (QStringList{QStringLiteral("stopReceiver"), QStringLiteral("stopIntake"),
                   QStringLiteral("closeSecondaryDisplay"), QStringLiteral("saveCurrentImage"),
                   QStringLiteral("clearStudy"), QStringLiteral("offerCleanUp ask")}));
  EXPECT_EQ(st.read(QStringLiteral("dcmimg/1.2.5.dcm")), QByteArray("edited"));
  EXPECT_EQ(finished.count(), 1);
  EXPECT_FALSE(window->isVisible());
  // A second click must not rerun the exit, so the signal count stays at 1.
  window->mnuExit_Click();
  EXPECT_EQ(finished.count(), 1) << "the exit runs once";
}

// With AutoDelete set but RequestAutoDelete not, clean-up is offered as "auto" rather than "ask".
TEST_F(Exit, AutomaticCleanUpOnlyWithoutTheRequest) {
  setting("Image", "AutoDelete", QStringLiteral("1"));
  start();
  parts.calls.clear();
  window->mnuExit_Click();
  EXPECT_TRUE(parts.calls.contains(QStringLiteral("offerCleanUp auto")));
  EXPECT_FALSE(parts.calls.contains(QStringLiteral("saveCurrentImage")))
      << "no image in the viewer";
  EXPECT_FALSE(parts.calls.contains(QStringLiteral("stopReceiver")))
      << "receiver was not listening";
}

// Each .dcm export moves into dcmimg, in either letter case. 1.2.8 is already stored, so its
// stored bytes stay. Export and processing both end empty.
TEST_F(Exit, ExportedImagesMoveIntoTheStoreUnlessAlreadyThere) {
  start();
  st.write(QStringLiteral("Export/1.2.6.dcm"), "new image");
  st.write(QStringLiteral("Export/1.2.7.DCM"), "upper case");
  st.write(QStringLiteral("Export/1.2.8.dcm"), "export copy");
  st.write(QStringLiteral("dcmimg/1.2.8.dcm"), "stored");
  st.write(QStringLiteral("Export/preview.jpg"), "jpeg");
  st.write(QStringLiteral("processing/edge.tmp"), "tmp");
  // A read-only temporary file must still be gone after exit.
  QFile::setPermissions(st.path(QStringLiteral("processing/edge.tmp")), QFileDevice::ReadOwner);
  window->mnuExit_Click();
  EXPECT_EQ(st.read(QStringLiteral("dcmimg/1.2.6.dcm")), QByteArray("new image"));
  EXPECT_EQ(st.read(QStringLiteral("dcmimg/1.2.7.DCM")), QByteArray("upper case"));
  EXPECT_EQ(st.read(QStringLiteral("dcmimg/1.2.8.dcm")), QByteArray("stored"));
  EXPECT_TRUE(QDir(st.path(QStringLiteral("Export"))).entryList(QDir::Files).isEmpty());
  EXPECT_TRUE(QDir(st.path(QStringLiteral("processing"))).entryList(QDir::Files).isEmpty());
}

TEST_F(Exit, TheCloseBoxRunsTheOrderlyExitAndKeepsThePosition) {
  setting("GUI", "Maximized", QStringLiteral("0"));
  start();
  window->move(150, 90);
  parts.calls.clear();
  QSignalSpy finished(window.get(), &MainWindow::exitFinished);
  window->close();
  EXPECT_EQ(finished.count(), 1);
  // Here the step list starts with stopVideo.
  EXPECT_EQ(parts.calls.first(), QStringLiteral("stopVideo"));
  EXPECT_TRUE(parts.calls.contains(QStringLiteral("clearStudy")));
  // A window moved to (150, 90) is saved as 2250 and 1350, 15 times each coordinate.
  SettingsStore store(st.root());
  EXPECT_EQ(store.value(kAppDorivel, QStringLiteral("GUI"), QStringLiteral("WinLeft")),
            QStringLiteral("2250"));
  EXPECT_EQ(store.value(kAppDorivel, QStringLiteral("GUI"), QStringLiteral("WinTop")),
            QStringLiteral("1350"));
}
