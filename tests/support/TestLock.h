#pragma once
// A lock that tests in separate processes take around what only one of them may use at a
// time, such as the appointment program, which the workstation looks up by name among
// all running processes: two such tests side by side would find each other's copy.
#include <QDir>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace quendril::test {

class TestLock {
public:
  /// Waits until no other test holds the lock of `name`.
  explicit TestLock(const QString &name) {
    const QByteArray path =
        QFile::encodeName(QDir::temp().filePath(QStringLiteral("quendril-test-%1.lock").arg(name)));
    fd_ = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ >= 0)
      ::flock(fd_, LOCK_EX);
  }
  ~TestLock() {
    if (fd_ >= 0)
      ::close(fd_); // releases the lock
  }
  TestLock(const TestLock &) = delete;
  TestLock &operator=(const TestLock &) = delete;

private:
  int fd_ = -1;
};

} // namespace quendril::test
