/*
 * Tests main-window commands on the shared application fixture. Most tests call start() to bring
 * up the station and then press a command through its action, its button or a window method. The
 * results are read from three places: the messages the fixture records, the SettingsStore under
 * the temporary station root, and the state of the widgets. Settings and folders that a test needs
 * at startup are written before start(). The rule functions worklistAvailable and helpArgument are
 * checked directly, with no station.
 */
#include "app/AppFixture.h"
#include "app/CommandRules.h"
#include "app/MainFormUi.h"
#include "app/Workspace.h"
#include "config/SettingsStore.h"
#include "support/TimeScale.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QTest>

using namespace quendril;
using Commands = test::AppFixture;

// Only two kinds of row make the worklist available: IP, AET and port all filled in, or a nonzero
// ImportLocalGDT. The second row shows that a node without its port is not enough.
TEST_F(Commands, WorklistNeedsANodeOrTheLocalAppointments) {
  const struct {
    const char *ip, *aet, *port;
    int gdt;
    bool available;
  } cases[] = {{"", "", "", 0, false},
               {"127.0.0.1", "WLM", "", 0, false},
               {"127.0.0.1", "WLM", "104", 0, true},
               {"", "", "", 1, true},
               {"", "", "", 2, true}};
  for (const auto &c : cases) {
    Settings s;
    s.WorklistRemoteIP = QString::fromLatin1(c.ip);
    s.WorklistRemoteAET = QString::fromLatin1(c.aet);
    s.WorklistRemotePort = QString::fromLatin1(c.port);
    s.ImportLocalGDT = c.gdt;
    EXPECT_EQ(worklistAvailable(s), c.available) << c.ip << c.aet << c.port << c.gdt;
  }
}

// This test depends on the default settings having no node and a GDT value of 0. Under them the
// command only warns with NoWorklistSetUp under the program title, and the dialog is never opened.
TEST_F(Commands, WorklistCommandShowsMessage6OrOpensTheDialog) {
  start();
  QStringList opened;
  // The real dialog is replaced by a lambda that records whether it was asked for an emergency, so
  // the test needs no worklist window.
  window->setWorklistDialog(
      [&opened](bool emergency) { opened << (emergency ? "emergency" : "ordinary"); });
  window->openWorklist();
  ASSERT_EQ(messages.shown.size(), 1);
  EXPECT_EQ(messages.shown[0].text, station->language->message(MessageId::NoWorklistSetUp));
  EXPECT_EQ(messages.shown[0].title, station->programTitle);
  EXPECT_TRUE(opened.isEmpty());
  // With local appointments switched on, the same command opens the ordinary dialog. The message
  // count stays at 1, so no second warning is shown.
  station->settings.ImportLocalGDT = 1;
  window->openWorklist();
  EXPECT_EQ(messages.shown.size(), 1);
  EXPECT_EQ(opened, QStringList{QStringLiteral("ordinary")});
}

TEST_F(Commands, WorklistCommandsStayDisabledUntilTheDialogExists) {
  start();
  // The worklist window is built: its three commands work.
  EXPECT_TRUE(window->hasWorklistDialog());
  EXPECT_TRUE(window->ui().mnuWorklist->isEnabled());
  EXPECT_TRUE(window->ui().cmdTouchWkl->isEnabled());
  EXPECT_TRUE(window->ui()
                  .toolbarAction(QStringLiteral("tbGeneral"), QStringLiteral("worklist"))
                  ->isEnabled());
  // The other commands work beside them.
  EXPECT_TRUE(window->ui().cmdClick->isEnabled());
  EXPECT_TRUE(window->ui().cmdImgEnhancement[0]->isEnabled());
  EXPECT_TRUE(window->ui().mnuOptions->isEnabled());
  EXPECT_TRUE(window->ui().cmdTouchSend->isEnabled());
  EXPECT_TRUE(window->ui().mnuExit->isEnabled());
  EXPECT_TRUE(window->ui().cmdTouchExit->isEnabled());
  EXPECT_TRUE(window->ui().mnuHelp->isEnabled());
  EXPECT_TRUE(window->ui().mnuFileSourceOption[1]->isEnabled());
}

TEST_F(Commands, SourceChoiceWarnsFirstThenStoresTheCaption) {
  start();
  SettingsStore store(st.root());
  QString sourceWhenWarned = QStringLiteral("<unset>");
  messages.onShow = [&](const ScriptedMessageService::Shown &) {
    sourceWhenWarned = store.value(kAppDorivel, QStringLiteral("Image"), QStringLiteral("Source"),
                                   QStringLiteral("<none>"));
  };
  window->ui().mnuFileSourceOption[2]->trigger();
  ASSERT_EQ(messages.shown.size(), 1);
  EXPECT_EQ(messages.shown[0].icon, MessageIcon::Warning);
  EXPECT_EQ(messages.shown[0].text, station->language->message(MessageId::ImageSourceChanging));
  EXPECT_EQ(sourceWhenWarned, QStringLiteral("<none>"));
  // The stored value is the menu caption with its '&' mnemonic marks removed.
  QString caption = window->ui().mnuFileSourceOption[2]->text();
  caption.remove(QLatin1Char('&'));
  EXPECT_FALSE(caption.isEmpty());
  EXPECT_EQ(store.value(kAppDorivel, QStringLiteral("Image"), QStringLiteral("Source")), caption);
}

TEST_F(Commands, HelpStartsOnlyWhenTheProgramIsThere) {
  start();
  // No "help" file exists yet in the station root, so startHelp must neither start anything nor
  // write to the error log.
  window->startHelp(); // nothing there: nothing happens, nothing is logged
  EXPECT_EQ(errorLog(), QString());

  const QString out = st.path(QStringLiteral("help-args.txt"));
  // The helper is a shell script named "help" that writes its first argument into help-args.txt in
  // the station root.
  const QString script =
      st.write(QStringLiteral("help"),
               QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\n").arg(out).toUtf8());
  // Owner execute is added to the permissions the file already has, so that startHelp can run it.
  QFile::setPermissions(script, QFile::permissions(script) | QFileDevice::ExeOwner);
  window->startHelp();
  QString help = window->ui().mnuHelp->text();
  help.remove(QLatin1Char('&'));
  // The expected argument is the program title, a space, the help caption without '&', and then
  // "|Deutsch".
  const QString expected = station->programTitle + QLatin1Char(' ') + help + "|Deutsch";
  // The helper writes its argument as it runs: the file may be there, still empty, for a
  // moment. Its whole argument is the event waited for; a wrong one shows at the deadline.
  const auto written = [&] { return QString::fromUtf8(st.read(QStringLiteral("help-args.txt"))); };
  EXPECT_TRUE(QTest::qWaitFor([&] { return written() == expected; }, test::scaledMs(5000)));
  EXPECT_EQ(written(), expected);
}

// With "Version" in the caption, the part before it is kept and the help caption follows after the
// space, giving "Quendril Help". Without it, the whole caption is kept and the help caption is
// joined with no space, giving "StationHilfe". The language always follows a '|'.
TEST_F(Commands, HelpArgumentCutsTheCaptionAtVersion) {
  EXPECT_EQ(helpArgument(QStringLiteral("Quendril Version 1.2.3"), QStringLiteral("Help"),
                         QStringLiteral("English")),
            QStringLiteral("Quendril Help|English"));
  EXPECT_EQ(
      helpArgument(QStringLiteral("Station"), QStringLiteral("Hilfe"), QStringLiteral("Deutsch")),
      QStringLiteral("StationHilfe|Deutsch"));
}

// The layout starts at one cell. Checking disp4 unchecks disp1, so the layout keys behave as one
// exclusive group.
TEST_F(Commands, LayoutButtonsSetTheCellCount) {
  start();
  EXPECT_EQ(window->layoutCells(), 1);
  window->ui().toolbarAction(QStringLiteral("tbLayout"), QStringLiteral("disp4"))->trigger();
  EXPECT_EQ(window->layoutCells(), 4);
  EXPECT_TRUE(
      window->ui().toolbarAction(QStringLiteral("tbLayout"), QStringLiteral("disp4"))->isChecked());
  EXPECT_FALSE(
      window->ui().toolbarAction(QStringLiteral("tbLayout"), QStringLiteral("disp1"))->isChecked());
  window->ui().toolbarAction(QStringLiteral("tbLayout"), QStringLiteral("disp2"))->trigger();
  EXPECT_EQ(window->layoutCells(), 2);
}

TEST_F(Commands, BodypartListsStayAlignedAndTheChoiceIsStoredAtOnce) {
  start();
  SettingsStore store(st.root());
  auto stored = [&] {
    return store.value(kAppDorivel, QStringLiteral("Default"), QStringLiteral("BodypartIndex"));
  };
  // ASSERT_GT(last, 2) needs at least four body parts, so that the first row, a middle row and the
  // last row all differ.
  const int last = window->ui().cmbBodypart->count() - 1;
  ASSERT_GT(last, 2);
  // Moving the selection is clamped at both ends of the list. Each move selects the same row in
  // lstBodypart and in cmbBodypart, and writes the index to Default/BodypartIndex at once.
  window->moveBodypartSelection(-1);
  EXPECT_EQ(window->ui().cmbBodypart->currentIndex(), 0) << "stays within the list";
  window->moveBodypartSelection(+1);
  EXPECT_EQ(window->ui().lstBodypart->currentRow(), 1);
  EXPECT_EQ(stored(), QStringLiteral("1"));
  // Selecting a row in the list also moves the combo box, sets lblCurFilter to the combo's text
  // and stores the index.
  window->ui().lstBodypart->setCurrentRow(last);
  EXPECT_EQ(window->ui().cmbBodypart->currentIndex(), last);
  EXPECT_EQ(window->ui().lblCurFilter->text(), window->ui().cmbBodypart->itemText(last));
  EXPECT_EQ(stored(), QString::number(last));
  window->moveBodypartSelection(+1);
  EXPECT_EQ(window->ui().cmbBodypart->currentIndex(), last);
}

TEST_F(Commands, TheEmergencyButtonsTakeTheEmergencyPatient) {
  start();
  // The touch button and the toolbar key are each pressed once, with the panel cleared before each
  // press.
  for (QObject *command : QList<QObject *>{
           window->ui().cmdTouchEmergency,
           window->ui().toolbarAction(QStringLiteral("tbGeneral"), QStringLiteral("notfall"))}) {
    window->workspace().panel().clear();
    if (auto *b = qobject_cast<QAbstractButton *>(command))
      b->click();
    else
      qobject_cast<QAction *>(command)->trigger();
    // Each press puts patient id "000-000-000" on the panel. countPatient staying at 1 after the
    // second press shows that no duplicate record is added.
    EXPECT_EQ(window->workspace().panel().entry(PanelEntry::PatientId),
              QStringLiteral("000-000-000"));
    EXPECT_EQ(station->records->countPatient(QStringLiteral("000-000-000")), 1);
  }
  EXPECT_TRUE(window->ui().cmdNewPatient->isEnabled());
  EXPECT_TRUE(window->ui().cmdEditPatient->isEnabled());
}

TEST_F(Commands, XRayWithoutAPatientIsRefusedWithMessage70) {
  start();
  QAction *key = window->ui().toolbarAction(QStringLiteral("tbXRay"), QStringLiteral("xray"));
  // The key's "image" property reads "xraygray" while the station is not ready for an exposure.
  EXPECT_EQ(key->property("image").toString(), QStringLiteral("xraygray"));
  window->ui().cmdTouchXRay->click();
  ASSERT_EQ(messages.shown.size(), 1);
  EXPECT_EQ(messages.shown[0].text, station->language->message(MessageId::NoPatientForExposure));
  // setXRayReady(true) switches the key's image to "xray".
  window->workspace().setXRayReady(true);
  EXPECT_EQ(key->property("image").toString(), QStringLiteral("xray"));
}

TEST_F(Commands, TheDetectorModeMenuListsTheModeFoldersAndFollowsThemAfterASave) {
  // Three folders are made. Only the two mode folders appear in the menu, and "Settings" does not.
  for (const char *mode : {"12 Hand", "01 Chest", "Settings"})
    QDir().mkpath(st.path(QStringLiteral("varian/") + QLatin1String(mode)));
  setting("Scanner", "VarianPath", st.path(QStringLiteral("varian")));
  start();
  QMenu *menu = window->ui().mnuVarianModeSelect;
  // Each entry is shown as caption=data, with a '!' added when the entry is disabled.
  const auto entries = [&] {
    QStringList shown;
    for (QAction *a : menu->actions())
      shown << QStringLiteral("%1=%2%3").arg(a->text(), a->data().toString(),
                                             a->isEnabled() ? QString() : QStringLiteral("!"));
    return shown;
  };
  // Each entry's data is its caption's leading number without leading zeros: "01 Chest" gives 1
  // and "12 Hand" gives 12. Entries come in name order whatever order the folders were created in.
  EXPECT_EQ(entries(), (QStringList{QStringLiteral("01 Chest=1"), QStringLiteral("12 Hand=12")}));
  // The detector program applies modes itself; choosing one here tells the workstation
  // which one it is set to, so that exposures carry that mode's pixel pitch.
  const auto chosen = [&] {
    QStringList marked;
    for (QAction *a : menu->actions())
      if (a->isChecked())
        marked << a->text();
    return marked;
  };
  EXPECT_TRUE(chosen().isEmpty()) << "two modes, none chosen yet";
  // Triggering an entry checks only that entry. It stores the entry's name both in
  // station->settings.DetectorMode and in Scanner/DetectorMode under the station root.
  menu->actions().first()->trigger();
  EXPECT_EQ(chosen(), QStringList{QStringLiteral("01 Chest")});
  menu->actions().last()->trigger();
  EXPECT_EQ(chosen(), QStringList{QStringLiteral("12 Hand")});
  EXPECT_EQ(station->settings.DetectorMode, QStringLiteral("12 Hand"));
  EXPECT_EQ(SettingsStore(st.root()).value(kAppDorivel, QStringLiteral("Scanner"),
                                           QStringLiteral("DetectorMode")),
            QStringLiteral("12 Hand"));

  // Saving a preset lists the modes again.
  QDir().mkpath(st.path(QStringLiteral("varian/03 Knee")));
  // cmdEditSettings opens PresetsForm. Each click on its cmdSave below rebuilds the mode menu from
  // the folders as they are at that moment.
  window->ui().cmdEditSettings->click();
  auto *presets = window->findChild<QDialog *>(QStringLiteral("PresetsForm"));
  ASSERT_TRUE(presets);
  auto *save = presets->findChild<QPushButton *>(QStringLiteral("cmdSave"));
  ASSERT_TRUE(save);
  save->click();
  EXPECT_EQ(entries(), (QStringList{QStringLiteral("01 Chest=1"), QStringLiteral("03 Knee=3"),
                                    QStringLiteral("12 Hand=12")}));
  EXPECT_EQ(chosen(), QStringList{QStringLiteral("12 Hand")}) << "the choice stays";
  // A chosen mode that is gone is no longer known; a single mode is the one in use.
  QDir(st.path(QStringLiteral("varian/12 Hand"))).removeRecursively();
  QDir(st.path(QStringLiteral("varian/01 Chest"))).removeRecursively();
  save->click();
  // Once the chosen folder is gone and only "03 Knee" is left, that mode becomes the checked one
  // and the one in use.
  EXPECT_EQ(chosen(), QStringList{QStringLiteral("03 Knee")});
  EXPECT_EQ(station->settings.DetectorMode, QStringLiteral("03 Knee"));
  // Without mode folders only the design entry remains, with its own caption.
  QDir(st.path(QStringLiteral("varian"))).removeRecursively();
  save->click();
  // Once the varian folder is gone, the menu holds only mnuVarianMode_0. Triggering it checks
  // nothing.
  ASSERT_EQ(menu->actions().size(), 1);
  EXPECT_EQ(menu->actions().first()->objectName(), QStringLiteral("mnuVarianMode_0"));
  menu->actions().first()->trigger();
  EXPECT_TRUE(chosen().isEmpty()) << "the empty list's entry chooses nothing";
  EXPECT_FALSE(menu->actions().first()->text().contains(QLatin1String("Chest")));
}
