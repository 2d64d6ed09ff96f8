/*
 * Passes the command line to runWorkstation and returns its exit code.
 */
#include "app/ProgramEntry.h"

int main(int argc, char **argv) {
  return quendril::runWorkstation(argc, argv);
}
