#include "dicomnet/ReceivedPipeline.h"

#include "log/Failure.h"
#include "records/LocalDatabase.h"
#include "records/LocalRecords.h"
#include "records/PatientContext.h"
#include "records/Registration.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>

#include <memory>

namespace quendril {

namespace {
// The most received files stored in one go: enough to pay each flush once for a burst,
// few enough that the first tiles of a long burst do not wait for the whole of it.
constexpr std::size_t kLargestBurst = 32;
// How long a burst may gather while images are coming in: the longest a received
// image's tile waits for the images behind it.
constexpr int kGatherMs = 250;
// The longest the window is held by telling it of stored files in one go.
constexpr int kDeliverySliceMs = 8;
} // namespace

ReceivedPipeline::ReceivedPipeline(DicomImport &import, const StoreJournal &journal,
                                   QString databasePath, QObject *parent)
    : QObject(parent), import_(import), journal_(journal), databasePath_(std::move(databasePath)) {
  worker_.setMaxThreadCount(1);
  worker_.setObjectName(QStringLiteral("ReceivedImageWriter"));
}

ReceivedPipeline::~ReceivedPipeline() {
  {
    QMutexLocker hold(&lock_);
    queue_.clear();
  }
  worker_.waitForDone();
}

void ReceivedPipeline::start(const QString &path, Done done) {
  const quint64 id = nextId_++;
  jobs_.emplace(id, std::move(done));
  bool startWorker = false;
  {
    QMutexLocker hold(&lock_);
    queue_.push_back(Queued{id, import_.orderFor(path, true)});
    startWorker = !draining_;
    draining_ = true;
  }
  if (startWorker)
    worker_.start([this] { drain(); });
}

// The worker: stores the queued files in arrival order. What has arrived while the
// previous files were being stored goes in as one burst (see storeDicomBurst). Its
// database connection lives only as long as this run, on this thread.
void ReceivedPipeline::drain() {
  LocalDatabase database(databasePath_);
  LocalRecords records(database);
  for (;;) {
    letBurstGather();
    std::vector<Queued> burst;
    {
      QMutexLocker hold(&lock_);
      if (queue_.empty()) {
        draining_ = false;
        break;
      }
      while (!queue_.empty() && burst.size() < kLargestBurst) {
        burst.push_back(std::move(queue_.front()));
        queue_.pop_front();
      }
    }
    std::vector<DicomOrder> orders;
    std::vector<std::unique_ptr<Registration>> registrations;
    std::vector<Registration *> registrationOf;
    for (const Queued &job : burst) {
      orders.push_back(job.order);
      registrations.push_back(std::make_unique<Registration>(records, job.order.settings));
      registrationOf.push_back(registrations.back().get());
    }
    std::vector<DicomStored> results =
        DicomImport::storeDicomBurst(orders, records, registrationOf, journal_);
    database.CloseDatabase();
    bool drained = false;
    {
      QMutexLocker hold(&lock_);
      drained = queue_.empty();
    }
    bool post = false;
    {
      QMutexLocker hold(&lock_);
      for (std::size_t i = 0; i < burst.size(); ++i)
        finished_.push_back(
            Finished{burst[i].id, std::move(results[i]), drained && i + 1 == burst.size()});
      post = !deliveryPosted_;
      deliveryPosted_ = true;
    }
    if (post)
      QMetaObject::invokeMethod(
          this, [this] { deliver(); }, Qt::QueuedConnection);
  }
}

// The window hears of the stored files a slice at a time, so that a large burst does
// not hold it up for all of its files at once: its timers run between the slices.
void ReceivedPipeline::deliver() {
  QElapsedTimer took;
  took.start();
  while (deliverOne())
    if (took.elapsed() >= kDeliverySliceMs) {
      QTimer::singleShot(0, this, [this] { deliver(); });
      return;
    }
}

// Tells the window of the oldest stored file; false when none is waiting.
bool ReceivedPipeline::deliverOne() {
  Finished next;
  {
    QMutexLocker hold(&lock_);
    if (finished_.empty()) {
      deliveryPosted_ = false;
      return false;
    }
    next = std::move(finished_.front());
    finished_.pop_front();
  }
  stored(next.id, next.result, next.lastOfBurst);
  return true;
}

void ReceivedPipeline::letBurstGather() {
  if (!receiving)
    return;
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < kGatherMs && receiving()) {
    {
      QMutexLocker hold(&lock_);
      if (queue_.size() >= kLargestBurst)
        return;
    }
    QThread::msleep(5);
  }
}

void ReceivedPipeline::stored(quint64 id, const DicomStored &result, bool lastOfBurst) {
  const auto it = jobs_.find(id);
  if (it == jobs_.end())
    return;
  Done done = std::move(it->second);
  jobs_.erase(it);
  const DicomIntake outcome = import_.finish(result, [this](const ImportedImage &image) {
    if (addTile)
      addTile(image);
    unshown_ = image;
  });
  done(outcome);
  if (lastOfBurst && unshown_) {
    const ImportedImage newest = std::move(*unshown_);
    unshown_.reset();
    if (showLatest)
      runLoggedAndGoOn(QStringLiteral("MainForm ImportDicom"), [&] { showLatest(newest); });
  }
}

void ReceivedPipeline::finishAll() {
  std::size_t before = 0;
  while (!jobs_.empty() && jobs_.size() != before) {
    before = jobs_.size();
    worker_.waitForDone();
    while (deliverOne()) {
    }
  }
}

} // namespace quendril
