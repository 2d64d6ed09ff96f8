/*
 * Runs the X-ray command as two worker-thread phases, prepare and then acquire, with the optional
 * options dialog on the main thread between them. Each phase is started by runPhase, whose
 * thread's finished signal calls the next step on this object's thread. job_ and prepared_ are
 * shared pointers the worker lambdas copy, so the worker keeps them alive even after finish resets
 * them. busy() holds from the click until finish, which clears the job, shows any outcome message
 * and emits finished.
 */
#include "intake/AcquisitionControl.h"

#include "config/Settings.h"
#include "dicom/DicomObject.h"
#include "intake/ScannerOptionsDialog.h"
#include "lang/Language.h"
#include "lang/MessageService.h"
#include "log/Failure.h"
#include "log/Log.h"

#include <QDir>
#include <QThread>

namespace quendril {

QString xrayImageFor(bool patientActive) {
  return patientActive ? kXRayReadyImage : kXRayNotReadyImage;
}

bool xrayReady(const QString &shownImage) {
  return shownImage == kXRayReadyImage;
}

XRayCommand::XRayCommand(ProgramFolder folder, const Settings &settings, Language &language,
                         MessageService &messages, QObject *parent, ScannerOptionsAsker *asker)
    : QObject(parent), folder_(std::move(folder)), settings_(settings), language_(language),
      messages_(messages), asker_(asker) {}

// Cancels and waits so no worker runs on after this object; the thread is deleted here rather than
// through the deleteLater its finished signal queues.
XRayCommand::~XRayCommand() {
  if (job_)
    job_->cancel();
  if (thread_) {
    thread_->wait();
    delete thread_.data();
  }
}

void XRayCommand::cancel() {
  if (job_)
    job_->cancel();
}

XRayCommand::Start XRayCommand::cmdTouchXRay_Click(const QString &shownImage) {
  // Stays Failed unless the body reaches one of its assignments.
  Start result = Start::Failed;
  runLoggedAndGoOn(QStringLiteral("MainForm cmdTouchXRay_Click"), [&] {
    if (!xrayReady(shownImage)) {
      messages_.show(MessageIcon::Warning, language_.message(MessageId::NoPatientForExposure));
      result = Start::NotReady;
      return;
    }
    if (busy()) {
      if (settings_.ScannerDebug == 1)
        log::LogDebug(QStringLiteral("X-ray command ignored: an acquisition is running"));
      result = Start::Busy;
      return;
    }
    AcquireRequest request;
    request.device = device_;
    request.withDialog = settings_.ScanUI;
    request.dpi = settings_.DPI;
    request.pixelType = pixelTypeFor(settings_.ColorType);
    request.outputPath =
        folder_.scans() + QLatin1Char('/') + dicom::newUid() + QStringLiteral(".bmp");
    request.debug = settings_.ScannerDebug == 1;
    // The scans folder is made before the job is created so its output path has a folder to go to.
    QDir().mkpath(folder_.scans());

    job_ = std::make_shared<AcquisitionJob>(request);
    prepared_ = std::make_shared<bool>(false);
    // prepare runs on the worker; its result goes into the shared bool that afterPrepare reads.
    runPhase([job = job_, ok = prepared_] { *ok = job->prepare(); }, &XRayCommand::afterPrepare);
    result = Start::Started;
  });
  return result;
}

void XRayCommand::runPhase(std::function<void()> work, void (XRayCommand::*then)()) {
  // thread_ tracks only the thread of the current phase, as phases run one at a time.
  QThread *thread = QThread::create(std::move(work));
  thread_ = thread;
  connect(thread, &QThread::finished, this, then);
  // The thread deletes itself once done, which is why each after-step clears thread_.
  connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  thread->start();
  emit working(true);
}

void XRayCommand::afterPrepare() {
  thread_ = nullptr;
  emit working(false);
  if (!job_)
    return;
  // A failed prepare reports its outcome at once, with no acquire phase.
  if (!*prepared_) {
    finish(job_->outcome());
    return;
  }
  if (job_->request().withDialog) {
    // The worker is idle while the operator sets the options: only this thread talks
    // to the device until the picture is taken.
    const std::shared_ptr<AcquisitionJob> job = job_;
    const QPointer<XRayCommand> self(this);
    bool accepted = false;
    if (asker_) {
      accepted = asker_->askOptions(*job->options());
    } else {
      ScannerOptionsDialog dialog(*job->options(), &language_, dialogParent_);
      accepted = dialog.exec() == QDialog::Accepted;
    }
    if (!self)
      return; // the window closed while the dialog was open; the job ends with it
    if (!accepted) {
      job->decline();
      finish(job->outcome());
      return;
    }
  }
  runPhase([job = job_] { job->acquire(); }, &XRayCommand::afterAcquire);
}

void XRayCommand::afterAcquire() {
  thread_ = nullptr;
  emit working(false);
  if (job_)
    finish(job_->outcome());
}

void XRayCommand::finish(AcquireOutcome outcome) {
  // The path is taken before the reset, as the request lives in the job.
  const QString file = outcome == AcquireOutcome::Written ? job_->request().outputPath : QString();
  // Cleared before the message is shown, so busy() is already false while the message is open.
  job_.reset();
  prepared_.reset();
  runLoggedAndGoOn(QStringLiteral("MainForm cmdTouchXRay_Click"), [&] {
    if (outcome == AcquireOutcome::NoDevice)
      messages_.show(MessageIcon::Critical, language_.message(MessageId::ImageSourceNotOpened));
    else if (outcome == AcquireOutcome::Failed)
      messages_.show(MessageIcon::Warning, language_.message(MessageId::NoImageFromSource));
  });
  // Emitted after any message, for every outcome, with an empty file unless Written.
  emit finished(outcome, file);
}

} // namespace quendril
