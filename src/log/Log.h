#pragma once
// The error log and the diagnostic log of the workstation.
//
// Both are plain text files in <program folder>/Logs, one line per entry, rotated
// when they grow beyond 1000000 bytes. Writing a log never throws and never stops
// the caller: an entry that cannot be written is lost.
#include <QDateTime>
#include <QString>
#include <functional>

namespace quendril::log {

/// Size above which a log is archived under a time-stamped name before the next entry.
inline constexpr qint64 kRotateAboveBytes = 1000000;

/// Sets the program folder; the logs go to its "Logs" subfolder.
void setProgramFolder(const QString &programFolder);
QString logFolder();

/// Replaces the clock used for the line time and the archive stamp (tests).
/// An empty function restores the system clock.
void setClock(std::function<QDateTime()> clock);

/// 14-digit local time stamp yyyyMMddHHmmss used in archived log names.
QString archiveStamp(const QDateTime &when);

/// Appends "time, number, description, where" to Error.log.
void LogError(qint32 number, const QString &description, const QString &where) noexcept;

/// Appends "time, text, second" to Debug.log. Callers check Scanner/Debug first.
void LogDebug(const QString &text, const QString &second = QString()) noexcept;

} // namespace quendril::log
