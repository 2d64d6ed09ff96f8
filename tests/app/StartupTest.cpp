/*
 * Tests what a station's main-form load does to the program folder and the window. Each test
 * prepares files or settings under the fixture's temporary station and then calls start(), which
 * builds the Station, MainWindow and MainFormLoad. Afterwards it checks the folder tree, the
 * patient counter, the local database, the window state, the operator messages and the error log.
 * Stub parts record each external call in parts.calls, so a test can check which ones were made
 * and in what order. A test that starts twice shuts the first window down with mnuExit_Click, or
 * resets all three objects, before the second start.
 */
#include "app/AppFixture.h"
#include "app/WorkingFolders.h"
#include "app/Workspace.h"
#include "config/SettingsTable.h"
#include "intake/ScanFolder.h"
#include "records/DatabaseFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>

using namespace quendril;
using Startup = test::AppFixture;

TEST_F(Startup, FirstStartMakesTheWholeTreeTheCounterAndTheDatabase) {
  start();
  for (const char *folder :
       {"Output", "Output/DCM", "Messungen/Messung/Original", "Messungen/Messung/Gemessen",
        "Export", "dcmImg", "dcmimg", "scans", "scans/failed", "scans/debug", "processing", "RAW",
        "RAW/failed", "Logs"})
    EXPECT_TRUE(QFileInfo(st.path(QString::fromLatin1(folder))).isDir()) << folder;
  // On a first start the counter file is created with its starting value; surrounding whitespace
  // is ignored.
  EXPECT_EQ(st.read(QStringLiteral("PatID.txt")).trimmed(), QByteArray("110"));
  EXPECT_TRUE(hasLocalSchema(st.path(QStringLiteral("local.mdb"))));
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(window->isLoading());
  EXPECT_EQ(window->windowTitle(), station->programTitle + QLatin1Char(' ') + station->versionText);
  EXPECT_TRUE(station->versionText.startsWith(QStringLiteral("Version ")));
  // Load only checks the database file; the connection itself is opened lazily by the first
  // statement.
  EXPECT_FALSE(station->database->isOpen()) << "the database is opened by its first statement";
  EXPECT_TRUE(messages.shown.isEmpty());
  // With default settings the only external call made is the disk space check.
  EXPECT_EQ(parts.calls, (QStringList{QStringLiteral("checkDiskSpace")}));
  EXPECT_EQ(errorLog(), QString());
  // The patient dialog is opened through the stub parts, so the call shows up as the last one
  // recorded.
  load->openPatientDialog();
  EXPECT_EQ(parts.calls.last(), QStringLiteral("openNewPatientDialog"));
}

TEST_F(Startup, ExistingCounterAndDatabaseAreKept) {
  // The odd spacing and CRLF line end make it visible if the file is rewritten rather than left
  // alone.
  st.write(QStringLiteral("PatID.txt"), " 4711 \r\n");
  start();
  window->mnuExit_Click();
  station->records->insertPatient(PatientRow{QStringLiteral("1"), QStringLiteral("A"),
                                             QStringLiteral("B"), QDate(2000, 1, 1),
                                             QStringLiteral("F")});
  station->database->CloseDatabase();
  // Window, load and station are torn down in the reverse order of their construction before the
  // second start builds them again.
  window.reset();
  load.reset();
  station.reset();
  start();
  // The counter file is compared byte for byte, so even a normalising rewrite would fail here.
  EXPECT_EQ(st.read(QStringLiteral("PatID.txt")), QByteArray(" 4711 \r\n"));
  EXPECT_EQ(station->records->countPatient(QStringLiteral("1")), 1);
}

// After a crash the exposures still in the scan folder are neither deleted nor taken
// for whoever becomes current next: they wait, as exposures taken while nobody was
// current, until the operator says whose they are. Anything else is set aside.
TEST_F(Startup, ExposuresLeftInTheScanFolderWaitForTheOperatorNeverDeleted) {
  st.write(QStringLiteral("scans/exposure1.tif"), "tiff-1");
  st.write(QStringLiteral("scans/exposure2.tif"), "tiff-2");
  st.write(QStringLiteral("scans/notes.txt"), "note");
  st.write(QStringLiteral("scans/failed/notes.txt"), "older");
  start();
  EXPECT_EQ(st.read(QStringLiteral("scans/exposure1.tif")), QByteArray("tiff-1"));
  EXPECT_EQ(st.read(QStringLiteral("scans/exposure2.tif")), QByteArray("tiff-2"));
  EXPECT_EQ(st.read(QStringLiteral("scans/failed/notes.txt")), QByteArray("older"));
  // The stray note is moved into failed, and because a notes.txt is already there it gets a .1
  // suffix; the older file keeps its contents.
  EXPECT_EQ(st.read(QStringLiteral("scans/failed/notes.txt.1")), QByteArray("note"));
  EXPECT_EQ(load->report().heldScans.size(), 2);
  EXPECT_EQ(load->report().leftoverScans.size(), 1);
  // The two held TIFFs are reported to the scan folder as waiting, in file name order.
  const WaitingExposures waiting = window->workspace().scanFolder().waiting();
  EXPECT_EQ(waiting.count, 2);
  EXPECT_EQ(waiting.files,
            (QStringList{QStringLiteral("exposure1.tif"), QStringLiteral("exposure2.tif")}));
  // Three entries are expected under the load's log heading.
  EXPECT_EQ(errorLog().count(QStringLiteral("MainForm Form_Load")), 3);
  ASSERT_EQ(messages.shown.size(), 2);
  // The held-scan message carries the count, here 2, through its argument.
  EXPECT_EQ(messages.shown[0].text, station->language->message(MessageId::HeldScansWaiting).arg(2));
  EXPECT_EQ(messages.shown[1].text,
            station->language->message(MessageId::LeftoverScansMoved).arg(1));
}

TEST_F(Startup, ScratchIsEmptiedButTheImageStoreNeverIs) {
  st.write(QStringLiteral("dcmImg/scratch.dcm"), "x");
  st.write(QStringLiteral("dcmimg/1.2.3.dcm"), "stored");
  start();
  // The scratch folder and the image store differ only in letter case; this test depends on a file
  // system where they are separate folders.
  EXPECT_FALSE(st.exists(QStringLiteral("dcmImg/scratch.dcm")));
  EXPECT_EQ(st.read(QStringLiteral("dcmimg/1.2.3.dcm")), QByteArray("stored"));

  // An administrator who points the image store at the scratch folder loses nothing.
  test::TempStation other;
  other.write(QStringLiteral("dcmImg/1.2.4.dcm"), "stored");
  // The image store setting is written before the Station is built, so the load sees the store
  // pointing at the scratch folder.
  SettingsStore(other.root())
      .setValue(kAppDorivel, QStringLiteral("Position"), QStringLiteral("ImageStorageDir"),
                other.path(QStringLiteral("dcmImg")));
  Station s2(other.root());
  s2.messages = &messages;
  // The second station is built by hand so it can be run beside the fixture's own, with the same
  // message collector and stub parts.
  MainWindow w2(s2, parts);
  MainFormLoad(s2, w2, parts).run();
  EXPECT_EQ(other.read(QStringLiteral("dcmImg/1.2.4.dcm")), QByteArray("stored"));
  // The stored file must also survive shutdown, not only load.
  w2.mnuExit_Click();
  EXPECT_EQ(other.read(QStringLiteral("dcmImg/1.2.4.dcm")), QByteArray("stored"));
}

// Every setting is in force from the moment the station is opened, before any window
// or controller is built: a constructor that reads one sees the administrator's value.
TEST_F(Startup, EverySettingIsInForceBeforeTheWindowIsBuilt) {
  using namespace settings_table;
  // The defaults give each key its starting value, so every key can be written with a value known
  // to differ from it.
  Settings defaults = defaultSettings(st.root());
  std::vector<std::pair<const KeyDef *, QString>> written;
  for (const KeyDef &def : dorivelKeys()) {
    // The language is checked against the installed tables, the image store gets its
    // trailing slash and the scanner's time-out its bounds: their own tests cover them.
    if (!def.load || def.key == QLatin1String("Language") ||
        def.key == QLatin1String("ImageStorageDir") || def.type == KeyType::TimeOut)
      continue;
    const QString was = format(def, defaults);
    QString other;
    switch (def.type) {
    case KeyType::Int16:
    case KeyType::Int32:
    case KeyType::TimeOut:
    case KeyType::Single:
      // Numeric kinds get the default plus one: for example, "3" is written as "4".
      other = QString::number(was.toInt() + 1);
      break;
    case KeyType::Bool01:
      other = was == QLatin1String("1") ? QStringLiteral("0") : QStringLiteral("1");
      break;
    case KeyType::BoolText:
      other = was == QLatin1String("True") ? QStringLiteral("False") : QStringLiteral("True");
      break;
    case KeyType::Text:
      other = was + QStringLiteral("X");
      break;
    }
    // Each changed value goes into the settings store before any Station exists.
    setting(def.section.toLatin1().constData(), def.key.toLatin1().constData(), other);
    written.emplace_back(&def, other);
  }
  ASSERT_FALSE(written.empty());
  // Only a Station is built here, without window or controller, so the comparison shows the values
  // are in force from the Station's construction alone.
  const Station opened(st.root());
  Settings loaded = opened.settings;
  // Both sides pass through the same format, so a check compares the text a key was written with
  // to the text it reads back as.
  for (const auto &[def, value] : written)
    EXPECT_EQ(format(*def, loaded), value)
        << def->section.toStdString() << "/" << def->key.toStdString();
}

TEST_F(Startup, SearchModeIsRestoredWhenTheFormIsBuilt) {
  setting("Query", "SearchByPatient", QStringLiteral("1"));
  start();
  // SearchByPatient=1 selects the first option button; the period box is disabled with it.
  EXPECT_TRUE(window->ui().optSearchBy[0]->isChecked());
  EXPECT_FALSE(window->ui().optSearchBy[1]->isChecked());
  EXPECT_FALSE(window->ui().cboPeriod->isEnabled()) << "a patient search has no period";
}

TEST_F(Startup, BodypartSelectionFollowsTheStoredIndex) {
  // A listed body part without its folder is not offered.
  st.write(QStringLiteral("LUT/Bodyparts.ini"), "Default\r\n\r\nHand\r\nGhost\r\nChest\r\n");
  const struct {
    const char *index;
    int expect;
  } cases[] = {{"2", 2}, {"3", 0}, {"0", 0}, {"-1", 0}, {"abc", 0}};
  for (const auto &c : cases) {
    // Each case writes its index, starts anew and exits, so the next case reads its own value.
    setting("Default", "BodypartIndex", QString::fromLatin1(c.index));
    start();
    QComboBox *combo = window->ui().cmbBodypart;
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(1), QStringLiteral("Hand"));
    EXPECT_EQ(combo->currentIndex(), c.expect) << c.index;
    EXPECT_EQ(window->ui().lstBodypart->currentRow(), c.expect) << c.index;
    // The filter label shows the text of the selected entry.
    EXPECT_EQ(window->ui().lblCurFilter->text(), combo->itemText(c.expect));
    window->mnuExit_Click();
  }
}

TEST_F(Startup, MissingBodypartFileGivesEmptyLists) {
  QFile::remove(st.path(QStringLiteral("LUT/Bodyparts.ini")));
  start();
  // Without the list file the combo box stays empty, and the load does not fail.
  EXPECT_EQ(window->ui().cmbBodypart->count(), 0);
  EXPECT_TRUE(window->isVisible());
}

TEST_F(Startup, GeometryIsRestoredOnlyWhenNotMaximised) {
  setting("GUI", "WinLeft", QStringLiteral("1500"));
  setting("GUI", "WinTop", QStringLiteral("750"));
  // The size is given in twips; it is applied only when the window is not maximised, which is the
  // default.
  setting("GUI", "WinWidth", QStringLiteral("15000"));
  setting("GUI", "WinHeight", QStringLiteral("9000"));
  start();
  EXPECT_TRUE(window->isMaximized()) << "Maximized defaults to 1";
  window->mnuExit_Click();

  setting("GUI", "Maximized", QStringLiteral("0"));
  start();
  EXPECT_FALSE(window->isMaximized());
  // At 96 dpi a pixel is 15 twips: 15000 × 9000 twips give 1000 × 600 pixels, and the left and top
  // of 1500 and 750 give the position (100, 50).
  EXPECT_EQ(window->size(), QSize(1000, 600)) << "twips at 96 dpi";
  EXPECT_EQ(window->pos(), QPoint(100, 50));
}

TEST_F(Startup, ResizingAfterLoadStoresTheGeometry) {
  setting("GUI", "Maximized", QStringLiteral("0"));
  start();
  // After load, resizing stores the geometry back in twips: 800 × 500 pixels at 15 twips each
  // become 12000 and 7500.
  window->resize(800, 500);
  QCoreApplication::processEvents();
  SettingsStore store(st.root());
  EXPECT_EQ(store.value(kAppDorivel, QStringLiteral("GUI"), QStringLiteral("Maximized")),
            QStringLiteral("0"));
  EXPECT_EQ(store.value(kAppDorivel, QStringLiteral("GUI"), QStringLiteral("WinWidth")),
            QStringLiteral("12000"));
  EXPECT_EQ(store.value(kAppDorivel, QStringLiteral("GUI"), QStringLiteral("WinHeight")),
            QStringLiteral("7500"));
  // While the window is loading, resize events do not store anything, so the width stays 12000.
  window->setLoading(true);
  window->resize(700, 400);
  QCoreApplication::processEvents();
  EXPECT_EQ(store.value(kAppDorivel, QStringLiteral("GUI"), QStringLiteral("WinWidth")),
            QStringLiteral("12000"))
      << "nothing is stored while loading";
}

TEST_F(Startup, PanelTabAndReceiverFollowTheSettings) {
  // TouchScreen=0 shows the default panel instead of the touch panel.
  setting("GUI", "TouchScreen", QStringLiteral("0"));
  setting("GUI", "InitTab", QStringLiteral("1"));
  setting("Vaultrim", "AutoListen", QStringLiteral("1"));
  setting("Vaultrim", "ReceivingPort", QStringLiteral("11112"));
  setting("GUI", "SecDisp", QStringLiteral("1"));
  start();
  EXPECT_TRUE(window->ui().picDefault->isVisible());
  EXPECT_FALSE(window->ui().picTouch->isVisible());
  EXPECT_EQ(window->ui().SSTab1->currentIndex(), 1);
  // The receiver is started before the disk check, and the secondary display is shown last.
  EXPECT_EQ(parts.calls,
            (QStringList{QStringLiteral("startReceiver 11112"), QStringLiteral("checkDiskSpace"),
                         QStringLiteral("showSecondaryDisplay")}));
}

TEST_F(Startup, ReceiverNeedsBothSwitchAndPortAndOutOfRangeTabFallsBack) {
  setting("Vaultrim", "AutoListen", QStringLiteral("1"));
  // Port 0 keeps the receiver off even though AutoListen is on.
  setting("Vaultrim", "ReceivingPort", QStringLiteral("0"));
  // Tab 9 does not exist, so the first tab is selected.
  setting("GUI", "InitTab", QStringLiteral("9"));
  start();
  EXPECT_FALSE(parts.calls.contains(QStringLiteral("startReceiver 0")));
  EXPECT_TRUE(window->ui().picTouch->isVisible()) << "touch panel is the default";
  EXPECT_EQ(window->ui().SSTab1->currentIndex(), 0);
}

TEST_F(Startup, DamagedDatabaseIsKeptAsideAndTheOperatorTold) {
  // A text file in place of the database makes the load set it aside and create a new one.
  st.write(QStringLiteral("local.mdb"), "this is not a database");
  start();
  ASSERT_FALSE(load->report().databaseSetAside.isEmpty());
  // The set-aside file is the original, unchanged: 22 bytes, the length of the text written.
  EXPECT_EQ(QFile(load->report().databaseSetAside).size(), 22);
  EXPECT_TRUE(hasLocalSchema(st.path(QStringLiteral("local.mdb"))));
  ASSERT_EQ(messages.shown.size(), 1);
  EXPECT_EQ(messages.shown[0].icon, MessageIcon::Warning);
  // The warning names where the damaged file was put, so the operator can find it.
  EXPECT_TRUE(messages.shown[0].text.contains(load->report().databaseSetAside));
  EXPECT_TRUE(errorLog().contains(QStringLiteral("MainForm Form_Load")));
}

TEST_F(Startup, MissingDefaultDatabaseIsLoggedAndTheWindowStillOpens) {
  // Without the template file no database can be created, and the load logs the name of that file
  // and still opens the window.
  QFile::remove(st.path(QStringLiteral("defaultlocal.mdb")));
  start();
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(errorLog().contains(QStringLiteral("defaultlocal.mdb")));
  EXPECT_TRUE(errorLog().contains(QStringLiteral("MainForm Form_Load")));
}

TEST_F(Startup, FolderThatCannotBeMadeIsLoggedAndTheLoadGoesOn) {
  // A file named Output blocks that folder and the folders under it, yet scans/failed is still
  // made.
  st.write(QStringLiteral("Output"), "a file where a folder belongs");
  start();
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(QFileInfo(st.path(QStringLiteral("scans/failed"))).isDir());
  EXPECT_TRUE(errorLog().contains(QStringLiteral("Cannot create folder")));
}

TEST_F(Startup, NonNumericSettingsFallBackAndTheStationStarts) {
  // Each unreadable value falls back to its default: touch panel shown, window maximised, first
  // tab.
  setting("GUI", "TouchScreen", QStringLiteral("yes"));
  setting("GUI", "Maximized", QStringLiteral("no"));
  setting("GUI", "InitTab", QStringLiteral("x"));
  start();
  EXPECT_TRUE(window->ui().picTouch->isVisible());
  EXPECT_TRUE(window->isMaximized());
  EXPECT_EQ(window->ui().SSTab1->currentIndex(), 0);
}

TEST_F(Startup, LowDiskSpaceIsWarnedBelowTheLimitOnly) {
  const struct {
    qint64 free;
    bool warned;
  } cases[] = {{99999999, true}, {100000000, false}, {-1, false}};
  for (const auto &c : cases) {
    // Each case is built by hand instead of calling start(), so availableBytes can be replaced
    // before the load runs.
    station = std::make_unique<Station>(st.root());
    station->messages = &messages;
    // The messages are loaded before the comparison, so the expected text comes from the same
    // tables as the shown one.
    station->language->LoadMessages();
    // The lambda captures the case by reference; it is used only within this iteration.
    station->availableBytes = [&c](const QString &) { return c.free; };
    // Messages are cleared per case so each count concerns only its own run.
    messages.shown.clear();
    window = std::make_unique<MainWindow>(*station, parts);
    load = std::make_unique<MainFormLoad>(*station, *window, parts);
    load->run();
    EXPECT_EQ(messages.shown.size(), c.warned ? 1 : 0) << c.free;
    if (c.warned) {
      EXPECT_EQ(messages.shown[0].text, station->language->message(MessageId::LowDiskSpace));
      EXPECT_EQ(messages.shown[0].icon, MessageIcon::Warning);
    }
    window->mnuExit_Click();
  }
}

TEST_F(Startup, InterruptedWritesAndImportedLeftoversAreTidiedWithoutLosingAnything) {
  // A .part file in the image store is a write that never finished and is removed; the finished
  // file beside it stays.
  st.write(QStringLiteral("dcmimg/1.2.3.dcm.part"), "half an image");
  st.write(QStringLiteral("dcmimg/1.2.4.dcm"), "whole image");
  // A .done file has already been imported and is deleted outright, not moved into failed.
  st.write(QStringLiteral("scans/x.tif.done"), "imported already");
  // Files still being written, hidden ones with a leading dot and .part files, are left in place.
  st.write(QStringLiteral("scans/.detector-writing.tif"), "being written");
  st.write(QStringLiteral("scans/y.tif.part"), "being written");
  start();
  EXPECT_FALSE(st.exists(QStringLiteral("dcmimg/1.2.3.dcm.part")));
  EXPECT_TRUE(st.exists(QStringLiteral("dcmimg/1.2.4.dcm")));
  EXPECT_FALSE(st.exists(QStringLiteral("scans/x.tif.done")));
  EXPECT_FALSE(st.exists(QStringLiteral("scans/failed/x.tif.done")));
  EXPECT_TRUE(st.exists(QStringLiteral("scans/.detector-writing.tif"))) << "the writer's own file";
  EXPECT_TRUE(st.exists(QStringLiteral("scans/y.tif.part")));
  EXPECT_TRUE(
      errorLog().contains(QStringLiteral("Half-written image of an interrupted run removed")));
}
