#include "intake/ExposurePipeline.h"

#include <QCoreApplication>
#include <QEvent>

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
