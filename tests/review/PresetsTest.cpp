/*
 * Tests the per-bodypart preset files in the LUT folder and the dialog that edits them. Each
 * bodypart is a subfolder holding defaultwl.ini, seven CRLF lines read by GetWindowOffset and
 * written by writePreset, and optionally bodyroi.ini with a ROIRECT section. readBodypartList
 * reflects which folders exist, and deleteBodypart, writeBodyRegion and deleteBodyRegion change
 * them. PresetsForm ties these together: selecting a bodypart loads its preset, and its buttons
 * save, delete or request region tool modes. It reports through signals, the message service, the
 * settings store and the error log.
 */
#include "review/Presets.h"
#include "config/IniFile.h"
#include "config/Settings.h"
#include "config/SettingsStore.h"
#include "config/WindowGeometry.h"
#include "lang/Language.h"
#include "lang/MessageService.h"
#include "log/Failure.h"
#include "review/BodypartList.h"
#include "review/PresetsForm.h"
#include "review/ViewerTools.h"
#include "support/TempStation.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

using namespace quendril;

namespace {

// Contents of the station's error log, which the tests search for the name of the routine that
// logged.
QString errorLog(const test::TempStation &st) {
  return QString::fromUtf8(st.read(QStringLiteral("Logs/Error.log")));
}

// Checks every field, including the raw width and level texts kept beside the parsed numbers.
void expectPreset(const BodypartPreset &got, const BodypartPreset &want) {
  EXPECT_EQ(got.bodypart, want.bodypart);
  EXPECT_EQ(got.widthOffset, want.widthOffset);
  EXPECT_EQ(got.levelOffset, want.levelOffset);
  EXPECT_EQ(got.rotation, want.rotation);
  EXPECT_EQ(got.flip, want.flip);
  EXPECT_EQ(got.edgeEnhancement, want.edgeEnhancement);
  EXPECT_EQ(got.edgeLength, want.edgeLength);
  EXPECT_EQ(got.autoFilter, want.autoFilter);
  EXPECT_EQ(got.widthText, want.widthText);
  EXPECT_EQ(got.levelText, want.levelText);
}

// Arguments follow the record's order: width, level, rotation, flip, edge enhancement, edge
// length, auto filter, then the two texts. The bodypart is always Knee.
BodypartPreset knee(qint32 w, qint32 l, qint32 rot, qint32 flip, qint32 enh, qint32 len,
                    qint32 filter, const char *wText, const char *lText) {
  return {QStringLiteral("Knee"),  w, l, rot, flip, enh, len, filter, QString::fromUtf8(wText),
          QString::fromUtf8(lText)};
}

// Each test gets a fresh station folder. Its LUT folder already holds bodyparts such as Chest,
// Hand, Foot and Knee.
struct PresetFiles : ::testing::Test {
  test::TempStation st;
  QString lut() const { return st.path(QStringLiteral("LUT")); }
};

TEST_F(PresetFiles, ReadsTheLineLayout) {
  struct Case {
    const char *what;
    QByteArray content;
    BodypartPreset want;
    bool logged;
  };
  const Case cases[] = {
      {"shipped layout", "200 | -50\r\n8 | 3\r\n0\r\n0\r\n0\r\n0\r\n1\r\n",
       knee(200, -50, 0, 0, 8, 3, 1, "200", "-50"), false},
      {"non-numeric width", "abc | 20\r\n5 | 2\r\n3\r\n1\r\n1\r\n1\r\n2\r\n",
       knee(0, 20, 1, 1, 5, 2, 2, "abc", "20"), false},
      {"blanks, bare LF, extra lines", "  10|  -5 \n 12 | 7 \n 2 \n 3 \n 2 \n 3 \n 0 \n junk\n",
       knee(10, -5, 2, 3, 12, 7, 0, "10", "-5"), false},
      {"fractions to the even neighbour", "12.5 | 13.5\r\n4 | 2\r\n0\r\n0\r\n0\r\n0\r\n0\r\n",
       knee(12, 14, 0, 0, 4, 2, 0, "12.5", "13.5"), false},
      {"no level part", "40\r\n4 | 2\r\n", knee(40, 0, 0, 0, 4, 2, 0, "40", ""), false},
      {"short file", "1 | 2\r\n", knee(1, 2, 0, 0, 0, 0, 0, "1", "2"), false},
      {"unreadable edge line keeps line 1", "40 | 10\r\nstrong | 3\r\n0\r\n0\r\n1\r\n1\r\n1\r\n",
       knee(40, 10, 0, 0, 0, 0, 0, "40", "10"), true},
      {"rotation outside the list", "1 | 2\r\n3 | 4\r\n0\r\n0\r\n7\r\n1\r\n1\r\n",
       knee(1, 2, 0, 0, 3, 4, 0, "1", "2"), true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The log is removed before each case so only the current file's failure can match.
    QFile::remove(st.path(QStringLiteral("Logs/Error.log")));
    st.write(QStringLiteral("LUT/Knee/defaultwl.ini"), c.content);
    expectPreset(GetWindowOffset(lut(), QStringLiteral("Knee")), c.want);
    EXPECT_EQ(errorLog(st).contains(QStringLiteral("MainForm GetWindowOffset")), c.logged);
  }
}

TEST_F(PresetFiles, NoPresetFileGivesAnEmptyRecord) {
  QDir().mkpath(st.path(QStringLiteral("LUT/Wrist")));
  // A preset at the station root, which an empty or escaping name would reach if it were resolved
  // outside LUT.
  st.write(QStringLiteral("defaultwl.ini"), "999 | 999\r\n");
  // Wrist has a folder but no file, and Ghost has no folder. The other names point at or above the
  // LUT folder. Every one of these gives a default record, and nothing is logged.
  for (const char *name : {"Wrist", "Ghost", "", "../LUT/Knee/..", ".."}) {
    SCOPED_TRACE(name);
    expectPreset(GetWindowOffset(lut(), QString::fromUtf8(name)), BodypartPreset{});
  }
  EXPECT_TRUE(errorLog(st).isEmpty());
}

TEST_F(PresetFiles, RotationIsWrittenAsStateAndListPosition) {
  const int states[] = {0, 3, 2, 1}; // none, 90, 180, 270 degrees
  for (int position = 0; position < 4; ++position) {
    SCOPED_TRACE(position);
    PresetValues v;
    v.widthText = QStringLiteral("-30");
    v.levelText = QStringLiteral("15");
    v.edgeEnhancement = 12;
    v.edgeLength = 4;
    v.rotationPosition = position;
    v.flipPosition = 2;
    v.autoFilterPosition = 3;
    writePreset(lut(), QStringLiteral("Knee"), v);
    const QByteArray expected = "-30 | 15\r\n12 | 4\r\n" + QByteArray::number(states[position]) +
                                "\r\n2\r\n" + QByteArray::number(position) + "\r\n2\r\n3\r\n";
    EXPECT_EQ(st.read(QStringLiteral("LUT/Knee/defaultwl.ini")), expected);

    const BodypartPreset back = GetWindowOffset(lut(), QStringLiteral("Knee"));
    expectPreset(back, knee(-30, 15, position, 2, 12, 4, 3, "-30", "15"));
    // applicationOf scales the enhancement by one tenth, turning 12 into 1.2. It passes the
    // rotation position and the flip through unchanged.
    const PresetApplication applied = applicationOf(back);
    EXPECT_EQ(applied.bodypart, QStringLiteral("Knee"));
    EXPECT_DOUBLE_EQ(applied.edgeStrength, 1.2);
    EXPECT_EQ(applied.edgeLength, 4);
    EXPECT_EQ(applied.rotate, position);
    EXPECT_EQ(applied.flip, 2);
  }
}

TEST_F(PresetFiles, WritingCreatesTheFolderAndKeepsTheLineLayout) {
  PresetValues v;
  v.widthText = QStringLiteral("1|2\n"); // a bar typed into a field must not shift line 1
  v.levelText = QStringLiteral("3");
  writePreset(lut(), QStringLiteral("Wrist"), v);
  const BodypartPreset back = GetWindowOffset(lut(), QStringLiteral("Wrist"));
  EXPECT_EQ(back.levelOffset, 3);
  EXPECT_EQ(back.edgeLength, 1);
  EXPECT_EQ(st.read(QStringLiteral("LUT/Wrist/defaultwl.ini")).count("\r\n"), 7);
}

TEST_F(PresetFiles, NamesOutsideTheLutFolderAreRefused) {
  st.write(QStringLiteral("keep.txt"), "station file");
  // Every refused name, including one with a leading space, must leave the station as it was.
  // deleteBodypart and writeBodyRegion return false and writePreset throws Failure. No file may
  // appear or vanish at the root, in LUT or in the bodypart list.
  const int partsBefore = int(readBodypartList(lut()).size());
  for (const char *name : {"", ".", "..", "../Escaped", "Hand/..", "a/b", " Hand", "/tmp"}) {
    SCOPED_TRACE(name);
    const QString n = QString::fromUtf8(name);
    EXPECT_FALSE(deleteBodypart(lut(), n));
    EXPECT_THROW(writePreset(lut(), n, PresetValues{}), Failure);
    EXPECT_FALSE(writeBodyRegion(lut(), n, QRect(1, 2, 3, 4)));
  }
  EXPECT_TRUE(st.exists(QStringLiteral("keep.txt")));
  EXPECT_FALSE(st.exists(QStringLiteral("Escaped")));
  EXPECT_FALSE(st.exists(QStringLiteral("defaultwl.ini")));
  EXPECT_FALSE(st.exists(QStringLiteral("LUT/defaultwl.ini")));
  EXPECT_EQ(int(readBodypartList(lut()).size()), partsBefore);
}

TEST_F(PresetFiles, DeletingRemovesTheFolderSoTheListLacksIt) {
  st.write(QStringLiteral("LUT/Hand/bodyroi.ini"), "[ROIRECT]\r\nX=1\r\n");
  ASSERT_TRUE(readBodypartList(lut()).contains(QStringLiteral("Hand")));
  EXPECT_TRUE(deleteBodypart(lut(), QStringLiteral("Hand")));
  EXPECT_FALSE(st.exists(QStringLiteral("LUT/Hand")));
  const QStringList after = readBodypartList(lut());
  EXPECT_FALSE(after.contains(QStringLiteral("Hand")));
  EXPECT_TRUE(after.contains(QStringLiteral("Foot")));
  // Deleting a bodypart that is already gone still counts as success.
  EXPECT_TRUE(deleteBodypart(lut(), QStringLiteral("Hand"))) << "already gone";
}

TEST_F(PresetFiles, DeletingALinkedFolderLeavesItsTarget) {
  // Here the bodypart folder is a symbolic link. Deleting it removes the link only, and the file
  // in its target survives.
  const QString outside = st.write(QStringLiteral("Elsewhere/defaultwl.ini"), "1 | 1\r\n");
  ASSERT_TRUE(
      QFile::link(st.path(QStringLiteral("Elsewhere")), st.path(QStringLiteral("LUT/Linked"))));
  EXPECT_TRUE(deleteBodypart(lut(), QStringLiteral("Linked")));
  EXPECT_FALSE(QFileInfo(st.path(QStringLiteral("LUT/Linked"))).isSymLink());
  EXPECT_TRUE(QFile::exists(outside));
}

TEST_F(PresetFiles, BodyRegionIsStoredAndDeleted) {
  const QString file = bodyRegionFilePath(lut(), QStringLiteral("Chest"));
  ASSERT_TRUE(writeBodyRegion(lut(), QStringLiteral("Chest"), QRect(10, 20, 300, 400)));
  const QString section = QStringLiteral("ROIRECT");
  // X and Y hold the rectangle's left and top, and X1 and Y1 hold the width and height as passed,
  // 300 and 400 here.
  EXPECT_EQ(ReadIniString(section, QStringLiteral("X"), {}, file), QStringLiteral("10"));
  EXPECT_EQ(ReadIniString(section, QStringLiteral("Y"), {}, file), QStringLiteral("20"));
  EXPECT_EQ(ReadIniString(section, QStringLiteral("X1"), {}, file), QStringLiteral("300"));
  EXPECT_EQ(ReadIniString(section, QStringLiteral("Y1"), {}, file), QStringLiteral("400"));
  // Deleting the region removes bodyroi.ini alone; the preset in the same folder stays.
  EXPECT_TRUE(deleteBodyRegion(lut(), QStringLiteral("Chest")));
  EXPECT_FALSE(QFile::exists(file));
  EXPECT_TRUE(st.exists(QStringLiteral("LUT/Chest/defaultwl.ini")));

  // A region for a bodypart without a folder is refused, and no folder is created for it.
  EXPECT_FALSE(writeBodyRegion(lut(), QStringLiteral("Ghost"), QRect(1, 2, 3, 4)));
  EXPECT_FALSE(st.exists(QStringLiteral("LUT/Ghost")));
}

// ---------------------------------------------------------------------------
// The dialog

struct PresetsDialog : ::testing::Test {
  test::TempStation st;
  SettingsStore store{st.root()};
  Settings settings;
  ScriptedMessageService messages;
  // The language tables come from GUI/guilang.dat in the station, with index 1. SetUp loads their
  // messages before any form reads them.
  Language language{st.path(QStringLiteral("GUI/guilang.dat")), 1};
  QStringList added, removed;
  QList<int> modes, restored;
  // The QPointer turns null once the dialog deletes itself on closing. TearDown and the tests can
  // then delete form.data() without a double deletion, since deleting null does nothing.
  QPointer<PresetsForm> form;

  void SetUp() override { language.LoadMessages(); }
  void TearDown() override { delete form.data(); }

  QString lut() const { return st.path(QStringLiteral("LUT")); }

  // Opens the dialog on the given names, or else on the LUT folder's list. Every signal is
  // recorded into the fixture lists for the tests to compare.
  PresetsForm &open(QStringList names = {}, int toolMode = kToolPan) {
    if (names.isEmpty())
      names = readBodypartList(lut());
    form = new PresetsForm(lut(), names, toolMode, settings, store, language, messages);
    QObject::connect(form, &PresetsForm::toolModeRequested, [this](int m) { modes << m; });
    QObject::connect(form, &PresetsForm::toolModeRestored, [this](int m) { restored << m; });
    QObject::connect(form, &PresetsForm::bodypartAdded, [this](const QString &n) { added << n; });
    QObject::connect(form, &PresetsForm::bodypartRemoved,
                     [this](const QString &n) { removed << n; });
    form->show();
    return *form;
  }

  // Finds a child widget by object name and marks the test failed when none has that name.
  template <typename W> W *child(const char *name) {
    W *w = form->findChild<W *>(QString::fromLatin1(name));
    EXPECT_TRUE(w) << name;
    return w;
  }
  QComboBox *bodyparts() { return child<QComboBox>("cmbBodypart"); }
  void click(const char *button) { child<QPushButton>(button)->click(); }
  // An ASSERT inside a void helper returns only from the helper, so a missing name fails the test
  // while the caller carries on.
  void select(const QString &name) {
    const int i = bodyparts()->findText(name);
    ASSERT_GE(i, 0) << name.toStdString();
    bodyparts()->setCurrentIndex(i);
  }
  // The bodypart index as persisted under the Default section of the settings store.
  QString storedIndex() {
    return store.value(kAppDorivel, QStringLiteral("Default"), QStringLiteral("BodypartIndex"));
  }
  // Runs pending deferred deletions, which a closed dialog uses to unload itself.
  void processDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

  // What the dialog's fields show, as a preset record.
  BodypartPreset shown() {
    // Combo indices stand for the rotation, flip and filter list positions, matching the fields of
    // a read preset.
    BodypartPreset p;
    p.widthText = child<QLineEdit>("txtwindoww")->text();
    p.levelText = child<QLineEdit>("txtwindowl")->text();
    p.edgeEnhancement = child<QSlider>("sldEnhance")->value();
    p.edgeLength = child<QSlider>("sldLength")->value();
    p.rotation = child<QComboBox>("cboRot")->currentIndex();
    p.flip = child<QComboBox>("cboFlip")->currentIndex();
    p.autoFilter = child<QComboBox>("cboAutoFilter")->currentIndex();
    return p;
  }
  void expectShown(const BodypartPreset &want) {
    const BodypartPreset got = shown();
    EXPECT_EQ(got.widthText, want.widthText);
    EXPECT_EQ(got.levelText, want.levelText);
    EXPECT_EQ(got.edgeEnhancement, want.edgeEnhancement);
    EXPECT_EQ(got.edgeLength, want.edgeLength);
    EXPECT_EQ(got.rotation, want.rotation);
    EXPECT_EQ(got.flip, want.flip);
    EXPECT_EQ(got.autoFilter, want.autoFilter);
  }
};

TEST_F(PresetsDialog, OpensOnTheStoredBodypartWithItsPreset) {
  const QStringList names = readBodypartList(lut());
  ASSERT_GT(names.size(), 3);
  struct Case {
    int stored;
    int selected;
  };
  // A stored index inside the list selects that bodypart. An index equal to the list size, or far
  // beyond it, falls back to 0. Either way, the chosen index is written back to Settings and the
  // store.
  for (const Case c : {Case{2, 2}, Case{int(names.size()), 0}, Case{999, 0}}) {
    SCOPED_TRACE(c.stored);
    settings.BodypartIndex = c.stored;
    open();
    EXPECT_EQ(bodyparts()->currentIndex(), c.selected);
    EXPECT_EQ(bodyparts()->currentText(), names[c.selected]);
    BodypartPreset want = GetWindowOffset(lut(), names[c.selected]);
    want.edgeLength = std::max(want.edgeLength, 1); // the slider's lowest length
    expectShown(want);
    EXPECT_EQ(settings.BodypartIndex, c.selected);
    EXPECT_EQ(storedIndex(), QString::number(c.selected));
    // Deleted each round so the next open builds a new dialog from the changed stored index.
    delete form.data();
  }
  EXPECT_TRUE(messages.shown.isEmpty());
}

TEST_F(PresetsDialog, TakesItsTextsFromTheLanguageTables) {
  // Cleared first, so only keys looked up while the dialog opens can be reported missing.
  language.clearMissingKeys();
  open();
  EXPECT_EQ(form->objectName(), QStringLiteral("PresetsForm"));
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Image presets"));
  EXPECT_EQ(child<QPushButton>("cmdDelete")->text(), QStringLiteral("Delete LUT"));
  auto items = [](QComboBox *c) {
    QStringList l;
    for (int i = 0; i < c->count(); ++i)
      l << c->itemText(i);
    return l;
  };
  EXPECT_EQ(items(child<QComboBox>("cboRot")),
            QStringList({QStringLiteral("none"), QStringLiteral(u"90\u00B0"),
                         QStringLiteral(u"180\u00B0"), QStringLiteral(u"270\u00B0")}));
  EXPECT_EQ(items(child<QComboBox>("cboFlip")),
            QStringList({QStringLiteral("none"), QStringLiteral("horizontal"),
                         QStringLiteral("vertical"), QStringLiteral("hor / ver")}));
  EXPECT_EQ(items(child<QComboBox>("cboAutoFilter")),
            QStringList({QStringLiteral("Off"), QStringLiteral("Soft"), QStringLiteral("Medium"),
                         QStringLiteral("Strong")}));
  // These buttons exist by name but stay hidden; the list below must be visible.
  for (const char *inert : {"cmdDefault", "cmdLoadLUT", "cmdSaveLUT", "cmdApply", "cmdStretch"})
    EXPECT_TRUE(child<QPushButton>(inert)->isHidden()) << inert;
  for (const char *shown :
       {"cmdSave", "cmdClose", "cmdDelete", "cmdROI", "cmdBodyROI", "cmdDeleteROI", "cmdExit"})
    EXPECT_TRUE(child<QPushButton>(shown)->isVisible()) << shown;
  EXPECT_TRUE(language.missingKeys().isEmpty())
      << language.missingKeys().values().join(QLatin1Char(' ')).toStdString();
}

TEST_F(PresetsDialog, EditedPresetIsSavedAndLoadedAgain) {
  open();
  select(QStringLiteral("Knee"));
  const int kneeIndex = bodyparts()->currentIndex();
  EXPECT_EQ(settings.BodypartIndex, kneeIndex);
  EXPECT_EQ(storedIndex(), QString::number(kneeIndex));

  child<QLineEdit>("txtwindoww")->setText(QStringLiteral("-30"));
  child<QLineEdit>("txtwindowl")->setText(QStringLiteral("15"));
  child<QSlider>("sldEnhance")->setValue(12);
  child<QSlider>("sldLength")->setValue(4);
  child<QComboBox>("cboRot")->setCurrentIndex(1); // 90 degrees
  child<QComboBox>("cboFlip")->setCurrentIndex(2);
  child<QComboBox>("cboAutoFilter")->setCurrentIndex(3);
  click("cmdSave");
  EXPECT_TRUE(child<QPushButton>("cmdSave")->isEnabled());
  EXPECT_EQ(st.read(QStringLiteral("LUT/Knee/defaultwl.ini")),
            QByteArray("-30 | 15\r\n12 | 4\r\n3\r\n2\r\n1\r\n2\r\n3\r\n"));

  // Switching away and back reloads the preset from the file, so the saved values must be what the
  // dialog shows.
  select(QStringLiteral("Chest"));
  expectShown(GetWindowOffset(lut(), QStringLiteral("Chest")));
  select(QStringLiteral("Knee"));
  expectShown(knee(-30, 15, 1, 2, 12, 4, 3, "-30", "15"));
  EXPECT_TRUE(added.isEmpty());
  EXPECT_TRUE(messages.shown.isEmpty());
}

TEST_F(PresetsDialog, SavingANewNameCreatesTheBodypart) {
  open();
  const int before = bodyparts()->count();
  // A name typed into the editable combo that is not yet in the list makes Save create the
  // bodypart.
  bodyparts()->setEditText(QStringLiteral("Wrist"));
  child<QSlider>("sldEnhance")->setValue(7);
  click("cmdSave");
  click("cmdSave"); // saved again: no second entry anywhere
  EXPECT_EQ(GetWindowOffset(lut(), QStringLiteral("Wrist")).edgeEnhancement, 7);
  // A repeated save gives only one bodypartAdded signal and one combo entry, appended last. The
  // next readBodypartList also ends with the new name.
  EXPECT_EQ(added, QStringList{QStringLiteral("Wrist")});
  EXPECT_EQ(bodyparts()->count(), before + 1);
  EXPECT_EQ(bodyparts()->itemText(before), QStringLiteral("Wrist"));
  const QStringList nextStart = readBodypartList(lut());
  EXPECT_EQ(nextStart.size(), before + 1);
  EXPECT_EQ(nextStart.last(), QStringLiteral("Wrist"));
  EXPECT_TRUE(messages.shown.isEmpty());
}

TEST_F(PresetsDialog, UnusableNameIsReportedAndNothingWritten) {
  open();
  const int before = bodyparts()->count();
  // A name that escapes the LUT folder makes the dialog show a critical message and log under
  // cmdSave_Click. The list stays unchanged.
  bodyparts()->setEditText(QStringLiteral("../Escaped"));
  click("cmdSave");
  ASSERT_EQ(messages.shown.size(), 1);
  EXPECT_EQ(messages.shown[0].icon, MessageIcon::Critical);
  // Only the first line of the message template is compared, with the typed name filled in.
  EXPECT_TRUE(messages.shown[0].text.startsWith(language.message(MessageId::PresetsNotSaved)
                                                    .section(QLatin1Char('\n'), 0, 0)
                                                    .arg(QStringLiteral("../Escaped"))));
  EXPECT_FALSE(st.exists(QStringLiteral("Escaped")));
  EXPECT_EQ(bodyparts()->count(), before);
  EXPECT_TRUE(added.isEmpty());
  EXPECT_TRUE(errorLog(st).contains(QStringLiteral("PresetsForm cmdSave_Click")));
}

TEST_F(PresetsDialog, MissingPresetsAreReportedWithMessage25) {
  // Ghost has no folder, so the dialog shows Default's values with an empty bodypart name. Empty
  // has a folder without a preset file and shows neutral values with the slider's lowest length.
  st.write(QStringLiteral("LUT/Default/defaultwl.ini"),
           "7 | 8\r\n9 | 5\r\n0\r\n0\r\n0\r\n1\r\n2\r\n");
  QDir().mkpath(st.path(QStringLiteral("LUT/Empty")));
  struct Case {
    const char *bodypart;
    BodypartPreset shows;
  };
  BodypartPreset neutral;
  neutral.edgeLength = 1; // the slider's lowest length
  const Case cases[] = {
      {"Ghost", {QString(), 7, 8, 0, 1, 9, 5, 2, QStringLiteral("7"), QStringLiteral("8")}},
      {"Empty", neutral},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bodypart);
    messages.shown.clear();
    settings.BodypartIndex = 0;
    // The missing name is appended to the list so it can be selected. Opening on index 0 shows no
    // message.
    open(readBodypartList(lut()) << QString::fromUtf8(c.bodypart));
    ASSERT_TRUE(messages.shown.isEmpty());
    // Chest is selected first, so the switch to the missing bodypart is a real change. That change
    // loads the preset and shows the information message once.
    select(QStringLiteral("Chest"));
    select(QString::fromUtf8(c.bodypart));
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::Information);
    EXPECT_EQ(messages.shown[0].text, language.message(MessageId::NoPresetsForBodyPart));
    expectShown(c.shows);
    EXPECT_EQ(bodyparts()->currentText(), QString::fromUtf8(c.bodypart));
    delete form.data();
  }
  // Showing the missing bodypart does not create its folder.
  EXPECT_FALSE(st.exists(QStringLiteral("LUT/Ghost")));
}

TEST_F(PresetsDialog, DeleteLutRemovesFolderAndEntriesWhenConfirmed) {
  // No is answered first, then Yes. The confirmation offers Yes and No, with No as the default.
  for (const MessageAnswer answer : {MessageAnswer::No, MessageAnswer::Yes}) {
    const bool confirmed = answer == MessageAnswer::Yes;
    SCOPED_TRACE(confirmed);
    open();
    select(QStringLiteral("Hand"));
    messages.shown.clear();
    messages.answers = {answer};
    click("cmdDelete");
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].buttons, MessageButtons::YesNoDefaultNo);
    // When declined, the folder, combo entry and list entry all stay and no signal is sent. When
    // confirmed, all three go and bodypartRemoved carries the name.
    EXPECT_EQ(st.exists(QStringLiteral("LUT/Hand")), !confirmed);
    EXPECT_EQ(bodyparts()->findText(QStringLiteral("Hand")) >= 0, !confirmed);
    EXPECT_EQ(removed, confirmed ? QStringList{QStringLiteral("Hand")} : QStringList{});
    EXPECT_EQ(readBodypartList(lut()).contains(QStringLiteral("Hand")), !confirmed);
    delete form.data();
  }
  EXPECT_FALSE(errorLog(st).contains(QStringLiteral("PresetsForm cmdDelete_Click")));
}

TEST_F(PresetsDialog, RegionButtonsSetToolModesAndStoreTheRegion) {
  open();
  select(QStringLiteral("Chest"));
  click("cmdBodyROI");
  // cmdBodyROI requests the body-region tool mode through toolModeRequested. storeRegion then
  // writes the rectangle for the selected bodypart in the same layout as writeBodyRegion.
  EXPECT_EQ(modes, QList<int>{kToolBodyRoi});
  form->storeRegion(QRect(10, 20, 300, 400));
  const QString file = bodyRegionFilePath(lut(), QStringLiteral("Chest"));
  const QString section = QStringLiteral("ROIRECT");
  EXPECT_EQ(ReadIniString(section, QStringLiteral("X"), {}, file), QStringLiteral("10"));
  EXPECT_EQ(ReadIniString(section, QStringLiteral("Y"), {}, file), QStringLiteral("20"));
  EXPECT_EQ(ReadIniString(section, QStringLiteral("X1"), {}, file), QStringLiteral("300"));
  EXPECT_EQ(ReadIniString(section, QStringLiteral("Y1"), {}, file), QStringLiteral("400"));

  // cmdDeleteROI removes the region file, and cmdROI then requests the preset-region tool mode.
  click("cmdDeleteROI");
  EXPECT_FALSE(QFile::exists(file));
  click("cmdROI");
  EXPECT_EQ(modes, (QList<int>{kToolBodyRoi, kToolPresetRoi}));
  EXPECT_TRUE(errorLog(st).isEmpty());
}

TEST_F(PresetsDialog, ClosingRestoresToolModeAndKeepsGeometry) {
  // Each way of closing must behave the same.
  const std::pair<const char *, std::function<void(PresetsForm &)>> ways[] = {
      {"cmdClose",
       [](PresetsForm &f) { f.findChild<QPushButton *>(QStringLiteral("cmdClose"))->click(); }},
      {"cmdExit",
       [](PresetsForm &f) { f.findChild<QPushButton *>(QStringLiteral("cmdExit"))->click(); }},
      {"close box", [](PresetsForm &f) { f.close(); }},
      {"Escape", [](PresetsForm &f) { QTest::keyClick(&f, Qt::Key_Escape); }},
  };
  // Each round uses a different position and size, so geometry left over from an earlier round
  // would not match.
  int shift = 0;
  for (const auto &[way, closeIt] : ways) {
    SCOPED_TRACE(way);
    restored.clear();
    open({}, kToolMagnify);
    const QPoint where(40 + shift, 30 + shift);
    const QSize size(620 + shift, 480 + shift);
    form->resize(size);
    form->move(where);
    // Closing unloads the dialog and emits toolModeRestored with the mode it was opened with. It
    // also saves usable geometry under PresetsForm, and the next open restores that position and
    // size.
    closeIt(*form);
    processDeletes();
    EXPECT_TRUE(form.isNull()) << "the dialog is unloaded on closing";
    EXPECT_EQ(restored, QList<int>{kToolMagnify});
    EXPECT_TRUE(GetWindowSettings(store, QStringLiteral("PresetsForm")).usable());

    open();
    EXPECT_EQ(form->pos(), where);
    EXPECT_EQ(form->size(), size);
    delete form.data();
    shift += 15;
  }
}

TEST_F(PresetsDialog, StoredGeometryWithoutWidthCentresTheDialog) {
  // A stored width of 0 makes the geometry unusable, so the dialog is centred on its screen
  // instead. The left edge is the screen's left plus (screen width - dialog width) / 2, and the
  // top is found the same way.
  SaveWindowSettings(store, QStringLiteral("PresetsForm"), 10, 20, 0, 500);
  open();
  const QRect screen = form->screen()->geometry();
  EXPECT_EQ(form->pos().x(), screen.left() + (screen.width() - form->width()) / 2);
  EXPECT_EQ(form->pos().y(), screen.top() + (screen.height() - form->height()) / 2);
}

} // namespace
