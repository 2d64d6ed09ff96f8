/*
 * Processing dialog that runs its queued requests on its own thread pool and closes by itself when
 * all are done. Requests must be added before the dialog is shown, because addRequest ignores them
 * once started_ is set. The first showEvent queues start. start launches one pool task per
 * request, and each task posts finishedOne back to the dialog's thread with a queued call, so
 * results_, pending_ and the progress bar change only on that thread. The last finishedOne logs
 * every failure, shows them in one message and accepts. reject is ignored while any request is
 * pending.
 */
#include "enhance/ProgressForm.h"

#include "lang/Language.h"
#include "lang/MessageService.h"
#include "log/Failure.h"
#include "log/Log.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

namespace quendril::enhance {

ProgressForm::ProgressForm(Language &language, MessageService &messages,
                           const QString &programTitle, QWidget *owner)
    : QDialog(owner), language_(language), messages_(messages), programTitle_(programTitle) {
  setObjectName(QStringLiteral("ProgressForm"));
  setWindowTitle(language_.ComponentText(QStringLiteral("ProgressForm.Caption")));
  setWindowModality(Qt::WindowModal);
  auto *layout = new QVBoxLayout(this);
  title_ = new QLabel(language_.ComponentText(QStringLiteral("ProgressForm.Title")), this);
  title_->setObjectName(QStringLiteral("lblTitle"));
  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("ProgressBar1"));
  progress_->setMinimumWidth(320);
  layout->addWidget(title_);
  layout->addWidget(progress_);
}

void ProgressForm::InitalizeSettings(const QString &source, const QString &destination, int width,
                                     int height, const QString &parameterFile) {
  ProcessingRequest r;
  r.source = source;
  r.destination = destination;
  r.width = width;
  r.height = height;
  r.parameterFile = parameterFile;
  addRequest(std::move(r));
}

void ProgressForm::addRequest(ProcessingRequest request) {
  if (started_)
    return;
  requests_.append(std::move(request));
}

bool ProgressForm::allSucceeded() const {
  // Before the run, or with an empty run, the counts differ or match trivially; an empty run
  // counts as succeeded.
  if (results_.size() != requests_.size())
    return false;
  for (const ProcessingResult &r : results_)
    if (!r.ok)
      return false;
  return true;
}

void ProgressForm::reject() {
  if (pending_ > 0)
    return;
  QDialog::reject();
}

void ProgressForm::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // Starts once the dialog is on the screen, so that its progress bar is seen.
  if (!started_) {
    started_ = true;
    QTimer::singleShot(0, this, &ProgressForm::start);
  }
}

void ProgressForm::start() {
  // One result slot per request, so each finishedOne writes its own index regardless of finishing
  // order.
  results_ = QList<ProcessingResult>(requests_.size());
  progress_->setRange(0, int(requests_.size()));
  progress_->setValue(0);
  pending_ = int(requests_.size());
  // With no requests, the dialog accepts at once, because no finishedOne would ever close it.
  if (pending_ == 0) {
    accept();
    return;
  }
  // The levels run side by side: each is independent of the others.
  pool_.setMaxThreadCount(qMax(1, int(requests_.size())));
  for (int i = 0; i < requests_.size(); ++i) {
    // Each task gets its own copy of the request, so the tasks share no request data with the
    // dialog.
    const ProcessingRequest request = requests_[i];
    pool_.start([this, request, i] {
      ProcessingResult result = processImage(request);
      // A queued call runs finishedOne on the dialog's thread, because widgets and the counters
      // must not be touched from a worker.
      QMetaObject::invokeMethod(
          this, [this, i, result] { finishedOne(i, result); }, Qt::QueuedConnection);
    });
  }
}

void ProgressForm::finishedOne(int index, const ProcessingResult &result) {
  results_[index] = result;
  progress_->setValue(progress_->value() + 1);
  // Only the last finished request goes on to report errors and close.
  if (--pending_ > 0)
    return;
  QStringList errors;
  for (const ProcessingResult &r : results_)
    if (!r.ok) {
      log::LogError(kErrGeneral, r.error, QStringLiteral("Image Processing"));
      errors << r.error;
    }
  if (!errors.isEmpty())
    messages_.show(
        MessageIcon::Warning,
        language_.message(MessageId::ProcessingFailed).arg(errors.join(QLatin1Char('\n'))),
        MessageButtons::Ok, programTitle_);
  accept();
}

} // namespace quendril::enhance
