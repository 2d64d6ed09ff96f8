/*
 * Appends timestamped, tab-separated lines to Error.log and Debug.log under one mutex, which also
 * guards the program folder and the test clock. Before each write, an oversized log is renamed to
 * an archive name built from a prefix and archiveStamp, so the new line starts a fresh file. Both
 * public writers catch every exception, so logging never throws into the caller.
 */
#include "log/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

namespace quendril::log {
namespace {

struct State {
  QMutex mutex;
  QString programFolder;
  std::function<QDateTime()> clock;
};

State &state() {
  static State s;
  return s;
}

QDateTime now(State &s) {
  return s.clock ? s.clock() : QDateTime::currentDateTime();
}

// One entry must stay one line, whatever the description carries.
QString oneLine(QString text) {
  // CRLF is replaced before the lone characters so it becomes one space, not two: "a\r\nb" gives
  // "a b".
  text.replace(QLatin1String("\r\n"), QLatin1String(" "));
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  text.replace(QLatin1Char('\r'), QLatin1Char(' '));
  text.replace(QLatin1Char('\t'), QLatin1Char(' '));
  return text;
}

void append(const QString &activeName, const QString &archivePrefix, const QString &line) {
  State &s = state();
  QMutexLocker lock(&s.mutex);
  // With no program folder set, append writes to a Logs folder relative to the current directory.
  const QString folder = s.programFolder.isEmpty() ? QStringLiteral("Logs")
                                                   : s.programFolder + QStringLiteral("/Logs");
  QDir().mkpath(folder);
  const QString path = folder + QLatin1Char('/') + activeName;
  const QDateTime when = now(s);
  QFileInfo info(path);
  // Above 1000000 bytes, Error.log is renamed to "error", the 14-digit stamp and ".log" before
  // this entry is written, so the entry opens a new file.
  if (info.exists() && info.size() > kRotateAboveBytes) {
    // A rename into an existing archive (two rotations in one second) fails; the entry
    // then goes into the still oversized log rather than being lost.
    QFile::rename(path, folder + QLatin1Char('/') + archivePrefix + archiveStamp(when) +
                            QStringLiteral(".log"));
  }
  QFile file(path);
  // A log that cannot be opened loses this entry without notice.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
    return;
  const QString text =
      when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QLatin1Char('\t') + line + "\r\n";
  file.write(text.toUtf8());
}

} // namespace

void setProgramFolder(const QString &programFolder) {
  State &s = state();
  QMutexLocker lock(&s.mutex);
  s.programFolder = programFolder;
}

QString logFolder() {
  State &s = state();
  QMutexLocker lock(&s.mutex);
  return s.programFolder + QStringLiteral("/Logs");
}

void setClock(std::function<QDateTime()> clock) {
  State &s = state();
  QMutexLocker lock(&s.mutex);
  s.clock = std::move(clock);
}

QString archiveStamp(const QDateTime &when) {
  return when.toString(QStringLiteral("yyyyMMddHHmmss"));
}

void LogError(qint32 number, const QString &description, const QString &where) noexcept {
  try {
    append(QStringLiteral("Error.log"), QStringLiteral("error"),
           QString::number(number) + QLatin1Char('\t') + oneLine(description) + QLatin1Char('\t') +
               oneLine(where));
  } catch (...) {
  }
}

void LogDebug(const QString &text, const QString &second) noexcept {
  try {
    append(QStringLiteral("Debug.log"), QStringLiteral("debug"),
           oneLine(text) + QLatin1Char('\t') + oneLine(second));
  } catch (...) {
  }
}

} // namespace quendril::log
