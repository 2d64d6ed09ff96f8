#pragma once
// Outside programs of the program folder (appointment import, help) and the lookup
// of running processes by executable name.
#include <QString>
#include <QStringList>

namespace quendril {

/// The executable for a name written with ".exe" ("gdt\didedaz.exe"): the file
/// without ".exe" or with it, whichever exists and is executable; empty when neither.
QString findProgram(const QString &programFolder, const QString &relativeExe);

/// Process IDs of running (not zombie) processes whose executable name contains
/// `namePart`, compared without regard to case; ".exe" in `namePart` is ignored.
QList<qint64> runningProcesses(const QString &namePart);

/// Starts a program detached from the workstation (it keeps running after exit).
/// Returns its process ID, or 0 when it could not be started.
qint64 startDetached(const QString &program, const QStringList &arguments,
                     const QString &workingFolder);

/// Asks a process to end (SIGTERM); true when it was signalled.
bool terminateProcess(qint64 pid);

} // namespace quendril
