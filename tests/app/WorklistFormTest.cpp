// The worklist window and the patient query of the patient editor, in a whole station
// against DCMTK's worklist and archive servers.
#include "dicomnet/WorklistForm.h"
#include "app/AppFixture.h"
#include "app/MainFormUi.h"
#include "app/OperatorSteps.h"
#include "app/StoreAuditRun.h"
#include "app/StudyController.h"
#include "app/Workspace.h"
#include "config/Twips.h"
#include "config/WindowGeometry.h"
#include "dimse/FindUserPeers.h"
#include "dimse/NetworkLimits.h"
#include "intake/ExposurePipeline.h"
#include "intake/IntakeTestFiles.h"
#include "intake/ScanFolder.h"
#include "patient/FieldEditForm.h"
#include "support/MppsProvider.h"
#include "support/TimeScale.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

using namespace quendril;
using C = WorklistColumn;

namespace {

// The order's Study Instance UID given to worklist entries, and checked again as the current study
// and in stored images.
const QByteArray kOrderUid = "1.2.826.0.1.3680043.9.7133.4.1";

// Holds the entries the worklist server serves (folder) and the server process (peer). driven
// records whether withWindow ever reached the modal form.
struct WorklistWindow : test::AppFixture {
  // Taken when the fixture is built, so TearDown can restore the process-wide DIMSE limits that
  // shortLimits changes. Without this, later tests would inherit two-second limits.
  dimse::NetworkLimits saved = dimse::networkLimits();
  test::WorklistFolder folder;
  test::DicomPeer peer;
  bool driven = false;

  void TearDown() override {
    dimse::setNetworkLimits(saved);
    AppFixture::TearDown();
  }

  // Points the station's worklist settings at the local server on port, calling it by the folder's
  // own AE title. localList also turns on the local appointment list.
  void provider(quint16 port, bool localList = false) {
    setting("Worklist", "LocalAET", QStringLiteral("QUENDRIL"));
    setting("Worklist", "RemoteAET", folder.ae());
    setting("Worklist", "RemoteIP", QStringLiteral("127.0.0.1"));
    setting("Worklist", "RemotePort", QString::number(port));
    setting("Worklist", "Modality", QStringLiteral("CR"));
    if (localList)
      setting("Worklist", "ImportLocalGDT", QStringLiteral("1"));
  }

  void shortLimits() {
    dimse::NetworkLimits l = saved;
    // Two seconds for connect, association and each message, so each failing case ends well inside
    // the eight-second bound checked later.
    l.connectSeconds = l.associationSeconds = l.messageSeconds = 2;
    dimse::setNetworkLimits(l);
  }

  /// Opens the worklist as `open` does and hands the modal window to `drive` once it is
  /// up; returns when the window has closed.
  void withWindow(const std::function<void()> &open,
                  const std::function<void(WorklistForm &)> &drive, bool mustShow = true) {
    // Reset on each call, because one fixture may open the window several times, as the failure
    // test does in its loop.
    driven = false;
    QTimer poll;
    poll.setInterval(20);
    // The form is modal, so open() blocks in its own event loop. This 20 ms timer is how the test
    // gets control inside that loop, by finding the active modal widget.
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto *form = qobject_cast<WorklistForm *>(QApplication::activeModalWidget());
      // The driven flag lets drive run only once, even if a tick is still delivered while drive
      // spins nested event loops.
      if (!form || driven)
        return;
      driven = true;
      poll.stop();
      drive(*form);
    });
    poll.start();
    // Returns only once the window has closed, whether drive closed it or the form closed itself,
    // as it does after a failed query.
    open();
    // With mustShow false, a form that closed before the first tick is not a failure.
    if (mustShow) {
      EXPECT_TRUE(driven) << "the worklist window never showed";
    }
  }

  /// Waits for the filling the window began when it showed.
  static void waitFilled(WorklistForm &form) {
    // A filling that has already ended emitted its signal before the spy existed, so waiting would
    // only run into the timeout.
    if (!form.busy())
      return;
    QSignalSpy filled(&form, &WorklistForm::filled);
    EXPECT_TRUE(filled.wait(test::scaledMs(10000)));
  }

  // Reads the image property of the X-ray toolbar action, to check which image the toolbar shows
  // after a patient is applied.
  QString xrayKeyImage() {
    return window->ui()
        .toolbarAction(QStringLiteral("tbXRay"), QStringLiteral("xray"))
        ->property("image")
        .toString();
  }
};

TEST_F(WorklistWindow, AnEntryOfTodayBecomesTheCurrentPatientAndItsOrderTheStudy) {
  test::WorklistEntry later;
  later.name = "O'BRIEN^MARY^ANN^^";
  later.patientId = "WL-2";
  later.startTime = "150000";
  later.studyUid = kOrderUid;
  later.bodyPart = "CHEST";
  test::WorklistEntry early;
  early.name = QByteArray("M\xdcLLER^J\xdcRGEN");
  early.patientId = "WL-1";
  early.startTime = "073000";
  // Added later-first, so the sorted list must come from the start times (073000 before 150000),
  // not from the order of insertion.
  folder.add(QStringLiteral("later"), later);
  folder.add(QStringLiteral("early"), early);
  ASSERT_TRUE(folder.start(peer));
  provider(peer.port());
  setting("Scanner", "Debug", QStringLiteral("1"));
  start();
  withWindow(
      [&] { window->openWorklist(); },
      [&](WorklistForm &form) {
        waitFilled(form);
        // Tab 1 shows only when the list has rows; the empty-list test expects it hidden.
        EXPECT_TRUE(form.findChild<QTabWidget *>(QStringLiteral("SSTab1"))->isTabVisible(1));
        QTreeWidget *list = form.list();
        ASSERT_EQ(list->topLevelItemCount(), 2);
        // Sorted by time; the first row is selected.
        EXPECT_EQ(list->topLevelItem(0)->text(int(C::LastName)), QStringLiteral("M\u00dcLLER"));
        EXPECT_EQ(list->currentItem(), list->topLevelItem(0));
        // The apostrophe of O'BRIEN is shown as U+00B4, here and again in the applied record and
        // the window title below.
        EXPECT_EQ(list->topLevelItem(1)->text(int(C::LastName)), QStringLiteral("O\u00b4BRIEN"));
        // The third name component fills the middle-name column, and the empty trailing components
        // add nothing.
        EXPECT_EQ(list->topLevelItem(1)->text(int(C::MiddleName)), QStringLiteral("ANN"));
        // Column headers come from the language tables, keyed by list name and column number.
        EXPECT_EQ(list->headerItem()->text(int(C::PatientId)),
                  station->language->TitleText(QStringLiteral("lvWorklist.Column_6")));
        // Choosing the second row, not the selected first one, shows that Apply takes the current
        // row.
        list->setCurrentItem(list->topLevelItem(1));
        form.findChild<QPushButton *>(QStringLiteral("cmdApply"))->click();
      });
  // messages collects what the station would have shown, so empty means Apply raised no dialog.
  EXPECT_TRUE(messages.shown.isEmpty());
  const PatientRecord current = window->workspace().panel().read();
  EXPECT_EQ(current.PATID, QStringLiteral("WL-2"));
  EXPECT_EQ(current.LastName, QStringLiteral("O\u00b4BRIEN"));
  EXPECT_EQ(current.FirstName, QStringLiteral("MARY"));
  EXPECT_EQ(window->workspace().panel().study().studyUid, QString::fromLatin1(kOrderUid));
  // Applying creates exactly one patient record for WL-2.
  EXPECT_EQ(station->records->countPatient(QStringLiteral("WL-2")), 1);
  EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral(" - WL-2, O\u00b4BRIEN / MARY")));
  EXPECT_EQ(xrayKeyImage(), QStringLiteral("xray"));
  // The window's geometry was saved under its class name when it closed.
  const WindowGeometry g = GetWindowSettings(*station->store, QStringLiteral("WorklistForm"));
  EXPECT_TRUE(g.usable());
  test::expectStoreClean(st.root());
}

TEST_F(WorklistWindow, NothingScheduledGivesMessage22AndTheWindowStays) {
  ASSERT_TRUE(folder.start(peer));
  provider(peer.port());
  start();
  // A patient is made current first, so the test can show that an empty worklist leaves that
  // patient in place.
  window->workspace().panel().makeCurrent(
      PatientRecord{QStringLiteral("KEEP"), QStringLiteral("Kept"), QStringLiteral("Patient"),
                    QString(), QStringLiteral("F"), QString(), QString(), QString()});
  bool visibleAfter = false;
  withWindow([&] { window->openWorklist(); },
             [&](WorklistForm &form) {
               waitFilled(form);
               visibleAfter = form.isVisible();
               EXPECT_FALSE(
                   form.findChild<QTabWidget *>(QStringLiteral("SSTab1"))->isTabVisible(1));
               // With no rows there is nothing to apply, so the window stays up and reject closes
               // it.
               form.cmdApply_Click(); // an empty list: nothing happens
               EXPECT_TRUE(form.isVisible());
               form.reject();
             });
  EXPECT_TRUE(visibleAfter);
  ASSERT_EQ(messages.shown.size(), 1);
  EXPECT_EQ(messages.shown[0].text, station->language->message(MessageId::NothingScheduledToday));
  EXPECT_EQ(messages.shown[0].icon, MessageIcon::Information);
  EXPECT_EQ(messages.shown[0].title, station->programTitle);
  EXPECT_EQ(window->workspace().panel().entry(PanelEntry::PatientId), QStringLiteral("KEEP"));
}

TEST_F(WorklistWindow, AProviderThatCannotAnswerGivesMessage23AndClosesTheWindow) {
  shortLimits();
  test::DicomPeer refusing, silent;
  // The server started with --refuse rejects associations, the silent peer accepts connections but
  // never answers, and the free port has nothing listening.
  ASSERT_TRUE(folder.start(refusing, {QStringLiteral("--refuse")}));
  ASSERT_TRUE(silent.startSilent());
  const struct {
    const char *what;
    quint16 port;
  } cases[] = {
      {"refused", refusing.port()}, {"silent", silent.port()}, {"wrong port", test::freePort()}};
  // The settings start on the first case, and each iteration then rewrites the port in the live
  // settings, without a restart.
  provider(cases[0].port);
  start();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    station->settings.WorklistRemotePort = QString::number(c.port);
    messages.shown.clear();
    int ticks = 0;
    QTimer heartbeat;
    // A 10 ms heartbeat on the interface thread: if the query blocked that thread, ticks would not
    // advance.
    QObject::connect(&heartbeat, &QTimer::timeout, [&ticks] { ++ticks; });
    heartbeat.start(10);
    QElapsedTimer clock;
    clock.start();
    // Only the silent peer keeps the query busy long enough for the poll to see the window, so
    // mustShow is true only for it.
    const bool silentOne = std::string(c.what) == "silent";
    // A refusal may close the window before anyone sees it; the silent provider keeps it
    // open, waiting, and the window answers and refuses a second filling meanwhile.
    withWindow([&] { window->openWorklist(); },
               [&](WorklistForm &form) {
                 // While the query runs, refresh is disabled, and a direct cmdRefresh_Click is
                 // ignored, so one case yields one query and one message.
                 EXPECT_TRUE(form.busy());
                 EXPECT_FALSE(
                     form.findChild<QPushButton *>(QStringLiteral("cmdRefresh"))->isEnabled());
                 form.cmdRefresh_Click();
               },
               silentOne);
    EXPECT_LT(clock.elapsed(), test::scaledMs(8000));
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::Critical);
    // The failure text comes after a blank line; the part before it names the port tried, which is
    // checked next.
    EXPECT_TRUE(messages.shown[0].text.endsWith(
        QStringLiteral("\n\n") + station->language->message(MessageId::WorklistQueryFailed)))
        << messages.shown[0].text.toStdString();
    EXPECT_TRUE(messages.shown[0].text.contains(QString::number(c.port)));
    // 50 ticks of 10 ms each mean at least half a second of the roughly two-second wait ran on the
    // interface thread.
    if (silentOne) {
      // Two seconds of waiting, and the interface thread ran its timer all along.
      EXPECT_GT(ticks, 50);
    }
    // No modal window is left, so the next iteration's poll finds only its own form.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }
}

TEST_F(WorklistWindow, AnEmergencyApplyKeepsTheOpenStudy) {
  test::WorklistEntry e;
  e.studyUid = kOrderUid;
  folder.add(QStringLiteral("one"), e);
  ASSERT_TRUE(folder.start(peer));
  provider(peer.port());
  // The worklist Debug setting writes the protocol log checked at the end.
  setting("Worklist", "Debug", QStringLiteral("1"));
  start();
  // An open study with two images taken so far. An emergency apply must keep its UIDs and image
  // counter, not switch to the entry's order study.
  window->workspace().panel().openStudy(
      CurrentStudy{QStringLiteral("1.2.3.77"), QStringLiteral("1.2.3.78"),
                   QStringLiteral("20260309"), QStringLiteral("080000"), 2});
  const CurrentStudy &study = window->workspace().panel().study();
  withWindow([&] { window->openWorklistDialog(true); },
             [&](WorklistForm &form) {
               waitFilled(form);
               form.cmdApply_Click();
             });
  EXPECT_EQ(study.studyUid, QStringLiteral("1.2.3.77"));
  EXPECT_EQ(study.seriesUid, QStringLiteral("1.2.3.78"));
  EXPECT_EQ(study.imageCounter, 2);
  // The entry sets no patient id, so P1 is the default the entry carries; it still becomes the
  // current patient.
  EXPECT_EQ(window->workspace().panel().entry(PanelEntry::PatientId), QStringLiteral("P1"));
  // The worklist Debug setting wrote the protocol log.
  EXPECT_TRUE(st.read(QStringLiteral("Logs/DICOMWorklist.log")).contains("Association"));
}

TEST_F(WorklistWindow, TheLocalAppointmentListAloneFillsTheWindow) {
  // Only the local list is configured, with no appointment file present, so the local query fails.
  setting("Worklist", "ImportLocalGDT", QStringLiteral("1"));
  start();
  // Without the file the failure is logged and message 22 follows.
  withWindow([&] { window->openWorklist(); },
             [&](WorklistForm &form) {
               waitFilled(form);
               form.reject();
             });
  ASSERT_EQ(messages.shown.size(), 1);
  EXPECT_EQ(messages.shown[0].text, station->language->message(MessageId::NothingScheduledToday));
  // The failure goes to the error log under form and routine name, while the operator sees only
  // message 22.
  EXPECT_TRUE(errorLog().contains(QLatin1String("WorklistForm WLQueryLocal")));
}

// --- the patient query of the patient editor ---

struct EditorQuery : WorklistWindow {
  // Owned by the fixture, so the editor outlives each step of a test; openEditor opens it for a
  // new patient on the window's patient site.
  std::unique_ptr<FieldEditForm> editor;
  void openEditor() {
    start();
    editor = std::make_unique<FieldEditForm>(window->patientSite(), PatientEntryMode::New);
    editor->show();
  }
  void type(EntryBox box, const QString &text) { editor->input(box)->setText(text); }
  QPushButton *queryButton() {
    return editor->findChild<QPushButton *>(QStringLiteral("cmdQuery"));
  }
  void runQuery() {
    // The spy is made before the click, so a query that finishes during the click is still
    // counted.
    QSignalSpy done(editor.get(), &FieldEditForm::queryFinished);
    queryButton()->click();
    // If the query already ended during the click, there is nothing to wait for.
    if (editor->queryRunning()) {
      EXPECT_FALSE(queryButton()->isEnabled());
      editor->cmdQuery_Click(); // ignored while the first runs
      EXPECT_TRUE(done.wait(test::scaledMs(10000)));
    }
    // At most one finished signal, so the ignored second click started no second query.
    EXPECT_LE(done.size(), 1);
  }
};

TEST_F(EditorQuery, TooLittleTypedGivesMessage69AndNoQuery) {
  setting("PatientQuery", "IP", QStringLiteral("127.0.0.1"));
  setting("PatientQuery", "Port", QString::number(test::freePort()));
  openEditor();
  // Two characters in each field, below the three-character minimum: no query starts, and warning
  // 69 shows with no title.
  type(EntryBox::PatientId, QStringLiteral("12"));
  type(EntryBox::LastName, QStringLiteral("Li"));
  QSignalSpy done(editor.get(), &FieldEditForm::queryFinished);
  queryButton()->click();
  EXPECT_FALSE(editor->queryRunning());
  ASSERT_EQ(messages.shown.size(), 1);
  EXPECT_EQ(messages.shown[0].text,
            station->language->message(MessageId::QueryNeedsThreeCharacters));
  EXPECT_EQ(messages.shown[0].icon, MessageIcon::Warning);
  EXPECT_TRUE(messages.shown[0].title.isEmpty());
  EXPECT_TRUE(done.isEmpty());
}

TEST_F(EditorQuery, AMatchChosenFromTheArchiveFillsTheEditor) {
  QTemporaryDir dir;
  QDir(dir.path()).mkpath(QStringLiteral("db"));
  QFile cfg(dir.filePath(QStringLiteral("dcmqrscp.cfg")));
  ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
  // A minimal dcmqrscp configuration: one AE title ARCHIVE, storing under db with read-write
  // access, open to any caller.
  cfg.write("NetworkTCPPort = 104\nMaxPDUSize = 16384\nMaxAssociations = 16\n"
            "HostTable BEGIN\nHostTable END\nVendorTable BEGIN\nVendorTable END\n"
            "AETable BEGIN\nARCHIVE " +
            dir.filePath(QStringLiteral("db")).toUtf8() + " RW (200, 1024mb) ANY\nAETable END\n");
  cfg.close();
  ASSERT_TRUE(peer.start(QStringLiteral("dcmqrscp"),
                         {QStringLiteral("-c"), cfg.fileName(), QStringLiteral("{port}")}));
  // Standard tags: SOP Class and Instance UIDs, Study and Series UIDs, Patient Name, ID, Birth
  // Date and Sex.
  dicom::DicomObject o;
  o.setText({0x0008, 0x0016}, QStringLiteral("1.2.840.10008.5.1.4.1.1.7"));
  o.setText({0x0008, 0x0018}, QStringLiteral("1.2.826.0.1.3680043.9.7133.6.1"));
  o.setText({0x0020, 0x000D}, QStringLiteral("1.2.826.0.1.3680043.9.7133.6.2"));
  o.setText({0x0020, 0x000E}, QStringLiteral("1.2.826.0.1.3680043.9.7133.6.3"));
  o.setText({0x0010, 0x0010}, QStringLiteral("HALVORSEN^INGRID"));
  o.setText({0x0010, 0x0020}, QStringLiteral("Q-55"));
  o.setText({0x0010, 0x0030}, QStringLiteral("19750412"));
  o.setText({0x0010, 0x0040}, QStringLiteral("F"));
  o.write(dir.filePath(QStringLiteral("q.dcm")));
  // storescu sends the file into the archive so the query has a match, and the tool is expected to
  // exit with code 0.
  test::runTool(QStringLiteral("storescu"),
                {QStringLiteral("-aec"), QStringLiteral("ARCHIVE"), QStringLiteral("127.0.0.1"),
                 QString::number(peer.port()), dir.filePath(QStringLiteral("q.dcm"))},
                test::ToolEnd{{0}, false});
  setting("PatientQuery", "AET", QStringLiteral("ARCHIVE"));
  setting("PatientQuery", "IP", QStringLiteral("127.0.0.1"));
  setting("PatientQuery", "Port", QString::number(peer.port()));
  setting("Vaultrim", "LocalAET", QStringLiteral("QUENDRIL"));
  openEditor();
  QList<PatientQueryRow> offered;
  // Stands in for the pick dialog: it records the offered rows and picks the first, or none when
  // the list is empty.
  editor->showMatches = [&offered](const QList<PatientQueryRow> &rows) {
    offered = rows;
    return rows.isEmpty() ? std::nullopt : std::optional<PatientQueryRow>(rows.first());
  };
  // A sex the operator chose is a condition of the query.
  QComboBox *sex = editor->findChild<QComboBox *>(QStringLiteral("cboSex"));
  type(EntryBox::LastName, QStringLiteral("HAL"));
  // Sex M excludes the stored patient, whose sex is F, so no rows are offered.
  sex->setCurrentText(QStringLiteral("M"));
  runQuery();
  EXPECT_TRUE(offered.isEmpty());
  // Without a choice (as the editor opens) she is found.
  sex->setCurrentIndex(0);
  EXPECT_EQ(editor->fields().sex, QString());
  runQuery();
  EXPECT_TRUE(messages.shown.isEmpty());
  ASSERT_EQ(offered.size(), 1);
  // The chosen row's name is split at ^ into last and first name, and the birthdate keeps its
  // YYYYMMDD form.
  EXPECT_EQ(editor->input(EntryBox::LastName)->text(), QStringLiteral("HALVORSEN"));
  EXPECT_EQ(editor->input(EntryBox::FirstName)->text(), QStringLiteral("INGRID"));
  EXPECT_EQ(editor->input(EntryBox::PatientId)->text(), QStringLiteral("Q-55"));
  EXPECT_EQ(editor->input(EntryBox::Birthdate)->text(), QStringLiteral("19750412"));
  EXPECT_EQ(editor->fields().sex, QStringLiteral("F"));
  EXPECT_TRUE(queryButton()->isEnabled());
}

TEST_F(EditorQuery, AFailedQuerySaysWhyAndTheEditorStaysUsable) {
  shortLimits();
  setting("PatientQuery", "AET", QStringLiteral("ARCHIVE"));
  setting("PatientQuery", "IP", QStringLiteral("127.0.0.1"));
  // Nothing listens on a free port, so the connection fails within the two-second limits.
  setting("PatientQuery", "Port", QString::number(test::freePort()));
  openEditor();
  type(EntryBox::LastName, QStringLiteral("Halvorsen"));
  bool shown = false;
  // Records whether the match callback is ever reached; a failed query must not reach it.
  editor->showMatches = [&shown](const QList<PatientQueryRow> &) {
    shown = true;
    return std::optional<PatientQueryRow>();
  };
  runQuery();
  EXPECT_FALSE(shown);
  ASSERT_EQ(messages.shown.size(), 1);
  EXPECT_EQ(messages.shown[0].icon, MessageIcon::Critical);
  const QString pattern = station->language->message(MessageId::PatientQueryFailed);
  // The pattern has a %1 placeholder, filled with the failure details including the host. Only the
  // text before it is compared.
  EXPECT_TRUE(messages.shown[0].text.startsWith(pattern.section(QStringLiteral("%1"), 0, 0)))
      << messages.shown[0].text.toStdString();
  EXPECT_TRUE(messages.shown[0].text.contains(QStringLiteral("127.0.0.1")));
  EXPECT_TRUE(editor->isVisible());
  EXPECT_TRUE(queryButton()->isEnabled());
  EXPECT_EQ(editor->input(EntryBox::LastName)->text(), QStringLiteral("Halvorsen"));
  EXPECT_TRUE(errorLog().contains(QLatin1String("FieldEditForm cmdQuery_Click")));
}

} // namespace

namespace {

// The send command's emergency road: exposures taken for the emergency patient, then
// the real patient chosen from the worklist.
TEST_F(WorklistWindow, TheEmergencyExposuresBecomeTheChosenPatientsInTheirOwnStudy) {
  test::WorklistEntry e;
  e.patientId = "WL-9";
  e.name = "NORDIN^ELSA";
  e.studyUid = kOrderUid;
  folder.add(QStringLiteral("one"), e);
  ASSERT_TRUE(folder.start(peer));
  provider(peer.port());
  start();
  Workspace &ws = window->workspace();
  // Makes the emergency placeholder patient current before any exposure arrives.
  startEmergency(window->patientSite());
  ASSERT_EQ(ws.panel().entry(PanelEntry::PatientId), kEmergencyPatientId);
  // A 48x40 16-bit grey TIFF with values 1000 + 20x + y, for example 1022 at (1, 2) and 1979 at
  // (47, 39).
  ASSERT_TRUE(test::writeTiff16(
      st.path(QStringLiteral("scans/x1.tif")), 48, 40,
      test::greyValues(48, 40, [](int x, int y) { return uint16_t(1000 + x * 20 + y); })));
  ScanFolder &scans = ws.scanFolder();
  // Zero quiet times let a file be taken on the first pass instead of waiting for it to settle.
  scans.setSettleQuiet(std::chrono::milliseconds(0));
  scans.setRetryQuiet(std::chrono::milliseconds(0));
  // Several rounds of scan, finishing and event processing carry the file through intake to a
  // tile.
  for (int i = 0; i < 4; ++i) {
    scans.pass();
    ws.exposures().finishAll();
    QCoreApplication::processEvents();
  }
  const QStringList files = ws.strip().visibleFiles();
  ASSERT_EQ(files.size(), 1);
  // The tile's file name without its extension is the image UID the records use.
  const QString uid = QFileInfo(files.first()).completeBaseName();
  const QString study = ws.panel().study().studyUid;
  ASSERT_FALSE(study.isEmpty());
  ASSERT_EQ(station->records->patientOfImage(uid), std::optional<QString>(kEmergencyPatientId));

  // Applying in emergency mode moves the patient to WL-9. The study started for the emergency
  // stays, and the stored image is rewritten with the new id and name.
  withWindow([&] { window->openWorklistDialog(true); },
             [&](WorklistForm &form) {
               waitFilled(form);
               form.cmdApply_Click();
             });
  EXPECT_EQ(ws.panel().entry(PanelEntry::PatientId), QStringLiteral("WL-9"));
  EXPECT_EQ(ws.panel().study().studyUid, study);
  EXPECT_EQ(ws.strip().visibleFiles(), files);
  EXPECT_EQ(station->records->patientOfImage(uid), std::optional<QString>(QStringLiteral("WL-9")));
  const dicom::DicomObject stored = dicom::DicomObject::read(files.first());
  EXPECT_EQ(stored.patientId(), QStringLiteral("WL-9"));
  EXPECT_EQ(stored.patientName(), QStringLiteral("NORDIN^ELSA"));
  test::expectStoreClean(st.root());
}

} // namespace

namespace {

// The window itself, over the local appointment list: sorting, layout, double click.
TEST_F(WorklistWindow, ColumnsSortTheListTheLayoutFollowsTheSizeAndADoubleClickApplies) {
  start();
  // The local appointment list is an SQLite file, and the form reads rows from view_termin.
  const QString file = st.path(QStringLiteral("gdt/worklist.dat"));
  QDir().mkpath(st.path(QStringLiteral("gdt")));
  {
    // Kept inside a block so that db and q are destroyed before removeDatabase; Qt warns when a
    // connection is removed while still in use.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("wl"));
    db.setDatabaseName(file);
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE Termin (TerminZeit TEXT, LastName TEXT, "
                                      "FirstName TEXT, Birthdate TEXT, PATID TEXT, Sex TEXT, "
                                      "AccessionNumber TEXT, TerminBodypart TEXT, "
                                      "StudyDescription TEXT)")));
    ASSERT_TRUE(q.exec(QStringLiteral("CREATE VIEW view_termin AS SELECT * FROM Termin")));
    // Inserted out of time order. Sorting by time gives Ahl, Cederholm, Berg; sorting by id or
    // first name gives Ahl, Berg, Cederholm.
    ASSERT_TRUE(q.exec(QStringLiteral(
        "INSERT INTO Termin VALUES ('10:00:00', 'Berg', 'Ola', '1961-02-03', 'G2', 'M', NULL, "
        "NULL, NULL), ('08:00:00', 'Ahl', 'Kim', '1972-04-05', 'G1', 'F', 'GA1', NULL, NULL), "
        "('09:00:00', 'Cederholm', 'Per', '1983-06-07', 'G3', 'M', NULL, NULL, NULL)")));
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("wl"));

  Workspace &ws = window->workspace();
  WorklistSession::Options options;
  options.useLocal = true;
  options.appointmentFile = file;
  // Built directly instead of through the window, on the local list only, so its size can be set
  // and its result read.
  WorklistForm form({options,
                     *station->language,
                     *station->messages,
                     *station->store,
                     false,
                     {ws.panel(), ws.registration(), *station->records, *station->messages,
                      *station->language, station->programTitle, station->versionText,
                      station->journal.get(), station->settings.ImageStorageDir, 0},
                     {},
                     false},
                    window.get());
  QSignalSpy filled(&form, &WorklistForm::filled);
  form.show();
  // The filling may finish during show, so the test waits only if the signal has not come yet.
  if (filled.isEmpty()) {
    ASSERT_TRUE(filled.wait(test::scaledMs(5000)));
  }
  QTreeWidget *list = form.list();
  auto column = [list](int c) {
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      texts << list->topLevelItem(i)->text(c);
    return texts;
  };
  EXPECT_EQ(column(0), (QStringList{"08:00:00", "09:00:00", "10:00:00"}));
  form.lvWorklist_ColumnClick(int(C::PatientId));
  EXPECT_EQ(column(int(C::PatientId)), (QStringList{"G1", "G2", "G3"}));
  // Emitting sectionClicked directly stands in for a mouse click on the header.
  list->header()->sectionClicked(int(C::FirstName)); // the header click sorts too
  EXPECT_EQ(column(int(C::FirstName)), (QStringList{"Kim", "Ola", "Per"}));

  // Layout in twips: the tabs 100 narrower and 1230 lower than the window, the list 50
  // narrower and 500 lower than the tabs, the buttons under the tabs at their right edge.
  form.resize(900, 600);
  // Falls back to 96 dpi when the form reports none.
  const double dpi = form.logicalDpiX() > 0 ? form.logicalDpiX() : 96;
  // Twips are 1/1440 inch. At 96 dpi, 1230 twips is 82 px and 100 twips about 6.7 px, rounded as
  // twips::toPixels does.
  auto px = [dpi](double tw) { return twips::toPixels(tw, dpi); };
  const QRect tab = form.findChild<QTabWidget *>(QStringLiteral("SSTab1"))->geometry();
  EXPECT_EQ(tab.width(), 900 - px(100));
  EXPECT_EQ(tab.height(), 600 - px(1230));
  EXPECT_EQ(list->width(), tab.width() - px(50));
  EXPECT_EQ(list->height(), tab.height() - px(500));
  const QPushButton *cancel = form.findChild<QPushButton *>(QStringLiteral("cmdCancel"));
  const QRect buttons(cancel->parentWidget()->geometry());
  EXPECT_EQ(buttons.right(), tab.right());
  EXPECT_GT(buttons.top(), tab.bottom());

  // A double click takes the clicked row.
  list->setCurrentItem(list->topLevelItem(2));
  // The row is made current, then the signal is emitted directly. The dialog accepts and applies
  // row 2, which is Cederholm, G3.
  emit list->itemDoubleClicked(list->topLevelItem(2), 0);
  EXPECT_EQ(form.result(), int(QDialog::Accepted));
  EXPECT_EQ(ws.panel().entry(PanelEntry::PatientId), QStringLiteral("G3"));
  // The birthdate keeps the list's dashed form.
  EXPECT_EQ(ws.panel().entry(PanelEntry::Birthdate), QStringLiteral("1983-06-07"));
}

} // namespace

namespace {

// Choosing the patient from the worklist is the operator's act: exposures that came in
// while nobody was current are asked about, and filed under that patient.
TEST_F(WorklistWindow, ExposuresWaitingForAPatientAreOfferedToTheOneChosen) {
  test::WorklistEntry e;
  e.patientId = "WL-5";
  e.name = "ASK^ME";
  folder.add(QStringLiteral("one"), e);
  ASSERT_TRUE(folder.start(peer));
  provider(peer.port());
  start();
  Workspace &ws = window->workspace();
  // With no patient current, the scanned exposure cannot be filed and waits.
  ASSERT_TRUE(ws.panel().entry(PanelEntry::PatientId).isEmpty());
  ASSERT_TRUE(test::writeTiff16(
      st.path(QStringLiteral("scans/w1.tif")), 48, 40,
      test::greyValues(48, 40, [](int x, int y) { return uint16_t(2000 + x * 20 + y); })));
  ScanFolder &scans = ws.scanFolder();
  scans.setSettleQuiet(std::chrono::milliseconds(0));
  scans.setRetryQuiet(std::chrono::milliseconds(0));
  auto takeIn = [&] {
    for (int i = 0; i < 4; ++i) {
      scans.pass();
      ws.exposures().finishAll();
      QCoreApplication::processEvents();
    }
  };
  takeIn();
  ASSERT_EQ(scans.waiting().count, 1);
  // A prepared Yes for the one question expected.
  messages.answers = {MessageAnswer::Yes};
  withWindow([&] { window->openWorklist(); },
             [&](WorklistForm &form) {
               waitFilled(form);
               form.cmdApply_Click();
             });
  QCoreApplication::processEvents(); // the question comes once the window has closed
  // Runs intake again so the exposures accepted under WL-5 are filed.
  takeIn();
  ASSERT_EQ(messages.shown.size(), 1);
  // The question defaults to No, so filing needs the operator's explicit Yes.
  EXPECT_EQ(messages.shown[0].buttons, MessageButtons::YesNoDefaultNo);
  EXPECT_TRUE(messages.shown[0].text.contains(QStringLiteral("WL-5")));
  const QStringList files = ws.strip().visibleFiles();
  ASSERT_EQ(files.size(), 1);
  EXPECT_EQ(station->records->patientOfImage(QFileInfo(files.first()).completeBaseName()),
            std::optional<QString>(QStringLiteral("WL-5")));
  test::expectStoreClean(st.root());
}

} // namespace

// The radiographer takes an order from the worklist and exposes: the image carries the
// order whole (accession, the order's study, the requested procedure and scheduled step
// in the Request Attributes Sequence, the name with all its component groups), and the
// department's procedure step node hears the step begin and, at New Study, end with that
// image.
TEST_F(WorklistWindow, AnOrderTravelsWithItsExposureAndItsStepIsOpenedAndCompleted) {
  // Records the procedure step requests the station sends, for the checks at the end.
  test::MppsProvider steps;
  ASSERT_TRUE(steps.start());
  test::WorklistEntry e;
  // The entry declares UTF-8 (ISO_IR 192), and its name has three component groups separated by
  // '='.
  e.charset = "ISO_IR 192";
  e.name = "Yamada^Tarou=\xE5\xB1\xB1\xE7\x94\xB0^\xE5\xA4\xAA\xE9\x83\x8E="
           "\xE3\x82\x84\xE3\x81\xBE\xE3\x81\xA0^\xE3\x81\x9F\xE3\x82\x8D\xE3\x81\x86";
  e.patientId = "WL-8";
  e.accession = "ACC-88";
  e.studyUid = kOrderUid;
  folder.add(QStringLiteral("one"), e);
  ASSERT_TRUE(folder.start(peer));
  provider(peer.port());
  // Points the station's procedure step settings at the local recorder.
  setting("Mpps", "AET", QStringLiteral("STEPS"));
  setting("Mpps", "IP", QStringLiteral("127.0.0.1"));
  setting("Mpps", "Port", QString::number(steps.port()));
  start();
  Workspace &ws = window->workspace();
  withWindow([&] { window->openWorklist(); },
             [&](WorklistForm &form) {
               waitFilled(form);
               form.cmdApply_Click();
             });
  ASSERT_EQ(ws.panel().read().PATID, QStringLiteral("WL-8"));
  ASSERT_TRUE(test::writeTiff16(
      st.path(QStringLiteral("scans/o1.tif")), 48, 40,
      test::greyValues(48, 40, [](int x, int y) { return uint16_t(1000 + x * 20 + y); })));
  test::takeInScans(*window, *station, 10000);
  const QStringList tiles = ws.strip().visibleFiles();
  ASSERT_EQ(tiles.size(), 1);

  const dicom::DicomObject image = dicom::DicomObject::read(tiles[0]);
  // (0008,0050) is Accession Number.
  EXPECT_EQ(image.text(dicom::Tag{0x0008, 0x0050}), QStringLiteral("ACC-88"));
  EXPECT_EQ(image.studyUid(), QString::fromLatin1(kOrderUid));
  // (0040,0275) is the Request Attributes Sequence. Its single item carries Requested Procedure ID
  // (0040,1001) and Scheduled Procedure Step ID (0040,0009). The test sets neither, so RP1 and
  // SPS1 are the entry's defaults.
  const dicom::Tag requestAttributes{0x0040, 0x0275};
  ASSERT_EQ(image.itemCount(requestAttributes), 1);
  const dicom::DicomObject request = image.item(requestAttributes, 0);
  EXPECT_EQ(request.text(dicom::Tag{0x0040, 0x1001}), QStringLiteral("RP1"));
  EXPECT_EQ(request.text(dicom::Tag{0x0040, 0x0009}), QStringLiteral("SPS1"));
  EXPECT_EQ(image.text(dicom::Tag{0x0010, 0x0010}), QString::fromUtf8(e.name));
  // (0008,0005) is Specific Character Set, carried over from the entry so the name decodes.
  EXPECT_EQ(image.text(dicom::Tag{0x0008, 0x0005}), QStringLiteral("ISO_IR 192"));

  ws.study().ClearStudy(); // New Study: the examination is over
  QElapsedTimer clock;
  clock.start();
  // Processes events in 20 ms slices until both requests have arrived or the time runs out.
  while (steps.accepted().size() < 2 && clock.elapsed() < test::scaledMs(10000))
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  const auto requests = steps.accepted();
  ASSERT_EQ(requests.size(), 2);
  // Performed Procedure Step Status, Performed Series Sequence, Referenced Image Sequence and
  // Referenced SOP Instance UID.
  const dicom::Tag status{0x0040, 0x0252}, performedSeries{0x0040, 0x0340},
      referencedImages{0x0008, 0x1140}, sopInstance{0x0008, 0x1155};
  EXPECT_EQ(requests[0].command, QStringLiteral("N-CREATE"));
  EXPECT_EQ(requests[0].data->text(status), QStringLiteral("IN PROGRESS"));
  EXPECT_EQ(requests[1].command, QStringLiteral("N-SET"));
  // The N-SET addresses the same step instance the N-CREATE made.
  EXPECT_EQ(requests[1].instanceUid, requests[0].instanceUid);
  EXPECT_EQ(requests[1].data->text(status), QStringLiteral("COMPLETED"));
  ASSERT_EQ(requests[1].data->itemCount(performedSeries), 1);
  const dicom::DicomObject series = requests[1].data->item(performedSeries, 0);
  ASSERT_EQ(series.itemCount(referencedImages), 1);
  EXPECT_EQ(series.item(referencedImages, 0).text(sopInstance), image.sopInstanceUid());

  // Exits through the menu, so the station shuts down normally before the store is checked.
  window->mnuExit_Click();
  test::expectStoreClean(st.root());
}
