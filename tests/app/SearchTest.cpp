/*
 * Drives the main window's database search end to end: patients and images are written to the
 * station's records and image store, then the search boxes, mode options and period box are filled
 * and the search button clicked, and the list is read once the controller signals that the search
 * has finished. From a list row the image browser is opened through its menu action, and its Open,
 * double click and Delete commands are checked against the study strip's tiles, the information
 * panel, the files on disk and the records. Message boxes are answered from the fixture's queued
 * answers, and their texts are compared with the language's messages. Each test calls start()
 * after any settings it needs and before anything else.
 */
#include "app/AppFixture.h"
#include "app/StoreAuditRun.h"
#include "app/StudyController.h"
#include "app/Workspace.h"
#include "config/DateText.h"
#include "dicom/DicomObject.h"
#include "review/ViewerTools.h"
#include "support/TimeScale.h"
#include "viewer/ViewerImage.h"
#include "workday/ImagesForm.h"
#include "workday/SearchController.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

using namespace quendril;
using dicom::DicomObject;
using dicom::Tag;

namespace {

// Helpers that write test data and work the search panel as an operator would; each helper that
// writes records closes the database before it returns.
struct Search : test::AppFixture {
  // An image of `patient` in study `studyUid`, stored and registered as the intake does.
  // `when` is the study's date and time, `later` seconds after it the image was taken.
  QString storedImage(const QString &patient, const QString &studyUid, const QDateTime &when,
                      int later = 0) {
    // The image names the person its patient row names, as a real one does.
    const auto row = station->records->readPatient(patient);
    // The database is closed after every records call in this helper: here after the patient read,
    // and again after the image insert.
    station->database->CloseDatabase();
    // Standard DICOM tags are set: Patient ID, Patient's Name (Last^First, taken from the row when
    // the patient exists), Accession Number, and Study Date and Study Time in the DICOM yyyyMMdd
    // and HHmmss forms.
    const QString file = storedExposure(studyUid, [&](DicomObject &o) {
      o.setText(Tag{0x0010, 0x0020}, patient);
      if (row)
        o.setText(Tag{0x0010, 0x0010}, row->LastName + QLatin1Char('^') + row->FirstName);
      o.setText(Tag{0x0008, 0x0050}, QStringLiteral("ACC-7"));
      o.setText(Tag{0x0008, 0x0020}, when.date().toString(QStringLiteral("yyyyMMdd")));
      o.setText(Tag{0x0008, 0x0030}, when.time().toString(QStringLiteral("HHmmss")));
    });
    // The record repeats what the file holds, with the SOP Instance UID read back from the written
    // file so that row and file match. The image time is the study time plus `later` seconds, so
    // 08:15:00 with later 60 gives 08:16:00.
    ImageRecord r;
    r.FKeyPatID1 = patient;
    r.AccessionNumber = QStringLiteral("ACC-7");
    r.Bodypart = QStringLiteral("Chest");
    r.InstanceUID = DicomObject::read(file).sopInstanceUid();
    r.StudyUID = studyUid;
    r.StudyDate = when;
    r.ImageTime = when.time().addSecs(later);
    station->records->insertImage(r);
    station->database->CloseDatabase();
    return file;
  }
  // Each patient is born 1970-05-06, and the tests compare the birth dates they see against this
  // date.
  void patient(const QString &id, const QString &last, const QString &first) {
    station->records->insertPatient(
        PatientRow{id, last, first, QDate(1970, 5, 6), QStringLiteral("F")});
    station->database->CloseDatabase();
  }
  // The search controller is found by its object name on the main window each time it is needed.
  SearchController &controller() {
    return *window->findChild<SearchController *>(QStringLiteral("SearchController"));
  }
  /// Types into the boxes and runs the search until its rows are in the list.
  QStringList search(const QString &name, const QString &id, bool byStudy, int period = 0) {
    MainFormUi &ui = window->ui();
    ui.txtSearch[0]->setText(name);
    ui.txtSearch[1]->setText(id);
    // Option 1 searches by study and option 0 by patient. The period box is set either way, but
    // only the study mode shows it.
    ui.optSearchBy[byStudy ? 1 : 0]->click();
    ui.cboPeriod->setCurrentIndex(period);
    // The spy is attached before the click, so it is already listening when this search runs.
    QSignalSpy done(&controller(), &SearchController::searchFinished);
    ui.cmdSearch->click();
    EXPECT_TRUE(done.wait(test::scaledMs(10000)));
    // The result is the column 0 text of every top-level row in list order; in patient mode these
    // are patient IDs.
    QStringList ids;
    for (int i = 0; i < ui.lvDatabase->topLevelItemCount(); ++i)
      ids << ui.lvDatabase->topLevelItem(i)->text(0);
    return ids;
  }
  ImagesForm *openBrowserOnRow(int row) {
    // A browser closed before is gone first (it deletes itself on closing).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTreeWidget *list = window->ui().lvDatabase;
    // The browser opens for the current row, so the row is made current before the menu action
    // fires. Without the deferred deletes above, findChild could return the old, closed browser,
    // and it returns null if no browser appeared.
    list->setCurrentItem(list->topLevelItem(row));
    window->ui().PopDBImages->trigger();
    return window->findChild<ImagesForm *>();
  }
  Workspace &ws() { return window->workspace(); }
};

} // namespace

// Patient mode with a name prefix and then a wildcard ID, followed by study mode, checking what
// each search leaves in the boxes and settings.
TEST_F(Search, APrefixAndAPartialIdFindPatientsAndTheModeIsKept) {
  start();
  patient(QStringLiteral("1023"), QStringLiteral("Meyer"), QStringLiteral("Anna"));
  patient(QStringLiteral("2023"), QStringLiteral("Meier"), QStringLiteral("Bo"));
  patient(QStringLiteral("77"), QStringLiteral("Schulz"), QStringLiteral("Eva"));
  EXPECT_TRUE(window->ui().cmdSearch->isEnabled());
  // Meier sorts before Meyer, so the rows come in last-name order, not in the order the patients
  // were inserted.
  EXPECT_EQ(search(QStringLiteral("Me"), QString(), false),
            (QStringList{QStringLiteral("2023"), QStringLiteral("1023")}));
  // `*023` matches 1023 and 2023 but not 77.
  EXPECT_EQ(search(QString(), QStringLiteral("*023"), false).size(), 2);
  EXPECT_EQ(window->ui().txtSearch[0]->text(), QStringLiteral("*")) << "an empty name box";
  // A study-mode search with period index 4 and no matching name gives no rows, and the period box
  // is visible in this mode.
  EXPECT_TRUE(search(QStringLiteral("Nobody"), QString(), true, 4).isEmpty());
  EXPECT_FALSE(window->ui().cboPeriod->isHidden());
  // After a study-mode search the stored SearchByPatient value is 0. The patient-mode search below
  // sets the loaded setting to 1.
  EXPECT_EQ(station->store->value(kAppDorivel, QStringLiteral("Query"),
                                  QStringLiteral("SearchByPatient")),
            QStringLiteral("0"));
  search(QString(), QString(), false);
  EXPECT_TRUE(window->ui().cboPeriod->isHidden());
  EXPECT_EQ(station->settings.SearchByPatient, 1);
  // The ID column sorts as numbers, each click the other way round.
  window->ui().lvDatabase->header()->sectionClicked(0);
  window->ui().lvDatabase->header()->sectionClicked(0);
  // After two clicks 77 is on top. Numeric ascending order gives this, since 77 precedes 1023 and
  // 2023, whereas ascending text order would put it after them.
  EXPECT_EQ(window->ui().lvDatabase->topLevelItem(0)->text(0), QStringLiteral("77"));
  window->ui().lvDatabase->header()->sectionClicked(1);
  EXPECT_EQ(window->ui().lvDatabase->topLevelItem(0)->text(1), QStringLiteral("Schulz"))
      << "last names, now descending";
  EXPECT_TRUE(errorLog().isEmpty()) << errorLog().toStdString();
}

// The set-as-patient action asks before it takes over the selected patient; the first answer, No,
// must leave the panel as it was.
TEST_F(Search, SetAsPatientDataAsksMessage64AndMakesThePatientCurrentWithNoStudyOpen) {
  start();
  patient(QStringLiteral("P9"), QStringLiteral("O'Brien"), QStringLiteral("Sean"));
  // An accession number and an open study stand for an earlier patient's work, so the test can
  // show that both are cleared.
  ws().panel().setEntry(PanelEntry::AccessionNumber, QStringLiteral("OLD-ORDER"));
  ws().panel().openStudy(CurrentStudy{QStringLiteral("1.2.3")});
  ASSERT_EQ(search(QStringLiteral("O'B"), QString(), false).size(), 1);
  window->ui().lvDatabase->setCurrentItem(window->ui().lvDatabase->topLevelItem(0));
  // Queued answers are used in order, one for each message shown; both triggers show the question.
  messages.answers = {MessageAnswer::No, MessageAnswer::Yes};
  window->ui().PopDBSet->trigger();
  EXPECT_EQ(ws().panel().entry(PanelEntry::PatientId), QString()) << "No changes nothing";
  window->ui().PopDBSet->trigger();
  ASSERT_EQ(messages.shown.size(), 2);
  // The question ends with last name, first name and the birth date in the language's short date
  // form.
  const QString birth = toShortDate(QDate(1970, 5, 6), station->settings.Language);
  EXPECT_EQ(messages.shown[1].text, station->language->message(MessageId::NewStudyQuestion) +
                                        QStringLiteral("\n\nO'Brien, Sean, ") + birth);
  EXPECT_EQ(ws().panel().entry(PanelEntry::PatientId), QStringLiteral("P9"));
  EXPECT_EQ(ws().panel().entry(PanelEntry::Birthdate), birth);
  EXPECT_EQ(ws().panel().entry(PanelEntry::AccessionNumber), QString())
      << "nothing of the previous patient's order stays";
  // The patient becomes current with no study open, and the window switches to tab index 2.
  EXPECT_FALSE(ws().panel().study().isOpen());
  EXPECT_EQ(window->ui().SSTab1->currentIndex(), 2);
}

// Study mode lists one row per study. The browser then shows only that study's images, and Open
// puts one tile per image in the strip.
TEST_F(Search, OpeningAStudyMakesItsPatientCurrentAndGivesEachImageOneTile) {
  start();
  patient(QStringLiteral("P1"), QStringLiteral("Berg"), QStringLiteral("Eva"));
  // Study 1.2.50 has two images taken a minute apart; study 1.2.51 has one image a day later,
  // which makes it the newest.
  const QDateTime when(QDate::currentDate().addDays(-3), QTime(8, 15, 0));
  const QString a = storedImage(QStringLiteral("P1"), QStringLiteral("1.2.50"), when);
  const QString b = storedImage(QStringLiteral("P1"), QStringLiteral("1.2.50"), when, 60);
  storedImage(QStringLiteral("P1"), QStringLiteral("1.2.51"), when.addDays(1));
  ASSERT_EQ(search(QStringLiteral("Berg"), QString(), true, 3).size(), 2);
  QTreeWidget *list = window->ui().lvDatabase;
  // The row is found by the study UID in column 0's tooltip, because the row order is not fixed
  // here.
  int row = 0;
  while (row < list->topLevelItemCount() &&
         list->topLevelItem(row)->toolTip(0) != QStringLiteral("1.2.50"))
    ++row;
  ImagesForm *form = openBrowserOnRow(row);
  ASSERT_TRUE(form);
  ASSERT_EQ(form->grid()->topLevelItemCount(), 2) << "that study's images only";
  form->grid()->selectAll();
  form->cmdOpen_Click();
  // The panel takes the patient and order data from the opened image: patient ID and name from the
  // records row, and ACC-7, the study UID and the date in yyyyMMdd form from the study.
  StudyStrip &strip = ws().strip();
  EXPECT_EQ(strip.visibleCount(), 2);
  EXPECT_EQ(ws().panel().entry(PanelEntry::PatientId), QStringLiteral("P1"));
  EXPECT_EQ(ws().panel().entry(PanelEntry::LastName), QStringLiteral("Berg"));
  EXPECT_EQ(ws().panel().entry(PanelEntry::AccessionNumber), QStringLiteral("ACC-7"));
  EXPECT_EQ(ws().panel().study().studyUid, QStringLiteral("1.2.50"));
  EXPECT_EQ(ws().panel().study().studyDate, when.date().toString(QStringLiteral("yyyyMMdd")));
  // Opening again, and a double click, add no second tile: the tile is selected.
  form->cmdOpen_Click();
  // The row of `a` is found by its file base name in column 4. Double clicking it selects that
  // tile and puts its image in the viewer, without adding a tile.
  for (int i = 0; i < form->grid()->topLevelItemCount(); ++i)
    if (form->grid()->topLevelItem(i)->text(4) == QFileInfo(a).completeBaseName())
      form->rowDoubleClicked(form->grid()->topLevelItem(i));
  EXPECT_EQ(strip.visibleCount(), 2);
  ASSERT_TRUE(ws().tools().current());
  EXPECT_EQ(ws().tools().current()->file(), a);
  EXPECT_EQ(strip.visibleFiles().size(), 2);
  EXPECT_TRUE(strip.visibleFiles().contains(b));
  form->close();

  // From the patient's list, all three images newest first: Open takes the newest
  // image's study only, closes the one open, and says why the others stayed out.
  ws().panel().setEntry(PanelEntry::LastName, QStringLiteral("typed"));
  ASSERT_EQ(search(QStringLiteral("Berg"), QString(), false).size(), 1);
  form = openBrowserOnRow(0);
  ASSERT_TRUE(form);
  ASSERT_EQ(form->grid()->topLevelItemCount(), 3);
  form->grid()->selectAll();
  messages.shown.clear();
  form->cmdOpen_Click();
  // 1.2.51 is a day later than 1.2.50, so Open takes it alone and leaves one tile.
  EXPECT_EQ(ws().panel().study().studyUid, QStringLiteral("1.2.51"));
  EXPECT_EQ(ws().panel().entry(PanelEntry::LastName), QStringLiteral("Berg"));
  EXPECT_EQ(strip.visibleCount(), 1);
  ASSERT_EQ(messages.shown.size(), 1);
  EXPECT_EQ(messages.shown[0].text, station->language->message(MessageId::OtherStudiesNotOpened));
  form->close();
  test::expectStoreClean(st.root());
}

// Deleting three of four images, one made read-only and one already gone from disk, must remove
// each file, its .jpg, its records row, its tile and its browser line, and must report the missing
// file.
TEST_F(Search, DeleteRemovesFilesRowTileAndLineOnceEachAndNamesMissingFiles) {
  start();
  patient(QStringLiteral("P1"), QStringLiteral("Berg"), QStringLiteral("Eva"));
  const QDateTime when(QDate::currentDate(), QTime(7, 0, 0));
  const QString a = storedImage(QStringLiteral("P1"), QStringLiteral("1.2.60"), when);
  const QString b = storedImage(QStringLiteral("P1"), QStringLiteral("1.2.60"), when, 30);
  const QString c = storedImage(QStringLiteral("P1"), QStringLiteral("1.2.60"), when, 60);
  const QString keep = storedImage(QStringLiteral("P1"), QStringLiteral("1.2.60"), when, 90);
  ASSERT_EQ(search(QStringLiteral("Berg"), QString(), false).size(), 1);
  ImagesForm *form = openBrowserOnRow(0);
  ASSERT_TRUE(form);
  // Ctrl+A on the grid selects all four lines, and Open then gives four tiles.
  QTest::keyClick(form->grid(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(form->selectedRows().size(), 4) << "Ctrl+A selects every image";
  form->cmdOpen_Click();
  ASSERT_EQ(ws().strip().visibleCount(), 4);
  // The selected line's tile picture shows beside the grid.
  form->grid()->clearSelection();
  form->grid()->setCurrentItem(form->grid()->topLevelItem(0));
  EXPECT_FALSE(form->preview()->isHidden());
  QFile::setPermissions(b, QFileDevice::ReadOwner); // read-only
  QFile::remove(c);                                 // already gone
  // Select the three, by Ctrl+A then Ctrl-click to leave `keep` out.
  QTreeWidget *grid = form->grid();
  // Lines are selected one by one, matching file base names in column 4, so only `keep` stays
  // unselected.
  grid->clearSelection();
  for (int i = 0; i < grid->topLevelItemCount(); ++i)
    if (grid->topLevelItem(i)->text(4) != QFileInfo(keep).completeBaseName())
      grid->topLevelItem(i)->setSelected(true);
  // The first Delete is answered No and the second Yes.
  messages.answers = {MessageAnswer::No, MessageAnswer::Yes};
  QTest::keyClick(grid, Qt::Key_Delete);
  EXPECT_EQ(grid->topLevelItemCount(), 4) << "No deletes nothing";
  messages.shown.clear();
  QTest::keyClick(grid, Qt::Key_Delete);
  // The confirmed delete first shows the question; a second message, checked below, names the file
  // that was not found.
  ASSERT_GE(messages.shown.size(), 1);
  EXPECT_EQ(messages.shown[0].text, station->language->message(MessageId::DeleteImagesQuestion));
  EXPECT_EQ(grid->topLevelItemCount(), 1);
  EXPECT_EQ(ws().strip().visibleCount(), 1);
  for (const QString &f : {a, b, c}) {
    EXPECT_FALSE(QFileInfo::exists(f)) << f.toStdString();
    // Each image's .jpg of the same name must be gone as well.
    EXPECT_FALSE(QFileInfo::exists(QString(f).replace(".dcm", ".jpg")));
    EXPECT_EQ(station->records->countImage(QFileInfo(f).completeBaseName()), 0);
  }
  // countImage reads the records, so the database is closed again, as the helpers do after each
  // records call.
  station->database->CloseDatabase();
  EXPECT_TRUE(QFileInfo::exists(keep));
  ASSERT_EQ(messages.shown.size(), 2);
  EXPECT_TRUE(messages.shown[1].text.contains(QFileInfo(c).completeBaseName()))
      << "the missing file is named";
  form->close();
  test::expectStoreClean(st.root());
}

// The study list at the window's normal size: the date column holds its dates (the
// language's short date and hh:mm) and caption whole, nothing scrolls sideways, and a
// new search clears the arrow of an earlier column click.
TEST_F(Search, TheListShowsWholeShortDatesAndANewSearchStartsUnsorted) {
  start();
  patient(QStringLiteral("1"), QStringLiteral("Vandenberghe-Oosterhuis"),
          QStringLiteral("Marie-Christine"));
  patient(QStringLiteral("2"), QStringLiteral("Berg"), QStringLiteral("Eva"));
  // 17:52:14 is shown as 17:52, with the seconds dropped; the second patient's image is an hour
  // earlier.
  const QDateTime when(QDate::currentDate(), QTime(17, 52, 14));
  storedImage(QStringLiteral("1"), QStringLiteral("1.2.60"), when);
  storedImage(QStringLiteral("2"), QStringLiteral("1.2.61"), when.addSecs(-3600));
  MainFormUi &ui = window->ui();
  QTreeWidget *list = ui.lvDatabase;
  // The list's tab is made current and the window is shown, so the columns have their real widths
  // before they are measured.
  ui.SSTab1->setCurrentWidget(list->parentWidget());
  window->show();
  ASSERT_EQ(search(QString(), QString(), true, 1).size(), 2);
  // Pending layout events are handled before any width is read.
  QApplication::processEvents();
  const QString shown =
      toShortDate(when.date(), station->settings.Language) + QStringLiteral(" 17:52");
  // Rows are in name order, so Berg is row 0 and Vandenberghe-Oosterhuis is row 1, whose date is
  // checked here.
  EXPECT_EQ(list->topLevelItem(1)->text(3), shown) << "short date and hh:mm";
  const QFontMetrics metrics(list->font());
  EXPECT_GE(list->columnWidth(3), metrics.horizontalAdvance(shown)) << "the date is not cut";
  EXPECT_GE(list->columnWidth(3),
            QFontMetrics(list->header()->font()).horizontalAdvance(list->headerItem()->text(3)))
      << "nor its caption";
  EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0) << "no scrolling sideways";

  // A click on the name column turns the name order round, putting Vandenberghe-Oosterhuis first
  // and showing the sort arrow.
  list->header()->sectionClicked(1);
  EXPECT_TRUE(list->header()->isSortIndicatorShown());
  EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("Vandenberghe-Oosterhuis"));
  search(QString(), QString(), true, 1);
  EXPECT_FALSE(list->header()->isSortIndicatorShown()) << "the new lines are in name order";
  EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("Berg"));
  list->header()->sectionClicked(1);
  EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("Vandenberghe-Oosterhuis"))
      << "the first click after a search turns the name order round, as at the start";
}

// The browser's "Date - time": the study's day as the language writes it and the
// image's hh:mm; the column sorts by the moment.
TEST_F(Search, TheBrowserShowsShortDatesAndSortsThemByTheMoment) {
  start();
  patient(QStringLiteral("P1"), QStringLiteral("Berg"), QStringLiteral("Eva"));
  // The dates fall in two different years, and sorting by the moment must put December 2025 first.
  // The January image is taken 61 seconds after 08:00:00, which shows as 08:01.
  const QDateTime december(QDate(2025, 12, 1), QTime(9, 5, 0));
  const QDateTime january(QDate(2026, 1, 30), QTime(8, 0, 0));
  storedImage(QStringLiteral("P1"), QStringLiteral("1.2.70"), december);
  storedImage(QStringLiteral("P1"), QStringLiteral("1.2.71"), january, 61);
  ASSERT_EQ(search(QStringLiteral("Berg"), QString(), false).size(), 1);
  ImagesForm *form = openBrowserOnRow(0);
  ASSERT_TRUE(form);
  const int language = station->settings.Language;
  // An ascending sort of column 1 must order the lines by date and time rather than by their shown
  // text.
  form->grid()->sortItems(1, Qt::AscendingOrder);
  EXPECT_EQ(form->grid()->topLevelItem(0)->text(1),
            toShortDate(december.date(), language) + QStringLiteral(" 09:05"));
  EXPECT_EQ(form->grid()->topLevelItem(1)->text(1),
            toShortDate(january.date(), language) + QStringLiteral(" 08:01"));
  form->close();
}

// The search mode an operator left is in force after the next start: it is read when
// the settings are loaded, not when the panel is built before them.
TEST_F(Search, TheSavedSearchModeIsInForceAfterStart) {
  // The value is stored before start so that it is loaded with the settings; 1 means search by
  // patient, which is option 0.
  setting("Query", "SearchByPatient", QStringLiteral("1")); // not the default (0)
  start();
  MainFormUi &ui = window->ui();
  EXPECT_TRUE(ui.optSearchBy[0]->isChecked());
  EXPECT_FALSE(ui.optSearchBy[1]->isChecked());
  EXPECT_TRUE(ui.cboPeriod->isHidden());
  patient(QStringLiteral("7"), QStringLiteral("Berg"), QStringLiteral("Eva"));
  ui.txtSearch[0]->setText(QStringLiteral("Berg"));
  QSignalSpy done(&controller(), &SearchController::searchFinished);
  ui.cmdSearch->click(); // without touching the options
  ASSERT_TRUE(done.wait(test::scaledMs(10000)));
  // The controller reports Patient mode, and column 3 of a patient line holds the birth date in
  // the short date form.
  EXPECT_EQ(controller().resultMode(), SearchMode::Patient);
  ASSERT_EQ(ui.lvDatabase->topLevelItemCount(), 1);
  EXPECT_EQ(ui.lvDatabase->topLevelItem(0)->text(3),
            toShortDate(QDate(1970, 5, 6), station->settings.Language))
      << "a patient line: the birth date";
}
