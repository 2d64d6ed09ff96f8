/*
 * A test storage node that accepts associations on a free local port and answers every C-STORE
 * with the status set in its options. start binds the network and runs serve on its own thread,
 * which takes one association at a time and hands it to serveAssociation. answer records each
 * accepted instance UID under the shared mutex before the response goes out. Options can make the
 * node ignore a release or abort after some number of images. Both loops wait with one-second
 * timeouts, so setting stop_ ends them within about a second.
 */
#include "StoreUserPeer.h"

#include "support/DicomPeer.h"

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dimse.h>

#include <cstring>

namespace quendril::test {
namespace {

struct StoreContext {
  quint16 status;
  std::mutex *mutex;
  QStringList *received;
};

// The image is recorded before the answer goes out, so that the sender never sees an
// answer for an image the node has not counted yet.
void answer(void *data, T_DIMSE_StoreProgress *progress, T_DIMSE_C_StoreRQ *request, char *,
            DcmDataset **, T_DIMSE_C_StoreRSP *response, DcmDataset **) {
  // DIMSE_storeProvider calls back while data arrives; only the final call sets the status.
  if (progress->state != DIMSE_StoreEnd)
    return;
  auto *context = static_cast<StoreContext *>(data);
  response->DimseStatus = context->status;
  // Success and any warning count as received: 0xB000 is recorded, 0xA700 is not.
  if (context->status == 0 || (context->status & 0xF000) == 0xB000) {
    std::lock_guard lock(*context->mutex);
    *context->received << QString::fromLatin1(request->AffectedSOPInstanceUID);
  }
}

} // namespace

StoreUserPeer::StoreUserPeer() = default;

StoreUserPeer::~StoreUserPeer() {
  stop_ = true;
  // The thread must end before the network it polls is dropped.
  if (thread_.joinable())
    thread_.join();
  if (net_) {
    auto *net = static_cast<T_ASC_Network *>(net_);
    ASC_dropNetwork(&net);
  }
}

bool StoreUserPeer::start(const Options &options) {
  options_ = options;
  // A free port can be taken before the bind, so up to five ports are tried; the loop stops once
  // net_ is set.
  for (int attempt = 0; attempt < 5 && !net_; ++attempt) {
    port_ = freePort();
    T_ASC_Network *net = nullptr;
    if (port_ != 0 && ASC_initializeNetwork(NET_ACCEPTOR, port_, 5, &net).good())
      net_ = net;
  }
  if (!net_)
    return false;
  thread_ = std::thread([this] { serve(); });
  return true;
}

QStringList StoreUserPeer::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

void StoreUserPeer::serve() {
  auto *net = static_cast<T_ASC_Network *>(net_);
  while (!stop_) {
    T_ASC_Association *assoc = nullptr;
    // The timeout makes a bad condition recur each second while idle, which lets the loop recheck
    // stop_.
    const OFCondition cond = ASC_receiveAssociation(net, &assoc, ASC_DEFAULTMAXPDU, nullptr,
                                                    nullptr, OFFalse, DUL_NOBLOCK, 1);
    if (cond.bad()) {
      if (assoc)
        ASC_destroyAssociation(&assoc);
      continue;
    }
    const char *syntaxes[] = {UID_LittleEndianExplicitTransferSyntax,
                              UID_LittleEndianImplicitTransferSyntax};
    // Any storage class is accepted, explicit little endian preferred.
    ASC_acceptContextsWithPreferredTransferSyntaxes(assoc->params, dcmAllStorageSOPClassUIDs,
                                                    numberOfDcmAllStorageSOPClassUIDs, syntaxes, 2);
    if (ASC_acknowledgeAssociation(assoc).bad()) {
      ASC_dropAssociation(assoc);
      ASC_destroyAssociation(&assoc);
      continue;
    }
    ++associations_;
    serveAssociation(assoc);
  }
}

void StoreUserPeer::serveAssociation(void *handle) {
  auto *assoc = static_cast<T_ASC_Association *>(handle);
  int stored = 0;
  StoreContext context{options_.status, &mutex_, &received_};
  while (!stop_) {
    T_ASC_PresentationContextID pc = 0;
    T_DIMSE_Message msg;
    std::memset(&msg, 0, sizeof msg);
    OFCondition cond = DIMSE_receiveCommand(assoc, DIMSE_NONBLOCKING, 1, &pc, &msg, nullptr);
    if (cond == DIMSE_NODATAAVAILABLE)
      continue;
    if (cond == DUL_PEERREQUESTEDRELEASE) {
      // Busy-waits until the sender sends something (usually an abort) or stop_ is set; the
      // release is then never acknowledged.
      while (options_.ignoreRelease && !stop_ && !ASC_dataWaiting(assoc, 1))
        ; // the sender gives up and aborts, or the test ends
      if (!options_.ignoreRelease)
        ASC_acknowledgeRelease(assoc);
      break;
    }
    // Any other command, echo included, aborts the association.
    if (cond.bad() || msg.CommandField != DIMSE_C_STORE_RQ) {
      ASC_abortAssociation(assoc);
      break;
    }
    T_DIMSE_C_StoreRQ request = msg.msg.CStoreRQ;
    DcmDataset *data = nullptr;
    cond = DIMSE_storeProvider(assoc, pc, &request, nullptr, OFFalse, &data, answer, &context,
                               DIMSE_BLOCKING, 0);
    delete data;
    if (cond.bad()) {
      ASC_abortAssociation(assoc);
      break;
    }
    // With dropAfter 2 the second image is answered, then the association is aborted; 0 never
    // drops.
    if (options_.dropAfter > 0 && ++stored >= options_.dropAfter) {
      // The node ends the association between images, as archives do with idle ones.
      ASC_abortAssociation(assoc);
      break;
    }
  }
  ASC_dropSCPAssociation(assoc);
  ASC_destroyAssociation(&assoc);
}

} // namespace quendril::test
