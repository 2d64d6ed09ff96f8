#include "intake/ExposurePipeline.h"

#include <QCoreApplication>
#include <QEvent>

#include "log/Failure.h"

namespace quendril {

ExposurePipeline::ExposurePipeline(ImageBuilder &builder, QObject *parent)
    : QObject(parent), builder_(builder) {
  worker_.setMaxThreadCount(1);
  worker_.setObjectName(QStringLiteral("ExposureWriter"));
}

ExposurePipeline::~ExposurePipeline() {
  worker_.waitForDone();
}

void ExposurePipeline::start(const QString &path, const QString &fileName, Done done) {
  std::optional<ExposureOrder> order = builder_.takeExposure(path, fileName);
  // Recorded before the image is written, so that a crash between the image reaching
  // the store and its row (or the removal of its source) is finished at the next start.
  if (order && journal_ &&
      !runLogged(QStringLiteral("Main ImportImage"), [&] {
        journal_->begin(JournalEntry{JournalEntry::Kind::Intake, order->instanceUid, path,
                                     order->storeDir + order->instanceUid +
                                         QStringLiteral(".dcm"),
                                     {}});
      }))
    order.reset();
  if (!order) {
    done(QString());
    return;
  }
  const quint64 id = nextId_++;
  const ExposureOrder &kept =
      jobs_.emplace(id, Job{std::move(*order), std::move(done)}).first->second.order;
  worker_.start([this, id, kept] {
    std::optional<BuiltExposure> built = ImageBuilder::storeExposure(kept);
    QMetaObject::invokeMethod(
        this, [this, id, built = std::move(built)] { stored(id, built); }, Qt::QueuedConnection);
  });
}

void ExposurePipeline::stored(quint64 id, const std::optional<BuiltExposure> &built) {
  const auto it = jobs_.find(id);
  if (it == jobs_.end())
    return;
  Job job = std::move(it->second);
  jobs_.erase(it);
  const QString uid = builder_.finishExposure(job.order, built);
  // A failed exposure left nothing in the store; a stored one keeps its entry until the
  // scan folder has removed its source.
  if (uid.isEmpty() && journal_)
    journal_->end(job.order.instanceUid);
  job.done(uid);
}

void ExposurePipeline::finishAll() {
  std::size_t before = 0;
  while (!jobs_.empty() && jobs_.size() != before) {
    before = jobs_.size();
    worker_.waitForDone();
    // The worker's results wait as queued calls on this object, in arrival order.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
  }
}

} // namespace quendril
