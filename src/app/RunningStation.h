#pragma once
// A whole workstation running in this process as the program starts it, with a
// message service answering for the operator: the station of a program folder, its
// own parts, the main window and its start-up, already run. Benchmarks and tests of
// the running program use it.
#include "app/MainFormLoad.h"
#include "app/MainWindow.h"
#include "app/Station.h"
#include "app/WorkstationParts.h"

namespace quendril {

class MessageService;

/// The station with its messages and language tables in place before anything reads them.
struct PreparedStation {
  PreparedStation(const QString &home, MessageService &messages);
  Station station;
};

struct RunningStation : PreparedStation {
  RunningStation(const QString &home, MessageService &messages);
  WorkstationParts parts;
  MainWindow window;
  MainFormLoad load;
};

} // namespace quendril
