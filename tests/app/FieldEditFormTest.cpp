/*
 * Exercises the patient entry dialog, the quick ID box and the emergency start against a fully
 * started workstation from the application fixture. Most tests build FieldEditForm directly, fill
 * its boxes with the type helper and click buttons found by object name. They then compare the
 * patient panel, the stored record row, the main window title and the boxes the scripted message
 * service recorded. Where the program itself opens the dialog modally, whileOpen queues the test's
 * checks to run inside that dialog's event loop and then cancels it, so the blocking call returns.
 */
#include "patient/FieldEditForm.h"
#include "app/AppFixture.h"
#include "app/MainFormUi.h"
#include "app/Workspace.h"
#include "config/DateText.h"
#include "patient/QuickIdForm.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using namespace quendril;

namespace {

// Helpers shared by the tests; window, station, messages and st come from the application fixture.
struct FieldEditFormTest : test::AppFixture {
  // The panel is what an applied dialog fills and what edit mode reads its starting values from.
  PatientContext &panel() { return window->workspace().panel(); }
  // Label texts are looked up in the language tables, so the expectations hold for whichever
  // interface language the station starts in.
  QString title(const QString &key) { return station->language->TitleText(key); }
  // Today's date in the same short form the dialog uses for its date label and for a birthdate
  // filled in by double click.
  QString today() { return toShortDate(QDate::currentDate(), station->settings.Language); }

  // Lookups go by object name, so renaming a control in the form breaks these tests.
  static QPushButton *button(QWidget &form, const char *name) {
    return form.findChild<QPushButton *>(QString::fromLatin1(name));
  }
  static QComboBox *sexList(QWidget &form) {
    return form.findChild<QComboBox *>(QStringLiteral("cboSex"));
  }
  // Clearing first makes the box hold exactly the given text. The focus-out event runs what the
  // box does when the operator leaves it, such as turning a typed birthdate into the short date or
  // emptying text that is no date; setting the text alone would skip that.
  static void type(FieldEditForm &form, EntryBox box, const QString &text) {
    QLineEdit *edit = form.input(box);
    edit->clear();
    edit->insert(text); // as typed; keyClicks knows no umlauts
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(edit, &out);
  }
  /// Runs `inside` on the modal dialog once it is open, then cancels it.
  static void whileOpen(std::function<void(QDialog &)> inside) {
    // A zero-delay timer fires only once an event loop runs, which here is the modal dialog's own
    // loop, so activeModalWidget is that dialog. A failed ASSERT only leaves this lambda. reject()
    // ends the loop so the call that opened the dialog returns.
    QTimer::singleShot(0, [inside] {
      auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      inside(*dialog);
      dialog->reject();
    });
  }
};

} // namespace

// A new patient typed into the dialog ends up on the panel, in the records and in the main window
// title.
TEST_F(FieldEditFormTest, NewPatientFillsThePanelAndRegistersIt) {
  start();
  FieldEditForm form(window->patientSite(), PatientEntryMode::New);
  EXPECT_EQ(form.objectName(), QStringLiteral("FieldEditForm"));
  EXPECT_TRUE(form.isModal());
  EXPECT_EQ(form.parentWidget(), window.get());
  EXPECT_EQ(form.windowTitle(),
            station->language->ComponentText(QStringLiteral("FieldEditForm.Caption")));
  EXPECT_EQ(form.findChild<QLabel *>(QStringLiteral("Label1_0"))->text(),
            title(QStringLiteral("FieldEditForm.Label1_0")));
  // The date label shows today's short date between brackets.
  EXPECT_EQ(form.findChild<QLabel *>(QStringLiteral("Label1_8"))->text(),
            QStringLiteral("[ ") + today() + QStringLiteral(" ]"));
  EXPECT_TRUE(button(form, "cmdQuery")->isEnabled()) << "the patient query is always offered";
  QComboBox *sex = sexList(form);
  // Four entries; index 0 is the empty one and is preselected.
  ASSERT_EQ(sex->count(), 4);
  EXPECT_EQ(sex->currentText(), QString()) << "no sex is chosen for the operator";

  type(form, EntryBox::LastName, QStringLiteral("Müller"));
  type(form, EntryBox::PatientId, QStringLiteral("H'1"));
  type(form, EntryBox::FirstName, QStringLiteral("Eva"));
  // An ISO date is accepted and, once focus leaves, shown as the short date for language 0.
  type(form, EntryBox::Birthdate, QStringLiteral("1970-05-06"));
  EXPECT_EQ(form.input(EntryBox::Birthdate)->text(), toShortDate(QDate(1970, 5, 6), 0))
      << "shown as the short date once the box is left";
  type(form, EntryBox::StudyDescription, QStringLiteral("Thorax p.a."));
  // Index 2 is the entry stored as "F", as the panel check below shows.
  sex->setCurrentIndex(2);
  button(form, "cmdApply")->click();

  // Applying accepts the dialog without any message box.
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_TRUE(messages.shown.isEmpty());
  EXPECT_EQ(panel().entry(PanelEntry::LastName), QStringLiteral("Müller"));
  EXPECT_EQ(panel().entry(PanelEntry::Sex), QStringLiteral("F"));
  EXPECT_EQ(panel().entry(PanelEntry::StudyDescription), QStringLiteral("Thorax p.a."));
  // Read back by the ID typed in, apostrophe included.
  const auto row = station->records->readPatient(QStringLiteral("H'1"));
  ASSERT_TRUE(row);
  EXPECT_EQ(row->LastName, QStringLiteral("Müller"));
  EXPECT_EQ(row->Birthdate, QDate(1970, 5, 6));
  // The title is program name, version, then " - ID, last name / first name".
  EXPECT_EQ(window->windowTitle(), station->programTitle + QLatin1Char(' ') + station->versionText +
                                       QStringLiteral(" - H'1, Müller / Eva"));
}

// With numbering on, new mode fills the ID from the counter file and locks it, and applying uses
// up that number. Edit mode then starts from the panel, keeps the ID locked, and asks before
// overwriting a stored value.
TEST_F(FieldEditFormTest, NumberingLocksTheIdAndEditModeStartsFromThePanel) {
  setting("Image", "UniquePatientID", QStringLiteral("1"));
  start(); // makes PatID.txt with 110
  {
    FieldEditForm form(window->patientSite(), PatientEntryMode::New);
    EXPECT_EQ(form.input(EntryBox::PatientId)->text(), QStringLiteral("110"));
    EXPECT_FALSE(form.input(EntryBox::PatientId)->isEnabled());
    type(form, EntryBox::LastName, QStringLiteral("Berg"));
    type(form, EntryBox::FirstName, QStringLiteral("Eva"));
    type(form, EntryBox::Birthdate, QStringLiteral("06.05.1970"));
    button(form, "cmdApply")->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
  }
  // Applying advanced the counter from 110 to 111.
  EXPECT_EQ(st.read(QStringLiteral("PatID.txt")).trimmed(), QByteArray("111"));

  // A lower-case "f" on the panel still selects "F" in the list.
  panel().setEntry(PanelEntry::Sex, QStringLiteral("f"));
  panel().setEntry(PanelEntry::Bodypart, QStringLiteral("Knie"));
  FieldEditForm edit(window->patientSite(), PatientEntryMode::Edit);
  EXPECT_EQ(edit.input(EntryBox::LastName)->text(), QStringLiteral("Berg"));
  EXPECT_EQ(edit.input(EntryBox::PatientId)->text(), QStringLiteral("110"));
  EXPECT_EQ(edit.input(EntryBox::Bodypart)->text(), QStringLiteral("Knie"));
  EXPECT_EQ(sexList(edit)->currentText(), QStringLiteral("F"));
  EXPECT_FALSE(edit.input(EntryBox::PatientId)->isEnabled());
  type(edit, EntryBox::FirstName, QStringLiteral("Eva Maria"));
  // The one question, about the stored first name differing, is answered Yes so the new first name
  // is written.
  messages.answers = {MessageAnswer::Yes};
  button(edit, "cmdApply")->click();
  EXPECT_EQ(edit.result(), QDialog::Accepted);
  ASSERT_EQ(messages.shown.size(), 1) << "the stored first name differs";
  EXPECT_EQ(station->records->readPatient(QStringLiteral("110"))->FirstName,
            QStringLiteral("Eva Maria"));
  EXPECT_EQ(st.read(QStringLiteral("PatID.txt")).trimmed(), QByteArray("111"))
      << "editing hands out no number";
}

// Applying with required boxes empty keeps the dialog open and names each empty box in one
// warning, ahead of the required-fields text. "gestern" is no date, so the birthdate box is
// emptied when left and counts as missing.
TEST_F(FieldEditFormTest, MissingFieldsAreListedWithMessage42) {
  start();
  FieldEditForm form(window->patientSite(), PatientEntryMode::New);
  type(form, EntryBox::FirstName, QStringLiteral("Eva"));
  type(form, EntryBox::Birthdate, QStringLiteral("gestern"));
  EXPECT_TRUE(form.input(EntryBox::Birthdate)->text().isEmpty()) << "not a date";
  button(form, "cmdApply")->click();
  EXPECT_NE(form.result(), QDialog::Accepted);
  ASSERT_EQ(messages.shown.size(), 1);
  EXPECT_EQ(messages.shown[0].icon, MessageIcon::Warning);
  // Each empty box's label on its own line, then a blank line, then the message.
  EXPECT_EQ(messages.shown[0].text, title(QStringLiteral("FieldEditForm.Label1_0")) + "\n" +
                                        title(QStringLiteral("FieldEditForm.Label1_1")) + "\n" +
                                        title(QStringLiteral("FieldEditForm.Label1_3")) + "\n\n" +
                                        station->language->message(MessageId::RequiredFieldsEmpty));
  // Nothing reached the panel.
  EXPECT_TRUE(panel().entry(PanelEntry::FirstName).isEmpty());
}

// Typed letters do not pick a sex, while the arrow keys still move through the list; double
// clicking certain captions fills boxes.
TEST_F(FieldEditFormTest, SexListIgnoresTypingAndCaptionsFillDates) {
  start();
  FieldEditForm form(window->patientSite(), PatientEntryMode::New);
  // Shown so that the key and mouse events reach visible widgets.
  form.show();
  QComboBox *sex = sexList(form);
  QTest::keyClick(sex, 'f');
  QTest::keyClick(sex, 'O');
  EXPECT_EQ(sex->currentText(), QString());
  QTest::keyClick(sex, Qt::Key_Down);
  EXPECT_EQ(sex->currentText(), QStringLiteral("M")) << "choosing still works";

  // Double clicking the birthdate caption fills today's date.
  QTest::mouseDClick(form.findChild<QLabel *>(QStringLiteral("Label1_5")), Qt::LeftButton);
  EXPECT_EQ(form.input(EntryBox::Birthdate)->text(), today());
  // This caption fills the patient ID and the accession number with fixed sample values.
  QTest::mouseDClick(form.findChild<QLabel *>(QStringLiteral("Label2")), Qt::LeftButton);
  EXPECT_EQ(form.input(EntryBox::PatientId)->text(), QStringLiteral("123-456-789"));
  EXPECT_EQ(form.input(EntryBox::AccessionNumber)->text(), QStringLiteral("12345678"));
  // The shown dialog is closed before the form is destroyed.
  form.reject();
}

// Cancel leaves the panel as it was, yet the dialog's size and position are stored and the next
// dialog opens with them.
TEST_F(FieldEditFormTest, GeometryIsKeptAndCancelChangesNothing) {
  start();
  panel().setEntry(PanelEntry::LastName, QStringLiteral("Berg"));
  whileOpen([this](QDialog &dialog) {
    EXPECT_EQ(dialog.objectName(), QStringLiteral("FieldEditForm"));
    EXPECT_EQ(dialog.parentWidget(), window.get());
    // Geometry set while open is what the dialog stores when it closes.
    dialog.resize(520, 410);
    dialog.move(60, 45);
    auto &form = static_cast<FieldEditForm &>(dialog);
    // A typed last name that cancel must discard.
    type(form, EntryBox::LastName, QStringLiteral("Ek"));
  });
  // openPatientDialog reports false after a cancel.
  EXPECT_FALSE(openPatientDialog(window->patientSite(), PatientEntryMode::Edit));
  EXPECT_EQ(panel().entry(PanelEntry::LastName), QStringLiteral("Berg"));
  // The geometry was saved under the "Position" section for this form.
  EXPECT_FALSE(station->store
                   ->value(kAppDorivel, QStringLiteral("Position"), QStringLiteral("FieldEditForm"))
                   .isEmpty());
  QRect second;
  whileOpen([&second](QDialog &dialog) { second = QRect(dialog.pos(), dialog.size()); });
  openPatientDialog(window->patientSite(), PatientEntryMode::New);
  // Compared within one pixel of the geometry set in the first dialog.
  EXPECT_NEAR(second.x(), 60, 1);
  EXPECT_NEAR(second.y(), 45, 1);
  EXPECT_NEAR(second.width(), 520, 1);
  EXPECT_NEAR(second.height(), 410, 1);
}

// The quick ID box starts with the given ID selected, turns dictated number words into digits and
// drops other input; OK registers a patient whose ID also serves as last name, with birthdate 1
// January 2000 and sex M.
TEST_F(FieldEditFormTest, QuickIdTakesDictationAndRegistersThePatient) {
  start();
  QuickIdForm form(*station->language, QStringLiteral("4711"), [this](const QString &id) {
    registerQuickIdPatient(window->patientSite(), id);
  });
  QLineEdit *box = form.box();
  EXPECT_EQ(box->text(), QStringLiteral("4711"));
  EXPECT_EQ(box->selectedText(), QStringLiteral("4711")) << "the next ID replaces it";
  // Replaces the selected "4711"; the words come in upper or lower case and with a leading space,
  // and each becomes one digit.
  box->insert(QStringLiteral("EINS"));
  box->insert(QStringLiteral(" zwei"));
  EXPECT_EQ(box->text(), QStringLiteral("12"));
  // After these three keys the box holds "15"; neither the letter nor the comma is kept.
  QTest::keyClick(box, 'a');
  QTest::keyClick(box, ',');
  QTest::keyClick(box, '5');
  EXPECT_EQ(box->text(), QStringLiteral("15"));
  // OK hands the confirmed ID to the callback, which registers the patient.
  button(form, "cmdOK")->click();
  EXPECT_EQ(form.confirmedId(), QStringLiteral("15"));
  EXPECT_EQ(panel().entry(PanelEntry::PatientId), QStringLiteral("15"));
  EXPECT_EQ(panel().entry(PanelEntry::LastName), QStringLiteral("15"));
  const auto row = station->records->readPatient(QStringLiteral("15"));
  ASSERT_TRUE(row);
  EXPECT_EQ(row->Birthdate, QDate(2000, 1, 1));
  EXPECT_EQ(row->Sex, QStringLiteral("M"));
}

// startEmergency registers a patient with ID 000-000-000, named after the emergency button's
// caption in capitals, and runs the exposure callback exactly once.
TEST_F(FieldEditFormTest, EmergencyTakesTheButtonCaptionAndStartsTheExposure) {
  start();
  int exposures = 0;
  startEmergency(window->patientSite(), [&exposures] { ++exposures; });
  const QString name =
      station->language->ComponentText(QStringLiteral("cmdTouchEmergency")).toUpper();
  ASSERT_FALSE(name.isEmpty());
  EXPECT_EQ(exposures, 1);
  EXPECT_EQ(panel().entry(PanelEntry::LastName), name);
  // The caption appears twice in the title after the ID.
  EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral(" - 000-000-000, ") + name +
                                             QStringLiteral(", ") + name));
  EXPECT_TRUE(station->records->readPatient(QStringLiteral("000-000-000")));
}

// A double click on the first row of the patient panel opens the dialog in edit mode, prefilled
// from the panel.
TEST_F(FieldEditFormTest, ADoubleClickOnThePatientPanelOpensTheCorrection) {
  start();
  panel().setEntry(PanelEntry::LastName, QStringLiteral("Berg"));
  QTreeWidget *list = window->ui().ListView1;
  ASSERT_GT(list->topLevelItemCount(), 0);
  QString shown;
  whileOpen([&shown](QDialog &dialog) {
    shown = static_cast<FieldEditForm &>(dialog).input(EntryBox::LastName)->text();
  });
  // The signal is emitted directly instead of simulating mouse clicks on the tree.
  emit list->itemDoubleClicked(list->topLevelItem(0), 0);
  EXPECT_EQ(shown, QStringLiteral("Berg")) << "edit mode starts from the panel";
}
