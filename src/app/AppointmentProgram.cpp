/*
 * Starts or ends the local appointment program to match the ImportLocalGDT setting. runningProgram
 * picks the copy to act on: it prefers the process ID stored in the station and clears that ID
 * once the process is gone. runAppointmentProgram then does one of three things: it ends that
 * copy, leaves a running one alone, or finds the program and starts it detached, keeping the new
 * process ID in the station.
 */
#include "app/AppointmentProgram.h"

#include "app/ProcessTools.h"
#include "app/Station.h"
#include "log/Failure.h"
#include "log/Log.h"

#include <QFileInfo>

namespace quendril {
namespace {

const QString kProgramName = QStringLiteral("didedaz.exe");

/// The running appointment program: the one this station started while it still runs,
/// else any running copy.
qint64 runningProgram(Station &station) {
  // Keeps the stored ID only while a process with that ID still runs under the program's name.
  // Otherwise the ID is reset to 0 and the first other running copy is chosen, or 0 when none
  // runs.
  const QList<qint64> running = runningProcesses(kProgramName);
  if (station.gdtProcessId != 0 && running.contains(station.gdtProcessId))
    return station.gdtProcessId;
  station.gdtProcessId = 0;
  return running.isEmpty() ? 0 : running.first();
}

} // namespace

void runAppointmentProgram(Station &station, AppointmentRule rule, const QString &where) {
  const bool wanted = station.settings.ImportLocalGDT == 1;
  // At start-up with the setting off, the function returns before looking at processes, so
  // start-up never ends a copy that is already running.
  if (!wanted && rule == AppointmentRule::StartWhenWanted)
    return;
  const qint64 running = runningProgram(station);
  if (!wanted) {
    if (running != 0) {
      if (!terminateProcess(running))
        log::LogError(
            kErrGeneral,
            QStringLiteral("Cannot end the appointment import program (process %1)").arg(running),
            where);
      // The stored ID is cleared even when termination fails; the failure is only logged.
      station.gdtProcessId = 0;
    }
    return;
  }
  if (running != 0)
    return;
  const QString program = findProgram(station.folder.root(), QStringLiteral("gdt\\didedaz.exe"));
  if (program.isEmpty()) {
    log::LogError(kErrFileSystem,
                  QStringLiteral("Appointment import program not found: %1")
                      .arg(station.folder.path(QStringLiteral("gdt/didedaz"))),
                  where);
    return;
  }
  // The program runs in its own folder. startDetached returns 0 on failure, which turns into a
  // thrown Failure after the 0 has been stored.
  station.gdtProcessId = startDetached(program, {}, QFileInfo(program).absolutePath());
  if (station.gdtProcessId == 0)
    throw Failure(kErrGeneral, QStringLiteral("Cannot start %1").arg(program));
}

} // namespace quendril
