#include "dicomnet/ReceivedPipeline.h"

#include "log/Failure.h"
#include "records/LocalDatabase.h"
#include "records/LocalRecords.h"
#include "records/PatientPanel.h"
#include "records/Registration.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMutexLocker>

#include <memory>

namespace quendril {

namespace {
// The most received files stored in one go: enough to pay each flush once for a burst,
// few enough that the first tiles of a long burst do not wait for the whole of it.
constexpr std::size_t kLargestBurst = 16;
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
  PatientPanel noPanel;
  for (;;) {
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
      registrations.push_back(std::make_unique<Registration>(noPanel, records, job.order.settings));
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
    for (std::size_t i = 0; i < burst.size(); ++i) {
      const bool last = drained && i + 1 == burst.size();
      QMetaObject::invokeMethod(
          this,
          [this, id = burst[i].id, result = std::move(results[i]), last] {
            stored(id, result, last);
          },
          Qt::QueuedConnection);
    }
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
      runLogged(QStringLiteral("MainForm ImportDicom"), [&] { showLatest(newest); });
  }
}

void ReceivedPipeline::finishAll() {
  std::size_t before = 0;
  while (!jobs_.empty() && jobs_.size() != before) {
    before = jobs_.size();
    worker_.waitForDone();
    // The worker's results wait as queued calls on this object, in arrival order.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
  }
}

} // namespace quendril
