#pragma once
// The limits of every DICOM conversation the workstation holds: sending to the
// archive nodes, receiving, worklist and patient queries, film printing. They live in
// one place so that no exchange can wait for ever and all of them agree.
#include <QString>

namespace quendril::dimse {

struct NetworkLimits {
  int connectSeconds = 10;     ///< TCP connection to the peer
  int associationSeconds = 15; ///< association request and release (A-ASSOCIATE, A-RELEASE)
  int messageSeconds = 60;     ///< one DIMSE message: a C-STORE of a large image, a C-FIND answer
  /// The largest PDU we offer to receive; 0 would mean "unlimited", which some peers refuse.
  unsigned maxPduBytes = 116794;
  /// How long a listening receiver waits in one poll, so that it notices a stop request.
  int listenPollMilliseconds = 200;
};

/// The limits in force. Tests may shorten them with setNetworkLimits().
NetworkLimits networkLimits();
void setNetworkLimits(const NetworkLimits &limits);

/// Makes sure the DICOM library is ready for the network before any association:
/// Nagle's algorithm off (Debian's DCMTK leaves it on unless TCP_NODELAY=1 is in the
/// environment, and every exchange then waits for delayed acknowledgements), no
/// reverse name lookups of peers, and the connection time-out of networkLimits().
/// Safe to call from any thread, any number of times.
void prepareNetwork();

} // namespace quendril::dimse
