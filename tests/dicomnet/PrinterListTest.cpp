// The printer entries, the printer list's commands and the printer editor.
#include "dicomnet/EditPrinterForm.h"
#include "dicomnet/PrintFixture.h"
#include "dicomnet/PrinterListWidget.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <functional>

namespace quendril {
namespace {

using test::PrintFixture;

TEST(PrinterLists, EachEntryShowsItsTextAndSendsItsValue) {
  struct Case {
    int index;
    const char *shown;
    const char *sent;
  };
  // Film size IDs are sent upper-cased with the blanks around the x removed. The paper entry keeps
  // its inner blank.
  const Case sizes[] = {{0, "8IN x 10IN", "8INX10IN"},
                        {1, "10IN x 14IN", "10INX14IN"},
                        {2, "14IN x 17IN", "14INX17IN"},
                        {3, "Paper A3/A4", "PAPER A3/A4"}};
  for (const Case &c : sizes) {
    EXPECT_EQ(printers::listText(printers::filmSizeTexts(), c.index), QLatin1String(c.shown));
    EXPECT_EQ(printers::filmSizeId(QLatin1String(c.shown)), QLatin1String(c.sent));
  }
  // A printer refuses a film box whose magnification is no DICOM term.
  const Case magnifications[] = {
      {0, "NONE", "NONE"}, {1, "CUBIC", "CUBIC"}, {2, "LINEAR", "BILINEAR"}};
  for (const Case &c : magnifications) {
    EXPECT_EQ(printers::listText(printers::magnificationTexts(), c.index), QLatin1String(c.shown));
    EXPECT_EQ(printers::magnificationType(QLatin1String(c.shown)), QLatin1String(c.sent));
  }
  // Bit index 2 is "12", which is why entries stored with bit 2 show 12.
  EXPECT_EQ(printers::bitTexts(), (QStringList{"8", "10", "12"}));
}

using PrinterStore = PrintFixture;

TEST_F(PrinterStore, LoadingFollowsKeyNamesAndFillsEachRow) {
  // Rows come out in KeyNames order. Paper's indices 3, 0, 1 give "Paper A3/A4" and CUBIC.
  addPrinter({"Ward film", "10.0.0.7", "104", "WARDPRN", 1, 2, 2});
  addPrinter({"Paper", "10.0.0.8", "105", "PAPERPRN", 3, 0, 1});
  PrinterList list(printers);
  list.load();
  ASSERT_EQ(list.rows().size(), 2);
  const PrinterRow &a = list.rows()[0];
  EXPECT_EQ(
      QStringList({a.name, a.ip, a.port, a.aet, a.filmSize, a.bit, a.magnification}),
      QStringList({"Ward film", "10.0.0.7", "104", "WARDPRN", "10IN x 14IN", "12", "LINEAR"}));
  EXPECT_EQ(list.rows()[1].filmSize, QStringLiteral("Paper A3/A4"));
  EXPECT_EQ(list.rows()[1].magnification, QStringLiteral("CUBIC"));
}

TEST_F(PrinterStore, KeyNamesWithoutSemicolonIsOneNameAndEmptyIsNone) {
  PrinterList list(printers);
  list.load();
  // With no KeyNames stored, loading gives no rows.
  EXPECT_TRUE(list.rows().isEmpty());
  store->setValue(kAppDorivel, QStringLiteral("Printers"), QStringLiteral("KeyNames"),
                  QStringLiteral("Solo"));
  // A hand-edited entry: indices that are no number or beyond the lists.
  store->setValue(kAppPrinters, QStringLiteral("Solo"), QStringLiteral("FilmSize"),
                  QStringLiteral("x"));
  store->setValue(kAppPrinters, QStringLiteral("Solo"), QStringLiteral("Bit"), QStringLiteral("9"));
  // A single name with no separator still loads as one printer, even with a film size that is no
  // number and a bit index past the list.
  list.load();
  ASSERT_EQ(list.rows().size(), 1);
  EXPECT_EQ(list.rows()[0].name, QStringLiteral("Solo"));
  // A stray separator names no printer.
  store->setValue(kAppDorivel, QStringLiteral("Printers"), QStringLiteral("KeyNames"),
                  QStringLiteral(";Solo;;"));
  // Empty parts between the semicolons are skipped, and the bad indices fall back to the first
  // text of each list.
  list.load();
  ASSERT_EQ(list.rows().size(), 1);
  EXPECT_EQ(list.rows()[0].name, QStringLiteral("Solo"));
  EXPECT_EQ(list.rows()[0].filmSize, QStringLiteral("8IN x 10IN"));
  EXPECT_EQ(list.rows()[0].bit, QStringLiteral("8"));
}

/// The printer list with an editor that a test drives: `fill` types into it, then OK
/// (or Cancel when `cancel` is set) is pressed.
struct PrinterListCommands : PrintFixture {
  // The widget's runEditor is replaced, so no modal editor opens. The test's fill runs, then
  // Cancel or OK, and the form's result tells the widget whether to keep the entry.
  std::unique_ptr<PrinterListWidget> widget;
  std::function<void(EditPrinterForm &)> fill;
  bool cancel = false;

  void open() {
    widget = std::make_unique<PrinterListWidget>(printers, *language, messages);
    widget->runEditor = [this](EditPrinterForm &form) {
      if (fill)
        fill(form);
      if (cancel)
        form.cmdCancel->click();
      else
        form.cmdOK_Click();
      EXPECT_TRUE(language->missingKeys().isEmpty())
          << QStringList(language->missingKeys().values()).join(' ').toStdString();
      return form.result();
    };
    EXPECT_TRUE(language->missingKeys().isEmpty())
        << QStringList(language->missingKeys().values()).join(' ').toStdString();
  }
  // Edit and Delete act on the current item that this sets.
  void select(int row) { widget->lvPrinter->setCurrentItem(widget->lvPrinter->topLevelItem(row)); }
  QString cell(int row, int column) const {
    return widget->lvPrinter->topLevelItem(row)->text(column);
  }
};

// Blanks around each field are trimmed before storing. The list indices are stored as numbers, and
// row columns 0, 4, 5 and 6 show name, film size, bit and magnification.
TEST_F(PrinterListCommands, AddStoresTheTrimmedEntryAndItsRow) {
  addPrinter({"First", "10.0.0.1", "104", "FIRST", 0, 0, 0});
  open();
  fill = [](EditPrinterForm &f) {
    f.txtName->setText(QStringLiteral("   Ward film  "));
    f.txtIP->setText(QStringLiteral(" 10.0.0.7"));
    f.txtPort->setText(QStringLiteral("104 "));
    f.txtAET->setText(QStringLiteral(" WARDPRN "));
    f.cboFilmSize->setCurrentIndex(1);
    f.cboBit->setCurrentIndex(2);
    f.cboMagnification->setCurrentIndex(1);
  };
  widget->cmdAdd->click();
  // The new name is appended after the existing one, joined by a semicolon.
  EXPECT_EQ(keyNames(), QStringLiteral("First;Ward film"));
  EXPECT_EQ(stored("Ward film", "IP"), QStringLiteral("10.0.0.7"));
  EXPECT_EQ(stored("Ward film", "Port"), QStringLiteral("104"));
  EXPECT_EQ(stored("Ward film", "AET"), QStringLiteral("WARDPRN"));
  EXPECT_EQ(stored("Ward film", "FilmSize"), QStringLiteral("1"));
  EXPECT_EQ(stored("Ward film", "Bit"), QStringLiteral("2"));
  EXPECT_EQ(stored("Ward film", "Magnification"), QStringLiteral("1"));
  ASSERT_EQ(widget->lvPrinter->topLevelItemCount(), 2);
  EXPECT_EQ(cell(1, 0), QStringLiteral("Ward film"));
  EXPECT_EQ(cell(1, 4), QStringLiteral("10IN x 14IN"));
  EXPECT_EQ(cell(1, 5), QStringLiteral("12"));
  EXPECT_EQ(cell(1, 6), QStringLiteral("CUBIC"));
  EXPECT_TRUE(messages.shown.isEmpty());
}

TEST_F(PrinterListCommands, ACancelledAddLeavesListAndStoreAsTheyWere) {
  addPrinter({"First", "10.0.0.1", "104", "FIRST", 0, 0, 0});
  open();
  cancel = true;
  fill = [](EditPrinterForm &f) {
    for (QLineEdit *e : {f.txtName, f.txtIP, f.txtPort, f.txtAET})
      e->setText(QStringLiteral("1"));
  };
  widget->cmdAdd->click();
  EXPECT_EQ(widget->lvPrinter->topLevelItemCount(), 1);
  EXPECT_EQ(keyNames(), QStringLiteral("First"));
  // The "<missing>" default from stored() shows that no section named "1" was written.
  EXPECT_EQ(stored("1", "IP"), QStringLiteral("<missing>"));
}

TEST_F(PrinterListCommands, EditRewritesTheRowAndARenameLeavesNoOldEntry) {
  addPrinter({"First", "10.0.0.1", "104", "FIRST", 0, 0, 0});
  addPrinter({"Second", "10.0.0.2", "105", "SECOND", 1, 0, 2});
  // Second is remembered as the last-used printer, so renaming it must carry that choice over to
  // Ward.
  printers.setLastUsed(QStringLiteral("Second"));
  open();
  select(1);
  fill = [](EditPrinterForm &f) {
    // The editor opens on the selected row's values.
    EXPECT_EQ(f.txtName->text(), QStringLiteral("Second"));
    EXPECT_EQ(f.txtPort->text(), QStringLiteral("105"));
    EXPECT_EQ(f.cboFilmSize->currentText(), QStringLiteral("10IN x 14IN"));
    EXPECT_EQ(f.cboMagnification->currentText(), QStringLiteral("LINEAR"));
    f.txtName->setText(QStringLiteral("Ward"));
    f.cboFilmSize->setCurrentIndex(2);
  };
  widget->cmdEdit->click();
  EXPECT_EQ(keyNames(), QStringLiteral("First;Ward"));
  EXPECT_EQ(cell(1, 0), QStringLiteral("Ward"));
  EXPECT_EQ(cell(1, 4), QStringLiteral("14IN x 17IN"));
  EXPECT_EQ(stored("Ward", "FilmSize"), QStringLiteral("2"));
  // The rename removes the old section instead of leaving it next to the new one.
  EXPECT_EQ(stored("Second", "IP"), QStringLiteral("<missing>"));
  EXPECT_EQ(printers.lastUsed(), QStringLiteral("Ward"));
}

TEST_F(PrinterListCommands, DeleteRemovesTheSectionAndRewritesKeyNames) {
  addPrinter({"First", "10.0.0.1", "104", "FIRST", 0, 0, 0});
  addPrinter({"Second", "10.0.0.2", "105", "SECOND", 0, 0, 0});
  addPrinter({"Third", "10.0.0.3", "106", "THIRD", 0, 0, 0});
  open();
  // With nothing selected, Delete changes nothing.
  widget->cmdDelete->click(); // nothing selected: nothing happens
  EXPECT_EQ(keyNames(), QStringLiteral("First;Second;Third"));
  select(1);
  widget->cmdDelete->click();
  EXPECT_EQ(keyNames(), QStringLiteral("First;Third"));
  EXPECT_FALSE(store->sections(kAppPrinters).contains(QStringLiteral("Second")));
  EXPECT_EQ(stored("Second", "AET"), QStringLiteral("<missing>"));
  EXPECT_EQ(stored("Third", "AET"), QStringLiteral("THIRD"));
  EXPECT_EQ(widget->lvPrinter->topLevelItemCount(), 2);
}

using PrinterEditor = PrintFixture;

// Each case blanks some of the four fields with spaces. OK must fail, turn exactly those fields
// red, store nothing and show one message. The record's name is emptied when the form is built and
// stays empty.
TEST_F(PrinterEditor, EveryEmptyFieldTurnsRedAndNothingIsSaved) {
  // Which of name, IP, port, AET are left blank (blanks only count as empty).
  const std::vector<std::vector<int>> cases = {{0}, {1}, {2}, {3}, {0, 3}, {0, 1, 2, 3}};
  for (const auto &blank : cases) {
    PrinterEntry record;
    record.name = QStringLiteral("kept from before");
    EditPrinterForm form(EditPrinterForm::Mode::Add, record, {}, {}, printers, *language, messages);
    EXPECT_TRUE(record.name.isEmpty()) << "the editor empties the record's name";
    QLineEdit *fields[] = {form.txtName, form.txtIP, form.txtPort, form.txtAET};
    const char *values[] = {"Film", "10.0.0.9", "104", "FILM"};
    for (int i = 0; i < 4; ++i)
      fields[i]->setText(std::count(blank.begin(), blank.end(), i) ? QStringLiteral("   ")
                                                                   : QLatin1String(values[i]));
    messages.shown.clear();
    EXPECT_FALSE(form.cmdOK_Click());
    for (int i = 0; i < 4; ++i) {
      const bool empty = std::count(blank.begin(), blank.end(), i) > 0;
      EXPECT_EQ(fields[i]->palette().color(QPalette::Base),
                empty ? EditPrinterForm::kRed : EditPrinterForm::kWhite)
          << "field " << i;
    }
    EXPECT_TRUE(record.name.isEmpty());
    EXPECT_TRUE(store->sections(kAppPrinters).isEmpty());
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].text, language->message(MessageId::PrinterFieldsEmpty));
    // Typing into a red field gives it its white back.
    fields[blank[0]]->setText(QStringLiteral("x"));
    EXPECT_EQ(fields[blank[0]]->palette().color(QPalette::Base), EditPrinterForm::kWhite);
  }
}

TEST_F(PrinterEditor, ANameThatWouldBreakTheListIsRefused) {
  struct Case {
    const char *name;
    MessageId message;
  };
  // A semicolon would split the name in KeyNames. " first " is trimmed and matches "First"
  // whatever the case, and the message quotes the trimmed typed name.
  for (const Case &c : {Case{"Ward;Film", MessageId::PrinterNameHasSemicolon},
                        Case{" first ", MessageId::PrinterNameTaken}}) {
    PrinterEntry record;
    EditPrinterForm form(EditPrinterForm::Mode::Add, record, {}, {QStringLiteral("First")},
                         printers, *language, messages);
    form.txtName->setText(QLatin1String(c.name));
    form.txtIP->setText(QStringLiteral("10.0.0.9"));
    form.txtPort->setText(QStringLiteral("104"));
    form.txtAET->setText(QStringLiteral("FILM"));
    messages.shown.clear();
    EXPECT_FALSE(form.cmdOK_Click()) << c.name;
    EXPECT_EQ(form.txtName->palette().color(QPalette::Base), EditPrinterForm::kRed);
    EXPECT_TRUE(store->sections(kAppPrinters).isEmpty());
    ASSERT_EQ(messages.shown.size(), 1);
    const QString expected =
        c.message == MessageId::PrinterNameTaken
            ? language->message(MessageId::PrinterNameTaken).arg(QStringLiteral("first"))
            : language->message(c.message);
    EXPECT_EQ(messages.shown[0].text, expected);
  }
}

TEST_F(PrinterEditor, AddressAndPortTakeOnlyDigitsAndFullStops) {
  PrinterEntry record;
  EditPrinterForm form(EditPrinterForm::Mode::Add, record, {}, {}, printers, *language, messages);
  QTest::keyClicks(form.txtIP, QStringLiteral("192.16a8.0 .7x"));
  QTest::keyClicks(form.txtPort, QStringLiteral("1o4-4"));
  QTest::keyClick(form.txtPort, Qt::Key_Backspace);
  EXPECT_EQ(form.txtIP->text(), QStringLiteral("192.168.0.7"));
  EXPECT_EQ(form.txtPort->text(), QStringLiteral("14"));
  // The AE title takes any character.
  QTest::keyClicks(form.txtAET, QStringLiteral("Any AE-title_1"));
  EXPECT_EQ(form.txtAET->text(), QStringLiteral("Any AE-title_1"));
  EXPECT_FALSE(form.cboFilmSize->isEditable());
  EXPECT_FALSE(form.cboBit->isEditable());
  EXPECT_FALSE(form.cboMagnification->isEditable());
}

} // namespace
} // namespace quendril
