// The options dialog from the settings menu: what it shows, what OK stores and sets
// going, what Cancel and bad input leave alone, the administrator's lock with its
// password, and the appointment import program.
#include "app/AppFixture.h"
#include "app/OptionForm.h"
#include "app/OptionFormSave.h"
#include "app/PasswordForm.h"
#include "app/ProcessTools.h"
#include "app/RunningStation.h"
#include "app/WorkstationParts.h"
#include "config/IniFile.h"
#include "config/PasswordCheck.h"
#include "dicomnet/PrinterList.h"
#include "dicomnet/PrinterListWidget.h"
#include "support/DicomPeer.h"
#include "support/TestLock.h"
#include "support/TimeScale.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <csignal>

using namespace quendril;

namespace {

// Helpers that open the options dialog through the main menu and read back what it wrote.
struct Options : test::AppFixture {
  /// Opens the options from the menu and runs `inside` while the dialog is open;
  /// `inside` closes it (a dialog still open afterwards is cancelled).
  void withOptions(const std::function<void(OptionForm &)> &inside) {
    bool seen = false;
    // The lambda captures locals by reference; this holds because trigger() below blocks in the
    // modal dialog until it closes, and the zero-delay timer fires inside that dialog's event
    // loop.
    QTimer::singleShot(0, [&] {
      auto *form = qobject_cast<OptionForm *>(QApplication::activeModalWidget());
      if (!form) {
        ADD_FAILURE() << "no options dialog is open";
        return;
      }
      seen = true;
      inside(*form);
      // Cancelling a dialog that is still open lets trigger() return.
      if (form->isVisible())
        form->cmdCancel_Click();
    });
    window->ui().mnuOptions->trigger();
    EXPECT_TRUE(seen);
  }

  // Reads a new SettingsStore on the station folder, so the value is what reached disk, not what
  // the running station holds; "<missing>" marks an absent entry.
  QString stored(const char *section, const char *key) {
    return SettingsStore(st.root())
        .find(kAppDorivel, QString::fromLatin1(section), QString::fromLatin1(key))
        .value_or(QStringLiteral("<missing>"));
  }

  // Lock flags are read from rerevizi.dat, section Rerevizi, with "<missing>" when absent.
  QString lockFlag(const char *key) {
    return ReadIniString(QStringLiteral("Rerevizi"), QString::fromLatin1(key),
                         QStringLiteral("<missing>"), st.path(QStringLiteral("rerevizi.dat")));
  }

  // Shown texts have their placeholders filled, so only the table text before its first '%' is
  // compared, as a prefix of each shown text.
  bool messageShown(MessageId id) {
    const QString text = station->language->message(id);
    for (const auto &m : messages.shown)
      if (m.text.startsWith(text.section(QLatin1Char('%'), 0, 0)))
        return true;
    return false;
  }
};

// A field the password form rejects shows a pure red background.
bool isRed(QLineEdit *field) {
  return field->palette().color(QPalette::Base) == QColor(255, 0, 0);
}

} // namespace

// The dialog opens on tab 0 with the stored values, and the query switches enable their fields;
// cancel writes nothing and creates no lock file.
TEST_F(Options, TheMenuEntryShowsTheCurrentSettingsAndCancelKeepsThem) {
  setting("Vaultrim", "LocalAET", QStringLiteral("QUENDRIL"));
  setting("Vaultrim", "Remote1_Port", QStringLiteral("104"));
  setting("Query", "DicomQuery", QStringLiteral("1"));
  start();
  ASSERT_NE(window->ui().mnuOptions, nullptr);
  EXPECT_TRUE(window->ui().mnuOptions->isEnabled());
  // Only the keys the dialog looks up from here on count as missing.
  station->language->clearMissingKeys();
  withOptions([&](OptionForm &form) {
    // Every caption of the dialog comes from the language tables.
    EXPECT_TRUE(station->language->missingKeys().isEmpty())
        << QStringList(station->language->missingKeys().values()).join(u' ').toStdString();
    // Eight tabs, the first selected.
    EXPECT_EQ(form.SSTabOptions->count(), 8);
    EXPECT_EQ(form.SSTabOptions->currentIndex(), 0);
    EXPECT_EQ(form.SSTabOptions->tabText(2),
              station->language->ComponentText(QStringLiteral("SSTabOptions_2")));
    EXPECT_EQ(form.txtLocalAET->text(), QStringLiteral("QUENDRIL"));
    EXPECT_EQ(form.txtRemotePort[0]->text(), QStringLiteral("104"));
    EXPECT_EQ(form.cboModality->currentText(), QStringLiteral("CR"));
    EXPECT_EQ(form.cmbMonth->currentText(), QStringLiteral("3"));
    EXPECT_EQ(form.cboLanguage->count(), 3);
    // The printer list widget is the one held as picPrinter.
    EXPECT_EQ(form.findChild<PrinterListWidget *>(), form.picPrinter);
    EXPECT_TRUE(form.picAdmin->isHidden());
    // The query fields follow the two switches.
    const struct {
      bool query, server, serverEnabled, fieldsEnabled;
    } cases[] = {{true, false, true, true},
                 {true, true, true, false},
                 {false, true, false, false},
                 {false, false, false, false}};
    for (const auto &c : cases) {
      form.chkDcmQuery->setChecked(c.query);
      form.chkUseServer->setChecked(c.server);
      EXPECT_EQ(form.chkUseServer->isEnabled(), c.serverEnabled);
      for (QLineEdit *field : form.txtQuery)
        EXPECT_EQ(field->isEnabled(), c.fieldsEnabled);
    }
    // A change that cancel must throw away.
    form.txtLocalAET->setText(QStringLiteral("CHANGED"));
    form.cmdCancel_Click();
    EXPECT_FALSE(form.isVisible());
  });
  EXPECT_EQ(stored("Vaultrim", "LocalAET"), QStringLiteral("QUENDRIL"));
  EXPECT_EQ(station->settings.LocalAET, QStringLiteral("QUENDRIL"));
  EXPECT_FALSE(st.exists(QStringLiteral("rerevizi.dat")));
}

// OK writes every changed value, applies them to the station and the main window, and writes the
// lock flags.
TEST_F(Options, OkStoresEveryChangeAndTheWindowFollows) {
  start();
  ASSERT_TRUE(window->ui().picTouch->isVisibleTo(window.get()));
  const int languageBefore = station->settings.Language;
  const QString store = st.path(QStringLiteral("store2"));
  withOptions([&](OptionForm &form) {
    form.txtLocalAET->setText(QStringLiteral("NEWAET"));
    form.txtRemotePort[1]->setText(QStringLiteral("4242"));
    // No month chosen; the StudyDelete value this stores is checked below.
    form.cmbMonth->setCurrentIndex(-1);
    form.txtImageStorageDir->setText(store);
    form.chkTouchScreen->setChecked(false);
    // Picks a language other than the current one, so the restart notice appears.
    form.cboLanguage->setCurrentIndex(languageBefore == 2 ? 1 : 2);
    form.SSTabOptions->setCurrentIndex(4);
    EXPECT_TRUE(form.cmdOK_Click());
    EXPECT_FALSE(form.isVisible());
  });
  EXPECT_EQ(stored("Vaultrim", "LocalAET"), QStringLiteral("NEWAET"));
  EXPECT_EQ(stored("Vaultrim", "Remote2_Port"), QStringLiteral("4242"));
  EXPECT_EQ(stored("Image", "StudyDelete"), QStringLiteral("1"));
  // The storage folder is stored with a trailing slash and created on disk.
  EXPECT_EQ(stored("Position", "ImageStorageDir"), store + QLatin1Char('/'));
  EXPECT_EQ(stored("GUI", "TouchScreen"), QStringLiteral("0"));
  EXPECT_EQ(stored("GUI", "Language"), QString::number(languageBefore == 2 ? 1 : 2));
  EXPECT_EQ(lockFlag("T1bUc"), QStringLiteral("1"));
  EXPECT_EQ(lockFlag("Xmlt1"), QStringLiteral("0"));
  EXPECT_EQ(station->settings.LocalAET, QStringLiteral("NEWAET"));
  EXPECT_EQ(station->settings.ImageStorageDir, store + QLatin1Char('/'));
  EXPECT_TRUE(QDir(store).exists());
  // Turning the touch screen off hides picTouch and shows picDefault.
  EXPECT_FALSE(window->ui().picTouch->isVisibleTo(window.get()));
  EXPECT_TRUE(window->ui().picDefault->isVisibleTo(window.get()));
  EXPECT_TRUE(messageShown(MessageId::LanguageAfterRestart));
  // The port did not change, but the AE title the receiver answers to did: a running
  // receiver starts again with it.
  EXPECT_TRUE(parts.calls.contains(QStringLiteral("applyReceiverPort")));
}

// Each OK with a receiver port asks the parts to apply it once; when that is refused, a critical
// message names the port and the reason, while the new port stays stored.
TEST_F(Options, APortChangeMovesTheReceiverAndARefusalIsTold) {
  start();
  withOptions([&](OptionForm &form) {
    form.txtRcvPort->setText(QStringLiteral("11112"));
    form.chkAutoListen->setChecked(true);
    EXPECT_TRUE(form.cmdOK_Click());
  });
  // One OK, one apply of the port.
  EXPECT_EQ(parts.calls.count(QStringLiteral("applyReceiverPort")), 1);
  EXPECT_EQ(station->settings.ReceivingPort, 11112);
  EXPECT_FALSE(messageShown(MessageId::ReceiverCannotListen));

  // From here on applying the receiver port fails with this text.
  parts.receiverRefusal = QStringLiteral("the port is taken");
  withOptions([&](OptionForm &form) {
    form.txtRcvPort->setText(QStringLiteral("11113"));
    EXPECT_TRUE(form.cmdOK_Click());
  });
  EXPECT_EQ(parts.calls.count(QStringLiteral("applyReceiverPort")), 2);
  ASSERT_FALSE(messages.shown.isEmpty());
  EXPECT_EQ(messages.shown.last().icon, MessageIcon::Critical);
  EXPECT_TRUE(messages.shown.last().text.contains(QStringLiteral("11113")));
  EXPECT_TRUE(messages.shown.last().text.contains(QStringLiteral("the port is taken")));
  // The refused port was still written.
  EXPECT_EQ(stored("Vaultrim", "ReceivingPort"), QStringLiteral("11113"));
}

// Ticking the secondary display opens it at once; without its monitor the operator is
// told instead of nothing happening, and unticking closes it.
TEST_F(Options, TheSecondaryDisplayFollowsItsSwitchAndSaysWhenItHasNoMonitor) {
  // Each step sets whether a monitor exists and the switch state, then expects exactly one call
  // whose name contains "Secondary", with a notice only when ticked without a monitor.
  start();
  parts.calls.clear();
  const struct {
    bool monitor;
    bool tick;
    QString call;
    bool told;
  } steps[] = {{false, true, QStringLiteral("showSecondaryDisplay"), true},
               {false, false, QStringLiteral("closeSecondaryDisplay"), false},
               {true, true, QStringLiteral("showSecondaryDisplay"), false}};
  for (const auto &step : steps) {
    parts.secondaryMonitor = step.monitor;
    parts.calls.clear();
    messages.shown.clear();
    withOptions([&](OptionForm &form) {
      form.chkSecDisp->setChecked(step.tick);
      EXPECT_TRUE(form.cmdOK_Click());
    });
    // filter() keeps every recorded call containing "Secondary", so a second show or close would
    // fail this.
    EXPECT_EQ(parts.calls.filter(QStringLiteral("Secondary")), QStringList{step.call});
    EXPECT_EQ(messageShown(MessageId::NoSecondaryMonitor), step.told) << step.monitor << step.tick;
  }
}

// When the secondary display is on at start but has no monitor, the notice goes to status panel 1,
// line breaks turned into spaces, instead of a message box.
TEST_F(Options, ASecondaryDisplayWithoutItsMonitorAtStartIsANotice) {
  setting("GUI", "SecDisp", QStringLiteral("1"));
  parts.secondaryMonitor = false;
  start();
  EXPECT_TRUE(messages.shown.isEmpty()) << "no question at every start";
  EXPECT_EQ(window->ui().StatusBar1Panel[1]->text(),
            station->language->message(MessageId::NoSecondaryMonitor)
                .replace(QLatin1Char('\n'), QLatin1Char(' ')));
}

// Each case enters one bad value, moves to tab 5 and expects OK to fail, the dialog to stay open
// on the tab that holds the field, and one message naming the field's label with every placeholder
// filled. 70000 and 65536 exceed the port range up to 65535, 17-character AE titles exceed the 16
// characters DICOM allows, and the storage folder must be absolute.
TEST_F(Options, BadInputKeepsTheDialogOpenAndStoresNothing) {
  start();
  const struct {
    const char *control;
    QString text;
    int tab;
    const char *labelKey;
  } cases[] = {
      {"txtRemotePort_0", QStringLiteral("70000"), 2, "OptionForm.lblNode_0"},
      {"txtLocalAET", QStringLiteral("ABCDEFGHIJKLMNOPQ"), 2, "OptionForm.lblLocalAET"},
      {"txtRemoteAET_1", QStringLiteral("AE\\B"), 2, "OptionForm.lblNode_1"},
      {"txtRcvPort", QStringLiteral("65536"), 2, "OptionForm.lblRcvPort"},
      {"txtDPI", QStringLiteral("0"), 1, "OptionForm.lblDPI"},
      {"txtWorklist_3", QStringLiteral("99999"), 3, "OptionForm.lblWorklist_3"},
      {"txtQuAET", QString(17, QLatin1Char('Q')), 4, "OptionForm.lblQuAET"},
      {"txtMppsPort", QStringLiteral("70000"), 2, "OptionForm.lblMppsPort"},
      {"txtImageStorageDir", QStringLiteral("relative/images"), 0, "OptionForm.lblImageStorageDir"},
  };
  for (const auto &c : cases) {
    messages.shown.clear();
    withOptions([&](OptionForm &form) {
      auto *field = form.findChild<QLineEdit *>(QString::fromLatin1(c.control));
      ASSERT_NE(field, nullptr) << c.control;
      field->setText(c.text);
      form.SSTabOptions->setCurrentIndex(5);
      EXPECT_FALSE(form.cmdOK_Click()) << c.control;
      EXPECT_TRUE(form.isVisible()) << c.control;
      // The dialog switched back to the tab holding the bad field.
      EXPECT_EQ(form.SSTabOptions->currentIndex(), c.tab) << c.control;
      ASSERT_EQ(messages.shown.size(), 1) << c.control;
      // The label is compared trimmed and without its colon.
      QString label = station->language->TitleText(QString::fromLatin1(c.labelKey)).trimmed();
      label.remove(QLatin1Char(':'));
      EXPECT_TRUE(messages.shown[0].text.contains(label))
          << c.control << ": " << messages.shown[0].text.toStdString();
      EXPECT_FALSE(messages.shown[0].text.contains(QLatin1Char('%'))) << c.control;
      form.cmdCancel_Click();
    });
  }
  // After all cases nothing was written, DPI is still 300 and the receiver was never touched.
  EXPECT_EQ(stored("Vaultrim", "LocalAET"), QStringLiteral("<missing>"));
  EXPECT_EQ(stored("Vaultrim", "ReceivingPort"), QStringLiteral("<missing>"));
  EXPECT_EQ(station->settings.DPI, 300);
  EXPECT_FALSE(parts.calls.contains(QStringLiteral("applyReceiverPort")));
}

// The detector tab lists the detector program's modes, each with its pixel pitch and
// whether that pitch is calibrated at the detector plane; a pitch that is no length is
// refused with the mode named, and an empty pitch means "not known".
TEST_F(Options, EachDetectorModeKeepsItsPixelPitch) {
  // One folder per detector mode under the detector program's path gives the rows; each mode is
  // stored as "pitch|calibrated flag".
  for (const char *mode : {"01 Chest", "12 Hand"})
    QDir().mkpath(st.path(QStringLiteral("varian/") + QLatin1String(mode)));
  setting("Scanner", "VarianPath", st.path(QStringLiteral("varian")));
  setting("DetectorModes", "12 Hand", QStringLiteral("0.1|0"));
  start();
  withOptions([&](OptionForm &form) {
    auto *chest = form.findChild<QLineEdit *>(QStringLiteral("txtModePitch_0"));
    auto *hand = form.findChild<QLineEdit *>(QStringLiteral("txtModePitch_1"));
    auto *chestCalibrated = form.findChild<QCheckBox *>(QStringLiteral("chkModeCalibrated_0"));
    ASSERT_TRUE(chest && hand && chestCalibrated);
    EXPECT_EQ(form.findChild<QLabel *>(QStringLiteral("lblModeName_0"))->text(),
              QStringLiteral("01 Chest"));
    EXPECT_EQ(chest->text(), QString());
    EXPECT_EQ(hand->text(), QStringLiteral("0.1"));
    // "fine" is no length: OK fails, names the mode and switches to tab 1.
    chest->setText(QStringLiteral("fine"));
    EXPECT_FALSE(form.cmdOK_Click());
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].text,
              station->language->message(MessageId::BadPixelPitch).arg("01 Chest"));
    EXPECT_EQ(form.SSTabOptions->currentIndex(), 1);
    // A decimal comma is stored as a point.
    chest->setText(QStringLiteral("0,139"));
    chestCalibrated->setChecked(true);
    // An emptied pitch is stored as "|0", meaning not known.
    hand->clear();
    EXPECT_TRUE(form.cmdOK_Click());
  });
  EXPECT_EQ(stored("DetectorModes", "01 Chest"), QStringLiteral("0.139|1"));
  EXPECT_EQ(stored("DetectorModes", "12 Hand"), QStringLiteral("|0"));
  EXPECT_EQ(station->settings.DetectorPitches.value(QStringLiteral("01 Chest")),
            (DetectorPitch{QStringLiteral("0.139"), true}));
  // Exiting and starting again reads the values back from the store.
  window->mnuExit_Click();
  start();
  withOptions([&](OptionForm &form) {
    EXPECT_EQ(form.findChild<QLineEdit *>(QStringLiteral("txtModePitch_0"))->text(),
              QStringLiteral("0.139"));
    EXPECT_TRUE(form.findChild<QCheckBox *>(QStringLiteral("chkModeCalibrated_0"))->isChecked());
    EXPECT_EQ(form.findChild<QLineEdit *>(QStringLiteral("txtModePitch_1"))->text(), QString());
  });
}

// The port and dpi fields drop every non-digit, so "1a2-b3 " becomes "123", and Backspace still
// works; typing leaves the font field at Arial.
TEST_F(Options, PortAndResolutionFieldsTakeDigitsOnly) {
  start();
  withOptions([&](OptionForm &form) {
    for (QLineEdit *field :
         {form.txtRcvPort, form.txtRemotePort[0], form.txtRemotePort[2], form.txtDPI}) {
      field->clear();
      QTest::keyClicks(field, QStringLiteral("1a2-b3 "));
      EXPECT_EQ(field->text(), QStringLiteral("123")) << field->objectName().toStdString();
      QTest::keyClick(field, Qt::Key_Backspace);
      EXPECT_EQ(field->text(), QStringLiteral("12"));
    }
    QTest::keyClicks(form.txtFontType, QStringLiteral("Comic"));
    EXPECT_EQ(form.txtFontType->text(), QStringLiteral("Arial"));
    form.cmdCancel_Click();
  });
}

// The font and folder choosers are replaceable functions on the form; an empty result leaves the
// fields as they were, while a chosen font fills type and size and has its bold and italic stored
// as "True".
TEST_F(Options, TheFontAndFolderChoosersFillTheirFields) {
  start();
  const QString folder = st.path(QStringLiteral("chosen"));
  QString folderTitle;
  withOptions([&](OptionForm &form) {
    // Choosers that are cancelled change nothing.
    form.chooseFont = [](const QFont &) { return std::optional<QFont>(); };
    form.chooseFolder = [](const QString &, const QString &) { return QString(); };
    form.cmdEditFont->click();
    form.cmdBrowseStorage->click();
    EXPECT_EQ(form.txtFontType->text(), QStringLiteral("Arial"));
    EXPECT_EQ(form.txtFontSize->text(), QStringLiteral("48"));
    EXPECT_EQ(form.txtImageStorageDir->text(), station->settings.ImageStorageDir);

    form.chooseFont = [](const QFont &start) {
      EXPECT_EQ(start.family(), QStringLiteral("Arial"));
      EXPECT_EQ(start.pointSize(), 48);
      QFont chosen(QStringLiteral("DejaVu Serif"), 20);
      chosen.setBold(true);
      chosen.setItalic(true);
      return std::optional<QFont>(chosen);
    };
    // The chooser receives the dialog title from the language table, checked after the dialog
    // closes.
    form.chooseFolder = [&](const QString &title, const QString &) {
      folderTitle = title;
      return folder;
    };
    form.cmdEditFont->click();
    form.cmdBrowseStorage->click();
    EXPECT_EQ(form.txtFontType->text(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(form.txtFontSize->text(), QStringLiteral("20"));
    EXPECT_EQ(form.txtImageStorageDir->text(), folder);
    EXPECT_TRUE(form.cmdOK_Click());
  });
  EXPECT_EQ(folderTitle, station->language->TitleText(QStringLiteral("OptionForm.SelectPath")));
  EXPECT_EQ(stored("Printers", "FontType"), QStringLiteral("DejaVu Serif"));
  EXPECT_EQ(stored("Printers", "FontSize"), QStringLiteral("20"));
  EXPECT_EQ(stored("Printers", "FontBold"), QStringLiteral("True"));
  EXPECT_EQ(stored("Printers", "FontItalic"), QStringLiteral("True"));
  EXPECT_EQ(stored("Position", "ImageStorageDir"), folder + QLatin1Char('/'));
}

// With T2bCu and T4rs4 at 0 the DICOM nodes and printer tabs start disabled. Opening tab 7 asks
// for the password; after PasswordGate::kAttempts wrong ones the password dialog closes, and later
// visits to tab 7, also from a newly opened options dialog, only repeat the locked-out notice.
TEST_F(Options, ALockedTabHoldsAgainstFiveWrongPasswords) {
  st.write(QStringLiteral("rerevizi.dat"), "[Rerevizi]\nT2bCu=0\nT4rs4=0\n");
  start();
  int asked = 0;
  withOptions([&](OptionForm &form) {
    EXPECT_FALSE(form.picDicomNodes->isEnabled());
    EXPECT_FALSE(form.picPrinter->isEnabled());
    EXPECT_TRUE(form.picVarian->isEnabled());
    EXPECT_TRUE(form.picWorklist->isEnabled());
    form.SSTabOptions->setCurrentIndex(2);
    // The settings label shows on a locked tab and hides on an open one.
    EXPECT_FALSE(form.picSettingsLabel->isHidden());
    form.SSTabOptions->setCurrentIndex(1);
    EXPECT_TRUE(form.picSettingsLabel->isHidden());

    form.runPasswordForm = [&](PasswordForm &password) {
      ++asked;
      bool closed = false;
      QObject::connect(&password, &QDialog::finished, [&closed] { closed = true; });
      for (int i = 1; i <= PasswordGate::kAttempts; ++i) {
        messages.shown.clear();
        password.txtPassword->setText(QStringLiteral("guess %1").arg(i));
        EXPECT_FALSE(password.cmdOK_Click());
        EXPECT_TRUE(isRed(password.txtPassword));
        EXPECT_TRUE(messageShown(MessageId::WrongPassword));
        // The password dialog closes only with the last allowed attempt.
        EXPECT_EQ(closed, i == PasswordGate::kAttempts) << i;
      }
      EXPECT_TRUE(messageShown(MessageId::PasswordLockedOut));
      return password.result();
    };
    // Selecting the admin tab runs the password form once.
    form.SSTabOptions->setCurrentIndex(7);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(form.picAdmin->isHidden());
    EXPECT_FALSE(form.lock().administrator());
    form.SSTabOptions->setCurrentIndex(2);
    EXPECT_FALSE(form.picDicomNodes->isEnabled());
    // While the door is closed the dialog does not even ask.
    messages.shown.clear();
    form.SSTabOptions->setCurrentIndex(7);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(messageShown(MessageId::PasswordLockedOut));
    form.cmdCancel_Click();
  });
  // Opening the options again does not reset the count.
  withOptions([&](OptionForm &form) {
    // After the lockout this must not be called at all, so asked stays 1.
    form.runPasswordForm = [&](PasswordForm &password) {
      ++asked;
      return password.result();
    };
    messages.shown.clear();
    form.SSTabOptions->setCurrentIndex(7);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(messageShown(MessageId::PasswordLockedOut));
    EXPECT_FALSE(form.picDicomNodes->isEnabled());
    form.cmdCancel_Click();
  });
  EXPECT_TRUE(errorLog().contains(QStringLiteral("administrator tab is locked")));
  // A failed login leaves the stored lock flags unchanged.
  EXPECT_EQ(lockFlag("T2bCu"), QStringLiteral("0"));
}

// The form is built directly with its own PasswordGate, so the test sets the password. The check
// is case-sensitive; the right password enables every tab and shows the admin controls, and OK
// stores the new lock flags, ends administrator mode and returns to tab 0.
TEST_F(Options, TheAdministratorUnlocksTabsAndChangesTheLock) {
  st.write(QStringLiteral("rerevizi.dat"), "[Rerevizi]\nT2bCu=0\n");
  start();
  PrinterSettings printers(*station->store);
  PasswordGate gate(makePasswordRecord(QStringLiteral("test-admin"), QByteArray("pepper"), 100));
  OptionForm form(
      station->settings,
      OptionFormContext{*station->language, messages, station->programTitle, printers, gate,
                        [this](const OptionValues &v) { return saveOptions(*window, v); }},
      window.get());
  form.runPasswordForm = [&](PasswordForm &password) {
    password.txtPassword->setText(QStringLiteral("Test-admin"));
    EXPECT_FALSE(password.cmdOK_Click());
    EXPECT_TRUE(isRed(password.txtPassword));
    password.txtPassword->setText(QStringLiteral("test-admin"));
    EXPECT_TRUE(password.cmdOK_Click());
    return password.result();
  };
  EXPECT_FALSE(form.picDicomNodes->isEnabled());
  form.SSTabOptions->setCurrentIndex(7);
  // The correct password switched the form into administrator mode.
  EXPECT_TRUE(form.lock().administrator());
  EXPECT_FALSE(form.picAdmin->isHidden());
  EXPECT_TRUE(form.picDicomNodes->isEnabled());
  form.SSTabOptions->setCurrentIndex(2);
  EXPECT_TRUE(form.picSettingsLabel->isHidden());
  form.txtRemoteAET[0]->setText(QStringLiteral("ARCHIVE"));
  form.SSTabOptions->setCurrentIndex(7);
  EXPECT_FALSE(form.chkEnableDicom->isChecked());
  form.chkEnableDicom->setChecked(true);
  form.chkEnableVarian->setChecked(false);
  form.chkModalityLUT->setChecked(true);
  EXPECT_TRUE(form.cmdOK_Click());
  EXPECT_FALSE(form.lock().administrator());
  EXPECT_EQ(form.SSTabOptions->currentIndex(), 0);
  EXPECT_EQ(lockFlag("T1bUc"), QStringLiteral("0"));
  EXPECT_EQ(lockFlag("T2bCu"), QStringLiteral("1"));
  EXPECT_EQ(lockFlag("Xmlt1"), QStringLiteral("1"));
  EXPECT_EQ(stored("Vaultrim", "Remote1_AET"), QStringLiteral("ARCHIVE"));
  EXPECT_EQ(station->settings.Lock.T1bUc, 0);
  EXPECT_EQ(station->settings.Lock.Xmlt1, 1);
}

// With the lock file unwritable, OK fails, the dialog stays open, SettingsNotSaved is shown and
// the error log gets an entry; values already written and the window are put back.
TEST_F(Options, SettingsThatCannotBeWrittenAreToldAndNothingChanges) {
  // A folder stands where the lock file would be written.
  ASSERT_TRUE(QDir().mkpath(st.path(QStringLiteral("rerevizi.dat"))));
  setting("Vaultrim", "LocalAET", QStringLiteral("OLD"));
  start();
  withOptions([&](OptionForm &form) {
    form.txtLocalAET->setText(QStringLiteral("NEW"));
    form.chkTouchScreen->setChecked(false);
    EXPECT_FALSE(form.cmdOK_Click());
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(messageShown(MessageId::SettingsNotSaved));
    form.cmdCancel_Click();
  });
  EXPECT_EQ(stored("Vaultrim", "LocalAET"), QStringLiteral("OLD"));
  // The settings file that was written is put back to the previous settings.
  EXPECT_EQ(stored("GUI", "TouchScreen"), QStringLiteral("1"));
  EXPECT_EQ(station->settings.LocalAET, QStringLiteral("OLD"));
  EXPECT_TRUE(window->ui().picTouch->isVisibleTo(window.get()));
  EXPECT_TRUE(errorLog().contains(QStringLiteral("OptionForm cmdSave")));
}

namespace {

// A process counts as running when its id is positive and it appears among the processes with that
// name.
bool running(qint64 pid) {
  return pid > 0 && runningProcesses(QStringLiteral("didedaz.exe")).contains(pid);
}

/// Running appointment programs of this program folder.
int copiesIn(const QString &root) {
  int n = 0;
  for (qint64 pid : runningProcesses(QStringLiteral("didedaz.exe"))) {
    // The /proc cmdline holds the program's arguments; matching the station root counts only
    // copies started for this test's folder.
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(root.toLocal8Bit()))
      ++n;
  }
  return n;
}

} // namespace

TEST_F(Options, TheAppointmentProgramFollowsTheLocalAppointmentsSwitch) {
  // Only one test at a time runs appointment programs, since the process checks look across the
  // whole machine.
  const test::TestLock alone(QStringLiteral("appointment-program"));
  // The script exits cleanly on TERM and otherwise loops forever.
  const QString program = st.write(QStringLiteral("gdt/didedaz"),
                                   "#!/bin/sh\ntrap 'exit 0' TERM\nwhile :; do sleep 0.1; done\n");
  QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  start();
  // The program is not started while the switch is off.
  EXPECT_EQ(station->gdtProcessId, 0);
  const auto setLocal = [&](bool on) {
    withOptions([&](OptionForm &form) {
      form.chkLocalGDT->setChecked(on);
      EXPECT_TRUE(form.cmdOK_Click());
    });
  };
  setLocal(true);
  const qint64 first = station->gdtProcessId;
  // Kills the first copy at the end in case switching off left it running.
  const auto cleanUp = qScopeGuard([first] {
    if (first > 0)
      ::kill(pid_t(first), SIGKILL);
  });
  ASSERT_GT(first, 0);
  EXPECT_TRUE(running(first));
  // Confirming again with the switch on starts no second copy.
  setLocal(true);
  EXPECT_EQ(station->gdtProcessId, first);
  EXPECT_EQ(copiesIn(st.root()), 1);
  // Switching off clears the process id and stops the program; the loop waits up to five scaled
  // seconds for it to end.
  setLocal(false);
  EXPECT_EQ(station->gdtProcessId, 0);
  QElapsedTimer clock;
  clock.start();
  while (running(first) && clock.elapsed() < test::scaledMs(5000))
    QTest::qWait(20);
  EXPECT_FALSE(running(first));
  EXPECT_EQ(copiesIn(st.root()), 0);
}

// The running workstation's own receiver: a new port in the options moves it there and
// gives the old port back; a port another program holds is told and logged.
TEST(OptionsStation, ANewReceivingPortMovesTheListeningReceiver) {
  test::TempStation st;
  const quint16 first = test::freePort();
  test::listenFromStart(st, first);
  ScriptedMessageService messages;
  RunningStation run(st.root(), messages);
  Station &station = run.station;
  WorkstationParts &parts = run.parts;
  MainWindow &window = run.window;
  ASSERT_TRUE(parts.receiverListening());
  ASSERT_EQ(parts.receiver().listeningPort(), first);

  const auto confirmPort = [&](quint16 port) {
    bool seen = false;
    QTimer::singleShot(0, [&] {
      auto *form = qobject_cast<OptionForm *>(QApplication::activeModalWidget());
      if (!form)
        return;
      seen = true;
      form->txtRcvPort->setText(QString::number(port));
      EXPECT_TRUE(form->cmdOK_Click());
      if (form->isVisible())
        form->cmdCancel_Click();
    });
    window.ui().mnuOptions->trigger();
    EXPECT_TRUE(seen);
  };
  quint16 second = test::freePort();
  // The new port must differ from the first for the move to show.
  while (second == first)
    second = test::freePort();
  confirmPort(second);
  EXPECT_TRUE(parts.receiverListening());
  EXPECT_EQ(parts.receiver().listeningPort(), second);
  QTcpServer probe;
  // Binding the old port succeeds only if the receiver let it go.
  EXPECT_TRUE(probe.listen(QHostAddress::Any, first)) << "the old port was given back";
  probe.close();
  EXPECT_TRUE(messages.shown.isEmpty());

  QTcpServer other;
  // Port 0 lets the system pick a free port, which this server then holds.
  ASSERT_TRUE(other.listen(QHostAddress::Any, 0));
  confirmPort(other.serverPort());
  ASSERT_EQ(messages.shown.size(), 1);
  EXPECT_EQ(messages.shown[0].icon, MessageIcon::Critical);
  EXPECT_TRUE(messages.shown[0].text.contains(QString::number(other.serverPort())));
  // The receiver did not fall back to its old port.
  EXPECT_FALSE(parts.receiverListening());
  EXPECT_TRUE(
      QString::fromUtf8(st.read(QStringLiteral("Logs/Error.log"))).contains("OptionForm cmdSave"));
  // The refused port is still stored in the settings.
  EXPECT_EQ(station.settings.ReceivingPort, other.serverPort());
  // Closes the workstation before its objects go out of scope.
  window.mnuExit_Click();
}
