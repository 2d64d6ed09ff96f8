/*
 * Builds the station with its message service and language tables first, then its parts, main
 * window and start-up, and runs the start-up at once.
 */
#include "app/RunningStation.h"

#include "lang/MessageService.h"

namespace quendril {

PreparedStation::PreparedStation(const QString &home, MessageService &messages) : station(home) {
  station.messages = &messages;
  station.language->LoadMessages();
}

// The base is built before any member, so parts and window find messages and language already
// loaded. The members follow their declaration order.
RunningStation::RunningStation(const QString &home, MessageService &messages)
    : PreparedStation(home, messages), parts(station), window(station, parts),
      load(station, window, parts) {
  load.run();
}

} // namespace quendril
