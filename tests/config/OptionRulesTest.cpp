// The rules of the options dialog without a window: the tab lock, the input rules,
// the copying of the values into the settings and the checks before storing.
#include "config/OptionInput.h"
#include "config/OptionTabLock.h"
#include "config/OptionValues.h"
#include "config/SettingsTable.h"
#include "support/TempStation.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace quendril;

// Tabs 1 and 6 follow the two cleared flags and show the locked label with a disabled panel. Tab 7
// belongs to the administrator and asks for the password instead. The other tabs stay open.
TEST(OptionTabLock, LockedTabsShowTheLabelAndOpenOnlyForTheAdministrator) {
  SettingsLock flags;
  flags.T1bUc = 0; // detector locked
  flags.T4rs4 = 0; // printers locked
  OptionTabLock lock(flags);
  const struct {
    int tab;
    bool label, password, enabled;
  } cases[] = {
      {0, false, false, true}, {1, true, false, false}, {2, false, false, true},
      {3, false, false, true}, {4, false, false, true}, {5, false, false, true},
      {6, true, false, false}, {7, false, true, false},
  };
  for (const auto &c : cases) {
    // tabSelected says what the tab shows when it is chosen, and panelEnabled says whether its
    // controls can be used; both are checked for each tab.
    const auto view = lock.tabSelected(c.tab);
    EXPECT_EQ(view.lockedLabel, c.label) << c.tab;
    EXPECT_EQ(view.askPassword, c.password) << c.tab;
    EXPECT_EQ(lock.panelEnabled(c.tab), c.enabled) << c.tab;
  }
  EXPECT_FALSE(lock.adminPanelShown());
  // Once the administrator is set, every tab from 0 to 7 opens with no label and no password, and
  // the administrator panel becomes visible.
  lock.setAdministrator(true);
  for (int tab = 0; tab <= 7; ++tab) {
    EXPECT_FALSE(lock.tabSelected(tab).lockedLabel) << tab;
    EXPECT_FALSE(lock.tabSelected(tab).askPassword) << tab;
    EXPECT_TRUE(lock.panelEnabled(tab)) << tab;
  }
  EXPECT_TRUE(lock.adminPanelShown());
}

TEST(OptionTabLock, WithEveryFlagOpenNoTabButTheAdministratorsAsks) {
  // A default-constructed lock is expected to leave the lockable tabs 1, 2, 3 and 6 open, while
  // tab 7 still asks for the password.
  OptionTabLock lock{SettingsLock{}};
  for (int tab : {1, 2, 3, 6}) {
    EXPECT_FALSE(lock.tabSelected(tab).lockedLabel) << tab;
    EXPECT_TRUE(lock.panelEnabled(tab)) << tab;
  }
  EXPECT_TRUE(lock.tabSelected(7).askPassword);
}

// The second field is the lowest port allowed: with 1, port 0 is refused, and with 0 it passes,
// which lets a port be switched off. Empty text passes, as do blanks around the digits. A sign, an
// inner blank, letters, a value above 65535 or one too long for an integer are refused.
TEST(OptionInput, Ports) {
  using option_input::validPort;
  const struct {
    const char *text;
    int lowest;
    bool valid;
  } cases[] = {
      {"", 1, true},      {"104", 1, true},
      {"65535", 1, true}, {"65536", 1, false},
      {"0", 1, false},    {"0", 0, true},
      {"1a", 1, false},   {"-5", 0, false},
      {"1 04", 1, false}, {"99999999999", 0, false},
      {" 104 ", 1, true}, {"+1", 1, false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(validPort(QString::fromLatin1(c.text), c.lowest), c.valid) << c.text;
  // portText drops leading zeros and leaves empty text empty.
  EXPECT_EQ(option_input::portText(QStringLiteral("0104")), QStringLiteral("104"));
  EXPECT_EQ(option_input::portText(QString()), QString());
}

// An AE title may be empty or hold up to 16 characters once the surrounding blanks are trimmed.
// Inner blanks pass, but a backslash, a control character or a non-ASCII letter fails.
TEST(OptionInput, AeTitles) {
  const struct {
    QString text;
    bool valid;
  } cases[] = {
      {QString(), true},
      {QStringLiteral("QUENDRIL"), true},
      {QStringLiteral("ABCDEFGHIJKLMNOP"), true},     // 16
      {QStringLiteral("ABCDEFGHIJKLMNOPQ"), false},   // 17
      {QStringLiteral("  ABCDEFGHIJKLMNOP  "), true}, // blanks around do not count
      {QStringLiteral("STORE SCP-1"), true},
      {QStringLiteral("BACK\\SLASH"), false},
      {QStringLiteral("TAB\tX"), false},
      {QStringLiteral("RÖNTGEN"), false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(option_input::validAeTitle(c.text), c.valid) << c.text.toStdString();
}

TEST(OptionInput, NumbersAndTheImageFolder) {
  using option_input::wholeNumber;
  // wholeNumber gives a value only for a whole number inside the inclusive range; empty or
  // fractional text gives none.
  EXPECT_EQ(wholeNumber(QStringLiteral("300"), 1, 32767), 300);
  EXPECT_FALSE(wholeNumber(QStringLiteral("0"), 1, 32767));
  EXPECT_FALSE(wholeNumber(QStringLiteral("32768"), 1, 32767));
  EXPECT_FALSE(wholeNumber(QString(), 1, 32767));
  EXPECT_FALSE(wholeNumber(QStringLiteral("3.5"), 1, 32767));
  // storageFolder adds the trailing slash only when it is missing.
  EXPECT_EQ(option_input::storageFolder(QStringLiteral("/data/images")),
            QStringLiteral("/data/images/"));
  EXPECT_EQ(option_input::storageFolder(QStringLiteral("/data/images/")),
            QStringLiteral("/data/images/"));
  // Only an absolute path counts, and empty text does not.
  EXPECT_TRUE(option_input::absoluteFolder(QStringLiteral("/data")));
  EXPECT_FALSE(option_input::absoluteFolder(QStringLiteral("data")));
  EXPECT_FALSE(option_input::absoluteFolder(QString()));
}

namespace {

// Gives each field the dialog copies a value that differs from its default, so that a round trip
// which loses or swaps a field shows up in the comparison.
Settings unusualSettings(const QString &root) {
  Settings s = defaultSettings(root);
  s.StudyDelete = 5;
  s.AutoDelete = 1;
  s.RequestAutoDelete = 1;
  s.UniquePatientID = 1;
  s.DontKeepPatient = 1;
  s.AutoCheckSend = 1;
  s.ExEdge = 1;
  s.Institution = QStringLiteral("St. Elsewhere");
  s.Mod = QStringLiteral("SC");
  s.Modality_Index = 2;
  s.Modality_Handle = QStringLiteral("MG");
  s.ScanUI = true;
  s.DPI = 600;
  s.ColorType = QStringLiteral("GREY");
  s.LocalAET = QStringLiteral("QUENDRIL");
  // Each of the three remote nodes gets its own title, address and port, so a mix-up between index
  // positions is caught.
  for (int i = 0; i < 3; ++i)
    s.Remote[i] = {QStringLiteral("ARCH%1").arg(i), QStringLiteral("10.0.0.%1").arg(i + 1),
                   QString::number(104 + i)};
  s.ReceivingPort = 11112;
  s.AutoListen = 1;
  s.ServerSettings = 0;
  s.DicomQuery = 1;
  s.QueryLocalAET = QStringLiteral("QLOCAL");
  s.QueryRemoteIP = QStringLiteral("10.1.1.1");
  s.QueryRemoteAET = QStringLiteral("QREMOTE");
  s.QueryRemotePort = QStringLiteral("4242");
  s.DBServer = QStringLiteral("dbhost");
  s.PatientQuery = {QStringLiteral("PQ"), QStringLiteral("10.2.2.2"), QStringLiteral("5678")};
  s.WorklistLocalAET = QStringLiteral("WLOCAL");
  s.WorklistRemoteAET = QStringLiteral("WREMOTE");
  s.WorklistRemoteIP = QStringLiteral("10.3.3.3");
  s.WorklistRemotePort = QStringLiteral("107");
  s.WorklistDebug = 1;
  s.ImportLocalGDT = 1;
  s.Language = 2;
  s.InitTab = 2;
  s.SecDisp = 1;
  s.UpdateSecDisp = 1;
  s.VerticalRuler = false;
  s.TouchScreen = 0;
  s.PatientCaptions = 1;
  s.FontType = QStringLiteral("DejaVu Sans");
  s.FontSize = 36;
  s.FontBold = true;
  s.FontItalic = true;
  s.ImageStorageDir = QStringLiteral("/srv/images/");
  // The lock flags are mixed, so each one must be copied on its own.
  s.Lock = SettingsLock{0, 1, 0, 1, 1};
  return s;
}

/// Every stored text of the settings, as SaveSettings would write it.
QStringList storedTexts(Settings s) {
  QStringList texts;
  // Keys the table marks as not saved are skipped, so fields that are never stored cannot make the
  // lists differ.
  for (const auto &def : settings_table::dorivelKeys())
    if (def.save)
      texts << def.section + QLatin1Char('/') + def.key + QLatin1Char('=') +
                   settings_table::format(def, s);
  // The lock flags are not in the table; they are added as one string of five digits in a fixed
  // order.
  texts << QStringLiteral("lock=%1%2%3%4%5")
               .arg(s.Lock.T1bUc)
               .arg(s.Lock.T2bCu)
               .arg(s.Lock.T3CbU)
               .arg(s.Lock.T4rs4)
               .arg(s.Lock.Xmlt1);
  return texts;
}

} // namespace

TEST(OptionValues, OpeningAndConfirmingChangesNoSetting) {
  test::TempStation st(false);
  for (const Settings &original : {defaultSettings(st.root()), unusualSettings(st.root())}) {
    const OptionValues v = optionValuesFrom(original);
    // The target starts from another root and another lock. Equal lists therefore prove that
    // applyOptionValues overwrites every stored field, the lock included, instead of leaving the
    // old values in place.
    Settings confirmed = defaultSettings(QStringLiteral("/elsewhere"));
    confirmed.Lock = SettingsLock{1, 1, 1, 1, 0};
    applyOptionValues(v, confirmed);
    EXPECT_EQ(storedTexts(confirmed), storedTexts(original));
    // The copy of the institution and the modality text are derived from the applied values as
    // well.
    EXPECT_EQ(confirmed.InstitutionCopy, original.Institution);
    EXPECT_EQ(confirmed.ModalityText, original.Modality_Handle);
  }
}

TEST(OptionValues, EmptyWeeksStoreOneWeekAndTheFolderGetsItsSlash) {
  test::TempStation st(false);
  Settings s = defaultSettings(st.root());
  OptionValues v = optionValuesFrom(s);
  // Cleared weeks are stored as 1, and a folder without a trailing slash gets one.
  v.weeks.clear();
  v.imageStorageDir = QStringLiteral("/srv/xray");
  applyOptionValues(v, s);
  EXPECT_EQ(s.StudyDelete, 1);
  EXPECT_EQ(s.ImageStorageDir, QStringLiteral("/srv/xray/"));
  // An emptied folder field never makes the file system's root the image store.
  v.imageStorageDir = QStringLiteral("  ");
  applyOptionValues(v, s);
  EXPECT_EQ(s.ImageStorageDir, QStringLiteral("/srv/xray/"));
}

TEST(OptionValues, TheQueryNodeIsTheArchiveWhenServerSettingsAreUsed) {
  test::TempStation st(false);
  Settings s = unusualSettings(st.root());
  OptionValues v = optionValuesFrom(s);
  v.localAet = QStringLiteral("NEWLOCAL");
  v.remoteAet[0] = QStringLiteral("NEWARCH");
  // With useServer set, the query fields take the local AET and remote node 0's title, address and
  // port. When it is cleared again, they return to the query values the OptionValues has held
  // since opening.
  v.useServer = true;
  applyOptionValues(v, s);
  EXPECT_EQ(s.ServerSettings, 1);
  EXPECT_EQ(s.QueryLocalAET, QStringLiteral("NEWLOCAL"));
  EXPECT_EQ(s.QueryRemoteAET, QStringLiteral("NEWARCH"));
  EXPECT_EQ(s.QueryRemoteIP, QStringLiteral("10.0.0.1"));
  EXPECT_EQ(s.QueryRemotePort, QStringLiteral("104"));
  v.useServer = false;
  applyOptionValues(v, s);
  EXPECT_EQ(s.QueryLocalAET, QStringLiteral("QLOCAL"));
  EXPECT_EQ(s.QueryRemoteAET, QStringLiteral("QREMOTE"));
  EXPECT_EQ(s.QueryRemoteIP, QStringLiteral("10.1.1.1"));
  EXPECT_EQ(s.QueryRemotePort, QStringLiteral("4242"));
}

TEST(OptionValues, ChangedValuesAreCheckedBeforeAnythingIsStored) {
  test::TempStation st(false);
  const OptionValues opened = optionValuesFrom(unusualSettings(st.root()));
  // Each case changes one field of a copy of the opened values and names the control and the
  // message that checkOptionValues is expected to report.
  const struct {
    const char *what;
    std::function<void(OptionValues &)> change;
    const char *control; // empty: nothing to report
    MessageId message;
  } cases[] = {
      {"port too high", [](OptionValues &v) { v.remotePort[1] = QStringLiteral("65536"); },
       "txtRemotePort_1", MessageId::BadPort},
      {"port zero", [](OptionValues &v) { v.remotePort[0] = QStringLiteral("0"); },
       "txtRemotePort_0", MessageId::BadPort},
      {"port emptied", [](OptionValues &v) { v.remotePort[2].clear(); }, "", {}},
      {"receiving port off", [](OptionValues &v) { v.rcvPort = QStringLiteral("0"); }, "", {}},
      {"receiving port letters", [](OptionValues &v) { v.rcvPort = QStringLiteral("11x"); },
       "txtRcvPort", MessageId::BadPort},
      {"worklist port", [](OptionValues &v) { v.worklist[3] = QStringLiteral("port"); },
       "txtWorklist_3", MessageId::BadPort},
      {"patient query port", [](OptionValues &v) { v.quPort = QStringLiteral("100000"); },
       "txtQuPort", MessageId::BadPort},
      {"local AE 17", [](OptionValues &v) { v.localAet = QStringLiteral("ABCDEFGHIJKLMNOPQ"); },
       "txtLocalAET", MessageId::BadAeTitle},
      {"remote AE backslash", [](OptionValues &v) { v.remoteAet[2] = QStringLiteral("A\\B"); },
       "txtRemoteAET_2", MessageId::BadAeTitle},
      {"worklist AE", [](OptionValues &v) { v.worklist[1] = QString(17, QLatin1Char('W')); },
       "txtWorklist_1", MessageId::BadAeTitle},
      {"query AE", [](OptionValues &v) { v.query[2] = QString(20, QLatin1Char('Q')); },
       "txtQuery_2", MessageId::BadAeTitle},
      {"query AE not used",
       [](OptionValues &v) {
         // With server settings in use the query fields are not used, so a query title that is too
         // long is not reported.
         v.useServer = true;
         v.query[2] = QString(20, QLatin1Char('Q'));
       },
       "",
       {}},
      {"patient query AE", [](OptionValues &v) { v.quAet = QStringLiteral("PQ\x01"); }, "txtQuAET",
       MessageId::BadAeTitle},
      {"procedure step AE", [](OptionValues &v) { v.mppsAet = QString(17, QLatin1Char('M')); },
       "txtMppsAET", MessageId::BadAeTitle},
      {"procedure step port", [](OptionValues &v) { v.mppsPort = QStringLiteral("0"); },
       "txtMppsPort", MessageId::BadPort},
      {"resolution", [](OptionValues &v) { v.dpi = QStringLiteral("0"); }, "txtDPI",
       MessageId::BadNumber},
      {"resolution empty", [](OptionValues &v) { v.dpi.clear(); }, "txtDPI", MessageId::BadNumber},
      {"font size", [](OptionValues &v) { v.fontSize = QStringLiteral("40000"); }, "txtFontSize",
       MessageId::BadNumber},
      {"relative folder", [](OptionValues &v) { v.imageStorageDir = QStringLiteral("images"); },
       "txtImageStorageDir", MessageId::ImageStoreNotFullPath},
      {"good values",
       [](OptionValues &v) {
         // Values at the edges of their ranges, 16 characters and port 65535, must pass.
         v.localAet = QStringLiteral("ABCDEFGHIJKLMNOP");
         v.remotePort[0] = QStringLiteral("65535");
         v.rcvPort = QStringLiteral("104");
       },
       "",
       {}},
  };
  for (const auto &c : cases) {
    // Each case starts from a fresh copy, so earlier changes cannot leak in.
    OptionValues now = opened;
    c.change(now);
    // Passing the opened values as well lets the check judge only what was changed.
    const auto problem = checkOptionValues(now, opened);
    if (!*c.control) {
      // The streamed text is evaluated only when the expectation fails, that is when a problem
      // exists, so dereferencing it there always has a value.
      EXPECT_FALSE(problem) << c.what << ": " << problem->control.toStdString();
      continue;
    }
    // ASSERT ends the test here when no problem is found, so the lines below never read an empty
    // result.
    ASSERT_TRUE(problem) << c.what;
    EXPECT_EQ(problem->control, QString::fromLatin1(c.control)) << c.what;
    EXPECT_EQ(problem->message, c.message) << c.what;
    // Each reported problem must also name the label keys for its message.
    EXPECT_FALSE(problem->labelKeys.isEmpty()) << c.what;
  }
}

TEST(OptionValues, ValuesLeftAsTheyWereAreNotJudged) {
  // A hand-edited store may hold what the dialog would refuse; a locked panel cannot
  // be corrected, so confirming the dialog must not be refused for it.
  test::TempStation st(false);
  Settings s = unusualSettings(st.root());
  // A 20-character title and port 99999 would both be refused if typed into the dialog.
  s.Remote[1].AET = QString(20, QLatin1Char('X'));
  s.Remote[1].Port = QStringLiteral("99999");
  const OptionValues opened = optionValuesFrom(s);
  // Comparing the opened values with themselves finds nothing, and applying them keeps the stored
  // values unchanged.
  EXPECT_FALSE(checkOptionValues(opened, opened));
  Settings confirmed = s;
  applyOptionValues(opened, confirmed);
  EXPECT_EQ(confirmed.Remote[1].AET, s.Remote[1].AET);
  EXPECT_EQ(confirmed.Remote[1].Port, s.Remote[1].Port);
}

TEST(OptionValues, AnImageFolderThatCannotBeMadeIsRefused) {
  test::TempStation st(false);
  // A plain file stands where a parent folder would be, so the folder below it cannot be made.
  const QString blocker = st.write(QStringLiteral("plainfile"), "not a folder");
  const OptionValues opened = optionValuesFrom(unusualSettings(st.root()));
  OptionValues now = opened;
  now.imageStorageDir = blocker + QStringLiteral("/images");
  auto problem = checkOptionValues(now, opened);
  ASSERT_TRUE(problem);
  EXPECT_EQ(problem->message, MessageId::ImageStoreNotUsable);
  // The message argument is the folder as it would be stored, with its trailing slash.
  EXPECT_EQ(problem->args, QStringList{blocker + QStringLiteral("/images/")});
  // A new folder that can be made is made, ready for the first image.
  now.imageStorageDir = st.path(QStringLiteral("new/store"));
  // checkOptionValues therefore changes the file system whenever the chosen folder is new.
  EXPECT_FALSE(checkOptionValues(now, opened));
  EXPECT_TRUE(QDir(st.path(QStringLiteral("new/store"))).exists());
}
