// The camera mode through the main window, with the test pattern as the camera: the
// identifier dialog, the snapshot into the viewer, the measurement with the sweep
// line, the results file and the DICOM copies, and what happens without a camera.
#include "measure/CameraRun.h"
#include "app/AppFixture.h"
#include "app/MainFormUi.h"
#include "app/StoreAuditRun.h"
#include "app/Workspace.h"
#include "app/WorkstationParts.h"
#include "config/DateText.h"
#include "intake/ScanFolder.h"
#include "measure/CameraDevices.h"
#include "measure/CameraSettingsForm.h"
#include "measure/MeasureOutput.h"
#include "patient/QuickIdForm.h"
#include "support/TimeScale.h"
#include "viewer/ViewerWidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTimer>

using namespace quendril;
using dicom::Tag;

namespace {

/// Answers each identifier dialog with the next ID of the list; an empty ID (or an
/// empty list) cancels it.
struct IdAnswers {
  // The remaining answers, taken from the front, one for each dialog found.
  QStringList ids;
  // Counts every visible identifier dialog that was answered, cancels included. Tests compare it
  // with the number of subjects asked for.
  int asked = 0;
  QTimer timer;
  // The timer polls every 5 ms because the dialog runs modally and blocks its caller. The timeouts
  // are delivered inside the dialog's own event loop.
  explicit IdAnswers(QStringList answers) : ids(std::move(answers)) {
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [this] {
      auto *form = qobject_cast<QuickIdForm *>(QApplication::activeModalWidget());
      // Between dialogs the active modal widget is something else or nothing, so these ticks
      // consume no answer.
      if (!form || !form->isVisible())
        return;
      ++asked;
      // Once the list is used up, every further dialog is cancelled. For example {"4711"} answers
      // the first dialog with 4711 and rejects the second, which ends the series.
      const QString id = ids.isEmpty() ? QString() : ids.takeFirst();
      if (id.isEmpty()) {
        form->reject();
        return;
      }
      // Selecting all first makes the first inserted digit replace the box's text instead of
      // adding to it.
      form->box()->selectAll();
      for (const QChar digit : id) // as the keypad types it
        form->box()->insert(QString(digit));
      // The form's own OK handler takes the ID, rather than the dialog being closed directly.
      form->cmdOK_Click();
    });
    timer.start();
  }
};

// Builds on AppFixture, which provides st, station, window, messages and start(). run is found
// once start() has built the window.
struct CameraRunTest : test::AppFixture {
  CameraRun *run = nullptr;

  // Writes one value into the kAppQuendril settings of the temporary station, to be read when
  // start() runs.
  void quendril(const char *section, const char *key, const QString &value) {
    SettingsStore(st.root()).setValue(kAppQuendril, QString::fromLatin1(section),
                                      QString::fromLatin1(key), value);
  }
  /// A station whose camera is the test pattern; the sweep line moves only when the
  /// test ticks it.
  void startWithCamera(bool mess, const QString &device = kTestPatternDevice) {
    quendril("Video", "Device", device);
    quendril("Video", "FrameSize", QStringLiteral("352x288"));
    quendril("General", "Mess", mess ? QStringLiteral("True") : QStringLiteral("False"));
    quendril("General", "MessRate", QStringLiteral("1000000"));
    start();
    // The run object is found by its object name among the window's children.
    run = window->findChild<CameraRun *>(QStringLiteral("CameraRun"));
    ASSERT_NE(run, nullptr);
  }
  MainFormUi &ui() { return window->ui(); }
  QString path(const QString &relative) const { return st.root() + QLatin1Char('/') + relative; }
  QString resultsFile() const {
    // The results file name comes from today's date, so the file read is the one for the day the
    // test runs.
    return path(QStringLiteral("Output/") + resultsFileName(QDate::currentDate()));
  }
  QByteArray results() const {
    QFile f(resultsFile());
    // A results file that is missing or cannot be read gives empty bytes, so "no file" and
    // "nothing written" compare the same.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // Fills the frmMain.CameraCaption text of the station's language, with the ID as the first
  // argument and the count as the second. Title checks therefore do not depend on the language.
  QString caption(const QString &id, int count) {
    return station->language->ComponentText(QStringLiteral("frmMain.CameraCaption"))
        .arg(id)
        .arg(count);
  }
  bool messageShown(MessageId id) const {
    // Only the text before the first '%' is compared, because placeholders are filled in when the
    // message is shown. A message text "A %1 B" is matched by any shown text starting with "A ".
    const QString text = station->language->message(id).section(QLatin1Char('%'), 0, 0);
    for (const auto &m : messages.shown)
      if (m.text.startsWith(text))
        return true;
    return false;
  }
  /// Takes a snapshot once the camera delivers and waits until its wait is over.
  void snapshot() {
    // A click before the first frame would have no picture to take, so the helper first waits for
    // a delivered frame.
    QTRY_VERIFY_WITH_TIMEOUT(run->grabber().frameCount() > 0, test::scaledMs(5000));
    ASSERT_FALSE(ui().cmdClick->isHidden());
    // The spy is set up before the click so that a snapshotDone emitted during the click is not
    // missed.
    QSignalSpy done(run, &CameraRun::snapshotDone);
    ui().cmdClick->click();
    EXPECT_TRUE(ui().cmdClick->isHidden()) << "no second snapshot while waiting";
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, test::scaledMs(6000));
    // The signal's first argument is true when the picture reached the viewer and false when it
    // did not.
    EXPECT_TRUE(done.first().first().toBool()) << "the picture reached the viewer";
  }
  std::shared_ptr<viewer::ViewerImage> shown() {
    // The viewer numbers its images from 1, so image(1) is the first one; an empty viewer gives
    // null.
    return ui().DV->count() > 0 ? ui().DV->image(1) : nullptr;
  }
  QStringList files(const char *folder) const {
    // QDir::Hidden makes leftover files with dot names count as well.
    return QDir(path(QString::fromLatin1(folder))).entryList(QDir::Files | QDir::Hidden);
  }
};

} // namespace

TEST_F(CameraRunTest, TheSnapshotArrivesAsAnImageOfTheSubjectInTheViewer) {
  // Measuring is on, so after the snapshot the buttons offer the measurement.
  startWithCamera(true);
  IdAnswers answers({QStringLiteral("4711")});
  // beginSeries opens the identifier dialog, which IdAnswers fills with 4711. The title then shows
  // that ID with a count of 0.
  ASSERT_TRUE(run->beginSeries());
  EXPECT_EQ(answers.asked, 1);
  EXPECT_EQ(window->windowTitle(), caption(QStringLiteral("4711"), 0));
  EXPECT_FALSE(ui().VideoCapture1->isHidden()) << "the video shows in place of the viewer";
  EXPECT_TRUE(ui().DV->isHidden());
  // It follows the viewer's place as the window lays it out.
  QTRY_COMPARE_WITH_TIMEOUT(ui().VideoCapture1->geometry(), ui().DV->geometry(),
                            test::scaledMs(2000));
  // The resize checks that the video follows later layouts of the window, not only the first one.
  window->resize(window->size() + QSize(40, 30));
  QTRY_COMPARE_WITH_TIMEOUT(ui().VideoCapture1->geometry(), ui().DV->geometry(),
                            test::scaledMs(2000));

  // The preview paints the camera's pictures: the colour bars, not a black area.
  QTRY_VERIFY_WITH_TIMEOUT(run->grabber().frameCount() > 1, test::scaledMs(5000));
  const QImage preview = ui().VideoCapture1->grab().toImage();
  ASSERT_FALSE(preview.isNull());
  const QPoint middle(preview.width() / 2, preview.height() / 2);
  // A grey level above 40 in the middle rules out a black preview, since the middle of the pattern
  // is a coloured bar.
  EXPECT_GT(qGray(preview.pixel(middle)), 40) << "the middle bar is a colour";

  snapshot();
  const auto image = shown();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->object().patientId(), QStringLiteral("4711"));
  // 352 columns is the width of the configured FrameSize 352x288.
  EXPECT_EQ(image->columns(), 352);
  EXPECT_TRUE(ui().VideoCapture1->isHidden());
  EXPECT_FALSE(ui().DV->isHidden());
  // With measuring on, cmdMess[0] is the default Start button with the cmdMess_0 text. cmdMess[1]
  // only appears once the sweep has begun.
  QPushButton *startButton = ui().cmdMess[0];
  EXPECT_FALSE(startButton->isHidden());
  EXPECT_TRUE(startButton->isDefault());
  EXPECT_EQ(startButton->text(), station->language->ComponentText(QStringLiteral("cmdMess_0")));
  EXPECT_TRUE(ui().cmdMess[1]->isHidden());
  // The picture went through the scan folder whole and left nothing behind.
  EXPECT_TRUE(files("scans").isEmpty()) << files("scans").join(' ').toStdString();
  EXPECT_TRUE(messages.shown.isEmpty());

  window->mnuExit_Click();
  // Exiting through the menu must also stop the grabber, and the store must show nothing half
  // written afterwards.
  EXPECT_FALSE(run->grabber().running()) << "the exit stops the camera";
  test::expectStoreClean(st.root());
}

TEST_F(CameraRunTest, AMeasuredSubjectGetsItsLengthLineBothCopiesAndTheAttributes) {
  // Pixelsize 0.5 turns rows into millimetres, and ShowMSG makes the length appear as a message.
  quendril("General", "Pixelsize", QStringLiteral("0.5"));
  quendril("General", "ShowMSG", QStringLiteral("True"));
  startWithCamera(true);
  const QString titleBefore = window->windowTitle();
  IdAnswers answers({QStringLiteral("4711"), QString()});
  ASSERT_TRUE(run->beginSeries());
  snapshot();
  const auto image = shown();
  ASSERT_TRUE(image);
  // The UID is taken while the image is still shown, because the run empties the viewer afterwards
  // and both copies are named after it.
  const QString uid = image->object().sopInstanceUid();

  // Start disables itself, shows the second button and starts the sweep timer.
  ui().cmdMess[0]->click();
  EXPECT_FALSE(ui().cmdMess[0]->isEnabled());
  EXPECT_FALSE(ui().cmdMess[1]->isHidden());
  EXPECT_TRUE(run->sweeping());
  EXPECT_TRUE(run->tmrLine().isActive());
  // tmrLine_Timer is called directly so the line moves exactly one step per call. Ten calls leave
  // it at row 10, the first value in (0019,0062).
  for (int i = 0; i < 10; ++i)
    run->tmrLine_Timer();
  // The second button fixes the first line and shows the third as the default. Thirty more steps
  // move the line to row 40 before the third button records.
  ui().cmdMess[1]->click();
  EXPECT_FALSE(ui().cmdMess[2]->isHidden());
  EXPECT_TRUE(ui().cmdMess[2]->isDefault());
  for (int i = 0; i < 30; ++i)
    run->tmrLine_Timer();
  ui().cmdMess[2]->click();

  // |40 - 10| rows of 0.5 mm
  EXPECT_EQ(results(), QByteArray("4711;15\r\n"));
  ASSERT_FALSE(messages.shown.isEmpty());
  // The camera's pixel size is the snapshot's calibrated spacing, and the length says so.
  EXPECT_EQ(messages.shown.last().text, QStringLiteral("15 mm (kalibriert)"));
  // (0028,0030) is Pixel Spacing, row then column, taken from Pixelsize. Imager Pixel Spacing
  // (0018,1164) is not written.
  EXPECT_EQ(image->object().text(Tag{0x0028, 0x0030}), QStringLiteral("0.5\\0.5"));
  EXPECT_FALSE(image->object().has(Tag{0x0018, 0x1164}));
  EXPECT_EQ(messages.shown.last().icon, MessageIcon::Information);
  // The results copy lies in Output/DCM and is named after the SOP instance UID.
  const QString copy = path(QStringLiteral("Output/DCM/") + uid + QStringLiteral(".dcm"));
  ASSERT_TRUE(QFile::exists(copy));
  const dicom::DicomObject written = dicom::DicomObject::read(copy);
  EXPECT_EQ(written.patientId(), QStringLiteral("4711"));
  // (0019,0061) holds the length 15, and (0019,0062) the two line rows 10 and 40, each followed by
  // ';'.
  EXPECT_EQ(written.text(Tag{0x0019, 0x0061}), QStringLiteral("15;"));
  EXPECT_EQ(written.text(Tag{0x0019, 0x0062}), QStringLiteral("10;40;"));
  EXPECT_EQ(written.text(Tag{0x0019, 0x0063}), QStringLiteral("0;0;"));
  EXPECT_TRUE(written.hasPixelData());
  // The second copy goes to the measured pictures, with the same attributes.
  EXPECT_TRUE(files("Messungen/Messung/Original").isEmpty());
  const QString measured =
      path(QStringLiteral("Messungen/Messung/Gemessen/") + uid + QStringLiteral(".dcm"));
  ASSERT_TRUE(QFile::exists(measured));
  EXPECT_EQ(dicom::DicomObject::read(measured).text(Tag{0x0019, 0x0062}), QStringLiteral("10;40;"));
  // The run was reset and the next subject asked for; cancelling ends the series, and
  // the window's title no longer names the subject.
  EXPECT_EQ(answers.asked, 2);
  EXPECT_FALSE(run->inSeries());
  // The title is the window's own again: the program and the current patient.
  EXPECT_TRUE(window->windowTitle().startsWith(titleBefore)) << window->windowTitle().toStdString();
  EXPECT_FALSE(window->windowTitle().contains(QStringLiteral("|")))
      << window->windowTitle().toStdString();
  EXPECT_FALSE(run->grabber().running());
  // After the series every measuring button is hidden and enabled again, ready for the next
  // series.
  for (QPushButton *b : ui().cmdMess) {
    EXPECT_TRUE(b->isHidden());
    EXPECT_TRUE(b->isEnabled());
  }
  // The viewer is emptied along with the run.
  EXPECT_EQ(ui().DV->count(), 0);
  test::expectStoreClean(st.root());
}

TEST_F(CameraRunTest, WithoutMeasurementEachSubjectGetsADashLineAndBothCopies) {
  // Measuring is off, so cmdMess[0] is the NEU button, which records the subject in one press.
  startWithCamera(false);
  IdAnswers answers({QStringLiteral("4711"), QStringLiteral("4712")});
  ASSERT_TRUE(run->beginSeries());
  snapshot();
  ASSERT_TRUE(shown());
  const QString uid = shown()->object().sopInstanceUid();
  EXPECT_EQ(ui().cmdMess[0]->text(),
            station->language->ComponentText(QStringLiteral("cmdMess_0.New")));
  ui().cmdMess[0]->click();
  // '-' stands where a length would be, and each line ends with CRLF.
  EXPECT_EQ(results(), QByteArray("4711;-\r\n"));
  EXPECT_EQ(files("Output/DCM"), QStringList{uid + QStringLiteral(".dcm")});
  // Without a measurement the second copy goes to Original and Gemessen stays empty.
  EXPECT_EQ(files("Messungen/Messung/Original"), QStringList{uid + QStringLiteral(".dcm")});
  EXPECT_TRUE(files("Messungen/Messung/Gemessen").isEmpty());
  // The next subject: the caption counts the originals.
  EXPECT_EQ(answers.asked, 2);
  // The count is 1 because one original was stored before the second subject.
  EXPECT_EQ(window->windowTitle(), caption(QStringLiteral("4712"), 1));
  EXPECT_FALSE(ui().VideoCapture1->isHidden());
  EXPECT_FALSE(ui().cmdClick->isHidden());
  EXPECT_TRUE(ui().cmdMess[0]->isHidden());

  snapshot();
  ui().cmdMess[0]->click();
  EXPECT_EQ(results(), QByteArray("4711;-\r\n4712;-\r\n"));
  EXPECT_EQ(files("Messungen/Messung/Original").size(), 2);
  EXPECT_TRUE(messages.shown.isEmpty());
  run->endSeries();
  test::expectStoreClean(st.root());
}

TEST_F(CameraRunTest, AnUnwritableOutputFolderIsReportedAndThePressRetried) {
  startWithCamera(false);
  IdAnswers answers({QStringLiteral("4711"), QString()});
  ASSERT_TRUE(run->beginSeries());
  snapshot();
  ASSERT_TRUE(shown());
  // The viewer's file and its bytes are kept so the check can show that the failed press left the
  // stored image unchanged.
  const QString stored = shown()->file();
  const QByteArray storedBytes = [&] {
    QFile f(stored);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();
  ASSERT_FALSE(storedBytes.isEmpty());
  // "Output" is a file: neither the results file nor the copies can go below it.
  ASSERT_TRUE(QDir(path(QStringLiteral("Output"))).removeRecursively());
  QFile blocker(path(QStringLiteral("Output")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();

  ui().cmdMess[0]->click();
  // Exactly one critical message appears. It names the results file, and the error log records the
  // handler.
  ASSERT_EQ(messages.shown.size(), 1);
  EXPECT_EQ(messages.shown.first().icon, MessageIcon::Critical);
  EXPECT_TRUE(messageShown(MessageId::CameraOutputNotWritten));
  EXPECT_TRUE(messages.shown.first().text.contains(resultsFile()));
  EXPECT_TRUE(errorLog().contains(QStringLiteral("MainForm cmdMess_Click")));
  EXPECT_EQ(answers.asked, 1) << "the subject stays until its result is written";
  EXPECT_FALSE(ui().cmdMess[0]->isHidden());
  // When the results line fails, no copy goes to Original either.
  EXPECT_TRUE(files("Messungen/Messung/Original").isEmpty());
  QFile again(stored);
  ASSERT_TRUE(again.open(QIODevice::ReadOnly));
  EXPECT_EQ(again.readAll(), storedBytes) << "the stored image is untouched";

  // The folder is back: the same button writes what was missing, once.
  ASSERT_TRUE(QFile::remove(path(QStringLiteral("Output"))));
  // The retry writes one results line and one copy in each folder, so nothing from the failed
  // press is written twice. Then the next subject is asked for and cancelled.
  ui().cmdMess[0]->click();
  EXPECT_EQ(results(), QByteArray("4711;-\r\n"));
  EXPECT_EQ(files("Output/DCM").size(), 1);
  EXPECT_EQ(files("Messungen/Messung/Original").size(), 1);
  EXPECT_EQ(answers.asked, 2);
  test::expectStoreClean(st.root());
}

TEST_F(CameraRunTest, AMissingCameraIsReportedAndNothingWaitsForIt) {
  // A device path that does not exist, chosen through the stored settings.
  startWithCamera(true, QStringLiteral("/dev/video97"));
  IdAnswers answers({QStringLiteral("4711")});
  // Through the settings dialog, as the operator starts the camera mode: the missing
  // camera stays chosen, and OK says it is not there.
  QTimer::singleShot(0, [] {
    auto *form = qobject_cast<CameraSettingsForm *>(QApplication::activeModalWidget());
    ASSERT_NE(form, nullptr);
    auto *device = form->findChild<QComboBox *>(QStringLiteral("cboDevice"));
    EXPECT_EQ(device->currentData().toString(), QStringLiteral("/dev/video97"));
    form->cmdOK_Click();
  });
  QElapsedTimer clock;
  clock.start();
  ui().mnuSettingsQuendril->trigger();
  // The report must come quickly, so the start must not wait long for a camera that is not there.
  EXPECT_LT(clock.elapsed(), test::scaledMs(3000));
  ASSERT_EQ(messages.shown.size(), 1);
  EXPECT_TRUE(messageShown(MessageId::CameraNotAvailable));
  EXPECT_TRUE(messages.shown.first().text.contains(QStringLiteral("/dev/video97")));
  // The message names the device, and the error log records the failure under MainForm
  // VideoCapture1.
  EXPECT_TRUE(errorLog().contains(QStringLiteral("MainForm VideoCapture1")));
  // The camera never started, so no identifier is asked for and no series begins.
  EXPECT_EQ(answers.asked, 0);
  EXPECT_FALSE(run->inSeries());
  EXPECT_TRUE(ui().cmdClick->isHidden());
  EXPECT_TRUE(ui().VideoCapture1->isHidden());
  // A snapshot asked for all the same says so too.
  run->cmdClick_Click();
  EXPECT_EQ(messages.shown.size(), 2);
  EXPECT_TRUE(files("scans").isEmpty());
}

TEST_F(CameraRunTest, ACameraThatStopsMidRunIsReportedAndTouchesNothing) {
  startWithCamera(true);
  VideoSettings video = run->video();
  video.frameLimit = 3; // the camera is unplugged after three pictures
  // The limit is set before beginSeries so that this series' camera start uses it.
  run->setVideo(video);
  IdAnswers answers({QStringLiteral("4711")});
  ASSERT_TRUE(run->beginSeries());
  QTRY_VERIFY_WITH_TIMEOUT(messageShown(MessageId::CameraStopped), test::scaledMs(5000));
  EXPECT_FALSE(run->grabber().running());
  EXPECT_EQ(messages.shown.first().icon, MessageIcon::Critical);
  EXPECT_TRUE(errorLog().contains(QStringLiteral("stopped")));
  // The stopped camera leaves no scan file, no copy and no results line.
  EXPECT_TRUE(files("scans").isEmpty());
  EXPECT_TRUE(files("Output/DCM").isEmpty());
  EXPECT_TRUE(results().isEmpty());
  test::expectStoreClean(st.root());
}

TEST_F(CameraRunTest, TheSettingsDialogChecksThePixelSizeAndStoresItsChoices) {
  // The stored device is empty, so only the dialog's later choice sets it.
  startWithCamera(true, QString());
  IdAnswers answers({QString()});
  int step = 0;
  // step shows that the lambda ran to its end, because a failed ASSERT inside it returns from the
  // lambda only.
  QTimer::singleShot(0, [this, &step] {
    auto *form = qobject_cast<CameraSettingsForm *>(QApplication::activeModalWidget());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->objectName(), QStringLiteral("frmSettings"));
    auto *size = form->findChild<QComboBox *>(QStringLiteral("cboFrameSize"));
    EXPECT_EQ(size->currentText(), QStringLiteral("352x288")) << "the stored choice";
    auto *mess = form->findChild<QCheckBox *>(QStringLiteral("chkMess"));
    auto *showMsg = form->findChild<QCheckBox *>(QStringLiteral("chkShowMSG"));
    EXPECT_TRUE(mess->isChecked());
    // Unchecking Mess disables ShowMSG, and checking it again enables it.
    mess->setChecked(false);
    EXPECT_FALSE(showMsg->isEnabled());
    mess->setChecked(true);
    EXPECT_TRUE(showMsg->isEnabled());
    showMsg->setChecked(true);
    form->findChild<QSlider *>(QStringLiteral("SliderLine"))->setValue(5);
    auto *pixel = form->findChild<QLineEdit *>(QStringLiteral("txtPSize"));
    // "zwei" is not a number, so OK keeps the dialog open and shows BadPixelSize.
    pixel->setText(QStringLiteral("zwei"));
    form->cmdOK_Click();
    EXPECT_TRUE(form->isVisible()) << "a wrong pixel size keeps the dialog open";
    EXPECT_TRUE(messageShown(MessageId::BadPixelSize));
    // "0,2" uses a decimal comma, and it is stored exactly as typed.
    pixel->setText(QStringLiteral("0,2"));
    auto *device = form->findChild<QComboBox *>(QStringLiteral("cboDevice"));
    device->setCurrentIndex(device->findData(kTestPatternDevice));
    // The device and frame size are chosen explicitly so OK starts the camera on the test pattern.
    size->setCurrentIndex(size->findText(QStringLiteral("352x288")));
    step = 1;
    form->cmdOK_Click();
  });
  ui().mnuSettingsQuendril->trigger();
  EXPECT_EQ(step, 1);
  SettingsStore store(st.root());
  auto value = [&store](const char *section, const char *key) {
    return store.value(kAppQuendril, QString::fromLatin1(section), QString::fromLatin1(key));
  };
  EXPECT_EQ(value("General", "Pixelsize"), QStringLiteral("0,2"));
  EXPECT_EQ(value("General", "Mess"), QStringLiteral("True"));
  EXPECT_EQ(value("General", "ShowMSG"), QStringLiteral("True"));
  // MessRate 60 is what the slider at 5 is stored as.
  EXPECT_EQ(value("General", "MessRate"), QStringLiteral("60"));
  EXPECT_EQ(value("Video", "Device"), kTestPatternDevice);
  EXPECT_EQ(value("Video", "FrameSize"), QStringLiteral("352x288"));
  // The station's settings in memory change too, not only the store.
  EXPECT_EQ(station->measure.MessRate, 60);
  EXPECT_EQ(station->measure.Pixelsize, QStringLiteral("0,2"));
  // OK started the camera mode; the cancelled identifier ended it again.
  EXPECT_EQ(answers.asked, 1);
  EXPECT_FALSE(run->inSeries());
  // The only message is BadPixelSize from the first OK.
  EXPECT_EQ(messages.shown.size(), 1);
}

TEST_F(CameraRunTest, APictureThatDoesNotArriveLeavesTheSubjectToAnotherSnapshot) {
  startWithCamera(true);
  // A short snapshot wait makes the late case come quickly.
  run->setSnapshotWait(5);
  IdAnswers answers({QStringLiteral("4711")});
  ASSERT_TRUE(run->beginSeries());
  // The intake is held up: the picture waits in the scan folder.
  window->workspace().scanFolder().stop();
  QTRY_VERIFY_WITH_TIMEOUT(run->grabber().frameCount() > 0, test::scaledMs(5000));
  QSignalSpy done(run, &CameraRun::snapshotDone);
  ui().cmdClick->click();
  QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, test::scaledMs(3000));
  // false means the picture did not arrive in time. A warning says so, and the file stays in
  // scans.
  EXPECT_FALSE(done.first().first().toBool());
  EXPECT_TRUE(messageShown(MessageId::SnapshotLate));
  EXPECT_EQ(messages.shown.first().icon, MessageIcon::Warning);
  EXPECT_EQ(files("scans").size(), 1) << "the picture is kept for the intake";
  // "Start" with an empty viewer does nothing.
  ASSERT_FALSE(ui().cmdMess[0]->isHidden());
  // With nothing in the viewer, Start begins no sweep and keeps its button enabled.
  ui().cmdMess[0]->click();
  EXPECT_FALSE(run->sweeping());
  EXPECT_TRUE(ui().cmdMess[1]->isHidden());
  EXPECT_TRUE(ui().cmdMess[0]->isEnabled());
  // Without measurement, "NEU" with nothing to record gives the subject another snapshot
  // instead of a results line without a picture.
  station->measure.Mess = false;
  ui().cmdClick->click();
  QTRY_COMPARE_WITH_TIMEOUT(done.count(), 2, test::scaledMs(3000));
  // Counting first lets the test show that the press adds exactly one message.
  const int before = int(messages.shown.size());
  ui().cmdMess[0]->click();
  EXPECT_TRUE(messageShown(MessageId::CameraNothingShown));
  EXPECT_EQ(messages.shown.size(), before + 1);
  EXPECT_TRUE(results().isEmpty());
  EXPECT_FALSE(ui().cmdClick->isHidden());
  EXPECT_FALSE(ui().VideoCapture1->isHidden());
  EXPECT_EQ(answers.asked, 1) << "the same subject";
  run->endSeries();
}

TEST_F(CameraRunTest, ASnapshotThatCannotBeSavedIsReportedAndTheSubjectStays) {
  startWithCamera(true);
  IdAnswers answers({QStringLiteral("4711")});
  ASSERT_TRUE(run->beginSeries());
  QTRY_VERIFY_WITH_TIMEOUT(run->grabber().frameCount() > 0, test::scaledMs(5000));
  // The scan folder is a file: nothing can be written into it.
  const QString scans = path(QStringLiteral("scans"));
  ASSERT_TRUE(QDir(scans).removeRecursively());
  QFile blocker(scans);
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  ui().cmdClick->click();
  EXPECT_TRUE(messageShown(MessageId::SnapshotNotSaved));
  EXPECT_EQ(messages.shown.size(), 1);
  EXPECT_TRUE(errorLog().contains(QStringLiteral("MainForm cmdClick_Click")));
  // After the failure the run no longer waits for a picture, so a new snapshot can be taken at
  // once.
  EXPECT_FALSE(run->waitingForPicture());
  EXPECT_FALSE(ui().cmdClick->isHidden()) << "the operator may try again";
  EXPECT_TRUE(ui().cmdMess[0]->isHidden());
  // The folder is restored before endSeries so the station has its scan folder again.
  ASSERT_TRUE(QFile::remove(scans));
  ASSERT_TRUE(QDir().mkpath(scans));
  run->endSeries();
}

TEST_F(CameraRunTest, TheWindowsCloseRequestStopsTheCameraFirst) {
  // The camera is already off when the exit sequence stops the intake.
  struct Probe : WorkstationParts {
    using WorkstationParts::WorkstationParts;
    CameraRun *camera = nullptr;
    int runningAtIntakeStop = -1;
    void stopIntake() override {
      if (camera && runningAtIntakeStop < 0)
        runningAtIntakeStop = camera->grabber().running() ? 1 : 0;
    }
  };
  quendril("Video", "Device", kTestPatternDevice);
  // Station, window and load are built by hand instead of with start(), so that Probe serves as
  // the workstation parts.
  station = std::make_unique<Station>(st.root());
  station->messages = &messages;
  station->language->LoadMessages();
  Probe workstation(*station);
  window = std::make_unique<MainWindow>(*station, workstation);
  load = std::make_unique<MainFormLoad>(*station, *window, workstation);
  load->run();
  run = window->findChild<CameraRun *>(QStringLiteral("CameraRun"));
  ASSERT_NE(run, nullptr);
  // camera is set only after the load, so stopIntake calls made during start-up leave
  // runningAtIntakeStop at -1.
  workstation.camera = run;
  // The grabber is started directly, without a series, so only the close request can stop it.
  ASSERT_TRUE(run->grabber().start(run->video(), nullptr));
  window->close(); // the close box
  EXPECT_TRUE(window->isExiting());
  // 0 means the camera was already off when the intake stopped.
  EXPECT_EQ(workstation.runningAtIntakeStop, 0);
  EXPECT_FALSE(run->grabber().running());
  // load is released before window because it was built with references to the window.
  load.reset();
  window.reset();
}
