#include "records/CleanUpRun.h"

#include "config/Settings.h"
#include "lang/Language.h"
#include "lang/MessageService.h"
#include "log/Failure.h"
#include "log/Log.h"
#include "records/LocalDatabase.h"
#include "records/LocalRecords.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>

namespace quendril {
namespace {

const QString kWhere = QStringLiteral("CleanUpForm DeleteTimer");
const QString kWherePatients = QStringLiteral("MainForm DeletePatientsWithoutImages");

// One timer step may take this long; the window then answers again.
constexpr qint64 kStepBudgetMs = 30;
constexpr int kPatientsPerStep = 200;

} // namespace

CleanUpRun::CleanUpRun(CleanUpContext context, QObject *parent)
    : QObject(parent), ctx_(std::move(context)),
      deletion_(DeletionPlaces{ctx_.settings.ImageStorageDir, ctx_.rawDir}, ctx_.journal,
                ctx_.database, ctx_.records) {
  stepTimer_.setSingleShot(true);
  stepTimer_.setInterval(0);
  connect(&stepTimer_, &QTimer::timeout, this, [this] {
    if (auto step = std::exchange(nextStep_, nullptr))
      (this->*step)();
  });
}

CleanUpRun::~CleanUpRun() {
  if (selecting_)
    selecting_->wait();
}

void CleanUpRun::start(CleanUpAction action) {
  if (busy_)
    return;
  busy_ = true;
  cancel_ = false;
  deleted_ = withoutFile_ = keptUnsent_ = keptOpen_ = 0;
  toDelete_.clear();
  position_ = 0;
  begin(action);
}

void CleanUpRun::cancel() {
  if (busy_)
    cancel_ = true;
}

void CleanUpRun::next(void (CleanUpRun::*step)()) {
  nextStep_ = step;
  stepTimer_.start();
}

// Steps 1 and 2: count and read the chosen images. Over a big database reading the
// selection takes longer than the window may wait, so it runs on a thread of its own
// with its own connection; the result comes back to the interface thread.
void CleanUpRun::begin(CleanUpAction action) {
  try {
    ctx_.database.EnsureDatabaseOpen();
  } catch (const Failure &f) {
    failed(f);
    return;
  }
  const QString path = ctx_.database.path();
  const QDate today = ctx_.today ? ctx_.today() : QDate::currentDate();
  const QDate cutoff = cleanUpCutoff(today, ctx_.settings.StudyDelete);
  if (selecting_)
    selecting_->wait();
  selecting_.reset(QThread::create([this, path, action, cutoff] {
    Selection found;
    try {
      LocalDatabase db(path);
      LocalRecords records(db);
      found.count = countCleanUpImages(records, action, cutoff);
      if (found.count > 0)
        found.images = selectCleanUpImages(records, action, cutoff);
    } catch (const Failure &f) {
      found.failure = std::make_pair(f.number(), f.description());
    }
    QMetaObject::invokeMethod(
        this, [this, action, found] { chosen(action, found); }, Qt::QueuedConnection);
  }));
  selecting_->start();
}

// Steps 3 and 4: nothing to delete, or ask, then announce and start deleting.
void CleanUpRun::chosen(CleanUpAction action, const Selection &selection) {
  if (selection.failure) {
    failed(Failure(selection.failure->first, selection.failure->second));
    return;
  }
  if (selection.count == 0) {
    setStatus(title("Status0"));
    deletionDone();
    return;
  }
  if (cancel_) {
    // Cancelled while the images were being read: nothing is deleted, nothing asked.
    setStatus(title("Status2", 0));
    deletionDone();
    return;
  }
  const QSet<QString> open = ctx_.openImages ? ctx_.openImages() : QSet<QString>();
  QList<CleanUpImage> chosen;
  int unsent = 0;
  for (const CleanUpImage &image : selection.images) {
    if (open.contains(image.instanceUid)) {
      ++keptOpen_;
      continue;
    }
    unsent += image.archived ? 0 : 1;
    chosen.append(image);
  }
  // An image not yet in the archive exists on this station alone.
  bool deleteUnsent = true;
  if (unsent > 0 && action != CleanUpAction::Sent)
    deleteUnsent =
        ctx_.messages.show(MessageIcon::Question,
                           message(MessageId::DeleteUnsentQuestion, QString::number(unsent),
                                   QString::number(chosen.size())),
                           MessageButtons::YesNoDefaultNo, ctx_.programTitle) == MessageAnswer::Yes;
  for (const CleanUpImage &image : chosen) {
    if (!image.archived && (!deleteUnsent || action == CleanUpAction::Sent)) {
      ++keptUnsent_;
      continue;
    }
    toDelete_ << image.instanceUid;
  }
  if (toDelete_.isEmpty()) {
    setStatus(title("Status0"));
    deletionDone();
    return;
  }
  setProgress(0, int(toDelete_.size()));
  setStatus(title("Status3", int(toDelete_.size())));
  next(&CleanUpRun::deleteStep);
}

// Step 5, a batch per timer step: as many images as fit the step's time.
void CleanUpRun::deleteStep() {
  if (cancel_ || position_ >= toDelete_.size()) {
    appendStatus(title("Status2", deleted_));
    deletionDone();
    return;
  }
  const QStringList batch = toDelete_.mid(position_, batch_);
  QElapsedTimer clock;
  clock.start();
  DeletionOutcome outcome;
  try {
    outcome = deletion_.deleteBatch(batch);
  } catch (const Failure &f) {
    // Files of the batch may be gone while their rows stay: the journal keeps the
    // batch, and the next start completes it.
    if (f.number() == kErrDatabase)
      appendStatus(message(MessageId::DeletionCompletedAtStart));
    failed(f);
    return;
  }
  const double perImage = double(clock.nsecsElapsed()) / 1e6 / double(batch.size());
  batch_ = std::clamp(int(double(kStepBudgetMs) / std::max(perImage, 0.01)), 1, kMaxBatch);
  position_ += int(outcome.deleted.size());
  deleted_ += int(outcome.deleted.size());
  withoutFile_ += outcome.withoutFile;
  setProgress(deleted_, maximum_);
  if (!outcome.stuckFile.isEmpty()) {
    appendStatus(message(MessageId::FileNotDeleted, outcome.stuckFile));
    appendStatus(title("Status6"));
    deletionDone();
    return;
  }
  next(&CleanUpRun::deleteStep);
}

void CleanUpRun::failed(const Failure &failure) {
  log::LogError(failure.number(), failure.description(), kWhere);
  appendStatus(title("Status6"));
  deletionDone();
}

// What was kept, then step 7: the patients left without images.
void CleanUpRun::deletionDone() {
  if (withoutFile_ > 0)
    appendStatus(message(MessageId::CleanedImagesHadNoFile, QString::number(withoutFile_)));
  if (keptUnsent_ > 0)
    appendStatus(message(MessageId::UnsentImagesKept, QString::number(keptUnsent_)));
  if (keptOpen_ > 0)
    appendStatus(message(MessageId::OpenStudyImagesKept, QString::number(keptOpen_)));
  if (ctx_.settings.DontKeepPatient != 1) {
    finish();
    return;
  }
  appendStatus(title("Status4"));
  patients_.clear();
  patientPosition_ = 0;
  const bool listed = runLogged(kWherePatients, [&] {
    const QString current = ctx_.currentPatient ? ctx_.currentPatient() : QString();
    for (const QString &id : ctx_.records.patientsWithoutImages())
      if (id != current)
        patients_ << id;
  });
  if (!listed) {
    finish();
    return;
  }
  next(&CleanUpRun::patientsStep);
}

// DeletePatientsWithoutImages, a batch per timer step. A patient who got an image
// since the list was read keeps the row.
void CleanUpRun::patientsStep() {
  if (patientPosition_ >= patients_.size()) {
    finish();
    return;
  }
  const QStringList batch = patients_.mid(patientPosition_, kPatientsPerStep);
  patientPosition_ += int(batch.size());
  const bool ok = runLogged(kWherePatients, [&] {
    ctx_.database.inTransaction([&] {
      for (const QString &id : batch)
        if (ctx_.records.imageUidsOfPatient(id).isEmpty())
          ctx_.records.deletePatient(id);
    });
  });
  if (!ok) {
    finish();
    return;
  }
  next(&CleanUpRun::patientsStep);
}

// Step 8.
void CleanUpRun::finish() {
  appendStatus(title("Status5"));
  ctx_.database.CloseDatabase();
  busy_ = false;
  emit finished();
}

void CleanUpRun::setStatus(const QString &line) {
  status_ = QStringList{line};
  emit statusChanged(statusText());
}

void CleanUpRun::appendStatus(const QString &line) {
  status_ << line;
  emit statusChanged(statusText());
}

QString CleanUpRun::title(const char *key, int count) const {
  QString text = ctx_.language.TitleText(QString::fromLatin1(key));
  if (count >= 0)
    text.replace(QStringLiteral("%ImageCount"), QString::number(count));
  return text;
}

QString CleanUpRun::message(MessageId id, const QString &arg1, const QString &arg2) const {
  QString text = ctx_.language.message(id);
  if (!arg1.isNull())
    text = text.arg(arg1);
  if (!arg2.isNull())
    text = text.arg(arg2);
  return text;
}

void CleanUpRun::setProgress(int value, int maximum) {
  progress_ = value;
  maximum_ = maximum;
  emit progressChanged(value, maximum);
}

} // namespace quendril
