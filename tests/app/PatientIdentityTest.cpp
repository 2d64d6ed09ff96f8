// Every image stays with its patient, through the whole main window. Each row of the
// table is a working sequence of a radiographer: exposures with and without a patient,
// another patient's DICOM file arriving, tiles clicked and windowed, crops, corrections
// of the ID, a new patient, a crash and a restart, earlier studies opened again from the
// image browser. After every step each stored file,
// its row and the patient it was taken for agree, the overlay names only the shown
// image's own patient, and the store audit is clean.
#include "records/PatientIdentity.h"
#include "app/AppFixture.h"
#include "app/MainFormUi.h"
#include "app/OperatorSteps.h"
#include "app/StoreAuditRun.h"
#include "app/StudyController.h"
#include "app/Workspace.h"
#include "config/DateText.h"
#include "dicom/DicomObject.h"
#include "dicomnet/ReceivedPipeline.h"
#include "intake/AcquisitionControl.h"
#include "intake/ExposurePipeline.h"
#include "intake/ImageBuilder.h"
#include "intake/IntakeTestFiles.h"
#include "intake/ScanFolder.h"
#include "patient/FieldEditForm.h"
#include "records/PatientCorrection.h"
#include "records/PatientEntry.h"
#include "review/ViewerTools.h"
#include "support/TestImages.h"
#include "support/TimeScale.h"
#include "viewer/ViewerWidget.h"
#include "workday/ImageBrowser.h"
#include "workday/ImagesForm.h"
#include "workday/SearchController.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTreeWidget>

using namespace quendril;
using dicom::DicomObject;
using dicom::Tag;

namespace {

enum class Do {
  Enter,             ///< patient entry (new): `id`, the waiting question answered `yes`
  Expose,            ///< an exposure dropped into the scan folder and taken
  Foreign,           ///< a DICOM file of patient `id` arrives in the scan folder
  ClickWindow,       ///< tile `n` clicked, then windowed with the mouse
  Crop,              ///< a region of the shown image cut out
  Correct,           ///< the current patient's ID corrected to `id` (edit mode)
  CrashRestart,      ///< the workstation dies without its exit and starts again
  ReceivedNoId,      ///< a received image without a Patient ID, named "Stranger^Sam", arrives
  StrangerInScans,   ///< a DICOM file without ID but named "Stranger^Sam" is dropped in scans
  SameIdOtherPerson, ///< a DICOM file with the current patient's ID and another name
  SameIdSamePerson,  ///< a DICOM file of the current patient, name written otherwise
  AssignQuestioned,  ///< the operator gives the questioned images to the current patient
  FailedCorrection,  ///< a correction of the ID to `id` that cannot write the files
  Earlier,           ///< an exposure of the current patient `n` days ago, its study closed
  Reopen,            ///< patient `id`'s earlier study opened in the image browser: to look
                     ///< (`n` 0) or for new exposures (`n` 1); another patient current is
                     ///< replaced on `yes`
};

struct Step {
  Do what;
  const char *id = "";
  int n = 0;
  bool yes = true;
};

struct Scenario {
  const char *name;
  std::vector<Step> steps;
  int images;   ///< stored at the end
  int setAside; ///< in scans/failed at the end
};

// An image filed under a made-up patient: its file and row agree on an ID of that kind.
const QString kUnidentified = QStringLiteral("(unidentified)");

/// An earlier study of a patient: one image's UID, its study UID and date "yyyymmdd".
struct EarlierStudy {
  QString image;
  QString study;
  QString date;
};

struct Identity : test::AppFixture {
  QMap<QString, QString> ownerOf;      ///< SOP Instance UID -> the patient it was taken for
  QMap<QString, EarlierStudy> earlier; ///< patient -> an earlier study
  QString joins;                       ///< the study the next exposures must join, when told
  QString joinsDate;                   ///< ... and its own date
  QString avoids;                      ///< a study the next exposures must not join
  QStringList questioned;              ///< images in conflict with their patient row
  int dropped = 0;

  Workspace &ws() { return window->workspace(); }
  QString store() const { return station->settings.ImageStorageDir; }
  QStringList storedUids() const {
    QStringList uids;
    for (const QString &name : QDir(store()).entryList({QStringLiteral("*.dcm")}, QDir::Files))
      uids << name.chopped(4);
    return uids;
  }
  // Files that appeared since `before` belong to `owner`.
  void own(const QStringList &before, const QString &owner) {
    for (const QString &uid : storedUids())
      if (!before.contains(uid))
        ownerOf.insert(uid, owner);
  }
  void takeIn() {
    ScanFolder &f = ws().scanFolder();
    f.setSettleQuiet(std::chrono::milliseconds(0));
    f.setRetryQuiet(std::chrono::milliseconds(0));
    for (int i = 0; i < 4; ++i) {
      f.pass();
      ws().exposures().finishAll();
      ws().received().finishAll();
      QCoreApplication::processEvents();
    }
  }
  QString current() { return ws().panel().read().PATID; }
  void enter(const QString &id, bool yes) {
    joins.clear();
    avoids.clear();
    const QStringList before = storedUids();
    const WaitingExposures waiting = ws().scanFolder().waiting();
    const qsizetype asked = messages.shown.size();
    messages.answers = {yes ? MessageAnswer::Yes : MessageAnswer::No};
    // The waiting exposures are asked about once the dialog has closed, and filed by
    // the intake's next passes on its worker: the step is over when that work is.
    test::applyNewPatient(*window, *station, id);
    if (HasFatalFailure())
      return;
    takeIn();
    messages.answers.clear();
    if (waiting.count > 0) {
      // The question names every waiting file, and Enter answers No.
      ASSERT_GT(messages.shown.size(), asked);
      const auto &question = messages.shown[asked];
      EXPECT_EQ(question.buttons, MessageButtons::YesNoDefaultNo);
      EXPECT_TRUE(question.text.startsWith(QString::number(waiting.count) + QLatin1Char(' ')))
          << question.text.toStdString();
      for (const QString &file : waiting.files)
        EXPECT_TRUE(question.text.contains(file)) << file.toStdString();
    }
    // Waiting exposures filed on a Yes are the entered patient's.
    own(before, id);
  }
  void expose(bool today = true) {
    const QString name = QStringLiteral("scans/x%1.tif").arg(dropped++);
    ASSERT_TRUE(
        test::writeTiff16(st.path(name), 48, 40, test::greyValues(48, 40, [&](int x, int y) {
                            return uint16_t(dropped * 1000 + x * 20 + y);
                          })));
    const QStringList before = storedUids();
    const QString patient = current();
    takeIn();
    if (!patient.isEmpty())
      own(before, patient);
    if (!today)
      return;
    // Acquired and made now, whichever study it joins; the study keeps its own date.
    const QString now = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    for (const QString &uid : storedUids()) {
      if (before.contains(uid))
        continue;
      const DicomObject o = DicomObject::read(store() + uid + QStringLiteral(".dcm"));
      EXPECT_EQ(o.text(Tag{0x0008, 0x0022}), now) << "Acquisition Date";
      EXPECT_EQ(o.text(Tag{0x0008, 0x0023}), now) << "Content Date";
      if (!joins.isEmpty()) {
        EXPECT_EQ(o.studyUid(), joins);
        EXPECT_EQ(o.text(Tag{0x0008, 0x0020}), joinsDate) << "Study Date";
      }
      if (!avoids.isEmpty()) {
        EXPECT_NE(o.studyUid(), avoids) << "a study opened to look at took the exposure";
        EXPECT_EQ(o.text(Tag{0x0008, 0x0020}), now) << "Study Date";
      }
    }
  }
  void earlierStudy(int daysAgo) {
    ImageBuilder &builder = ws().imageBuilder();
    builder.setClock([daysAgo] { return QDateTime::currentDateTime().addDays(-daysAgo); });
    ws().study().ClearStudy();
    const QStringList before = storedUids();
    expose(false);
    builder.setClock({});
    const CurrentStudy study = ws().panel().study();
    for (const QString &uid : storedUids())
      if (!before.contains(uid))
        earlier.insert(current(), EarlierStudy{uid, study.studyUid, study.studyDate});
    ASSERT_TRUE(earlier.contains(current()));
    ws().study().ClearStudy();
  }
  // The operator finds patient `id` by ID, opens the image browser and opens the earlier
  // study's image with Open or with "New exposures into this study".
  void reopen(const QString &id, bool forNewExposures, bool yes) {
    ASSERT_TRUE(earlier.contains(id));
    const EarlierStudy old = earlier.value(id);
    const QString before = current();
    const CurrentStudy open = ws().panel().study();
    MainFormUi &ui = window->ui();
    ui.txtSearch[0]->setText(QString());
    ui.txtSearch[1]->setText(id);
    ui.optSearchBy[0]->click();
    auto *search = window->findChild<SearchController *>(QStringLiteral("SearchController"));
    ASSERT_TRUE(search);
    QSignalSpy done(search, &SearchController::searchFinished);
    ui.cmdSearch->click();
    ASSERT_TRUE(done.wait(test::scaledMs(10000)));
    ASSERT_GE(ui.lvDatabase->topLevelItemCount(), 1);
    ui.lvDatabase->setCurrentItem(ui.lvDatabase->topLevelItem(0));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ui.PopDBImages->trigger();
    ImagesForm *form = window->findChild<ImagesForm *>();
    ASSERT_TRUE(form);
    for (int i = 0; i < form->grid()->topLevelItemCount(); ++i)
      form->grid()->topLevelItem(i)->setSelected(form->grid()->topLevelItem(i)->text(4) ==
                                                 old.image);
    ASSERT_EQ(form->selectedRows().size(), 1);
    const bool other = !before.isEmpty() && before != id;
    const qsizetype asked = messages.shown.size();
    if (other)
      messages.answers = {yes ? MessageAnswer::Yes : MessageAnswer::No};
    if (forNewExposures)
      form->cmdContinue_Click();
    else
      form->cmdOpen_Click();
    messages.answers.clear();
    form->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (other) {
      // Another patient's open study is closed only when the operator says so; Enter
      // keeps it.
      ASSERT_EQ(messages.shown.size(), asked + 1);
      EXPECT_EQ(messages.shown[asked].buttons, MessageButtons::YesNoDefaultNo);
      EXPECT_TRUE(messages.shown[asked].text.contains(before));
      EXPECT_TRUE(messages.shown[asked].text.contains(id));
    } else {
      EXPECT_EQ(messages.shown.size(), asked) << "the current patient's own study: no question";
    }
    if (other && !yes) {
      EXPECT_EQ(current(), before);
      EXPECT_EQ(ws().panel().study().studyUid, open.studyUid);
      joins = open.isOpen() && open.takesExposures ? open.studyUid : QString();
      joinsDate = open.studyDate;
      avoids = old.study;
      return;
    }
    EXPECT_EQ(current(), id);
    EXPECT_EQ(ws().panel().study().studyUid, old.study);
    EXPECT_EQ(ws().panel().study().takesExposures, forNewExposures);
    joins = forNewExposures ? old.study : QString();
    joinsDate = old.date;
    avoids = forNewExposures ? QString() : old.study;
  }
  void foreign(const QString &id) {
    DicomObject o = test::greyImage(16, 16, 12, [](int x, int) { return uint16_t(x * 100); });
    o.setText(Tag{0x0010, 0x0020}, id);
    o.setText(Tag{0x0010, 0x0010}, QStringLiteral("Name-") + id + QStringLiteral("^Lars"));
    o.write(st.path(QStringLiteral("scans/f%1.dcm").arg(dropped++)));
    const QStringList before = storedUids();
    takeIn();
    own(before, id);
  }
  // A DICOM file without a Patient ID that names `name`, dropped as `file` in scans.
  void unnamed(const QString &file, const QString &name, const QString &birth) {
    DicomObject o = test::greyImage(16, 16, 12, [](int x, int y) { return uint16_t(x * 90 + y); });
    o.setText(Tag{0x0010, 0x0010}, name);
    o.setText(Tag{0x0010, 0x0030}, birth);
    o.write(st.path(QStringLiteral("scans/") + file));
    const QStringList before = storedUids();
    takeIn();
    own(before, kUnidentified);
  }
  // A DICOM file of the current patient's ID naming `name`, born `birth`.
  void sameId(const QString &name, const QString &birth, bool samePerson) {
    const QString id = current();
    DicomObject o = test::greyImage(16, 16, 12, [](int x, int y) { return uint16_t(y * 90 + x); });
    o.setText(Tag{0x0010, 0x0020}, id);
    o.setText(Tag{0x0010, 0x0010}, name);
    o.setText(Tag{0x0010, 0x0030}, birth);
    o.write(st.path(QStringLiteral("scans/s%1.dcm").arg(dropped++)));
    const int tiles = ws().strip().visibleCount();
    const QStringList before = storedUids();
    takeIn();
    own(before, id);
    EXPECT_EQ(ws().strip().visibleCount(), tiles + (samePerson ? 1 : 0))
        << "only the current patient's own image joins the open study";
    if (samePerson)
      return;
    for (const QString &uid : storedUids())
      if (!before.contains(uid)) {
        questioned << uid;
        const DicomObject stored = DicomObject::read(store() + uid + QStringLiteral(".dcm"));
        EXPECT_EQ(stored.text(Tag{0x0010, 0x0010}), name) << "filed unchanged";
      }
    EXPECT_TRUE(window->ui().StatusBar1Panel[1]->text().contains(id));
  }
  void assignQuestioned() {
    BrowserSite site;
    site.currentPatient = [this] { return ws().panel().read(); };
    site.journal = station->journal.get();
    ImageBrowser browser(*station->records, store(), station->folder.exportFolder(),
                         station->settings.Language, messages, *station->language, site);
    QList<BrowserRow> marked;
    for (const QString &id : QSet<QString>(ownerOf.cbegin(), ownerOf.cend()))
      for (const BrowserRow &r : browser.load(BrowserRequest{false, id, {}, {}, {}}))
        if (r.identity != IdentityMark::None)
          marked << r;
    messages.answers = {MessageAnswer::Yes};
    const QStringList given = browser.assignToCurrent(marked);
    messages.answers.clear();
    EXPECT_EQ(given.size(), marked.size());
    for (const QString &uid : given) {
      ownerOf[uid] = current();
      questioned.removeAll(uid);
    }
  }
  void failedCorrection(const QString &id) {
    const QString old = current();
    // A folder where the corrected copy of the first tile's file must go: the copy
    // cannot be written, and nothing of the correction may show.
    const StudyStrip &strip = ws().strip();
    ASSERT_GE(strip.lastIndex(), 1);
    const QString blocked = PatientCorrection::sideFile(strip.tile(1).file);
    ASSERT_TRUE(QDir().mkpath(blocked));
    auto entry = window->patientSite().makeEntry(PatientEntryMode::Edit, {});
    PatientEntryFields f = entry->load();
    f[EntryBox::PatientId] = id;
    messages.answers = {MessageAnswer::Yes};
    EXPECT_EQ(entry->apply(f), ApplyResult::Failed);
    messages.answers.clear();
    QDir(blocked).removeRecursively();
    EXPECT_EQ(current(), old) << "the panel still shows the patient the files name";
    EXPECT_TRUE(messages.shown.last().text.startsWith(
        station->language->message(MessageId::PatientNotApplied)
            .section(QStringLiteral("\n"), 0, 0)
            .left(20)));
    if (const auto shown = ws().tools().current()) {
      EXPECT_EQ(shown->object().patientId(), old) << "the viewer was not relabelled";
    }
  }
  void clickAndWindow(int tile) {
    StudyController &s = ws().study();
    if (tile > s.strip().lastIndex())
      return;
    s.ImgPrev_MouseDown(tile, 1);
    ws().tools().SetToolMode(kToolPan);
    const QPoint middle = window->ui().DV->drawRect(1).center();
    ws().tools().pressButton(2, 0, middle.x(), middle.y());
    ws().tools().movePointer(2, 0, middle.x() + 25, middle.y() + 10);
    ws().tools().releaseButton(2, 0, middle.x() + 25, middle.y() + 10);
  }
  void crop() {
    auto shown = ws().tools().current();
    if (!shown)
      return;
    const QString owner = shown->object().patientId();
    const QStringList before = storedUids();
    ws().tools().SetToolMode(kToolCrop);
    messages.answers = {MessageAnswer::Yes}; // "use this area?"
    const QPoint middle = window->ui().DV->drawRect(1).center();
    ws().tools().pressButton(1, 0, middle.x() - 30, middle.y() - 20);
    ws().tools().movePointer(1, 0, middle.x() + 30, middle.y() + 20);
    ws().tools().releaseButton(1, 0, middle.x() + 30, middle.y() + 20);
    messages.answers.clear();
    own(before, owner);
    EXPECT_EQ(storedUids().size(), before.size() + 1) << "the crop made one image";
  }
  void correct(const QString &id) {
    const QString old = current();
    auto entry = window->patientSite().makeEntry(PatientEntryMode::Edit, {});
    PatientEntryFields f = entry->load();
    f[EntryBox::PatientId] = id;
    messages.answers = {MessageAnswer::Yes}; // the stored patient takes the correction
    ASSERT_EQ(entry->apply(f), ApplyResult::Applied);
    messages.answers.clear();
    for (auto it = ownerOf.begin(); it != ownerOf.end(); ++it)
      if (*it == old)
        *it = id;
  }
  void crashAndRestart() {
    // No exit sequence: what is in memory is lost, as in a crash.
    ws().stopIntake();
    load.reset();
    window.reset();
    station.reset();
    start();
  }

  // What must hold after every step.
  void check(const std::string &where) {
    SCOPED_TRACE(where);
    for (const QString &uid : storedUids()) {
      const DicomObject o = DicomObject::read(store() + uid + QStringLiteral(".dcm"));
      ASSERT_TRUE(ownerOf.contains(uid)) << "an image nobody took: " << uid.toStdString();
      if (ownerOf.value(uid) == kUnidentified) {
        EXPECT_TRUE(isUnidentifiedId(o.patientId())) << "file " << uid.toStdString();
        EXPECT_EQ(station->records->imageIdentity(uid), IdentityMark::Unidentified);
      } else {
        EXPECT_EQ(o.patientId(), ownerOf.value(uid)) << "file " << uid.toStdString();
      }
      EXPECT_EQ(station->records->patientOfImage(uid), o.patientId())
          << "row " << uid.toStdString();
    }
    station->database->CloseDatabase();
    EXPECT_EQ(storedUids().size(), ownerOf.size()) << "an image vanished";
    // The overlay names the shown image's own patient and nobody else.
    for (int i = 1; i <= window->ui().DV->count(); ++i) {
      const auto image = window->ui().DV->image(i);
      const QString own = image->object().patientId();
      for (const imaging::Label &label : image->labels) {
        for (const QString &other : ownerOf) {
          if (other != own && !other.isEmpty()) {
            EXPECT_NE(label.text.trimmed(), other) << "overlay shows " << other.toStdString();
          }
        }
      }
    }
    // Exposures of the strip are the current patient's.
    const StudyStrip &strip = ws().strip();
    for (int t = 1; t <= strip.lastIndex(); ++t) {
      if (strip.tile(t).visible) {
        EXPECT_EQ(DicomObject::read(strip.tile(t).file).patientId(), current())
            << "tile " << t << " in the current patient's strip";
      }
    }
    // The X-ray key is ready only for a current patient; waiting exposures are told.
    QAction *key = window->ui().toolbarAction(QStringLiteral("tbXRay"), QStringLiteral("xray"));
    ASSERT_TRUE(key);
    EXPECT_EQ(key->property("image").toString(), xrayImageFor(!current().isEmpty()));
    if (const int waiting = ws().scanFolder().waiting().count; waiting > 0) {
      EXPECT_TRUE(current().isEmpty());
      EXPECT_EQ(window->ui().StatusBar1Panel[1]->text(),
                station->language->message(MessageId::ExposuresWaiting).arg(waiting));
    }
    // Nothing to report but the conflicts the operator has not settled yet.
    int code = -1;
    const QStringList findings =
        test::verifyStore(st.root(), &code).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(findings.size(), questioned.size()) << findings.join('\n').toStdString();
    for (const QString &uid : questioned)
      EXPECT_TRUE(findings.join('\n').contains(uid)) << "the audit names " << uid.toStdString();
    EXPECT_EQ(code == 0, questioned.isEmpty());
  }
};

} // namespace

TEST_F(Identity, EveryImageStaysWithItsPatientThroughTheWholeDay) {
  const std::vector<Scenario> scenarios = {
      {"another patient's DICOM file between two exposures",
       {{Do::Enter, "A"},
        {Do::Expose},
        {Do::Foreign, "B"},
        {Do::Expose},
        {Do::ClickWindow, "", 1},
        {Do::Crop},
        {Do::ClickWindow, "", 2},
        {Do::Crop},
        {Do::Correct, "A2"},
        {Do::Expose}},
       6,
       0},
      {"exposures without a patient wait, then are given to one",
       {{Do::Expose}, {Do::Expose}, {Do::Foreign, "C"}, {Do::Enter, "D", 0, true}, {Do::Expose}},
       4,
       0},
      {"exposures without a patient wait, then are set aside",
       {{Do::Expose}, {Do::Enter, "E", 0, false}, {Do::Expose}},
       1,
       1},
      {"a new patient after the first one",
       {{Do::Enter, "F"},
        {Do::Expose},
        {Do::Enter, "G"},
        {Do::Expose},
        {Do::ClickWindow, "", 1},
        {Do::Correct, "G2"},
        {Do::Crop}},
       3,
       0},
      {"images from elsewhere without an ID, and strangers under the patient's ID",
       {{Do::Enter, "K"},
        {Do::Expose},
        {Do::ReceivedNoId},
        {Do::StrangerInScans},
        {Do::SameIdSamePerson},
        {Do::SameIdOtherPerson},
        {Do::Expose},
        {Do::AssignQuestioned},
        {Do::ReceivedNoId}},
       7,
       0},
      {"nobody current: a stranger's file without ID is not counted as a waiting exposure",
       {{Do::StrangerInScans}, {Do::Expose}, {Do::Enter, "L", 0, true}, {Do::Expose}},
       3,
       0},
      {"a correction that cannot write the files changes nothing",
       {{Do::Enter, "M"},
        {Do::Expose},
        {Do::ClickWindow, "", 1},
        {Do::FailedCorrection, "M2"},
        {Do::Expose},
        {Do::Correct, "M3"}},
       2,
       0},
      {"a crash and a restart",
       {{Do::Enter, "H"},
        {Do::Expose},
        {Do::CrashRestart},
        {Do::Foreign, "J"},
        {Do::Expose},
        {Do::Enter, "H", 0, true},
        {Do::Expose}},
       4,
       0},
      {"an earlier study opened to look at takes no exposure; chosen for new ones, it does",
       {{Do::Enter, "N"},
        {Do::Earlier, "", 20},
        {Do::Expose},
        {Do::Reopen, "N", 0},
        {Do::Expose},
        {Do::Reopen, "N", 1},
        {Do::Expose},
        {Do::Expose}},
       5,
       0},
      {"another patient's earlier study replaces the open one only on Yes",
       {{Do::Enter, "P"},
        {Do::Earlier, "", 9},
        {Do::Enter, "Q"},
        {Do::Expose},
        {Do::Reopen, "P", 0, false},
        {Do::Expose},
        {Do::Reopen, "P", 1, false},
        {Do::Expose},
        {Do::Reopen, "P", 1, true},
        {Do::Expose},
        {Do::Enter, "R"},
        {Do::Reopen, "P", 0, true},
        {Do::Expose}},
       6,
       0},
  };
  for (const Scenario &scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    // A fresh station for each sequence.
    if (window && !window->isExiting())
      window->mnuExit_Click();
    load.reset();
    window.reset();
    station.reset();
    for (const QString &dir : {QStringLiteral("dcmimg"), QStringLiteral("scans")})
      QDir(st.path(dir)).removeRecursively();
    QFile::remove(st.path(QStringLiteral("local.mdb")));
    ownerOf.clear();
    questioned.clear();
    earlier.clear();
    start();
    int at = 0;
    for (const Step &step : scenario.steps) {
      switch (step.what) {
      case Do::Enter:
        enter(QString::fromLatin1(step.id), step.yes);
        break;
      case Do::Expose:
        expose();
        break;
      case Do::Foreign:
        foreign(QString::fromLatin1(step.id));
        break;
      case Do::ClickWindow:
        clickAndWindow(step.n);
        break;
      case Do::Crop:
        crop();
        break;
      case Do::Correct:
        correct(QString::fromLatin1(step.id));
        break;
      case Do::CrashRestart:
        crashAndRestart();
        break;
      case Do::ReceivedNoId:
        unnamed(QStringLiteral("9.%1.received.dcm").arg(dropped++), QStringLiteral("Stranger^Sam"),
                QStringLiteral("19500101"));
        break;
      case Do::StrangerInScans:
        unnamed(QStringLiteral("u%1.dcm").arg(dropped++), QStringLiteral("Stranger^Sam"),
                QStringLiteral("19500101"));
        break;
      case Do::SameIdOtherPerson:
        sameId(QStringLiteral("Other^Olga"), QStringLiteral("19800101"), false);
        break;
      case Do::SameIdSamePerson:
        sameId(QStringLiteral("NAME-") + current().toUpper() + QStringLiteral("^EVA"),
               QStringLiteral("19700506"), true);
        break;
      case Do::AssignQuestioned:
        assignQuestioned();
        break;
      case Do::FailedCorrection:
        failedCorrection(QString::fromLatin1(step.id));
        break;
      case Do::Earlier:
        earlierStudy(step.n);
        break;
      case Do::Reopen:
        reopen(QString::fromLatin1(step.id), step.n == 1, step.yes);
        break;
      }
      check(std::string(scenario.name) + ", step " + std::to_string(++at));
      if (HasFatalFailure())
        return;
    }
    EXPECT_EQ(storedUids().size(), scenario.images);
    EXPECT_EQ(QDir(st.path(QStringLiteral("scans/failed"))).entryList(QDir::Files).size(),
              scenario.setAside);
  }
  // The last station exits in order; what it writes back keeps every image its own.
  window->mnuExit_Click();
  check("after the exit");
}
