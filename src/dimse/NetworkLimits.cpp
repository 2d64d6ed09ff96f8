#include "dimse/NetworkLimits.h"

#include <dcmtk/dcmnet/dul.h>

#include <cstdlib>
#include <mutex>

namespace quendril::dimse {
namespace {

std::mutex gMutex;
NetworkLimits gLimits;

} // namespace

NetworkLimits networkLimits() {
  std::lock_guard lock(gMutex);
  return gLimits;
}

void setNetworkLimits(const NetworkLimits &limits) {
  {
    std::lock_guard lock(gMutex);
    gLimits = limits;
  }
  prepareNetwork();
}

void prepareNetwork() {
  std::lock_guard lock(gMutex);
  // DCMTK reads the variable each time it opens a socket; set it for this process
  // only, and never override what the administrator put in the environment.
  // NOLINTNEXTLINE(concurrency-mt-unsafe): set under the lock before any association opens
  ::setenv("TCP_NODELAY", "1", 0);
  dcmDisableGethostbyaddr.set(OFTrue);
  dcmConnectionTimeout.set(gLimits.connectSeconds);
}

} // namespace quendril::dimse
