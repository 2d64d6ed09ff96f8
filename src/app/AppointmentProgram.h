#pragma once
// The local appointment import program "gdt\didedaz.exe", which fills the local
// appointment list the worklist shows. Start-up starts it when the appointments are
// wanted; confirming the options also ends it when they are no longer wanted.
#include <QString>

namespace quendril {

struct Station;

enum class AppointmentRule {
  StartWhenWanted, ///< start-up: start it when wanted and not running
  MatchTheSetting, ///< options: start it when wanted, end it when not
};

/// Applies `ImportLocalGDT` to the program: starts it (hidden, its process ID kept in
/// the station) or ends it. A missing program is logged under `where`; a start that
/// fails throws Failure.
void runAppointmentProgram(Station &station, AppointmentRule rule, const QString &where);

} // namespace quendril
