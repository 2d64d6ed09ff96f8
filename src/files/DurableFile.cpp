#include "files/DurableFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace quendril::files {
namespace {

using Watcher = std::function<void(Step, const QString &)>;

std::mutex gWatchMutex;
std::shared_ptr<const Watcher> gWatcher;
std::atomic<bool> gWatching{false};

void tell(Step step, const QString &path) {
  if (!gWatching.load(std::memory_order_relaxed))
    return;
  std::shared_ptr<const Watcher> watcher;
  {
    std::lock_guard lock(gWatchMutex);
    watcher = gWatcher;
  }
  if (watcher)
    (*watcher)(step, path);
}

QString lastError() {
  return QString::fromLocal8Bit(std::strerror(errno));
}

// fdatasync leaves out the time stamps, which nothing needs back after a power cut;
// contents and length are flushed.
bool flush(const QString &path, int flags) {
  const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
  if (fd < 0)
    return false;
  int r;
  do
    r = ::fdatasync(fd);
  while (r != 0 && errno == EINTR);
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return r == 0;
}

QString folderOf(const QString &file) {
  return QFileInfo(file).absolutePath();
}

} // namespace

bool syncFile(const QString &path) {
  tell(Step::SyncFile, path);
  return flush(path, O_RDONLY);
}

bool syncFolder(const QString &folder) {
  tell(Step::SyncFolder, folder);
  return flush(folder, O_RDONLY | O_DIRECTORY);
}

namespace {

void failWith(QString *error, const QString &why) {
  if (error && error->isEmpty())
    *error = why;
}

// Every file flushed, then each renamed; returns which were, and the folders of the
// new names in `folders`.
QList<bool> flushAndRename(const QList<Placement> &placements, QStringList &folders,
                           QString *error) {
  QList<bool> placed;
  const auto fail = [&](const QString &why) { failWith(error, why); };
  for (const Placement &p : placements) {
    placed << syncFile(p.part);
    if (!placed.back())
      fail(QStringLiteral("Cannot flush %1: %2").arg(p.part, lastError()));
  }
  for (qsizetype i = 0; i < placements.size(); ++i) {
    if (!placed[i])
      continue;
    const Placement &p = placements[i];
    tell(Step::Rename, p.target);
    if (::rename(QFile::encodeName(p.part).constData(), QFile::encodeName(p.target).constData()) !=
        0) {
      placed[i] = false;
      fail(QStringLiteral("Cannot rename %1 to %2: %3").arg(p.part, p.target, lastError()));
      continue;
    }
    if (const QString folder = folderOf(p.target); !folders.contains(folder))
      folders << folder;
  }
  return placed;
}

} // namespace

bool placeRecoverably(const QString &part, const QString &target, QString *error) {
  QStringList folders;
  return flushAndRename({Placement{part, target}}, folders, error).front();
}

QList<bool> placeAllDurably(const QList<Placement> &placements, QString *error) {
  QStringList folders;
  QList<bool> placed = flushAndRename(placements, folders, error);
  const auto fail = [&](const QString &why) { failWith(error, why); };
  // Without this the new names may still be only in memory: after a power cut the
  // files would be found under their temporary names, or not at all.
  for (const QString &folder : folders)
    if (!syncFolder(folder)) {
      fail(QStringLiteral("Cannot flush folder %1: %2").arg(folder, lastError()));
      // Not known to last: the files go back to their temporary names, as if the
      // rename had failed, so that no caller answers "stored" for them.
      for (qsizetype i = 0; i < placements.size(); ++i)
        if (placed[i] && folderOf(placements[i].target) == folder) {
          ::rename(QFile::encodeName(placements[i].target).constData(),
                   QFile::encodeName(placements[i].part).constData());
          placed[i] = false;
        }
    }
  return placed;
}

bool placeDurably(const QString &part, const QString &target, QString *error) {
  return placeAllDurably({Placement{part, target}}, error).front();
}

bool writeDurably(const QString &target, const QByteArray &bytes, QString *error) {
  const QString part = target + QStringLiteral(".part");
  QFile out(part);
  const bool written = out.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                       out.write(bytes) == bytes.size() && out.flush();
  out.close();
  if (!written) {
    if (error)
      *error = QStringLiteral("Cannot write %1: %2").arg(part, out.errorString());
    QFile::remove(part);
    return false;
  }
  if (placeDurably(part, target, error))
    return true;
  QFile::remove(part);
  return false;
}

void watchSteps(std::function<void(Step, const QString &)> watcher) {
  std::lock_guard lock(gWatchMutex);
  gWatcher = watcher ? std::make_shared<const Watcher>(std::move(watcher)) : nullptr;
  gWatching = bool(gWatcher);
}

} // namespace quendril::files
