/*
 * Copies the process-wide DCMTK network logger's messages into a file, a line sink, or both, but
 * only messages from the thread that created the ProtocolLog. While any ProtocolLog runs, the
 * logger is raised to debug detail and kept from its parent appenders. A shared counter and the
 * saved level and additivity restore it when the last log stops. Each line carries a local time
 * stamp and a one-letter level. stop() runs once, whether it is called directly or from the
 * destructor.
 */
#include "dimse/ProtocolLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dcmtk/config/osconfig.h>

#include <dcmtk/oflog/appender.h>
#include <dcmtk/oflog/oflog.h>
#include <dcmtk/oflog/spi/logevent.h>

#include <mutex>
#include <thread>

namespace quendril::dimse {
namespace {

const char *const kNetworkLogger = "dcmtk.dcmnet";

QString levelName(dcmtk::log4cplus::LogLevel level) {
  // Levels from error upward, fatal included, print as "E"; everything below info prints as "D".
  if (level >= OFLogger::ERROR_LOG_LEVEL)
    return QStringLiteral("E");
  if (level >= OFLogger::WARN_LOG_LEVEL)
    return QStringLiteral("W");
  if (level >= OFLogger::INFO_LOG_LEVEL)
    return QStringLiteral("I");
  return QStringLiteral("D");
}

/// Hands the network layer's events of one thread to a file and a sink.
class LineAppender : public dcmtk::log4cplus::Appender {
public:
  // A file that cannot be opened does not throw. The reason is kept for problem(), and the sink
  // still receives lines.
  LineAppender(std::thread::id thread, const QString &file, ProtocolLog::LineSink sink)
      : thread_(thread), sink_(std::move(sink)) {
    if (file.isEmpty())
      return;
    QDir().mkpath(QFileInfo(file).absolutePath());
    file_.setFileName(file);
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
      problem_ = QStringLiteral("Cannot write the DICOM log %1: %2").arg(file, file_.errorString());
  }
  ~LineAppender() override { destructorImpl(); }

  // After close, append() drops every event, so nothing reaches the file or a sink whose owner may
  // be gone.
  void close() override {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    sink_ = nullptr;
    if (file_.isOpen())
      file_.close();
  }

  QString problem() const {
    std::lock_guard lock(mutex_);
    return problem_;
  }

protected:
  void append(const dcmtk::log4cplus::spi::InternalLoggingEvent &event) override {
    // The logger serves every thread, so each appender keeps only the events of the thread that
    // created it; concurrent jobs never mix their lines.
    if (std::this_thread::get_id() != thread_)
      return;
    const QString stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    // A multi-line message is split into lines that share one stamp and level. "A\n\nB" gives two
    // lines, because empty lines are skipped.
    const QStringList lines = QString::fromLocal8Bit(event.getMessage().c_str())
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    std::lock_guard lock(mutex_);
    if (stopped_)
      return;
    for (const QString &text : lines) {
      const QString line =
          stamp + QLatin1Char(' ') + levelName(event.getLogLevel()) + QStringLiteral(": ") + text;
      if (file_.isOpen()) {
        file_.write(line.toUtf8());
        file_.write("\n");
        // Each line is flushed right away, so the file is complete up to the last event even if
        // the process stops.
        file_.flush();
      }
      if (sink_)
        sink_(line);
    }
  }

private:
  const std::thread::id thread_;
  mutable std::mutex mutex_;
  QFile file_;
  ProtocolLog::LineSink sink_;
  QString problem_;
  bool stopped_ = false;
};

/// The network logger is one for the whole process: the first log running turns its
/// detail up (and keeps it off the console), the last one puts it back.
std::mutex gLevelMutex;
int gRunning = 0;
dcmtk::log4cplus::LogLevel gLevel = OFLogger::WARN_LOG_LEVEL;
bool gAdditive = true;

void turnUp() {
  std::lock_guard lock(gLevelMutex);
  OFLogger logger = OFLog::getLogger(kNetworkLogger);
  // Only the first running log saves the level and additivity that were in force. Later logs must
  // not save the debug setting as the one to restore.
  if (gRunning++ == 0) {
    gLevel = logger.getLogLevel();
    gAdditive = logger.getAdditivity();
  }
  logger.setLogLevel(OFLogger::DEBUG_LOG_LEVEL);
  // With additivity off, the detailed messages stay out of parent loggers and their console
  // output.
  logger.setAdditivity(false);
}

void turnDown() {
  std::lock_guard lock(gLevelMutex);
  // The logger is restored only when the count returns to zero, that is, when the last running log
  // stops.
  if (--gRunning > 0)
    return;
  OFLogger logger = OFLog::getLogger(kNetworkLogger);
  logger.setLogLevel(gLevel);
  logger.setAdditivity(gAdditive);
}

} // namespace

void quietNetworkLog() {
  std::lock_guard lock(gLevelMutex);
  // While logs run, the request updates only the level saved for restoring, so the running logs
  // keep their debug detail.
  if (gRunning > 0) {
    gLevel = OFLogger::WARN_LOG_LEVEL; // put back when the last log stops
    return;
  }
  OFLog::getLogger(kNetworkLogger).setLogLevel(OFLogger::WARN_LOG_LEVEL);
}

struct ProtocolLog::Impl {
  dcmtk::log4cplus::SharedAppenderPtr appender;
  // The pointer is not owned here; SharedAppenderPtr owns the appender. It is kept only to reach
  // close() and problem().
  LineAppender *lines = nullptr;
  std::once_flag stopped;
};

ProtocolLog::ProtocolLog(const QString &file, LineSink sink) : d(std::make_unique<Impl>()) {
  d->lines = new LineAppender(std::this_thread::get_id(), file, std::move(sink));
  d->appender = dcmtk::log4cplus::SharedAppenderPtr(d->lines);
  turnUp();
  OFLog::getLogger(kNetworkLogger).addAppender(d->appender);
}

ProtocolLog::~ProtocolLog() {
  stop();
}

void ProtocolLog::stop() {
  // call_once keeps gRunning balanced when stop() is followed by the destructor. The appender is
  // removed before it is closed.
  std::call_once(d->stopped, [this] {
    OFLog::getLogger(kNetworkLogger).removeAppender(d->appender);
    d->lines->close();
    turnDown();
  });
}

QString ProtocolLog::problem() const {
  return d->lines->problem();
}

} // namespace quendril::dimse
