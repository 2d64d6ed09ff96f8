#pragma once
// Program entry: language, brand font, message table, splash, single instance, main
// window load, and the event loop until the orderly exit.
namespace quendril {

class StationParts;
class MessageService;

/// `parts` and `messages` replace the station's own (a driver that stands in for the
/// operator at the dialogs and message boxes); none: the workstation's own.
int runWorkstation(int argc, char **argv, StationParts *parts = nullptr,
                   MessageService *messages = nullptr);

} // namespace quendril
