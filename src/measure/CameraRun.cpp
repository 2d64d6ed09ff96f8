/*
 * Drives the camera series one subject at a time. beginSeries starts the grabber and asks for a
 * subject through the site's modal dialog. cmdClick_Click saves the latest frame as a JPEG into
 * the scan folder and starts a 10 ms wait timer that ends when the viewer shows a picture;
 * snapshotShown then offers the start button. cmdMess_Click dispatches by button index to the
 * sweep's start, first mark or second mark, or to recording without measurement. Both paths fill a
 * Pending that writeOutputs works through part by part, so a repeated press writes only what
 * failed. resetRun then returns to live video and the next subject.
 */
#include "measure/CameraRun.h"

#include "config/Settings.h"
#include "dicom/DicomObject.h"
#include "imaging/DataError.h"
#include "lang/Language.h"
#include "lang/MessageService.h"
#include "log/Failure.h"
#include "log/Log.h"
#include "measure/CameraDevices.h"
#include "measure/MeasureOutput.h"

#include <QDir>
#include <QFile>
#include <QPushButton>

namespace quendril {
namespace {

// Passed to the error log as the place of each failure.
const QString kWhereClick = QStringLiteral("MainForm cmdClick_Click");
const QString kWhereMess = QStringLiteral("MainForm cmdMess_Click");
const QString kWhereCamera = QStringLiteral("MainForm VideoCapture1");

} // namespace

CameraRun::CameraRun(CameraRunContext context, CameraSite &site, Buttons buttons, QObject *parent)
    : QObject(parent), context_(std::move(context)), site_(site), buttons_(buttons) {
  tmrLine_.setObjectName(QStringLiteral("tmrLine"));
  tmrLine_.setSingleShot(true);
  connect(&tmrLine_, &QTimer::timeout, this, &CameraRun::tmrLine_Timer);
  waiting_.setInterval(10);
  connect(&waiting_, &QTimer::timeout, this, &CameraRun::waitTick);
  connect(&grabber_, &CameraGrabber::failed, this, &CameraRun::cameraFailed);
}

CameraRun::~CameraRun() {
  stopVideo();
}

// Relative paths such as "Output/DCM" are resolved against the program folder.
QString CameraRun::folderPath(const char *relative) const {
  return context_.folder.path(QString::fromLatin1(relative));
}

QString CameraRun::resultsFile() const {
  return QDir(folderPath("Output")).filePath(resultsFileName(site_.today()));
}

void CameraRun::debugLine(const QString &text) const {
  if (context_.debug)
    log::LogDebug(text);
}

void CameraRun::fail(MessageId message, const QString &where, const QString &detail,
                     const QString &arg1, const QString &arg2) {
  // The two write failures are logged as file-system errors; every other message is logged as
  // general.
  log::LogError(message == MessageId::CameraOutputNotWritten ||
                        message == MessageId::SnapshotNotSaved
                    ? kErrFileSystem
                    : kErrGeneral,
                detail, where);
  // Both at once, so that a "%" in a device's reason is never taken for a place holder.
  QString text = context_.language.message(message);
  // isNull, not isEmpty: an empty but non-null argument still fills its place holder.
  if (!arg1.isNull() && !arg2.isNull())
    text = text.arg(arg1, arg2);
  else if (!arg1.isNull())
    text = text.arg(arg1);
  // Only a late snapshot is a warning; every other failure is critical.
  context_.messages.show(message == MessageId::SnapshotLate ? MessageIcon::Warning
                                                            : MessageIcon::Critical,
                         text, MessageButtons::Ok, context_.programTitle);
}

bool CameraRun::startCamera() {
  QString why;
  if (grabber_.start(video_, &why)) {
    debugLine(QStringLiteral("Camera started: %1").arg(video_.device));
    return true;
  }
  // An empty device is shown as "-" so the message's place holder is still visibly filled.
  const QString device = video_.device.isEmpty() ? QStringLiteral("-") : video_.device;
  fail(MessageId::CameraNotAvailable, kWhereCamera,
       QStringLiteral("Camera %1 not available: %2").arg(device, why), device, why);
  return false;
}

bool CameraRun::beginSeries() {
  // A second call during a series changes nothing and reports success.
  if (inSeries_)
    return true;
  if (!startCamera())
    return false;
  // Set before nextSubject, which returns early after the dialog when inSeries_ is false.
  inSeries_ = true;
  site_.showVideo(true);
  nextSubject();
  return true;
}

void CameraRun::endSeries() {
  // The timers stop before the run and the pending output are dropped, so no tick touches them
  // afterwards.
  waiting_.stop();
  tmrLine_.stop();
  run_.reset();
  pending_.reset();
  grabber_.stop();
  inSeries_ = false;
  if (buttons_.click)
    buttons_.click->hide();
  for (QPushButton *b : buttons_.mess)
    if (b)
      b->hide();
  site_.showVideo(false);
  site_.restoreCaption();
}

void CameraRun::restartCamera() {
  // Outside a series nothing starts; the next startCamera uses video_ as it is then.
  if (inSeries_ && !startCamera())
    debugLine(QStringLiteral("Camera not restarted"));
}

void CameraRun::stopVideo() {
  // Unlike endSeries, this leaves the series state, the pending output and the buttons as they
  // are.
  waiting_.stop();
  tmrLine_.stop();
  grabber_.stop();
}

void CameraRun::cameraFailed(const QString &reason) {
  // The pictures already taken stay as they are; the next snapshot tries the camera
  // again.
  const QString device = video_.device.isEmpty() ? QStringLiteral("-") : video_.device;
  fail(MessageId::CameraStopped, kWhereCamera,
       QStringLiteral("Camera %1 stopped: %2").arg(device, reason), device, reason);
}

void CameraRun::nextSubject() {
  // Guards against re-entry while the modal dialog's event loop runs, e.g. a resetRun arriving
  // meanwhile.
  if (asking_)
    return;
  asking_ = true;
  if (buttons_.click)
    buttons_.click->hide();
  emit nextSubjectAsked();
  const QString id = site_.askNextSubject();
  asking_ = false;
  if (!inSeries_)
    return; // the window closed meanwhile
  if (id.isEmpty()) {
    endSeries();
    return;
  }
  // Counts only the files in the Original folder; measured pictures are stored elsewhere.
  const int count = fileCount(folderPath("Messungen/Messung/Original"));
  site_.setCaption(context_.language.ComponentText(QStringLiteral("frmMain.CameraCaption"))
                       .arg(id, QString::number(count)));
  if (buttons_.click)
    buttons_.click->show();
}

void CameraRun::cmdClick_Click() {
  // Not while a picture is on its way, measured or waiting for its results.
  if (waiting_.isActive() || asking_ || run_.sweeping() || pending_)
    return;
  // The grabber is stopped after a failure; this restarts it. When that fails, the operator was
  // already told.
  if (!grabber_.running() && !startCamera())
    return;
  const QImage frame = grabber_.latestFrame();
  // Null until the first picture after a start, because start clears the previous one.
  if (frame.isNull()) {
    fail(MessageId::CameraNoPictureYet, kWhereClick,
         QStringLiteral("No picture from camera %1").arg(video_.device));
    return;
  }
  // Written under a name the intake leaves alone, then renamed: the intake never
  // reads half a picture.
  const QString name = dicom::newUid() + QStringLiteral(".jpg");
  const QString target = QDir(context_.folder.scans()).filePath(name);
  const QString part = target + QStringLiteral(".part");
  // When saving or renaming fails, a left-over ".part" file is removed before the failure is
  // reported.
  if (!frame.save(part, "JPEG", 95) || !QFile::rename(part, target)) {
    QFile::remove(part);
    fail(MessageId::SnapshotNotSaved, kWhereClick, QStringLiteral("Cannot write %1").arg(target),
         target);
    return;
  }
  debugLine(QStringLiteral("Snapshot %1").arg(name));
  site_.clearViewer(); // the wait ends when the viewer holds a picture again
  site_.pictureWritten(target);
  if (buttons_.click)
    buttons_.click->hide();
  // Counts ticks. The default 500 ticks of 10 ms give the intake about five seconds.
  waited_ = 0;
  waiting_.start();
}

void CameraRun::waitTick() {
  // The viewer was cleared before the wait, so an earlier picture cannot end it.
  if (site_.shownImage()) {
    waiting_.stop();
    snapshotShown(true);
    return;
  }
  // At the default of 500 ticks, the log line says 5000 ms.
  if (++waited_ >= waitTicks_) {
    waiting_.stop();
    // The start button is shown all the same: the picture may still come (the intake
    // was busy), and "Start" does nothing until it is there.
    snapshotShown(false);
    fail(MessageId::SnapshotLate, kWhereClick,
         QStringLiteral("The snapshot did not reach the viewer in %1 ms").arg(waited_ * 10));
  }
}

void CameraRun::snapshotShown(bool arrived) {
  site_.showVideo(false);
  QPushButton *start = buttons_.mess[0];
  // The label shown is chosen from Mess now and kept, so a later press of button 0 does what the
  // label said, even if the settings change meanwhile.
  measuring_ = context_.measure.Mess;
  if (start) {
    start->setText(context_.language.ComponentText(measuring_ ? QStringLiteral("cmdMess_0")
                                                              : QStringLiteral("cmdMess_0.New")));
    site_.placeButton(0);
    start->setEnabled(true);
    start->show();
    start->setDefault(true);
  }
  emit snapshotDone(arrived);
}

void CameraRun::cmdMess_Click(int index) {
  // Any exception from the four actions is reported as unwritten output, with "-" as the file and
  // the exception text as the reason.
  try {
    if (index == 0 && measuring_)
      startSweep();
    else if (index == 0)
      withoutMeasurement();
    else if (index == 1)
      firstMark();
    else if (index == 2)
      secondMark();
  } catch (const std::exception &e) {
    fail(MessageId::CameraOutputNotWritten, kWhereMess, QString::fromUtf8(e.what()),
         QStringLiteral("-"), QString::fromUtf8(e.what()));
  }
}

void CameraRun::startSweep() {
  const auto image = site_.shownImage();
  // Ignored without a picture or while a sweep already runs.
  if (!image || run_.sweeping())
    return;
  buttons_.mess[0]->setEnabled(false);
  site_.placeButton(1);
  buttons_.mess[1]->setEnabled(true);
  buttons_.mess[1]->show();
  buttons_.mess[1]->setDefault(true);
  run_.begin(image);
  site_.redrawViewer();
  // Single-shot and rearmed after each step, so a slow step never piles up ticks. MessRate is
  // taken as milliseconds, at least 1.
  tmrLine_.start(std::max(1, context_.measure.MessRate));
}

void CameraRun::tmrLine_Timer() {
  // Returns without rearming, which ends the chain of ticks.
  if (!run_.sweeping())
    return;
  run_.step();
  site_.redrawViewer();
  tmrLine_.start(std::max(1, context_.measure.MessRate));
}

void CameraRun::firstMark() {
  // Only one first mark per sweep.
  if (!run_.sweeping() || run_.hasFirstMark())
    return;
  buttons_.mess[1]->setEnabled(false);
  site_.placeButton(2);
  buttons_.mess[2]->setEnabled(true);
  buttons_.mess[2]->show();
  buttons_.mess[2]->setDefault(true);
  run_.setFirstMark();
  site_.redrawViewer();
}

void CameraRun::secondMark() {
  // A Pending already held means an earlier write failed. The press retries it without measuring
  // again.
  if (!pending_) {
    const auto image = site_.shownImage();
    if (!image || !run_.sweeping() || !run_.hasFirstMark())
      return;
    const Measurement m = run_.setSecondMark();
    site_.redrawViewer();
    tmrLine_.stop();
    buttons_.mess[2]->setEnabled(false);
    pending_ = Pending{image->object().patientId(), lengthText(m.length), m};
    // A measured picture goes to the measured ones, not to the originals.
    pending_->originalWritten = true;
  }
  if (!writeOutputs()) {
    buttons_.mess[2]->setEnabled(true); // pressed again, it writes what is missing
    return;
  }
  // The measurement is kept in the Pending only for this message, which shows the length with the
  // unit title chosen from its spacing.
  const Measurement m = *pending_->measurement;
  pending_.reset();
  if (context_.measure.ShowMSG)
    context_.messages.show(MessageIcon::Information,
                           lengthText(m.length) + QLatin1Char(' ') +
                               context_.language.TitleText(imaging::lengthUnitKey(m.spacing)),
                           MessageButtons::Ok, context_.programTitle);
  resetRun();
}

void CameraRun::withoutMeasurement() {
  // As in secondMark, an existing Pending is a retry.
  if (!pending_) {
    const auto image = site_.shownImage();
    if (!image) {
      // Nothing arrived to record: the same subject gets another snapshot.
      fail(MessageId::CameraNothingShown, kWhereMess, QStringLiteral("No picture in the viewer"));
      backToVideo();
      return;
    }
    pending_ = Pending{image->object().patientId(), QStringLiteral("-"), std::nullopt};
    // An unmeasured picture needs no copy in the measured folder, so that part counts as done.
    pending_->measuredWritten = true;
  }
  if (!writeOutputs())
    return; // pressed again, it writes what is missing
  pending_.reset();
  resetRun();
}

bool CameraRun::writeOutputs() {
  // The order is the results line first, then the DICOM copies: DCM, Original, Gemessen. Each flag
  // is set right after its write succeeds. If Gemessen fails, the next press writes only Gemessen,
  // after reading the file again.
  Pending &p = *pending_;
  QString why;
  if (!p.lineWritten) {
    const QString file = resultsFile();
    if (!appendResults(file, resultsLine(p.patientId, p.value), &why)) {
      fail(MessageId::CameraOutputNotWritten, kWhereMess,
           QStringLiteral("Cannot write %1: %2").arg(file, why), file, why);
      return false;
    }
    p.lineWritten = true;
  }
  // Reached when only the results line was still missing.
  if (p.dcmWritten && p.originalWritten && p.measuredWritten)
    return true;
  const auto image = site_.shownImage();
  if (!image) {
    fail(MessageId::CameraNothingShown, kWhereMess, QStringLiteral("No picture in the viewer"));
    return false;
  }
  // The stored picture with the measurement's attributes as the viewer holds them.
  dicom::DicomObject picture;
  try {
    picture = dicom::DicomObject::read(image->file());
  } catch (const imaging::DataError &e) {
    fail(MessageId::CameraOutputNotWritten, kWhereMess,
         QStringLiteral("Cannot read %1: %2").arg(image->file(), QString::fromUtf8(e.what())),
         image->file(), QString::fromUtf8(e.what()));
    return false;
  }
  // Only these three measurement tags are taken from the viewer's object, and only when present.
  // All else comes from the file as read.
  for (const dicom::Tag tag :
       {measure_tags::kLengths, measure_tags::kMarkRows, measure_tags::kMarkColumns})
    if (image->object().has(tag))
      picture.setText(tag, image->object().text(tag));
  // All copies are named after the viewer object's SOP instance UID, so the three files share one
  // name.
  const QString uid = image->object().sopInstanceUid();
  const struct {
    // Points into pending_, so the done flags outlive this call for the next press.
    bool *done;
    const char *folder;
  } copies[] = {{&p.dcmWritten, "Output/DCM"},
                {&p.originalWritten, "Messungen/Messung/Original"},
                {&p.measuredWritten, "Messungen/Messung/Gemessen"}};
  for (const auto &copy : copies) {
    if (*copy.done)
      continue;
    const QString folder = folderPath(copy.folder);
    if (!writePictureCopy(picture, folder, uid, &why)) {
      fail(MessageId::CameraOutputNotWritten, kWhereMess,
           QStringLiteral("Cannot write %1/%2.dcm: %3").arg(folder, uid, why),
           folder + QLatin1Char('/') + uid + QStringLiteral(".dcm"), why);
      return false;
    }
    *copy.done = true;
  }
  return true;
}

// The measuring buttons put away and the live picture back in place of the snapshot.
void CameraRun::showLivePicture() {
  for (QPushButton *b : buttons_.mess)
    if (b) {
      b->hide();
      // Re-enabled while hidden, so the next picture's buttons start out enabled.
      b->setEnabled(true);
    }
  site_.clearViewer();
  site_.showVideo(true);
}

// Same subject, another snapshot: the snapshot button returns without asking for a new identifier.
void CameraRun::backToVideo() {
  showLivePicture();
  if (buttons_.click)
    buttons_.click->show();
}

void CameraRun::resetRun() {
  // The sweep timer stops before the run is reset, so no tick steps a run that is gone. Then the
  // live picture returns and the next subject is asked for.
  tmrLine_.stop();
  run_.reset();
  showLivePicture();
  nextSubject();
}

} // namespace quendril
