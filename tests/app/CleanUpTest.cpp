// The clean-up of old studies on a whole station: what each choice of the wizard
// deletes, the question before an image not yet in the archive is lost, cancelling,
// files already gone, read-only or impossible to delete, the images the window still
// shows, the patients left without images, and the store audit after each case.
#include "app/CleanUpFixture.h"
#include "app/StoreAuditRun.h"
#include "app/Workspace.h"
#include "records/StudyStrip.h"

#include <QDir>

using namespace quendril;
using CleanUp = test::CleanUpFixture;

namespace {

// Takes the list by value and returns it sorted, so the comparisons below do not depend on the key
// order of the QMap or on the order in which the expected names are written.
QStringList sorted(QStringList list) {
  list.sort();
  return list;
}

} // namespace

// Each of the four wizard actions is run on the same six images, laid around the cut-off day. Each
// image must end up either wholly deleted or wholly kept, never half-deleted.
TEST_F(CleanUp, EachChoiceDeletesItsImagesWholeAndKeepsTheOthersWhole) {
  start();
  const QDate cutoff = QDate::currentDate().addDays(-21); // StudyDelete 3 weeks
  const QDateTime now = QDateTime::currentDateTime();
  const struct {
    CleanUpAction action;
    QStringList deleted; // names of the images below
    bool asks;           // the choice may delete unsent images
  } cases[] = {
      {CleanUpAction::OlderThanRetention, {"oldSent", "oldUnsent", "midnightSent"}, true},
      {CleanUpAction::Sent, {"oldSent", "midnightSent", "newSent"}, false},
      {CleanUpAction::Unsent, {"oldUnsent", "cutoffDayUnsent", "newUnsent"}, true},
      {CleanUpAction::All,
       {"oldSent", "oldUnsent", "midnightSent", "cutoffDayUnsent", "newSent", "newUnsent"},
       true},
  };
  // Each pass adds the six images afresh. The tidy run at the end of the pass removes whatever the
  // action left, so every pass starts from an empty store.
  for (const auto &c : cases) {
    SCOPED_TRACE(int(c.action));
    QMap<QString, QString> uid;
    // With the cut-off 21 days back, the "old" images lie one day before it. For
    // OlderThanRetention, midnightSent also goes while cutoffDayUnsent stays, as the case table
    // shows.
    uid["oldSent"] = addImage("P1", QDateTime(cutoff.addDays(-1), QTime(10, 0)), true);
    uid["oldUnsent"] = addImage("P1", QDateTime(cutoff.addDays(-1), QTime(11, 0)), false);
    // Taken at the very start of the cut-off day: not later than its midnight.
    uid["midnightSent"] = addImage("P2", QDateTime(cutoff, QTime(0, 0)), true);
    // Taken later that day: the day itself stays.
    uid["cutoffDayUnsent"] = addImage("P2", QDateTime(cutoff, QTime(8, 0)), false);
    // Images taken now are never old enough for OlderThanRetention; Sent, Unsent and All still
    // take them by their archived flag.
    uid["newSent"] = addImage("P3", now, true);
    uid["newUnsent"] = addImage("P3", now, false);
    // Cleared so that the count check below sees only the question of this pass.
    messages.shown.clear();
    // The operator confirms that the unsent images go as well.
    messages.answers = {MessageAnswer::Yes};
    // Opens the wizard from the menu, runs the action to its end and returns the run's status
    // text.
    const QString status = runWizard(c.action);
    if (!c.asks)
      messages.answers.clear();

    // present() returns false only for an image that is wholly gone, and fails the test itself for
    // any mix of row and files. This list therefore holds just the fully deleted names.
    QStringList deleted;
    for (auto it = uid.cbegin(); it != uid.cend(); ++it)
      if (!present(it.value()))
        deleted << it.key();
    EXPECT_EQ(sorted(deleted), sorted(c.deleted));
    // The status holds one line per text. For Sent, three images are chosen and three deleted, so
    // it must read Status3 with 3, then Status2 with 3, and end with Status5.
    const QStringList lines = status.split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 3) << status.toStdString();
    EXPECT_EQ(lines.first(), title("Status3", int(c.deleted.size())));
    EXPECT_EQ(lines[1], title("Status2", int(c.deleted.size())));
    EXPECT_EQ(lines.last(), title("Status5"));
    // The question names how many of the chosen images were never sent.
    ASSERT_EQ(messages.shown.size(), c.asks ? 1 : 0);
    if (c.asks) {
      EXPECT_EQ(messages.shown[0].buttons, MessageButtons::YesNoDefaultNo) << "Enter keeps them";
      EXPECT_EQ(messages.shown[0].icon, MessageIcon::Question);
    }
    // Audits the whole store after each action, not only the six images checked above.
    test::expectStoreClean(st.root());
    // Tidy for the next choice.
    messages.answers = {MessageAnswer::Yes};
    // All, with the queued Yes, removes every image left over, including the unsent ones.
    inWizard = [](CleanUpForm &form) { runAction(form, CleanUpAction::All); };
    window->ui().mnuViewCleanUp->trigger();
    inWizard = nullptr;
    messages.answers.clear();
  }
  // None of the four passes and tidy runs may have written anything to the error log.
  EXPECT_EQ(errorLog(), QString());
}

// One sent and two unsent images, all 60 days old. The operator answers No to the question about
// the unsent ones.
TEST_F(CleanUp, UnsentImagesStayUnlessTheOperatorConfirms) {
  start();
  const QDateTime old = QDateTime::currentDateTime().addDays(-60);
  const QString sent = addImage("P1", old, true);
  const QString unsent1 = addImage("P1", old, false);
  const QString unsent2 = addImage("P2", old, false);
  messages.answers = {MessageAnswer::No};
  const QString status = runWizard(CleanUpAction::All);
  ASSERT_EQ(messages.shown.size(), 1);
  // The question's first number is the unsent count (2) and its second the chosen count (3).
  EXPECT_EQ(messages.shown[0].text,
            station->language->message(MessageId::DeleteUnsentQuestion).arg(2).arg(3));
  // The No keeps only the unsent images; the sent one still goes.
  EXPECT_FALSE(present(sent));
  EXPECT_TRUE(present(unsent1));
  EXPECT_TRUE(present(unsent2));
  EXPECT_TRUE(status.contains(station->language->message(MessageId::UnsentImagesKept).arg(2)))
      << status.toStdString();
  // Status3 carries the number left to delete after the answer: 3 chosen minus 2 kept gives 1.
  EXPECT_TRUE(status.startsWith(title("Status3", 1)));

  // Only unsent images chosen, and the operator keeps them: nothing to delete.
  messages.answers = {MessageAnswer::No};
  // Only the two unsent images remain, and the No keeps them both, so the run reports Status0
  // instead of Status3.
  EXPECT_TRUE(runWizard(CleanUpAction::Unsent).startsWith(title("Status0")));
  EXPECT_TRUE(present(unsent1));
  test::expectStoreClean(st.root());
}

// DontKeepPatient=1 lets the clean-up remove patients that have no images, even when no image is
// deleted.
TEST_F(CleanUp, NothingToDeleteStillRemovesPatientsWithoutImagesButNotTheCurrentOne) {
  setting("Image", "DontKeepPatient", QStringLiteral("1"));
  start();
  // A recent image, so OlderThanRetention does not choose it and its patient keeps an image.
  const QString recent = addImage("WITH-IMAGE", QDateTime::currentDateTime(), false);
  station->records->insertPatient(PatientRow{QStringLiteral("LONELY"), QStringLiteral("Ek"),
                                             QStringLiteral("Ola"), QDate(1950, 3, 4),
                                             QStringLiteral("M")});
  station->records->insertPatient(PatientRow{QStringLiteral("O'NOW"), QStringLiteral("Lind"),
                                             QStringLiteral("Ida"), QDate(1980, 3, 4),
                                             QStringLiteral("F")});
  // Closes the database after writing rows directly, as addImage does after its own writes.
  station->database->CloseDatabase();
  // The patient just typed in has no image yet; the next exposure is filed under it.
  window->workspace().panel().setEntry(PanelEntry::PatientId, QStringLiteral("O'NOW"));

  // With nothing old, the status is exactly three lines: Status0, Status4 and Status5.
  const QString status = runWizard(CleanUpAction::OlderThanRetention);
  EXPECT_EQ(
      status,
      QStringList({title("Status0"), title("Status4"), title("Status5")}).join(QLatin1Char('\n')));
  // Only LONELY goes: O'NOW is the patient in the panel entry, and WITH-IMAGE still has its image.
  EXPECT_EQ(station->records->countPatient(QStringLiteral("LONELY")), 0);
  EXPECT_EQ(station->records->countPatient(QStringLiteral("O'NOW")), 1);
  EXPECT_EQ(station->records->countPatient(QStringLiteral("WITH-IMAGE")), 1);
  station->database->CloseDatabase();
  EXPECT_TRUE(present(recent));
  test::expectStoreClean(st.root());
}

// 120 sent images spread over seven patients, P0 to P6 by i % 7. Cancel is pressed at the first
// progress above zero, so the run stops after some images but before all of them.
TEST_F(CleanUp, CancelStopsBetweenStepsAndLeavesTheRestUntouched) {
  start();
  const QDateTime old = QDateTime::currentDateTime().addDays(-60);
  QStringList uids;
  for (int i = 0; i < 120; ++i)
    uids << addImage(QStringLiteral("P%1").arg(i % 7), old, true);
  CleanUpForm *open = nullptr;
  inWizard = [&](CleanUpForm &form) {
    open = &form;
    runAction(form, CleanUpAction::Sent,
              [&] { form.findChild<QPushButton *>(QStringLiteral("cmdCancel"))->click(); });
    // The run must have deleted at least one image and stopped before the last.
    const int deleted = form.run().deletedCount();
    EXPECT_GT(deleted, 0);
    EXPECT_LT(deleted, 120);
    const QStringList lines = form.run().statusText().split(QLatin1Char('\n'));
    // Status3 keeps the 120 chosen, while Status2 gives only the count actually deleted.
    EXPECT_EQ(lines,
              QStringList({title("Status3", 120), title("Status2", deleted), title("Status5")}));
    EXPECT_EQ(form.run().progressValue(), deleted);
    // After the cancel the form is idle and ready to run again.
    EXPECT_TRUE(form.findChild<QPushButton *>(QStringLiteral("cmdRun"))->isEnabled());
    EXPECT_FALSE(form.run().busy());
  };
  window->ui().mnuViewCleanUp->trigger();
  ASSERT_NE(open, nullptr);
  // The images on disk must agree with the run: some kept, some gone, and none half-deleted, which
  // expectStoreClean also audits.
  int kept = 0;
  for (const QString &uid : uids)
    kept += present(uid) ? 1 : 0;
  EXPECT_GT(kept, 0);
  EXPECT_LT(kept, 120);
  test::expectStoreClean(st.root());
}

TEST_F(CleanUp, FilesAlreadyGoneReadOnlyOrStuckEndInAConsistentStore) {
  start();
  const QDateTime old = QDateTime::currentDateTime().addDays(-60);
  // Deleted in name order: Aalto, Berg, Carlsson, Dahl.
  const QString gone = addImage("A", old, true, QStringLiteral("Aalto"));
  const QString readOnly = addImage("B", old, true, QStringLiteral("Berg"));
  const QString stuck = addImage("C", old, true, QStringLiteral("Carlsson"));
  const QString after = addImage("D", old, true, QStringLiteral("Dahl"));
  // The first image loses only its DICOM file; its thumbnail, raw file and row remain.
  ASSERT_TRUE(QFile::remove(dicomFile(gone)));
  // The DICOM file and thumbnail of the second image are left readable only, with no write
  // permission.
  for (const QString &f :
       {dicomFile(readOnly), st.path(QStringLiteral("dcmimg/") + readOnly + ".jpg")})
    ASSERT_TRUE(QFile::setPermissions(f, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
  // A DICOM file that no one can delete, even as root: a folder of that name with
  // something inside.
  const QByteArray stuckBytes = st.read(QStringLiteral("dcmimg/") + stuck + ".dcm");
  // The bytes are kept so the file can be put back once the folder in its place is removed.
  ASSERT_TRUE(QFile::remove(dicomFile(stuck)));
  st.write(QStringLiteral("dcmimg/") + stuck + QStringLiteral(".dcm/inside"), "x");

  // Sent takes all four images, in the name order given above.
  const QString status = runWizard(CleanUpAction::Sent);

  // The image whose file was already gone loses its row and thumbnail all the same.
  EXPECT_EQ(station->records->countImage(gone), 0) << "a missing file does not keep its row";
  EXPECT_FALSE(st.exists(QStringLiteral("dcmimg/") + gone + ".jpg"));
  EXPECT_FALSE(present(readOnly)) << "read-only files are deleted too";
  // A file that cannot be deleted keeps the row, thumbnail and raw file of its image, so the store
  // still names it.
  EXPECT_EQ(station->records->countImage(stuck), 1) << "the image whose file stays keeps its row";
  EXPECT_TRUE(st.exists(QStringLiteral("dcmimg/") + stuck + ".jpg"));
  EXPECT_TRUE(st.exists(QStringLiteral("RAW/") + stuck + ".raw"));
  EXPECT_TRUE(present(after)) << "the deletion stops at the error";
  const QStringList lines = status.split(QLatin1Char('\n'));
  // Five lines: Status3 with the 4 chosen, the path that could not be deleted, Status6, the 1
  // image that had no file, and Status5.
  EXPECT_EQ(lines, QStringList(
                       {title("Status3", 4),
                        station->language->message(MessageId::FileNotDeleted).arg(dicomFile(stuck)),
                        title("Status6"),
                        station->language->message(MessageId::CleanedImagesHadNoFile).arg(1),
                        title("Status5")}));
  // The error log names both the step that failed and the stuck path.
  EXPECT_TRUE(errorLog().contains(QStringLiteral("CleanUpForm DeleteTimer")));
  EXPECT_TRUE(errorLog().contains(dicomFile(stuck)));

  // Once the file can go again, the audit finds the image whole.
  ASSERT_TRUE(QDir(dicomFile(stuck)).removeRecursively());
  st.write(QStringLiteral("dcmimg/") + stuck + QStringLiteral(".dcm"), stuckBytes);
  test::expectStoreClean(st.root());
}

// An image shown in the study strip belongs to the open study, and All must leave it in place.
TEST_F(CleanUp, ImagesOfTheOpenStudyAreKept) {
  start();
  const QDateTime old = QDateTime::currentDateTime().addDays(-60);
  const QString shown = addImage("P1", old, true);
  const QString other = addImage("P1", old, true);
  // Adds the first image's DICOM file as a tile in the strip.
  window->workspace().strip().addTile(dicomFile(shown), TileCaption{});
  const QString status = runWizard(CleanUpAction::All);
  EXPECT_TRUE(present(shown));
  EXPECT_FALSE(present(other));
  // The status reports the one image kept because of the open study.
  EXPECT_TRUE(status.contains(station->language->message(MessageId::OpenStudyImagesKept).arg(1)))
      << status.toStdString();
  test::expectStoreClean(st.root());
}

// A journal entry left by a crash mid-batch is finished when the station starts again. An entry
// naming an incomplete store path is refused instead.
TEST_F(CleanUp, AHalfDoneDeletionIsCompletedAtTheNextStart) {
  start();
  const QDateTime old = QDateTime::currentDateTime().addDays(-60);
  const QString first = addImage("P1", old, true);
  const QString second = addImage("P1", old, true);
  const QString notInBatch = addImage("P1", old, true);
  const QString damaged = addImage("P2", old, true);
  // The station is ended before the journal is written by hand. restart() below skips its own exit
  // because the window is already exiting.
  window->mnuExit_Click();
  // A crash in the middle of a batch: the first image's files are gone, its row stays.
  StoreJournal journal(st.path(QStringLiteral("journal")));
  JournalEntry batch;
  batch.kind = JournalEntry::Kind::Deletion;
  batch.id = QStringLiteral("1.2.826.0.1.99.1");
  // The entry names the full image storage folder as target, the RAW folder as source, and the
  // first two images only.
  batch.target = station->settings.ImageStorageDir;
  batch.source = st.path(QStringLiteral("RAW"));
  batch.images = QStringList{first, second};
  journal.begin(batch);
  // Deletes the first image's DICOM file and thumbnail, leaving its raw file and row: the
  // half-done state the restart must complete.
  ASSERT_TRUE(QFile::remove(dicomFile(first)));
  ASSERT_TRUE(QFile::remove(st.path(QStringLiteral("dcmimg/") + first + ".jpg")));
  // An entry that names no image store in full deletes nothing.
  JournalEntry broken = batch;
  broken.id = QStringLiteral("1.2.826.0.1.99.2");
  // A bare relative folder name in place of the full storage path.
  broken.target = QStringLiteral("dcmimg");
  broken.images = QStringList{damaged};
  journal.begin(broken);

  // Starting again runs the load step, which must finish the valid entry and leave the broken one
  // alone.
  restart();
  EXPECT_FALSE(present(first));
  EXPECT_FALSE(present(second));
  // The third image was in no entry and stays; the fourth stays because its entry was refused.
  EXPECT_TRUE(present(notInBatch));
  EXPECT_TRUE(present(damaged));
  EXPECT_EQ(journal.pending().size(), 1) << "the broken entry is left for the administrator";
  EXPECT_TRUE(errorLog().contains(QStringLiteral("names no image store")));
  test::expectStoreClean(st.root());
}

// With AutoDelete=1, exit runs the automatic clean-up directly, with no request and no question.
TEST_F(CleanUp, ExitDeletesOldImagesWithoutAskingWhenAutomatic) {
  setting("Image", "AutoDelete", QStringLiteral("1"));
  start();
  const QString old = addImage("P1", QDateTime::currentDateTime().addDays(-60), true);
  const QString recent = addImage("P1", QDateTime::currentDateTime(), true);
  window->mnuExit_Click();
  EXPECT_EQ(dialogs, QStringList{QStringLiteral("CleanUpForm auto")});
  EXPECT_TRUE(messages.shown.isEmpty());
  EXPECT_FALSE(present(old));
  EXPECT_TRUE(present(recent));
  test::expectStoreClean(st.root());
}

// With both settings on, exit first shows the request, and the operator's choice decides what
// follows.
TEST_F(CleanUp, TheRequestAtExitDecides) {
  setting("Image", "RequestAutoDelete", QStringLiteral("1"));
  setting("Image", "AutoDelete", QStringLiteral("1"));
  const struct {
    CleanRequestForm::Choice choice;
    QStringList dialogs;
    bool oldDeleted;
  } cases[] = {
      {CleanRequestForm::Choice::Exit, {"CleanRequestForm"}, false},
      {CleanRequestForm::Choice::Wizard, {"CleanRequestForm", "CleanUpForm wizard"}, false},
      {CleanRequestForm::Choice::AutoDelete, {"CleanRequestForm", "CleanUpForm auto"}, true},
  };
  // Each pass starts a fresh station. Exiting the previous one runs the request with the previous
  // choice, so the dialogs are cleared only after restart().
  for (const auto &c : cases) {
    SCOPED_TRACE(int(c.choice));
    restart();
    dialogs.clear();
    // Set after the restart so the new choice applies to the exit below.
    requestChoice = c.choice;
    const QString old = addImage("P1", QDateTime::currentDateTime().addDays(-60), true);
    window->mnuExit_Click();
    EXPECT_EQ(dialogs, c.dialogs);
    // The info label shows the retention in days: 21, the three weeks the first test uses.
    EXPECT_EQ(requestInfo, station->language->TitleText(QStringLiteral("lblAutoDeleteInfo"))
                               .replace(QStringLiteral("%days"), QStringLiteral("21")));
    // Only the AutoDelete answer runs the automatic clean-up and removes the old image.
    EXPECT_EQ(present(old), !c.oldDeleted);
    test::expectStoreClean(st.root());
  }
}

// The disk starts low, so the check at start runs. The request or the automatic clean-up follows,
// depending on RequestAutoDelete, then a warning if space stays short.
TEST_F(CleanUp, LowDiskSpaceAsksOrCleansUpAndWarnsWhileStillShort) {
  qint64 free = 99999999;
  freeBytes = [&free] { return free; };
  const struct {
    int requestFirst;
    qint64 afterCleanUp;
    QStringList dialogs;
    int warnings; // message 57
  } cases[] = {
      {1, 99999999, {"CleanRequestForm"}, 1},
      {0, 99999999, {"CleanUpForm auto"}, 1},
      {0, 100000000, {"CleanUpForm auto"}, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.requestFirst);
    // The station is ended before the setting changes; on the first pass there is no window yet.
    if (window)
      window->mnuExit_Click();
    setting("Image", "RequestAutoDelete", QString::number(c.requestFirst));
    // Reset because the previous case raised the free space inside its clean-up.
    free = 99999999;
    dialogs.clear();
    messages.shown.clear();
    // While the clean-up runs, another low-disk check (the intake's) does nothing.
    whileAutomatic = [&](CleanUpForm &) {
      EXPECT_FALSE(station->CheckDiskSpace());
      free = c.afterCleanUp;
    };
    // The load step checks the disk, so the dialogs and warnings come from this restart.
    restart();
    EXPECT_EQ(dialogs, c.dialogs);
    int warnings = 0;
    for (const auto &m : messages.shown)
      warnings += m.text == station->language->message(MessageId::LowDiskSpace) ? 1 : 0;
    EXPECT_EQ(warnings, c.warnings);
    // The warnings must be the only messages shown.
    EXPECT_EQ(messages.shown.size(), c.warnings);
  }
  // The intake's check after an import runs the same rule.
  whileAutomatic = nullptr;
  free = 99999999;
  dialogs.clear();
  EXPECT_TRUE(station->CheckDiskSpace());
  EXPECT_EQ(dialogs, QStringList{QStringLiteral("CleanUpForm auto")});
}

// StudyDelete=2 must show as 14 days in the first action's text, two weeks, just as the default of
// three shows as 21.
TEST_F(CleanUp, TheMenuOpensTheWizardAndItsTextsComeFromTheLanguageTables) {
  setting("Image", "StudyDelete", QStringLiteral("2"));
  start();
  EXPECT_TRUE(window->ui().mnuViewCleanUp->isEnabled());
  QStringList items;
  inWizard = [&](CleanUpForm &form) {
    auto *actions = form.findChild<QComboBox *>(QStringLiteral("cboAction"));
    for (int i = 0; i < actions->count(); ++i)
      items << actions->itemText(i);
    // The first action is selected when the wizard opens, and only one command is offered.
    EXPECT_EQ(actions->currentIndex(), 0);
    EXPECT_EQ(form.findChild<QComboBox *>(QStringLiteral("cboCommand"))->count(), 1);
    EXPECT_FALSE(form.windowTitle().isEmpty());
    // Cancel while nothing runs closes the wizard.
    form.findChild<QPushButton *>(QStringLiteral("cmdCancel"))->click();
    EXPECT_EQ(form.result(), QDialog::Rejected);
  };
  window->ui().mnuViewCleanUp->trigger();
  EXPECT_EQ(dialogs, QStringList{QStringLiteral("CleanUpForm wizard")});
  // Four actions, matching the four the first test runs.
  ASSERT_EQ(items.size(), 4);
  EXPECT_EQ(items[0], station->language->ComponentText(QStringLiteral("cboAction.1"))
                          .replace(QStringLiteral("%days"), QStringLiteral("14")));
  EXPECT_FALSE(items[0].contains(QStringLiteral("%days")));
  // Any text key looked up but absent from the language tables is listed in the failure message.
  EXPECT_TRUE(station->language->missingKeys().isEmpty())
      << QStringList(station->language->missingKeys().values()).join(' ').toStdString();
}

// A file sits where the journal folder belongs, so no journal entry can be written.
TEST_F(CleanUp, NothingIsDeletedWhenTheJournalCannotBeWritten) {
  start();
  const QString old = addImage("P1", QDateTime::currentDateTime().addDays(-60), true);
  // A file where the journal folder belongs: no entry can be written.
  QDir(st.path(QStringLiteral("journal"))).removeRecursively();
  st.write(QStringLiteral("journal"), "not a folder");
  const QString status = runWizard(CleanUpAction::Sent);
  EXPECT_TRUE(present(old));
  // No Status2 line: the run stops before deleting anything and reports Status6.
  EXPECT_EQ(status, QStringList({title("Status3", 1), title("Status6"), title("Status5")})
                        .join(QLatin1Char('\n')));
  // The failure is logged under the same step name as a stuck file.
  EXPECT_TRUE(errorLog().contains(QStringLiteral("CleanUpForm DeleteTimer")));
  test::expectStoreClean(st.root());
}

// Closing the window at the first progress stops the run. The form closes only after the closing
// steps, which add Status5.
TEST_F(CleanUp, ClosingTheWizardWhileItDeletesStopsAndClosesAfterTheClosingSteps) {
  start();
  const QDateTime old = QDateTime::currentDateTime().addDays(-60);
  QStringList uids;
  for (int i = 0; i < 60; ++i)
    uids << addImage("P1", old, true);
  inWizard = [&](CleanUpForm &form) {
    // Shown first so that close() acts on a visible window and isVisible() has meaning afterwards.
    form.show();
    runAction(form, CleanUpAction::Sent, [&] { form.close(); });
    EXPECT_FALSE(form.isVisible());
    // Closing during a run still ends with Accepted, not Rejected.
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_LT(form.run().deletedCount(), 60);
    EXPECT_TRUE(form.run().statusText().endsWith(title("Status5")));
  };
  window->ui().mnuViewCleanUp->trigger();
  int kept = 0;
  for (const QString &uid : uids)
    kept += present(uid) ? 1 : 0;
  EXPECT_GT(kept, 0);
  test::expectStoreClean(st.root());
}

// With AutoDelete=1, the wizard closes itself once its run ends.
TEST_F(CleanUp, WithAutoDeleteTheWizardClosesItselfAfterARun) {
  setting("Image", "AutoDelete", QStringLiteral("1"));
  start();
  // Sent takes images of any age, so an image taken now still goes.
  const QString sent = addImage("P1", QDateTime::currentDateTime(), true);
  inWizard = [&](CleanUpForm &form) {
    form.show();
    runAction(form, CleanUpAction::Sent);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Accepted);
  };
  window->ui().mnuViewCleanUp->trigger();
  EXPECT_FALSE(present(sent));
  // The window is gone, what it did is not: the status line and the log keep it.
  const QString line = window->ui().StatusBar1Panel[1]->text();
  EXPECT_TRUE(line.contains(title("Status2", 1))) << line.toStdString();
  EXPECT_TRUE(line.endsWith(title("Status5"))) << line.toStdString();
  EXPECT_TRUE(errorLog().contains(title("Status2", 1))) << errorLog().toStdString();
  test::expectStoreClean(st.root());
}

// The clean-up the station starts on a nearly full disk chooses old studies by the
// study date and by when they came here: a study of 2004 received a moment ago stays,
// even unsent, and one received long ago goes.
TEST_F(CleanUp, TheAutomaticCleanUpKeepsAnOldStudyReceivedToday) {
  qint64 free = 99999999;
  freeBytes = [&free] { return free; };
  start();
  const QDateTime study2004(QDate(2004, 6, 3), QTime(9, 30));
  // The first image arrived ten seconds ago and is unsent; the second arrived in 2005 and is
  // archived.
  const QString receivedNow = addImage("P1", study2004, false, QStringLiteral("Berg"),
                                       QDateTime::currentDateTime().addSecs(-10));
  const QString receivedLongAgo = addImage("P2", study2004, true, QStringLiteral("Holm"),
                                           QDateTime(QDate(2005, 1, 4), QTime(8, 0)));
  dialogs.clear();
  messages.shown.clear();
  // The check is called directly; the free space stays below the limit, so the automatic clean-up
  // runs.
  station->CheckDiskSpace();
  EXPECT_EQ(dialogs, QStringList{QStringLiteral("CleanUpForm auto")});
  EXPECT_TRUE(present(receivedNow));
  EXPECT_FALSE(present(receivedLongAgo));
  ASSERT_EQ(messages.shown.size(), 1) << "only the warning that space is still short";
  EXPECT_EQ(messages.shown[0].text, station->language->message(MessageId::LowDiskSpace));
  test::expectStoreClean(st.root());
}

// The run is started directly and cancelled at once, while the images are still being read.
TEST_F(CleanUp, CancelWhileTheImagesAreReadDeletesNothingAndAsksNothing) {
  start();
  const QString unsent = addImage("P1", QDateTime::currentDateTime().addDays(-60), false);
  inWizard = [&](CleanUpForm &form) {
    QSignalSpy done(&form.run(), &CleanUpRun::finished);
    form.run().start(CleanUpAction::All);
    form.findChild<QPushButton *>(QStringLiteral("cmdCancel"))->click();
    ASSERT_TRUE(done.wait(test::scaledMs(30000)));
    // Status2 with 0 and Status5 only: nothing was chosen, so there is no Status3 and no question
    // about the unsent image.
    EXPECT_EQ(form.run().statusText(),
              QStringList({title("Status2", 0), title("Status5")}).join(QLatin1Char('\n')));
  };
  window->ui().mnuViewCleanUp->trigger();
  EXPECT_TRUE(messages.shown.isEmpty());
  EXPECT_TRUE(present(unsent));
  test::expectStoreClean(st.root());
}
