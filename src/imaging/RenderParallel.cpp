#include "imaging/RenderParallel.h"

#include <QRunnable>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <exception>
#include <latch>
#include <memory>
#include <vector>

namespace quendril::imaging::render {

namespace {

// A pool of its own, so that a busy global pool (thumbnail or network work) never
// delays a viewer redraw behind unrelated tasks.
QThreadPool &renderPool() {
  static QThreadPool pool;
  static const bool configured = [] {
    pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
    pool.setExpiryTimeout(60000);
    return true;
  }();
  (void)configured;
  return pool;
}

class Band : public QRunnable {
public:
  Band(const std::function<void(int, int)> &work, int begin, int end, std::latch &done)
      : work_(work), begin_(begin), end_(end), done_(done) {
    setAutoDelete(false);
  }
  void run() override {
    try {
      work_(begin_, end_);
    } catch (...) {
      failure = std::current_exception();
    }
    done_.count_down();
  }
  std::exception_ptr failure;

private:
  const std::function<void(int, int)> &work_;
  int begin_;
  int end_;
  std::latch &done_;
};

} // namespace

int workerCount() {
  return std::clamp(QThread::idealThreadCount(), 1, 8);
}

void runBands(int count, int bands, const std::function<void(int, int)> &work) {
  bands = std::clamp(bands, 1, std::max(1, count));
  if (bands == 1) {
    if (count > 0)
      work(0, count);
    return;
  }
  auto bound = [&](int i) { return int((long long)count * i / bands); };
  std::latch done(bands - 1);
  std::vector<std::unique_ptr<Band>> tasks;
  tasks.reserve(bands - 1);
  QThreadPool &pool = renderPool();
  for (int i = 1; i < bands; ++i) {
    tasks.push_back(std::make_unique<Band>(work, bound(i), bound(i + 1), done));
    pool.start(tasks.back().get());
  }
  std::exception_ptr failure;
  try {
    work(0, bound(1));
  } catch (...) {
    failure = std::current_exception();
  }
  // A band that no worker has picked up yet is run here rather than waited for.
  for (auto &task : tasks)
    if (pool.tryTake(task.get()))
      task->run();
  done.wait();
  for (auto &task : tasks)
    if (!failure && task->failure)
      failure = task->failure;
  if (failure)
    std::rethrow_exception(failure);
}

} // namespace quendril::imaging::render
