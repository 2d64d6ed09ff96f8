#pragma once
// Program entry: language, brand font, message table, splash, single instance, main
// window load, and the event loop until the orderly exit.
namespace quendril {

int runWorkstation(int argc, char **argv);

} // namespace quendril
