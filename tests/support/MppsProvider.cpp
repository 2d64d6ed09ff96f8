/*
 * A test MPPS provider built on DCMTK. start binds an acceptor network and starts a thread running
 * serve, which takes one association at a time and hands it to serveAssociation. That loop
 * receives N-CREATE and N-SET commands with their data sets, records each as a Request and replies
 * with the status from answer. requests_ and steps_ are accessed under mutex_, while the thread
 * reads the atomics stop_, mode_ and failureStatus_ on every pass.
 */
#include "support/MppsProvider.h"

#include "dicom/DicomAccess.h"
#include "support/DicomPeer.h"

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dimse.h>

#include <cstring>

namespace quendril::test {
namespace {

constexpr quint16 kInvalidValue = 0x0106;
constexpr quint16 kProcessingFailure = 0x0110;
constexpr quint16 kDuplicateInstance = 0x0111;
constexpr quint16 kNoSuchInstance = 0x0112;
const dicom::Tag kStepStatus{0x0040, 0x0252};

/// The answer to an N-CREATE or N-SET, which name the same fields.
template <typename Response>
void fillReply(Response &r, DIC_US id, quint16 status, const char *sopClass, const char *instance,
               unsigned opts) {
  r.MessageIDBeingRespondedTo = id;
  r.DimseStatus = status;
  OFStandard::strlcpy(r.AffectedSOPClassUID, sopClass, sizeof r.AffectedSOPClassUID);
  OFStandard::strlcpy(r.AffectedSOPInstanceUID, instance, sizeof r.AffectedSOPInstanceUID);
  r.opts = opts;
  // The response carries no data set after it.
  r.DataSetType = DIMSE_DATASET_NULL;
}

} // namespace

MppsProvider::MppsProvider() = default;

MppsProvider::~MppsProvider() {
  stop();
}

bool MppsProvider::start(quint16 port) {
  stop();
  stop_ = false;
  // Up to five tries: with no port given each try draws a fresh free one, otherwise each try
  // reuses the given port.
  for (int attempt = 0; attempt < 5 && !net_; ++attempt) {
    port_ = port != 0 ? port : freePort();
    T_ASC_Network *net = nullptr;
    if (port_ != 0 && ASC_initializeNetwork(NET_ACCEPTOR, port_, 5, &net).good())
      net_ = net;
  }
  if (!net_)
    return false;
  // The thread starts only once net_ is set, and serve reads net_ only once, at its start.
  thread_ = std::thread([this] { serve(); });
  return true;
}

void MppsProvider::stop() {
  // stop_ is set before the join; both loops check it between short receive timeouts, so the join
  // returns. The network is dropped only after the thread has ended.
  stop_ = true;
  if (thread_.joinable())
    thread_.join();
  if (net_) {
    auto *net = static_cast<T_ASC_Network *>(net_);
    ASC_dropNetwork(&net);
    net_ = nullptr;
  }
}

void MppsProvider::setMode(Mode mode, quint16 failureStatus) {
  // The status is stored before the mode, so a thread that sees FailureStatus also sees the
  // matching status.
  failureStatus_ = failureStatus;
  mode_ = mode;
}

QList<MppsProvider::Request> MppsProvider::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

QList<MppsProvider::Request> MppsProvider::accepted() const {
  QList<Request> ok;
  // Filters a copy taken under the lock, leaving out failures and the 0xFFFF marker of unanswered
  // requests.
  for (const Request &r : requests())
    if (r.answeredStatus == 0)
      ok << r;
  return ok;
}

void MppsProvider::serve() {
  auto *net = static_cast<T_ASC_Network *>(net_);
  while (!stop_) {
    T_ASC_Association *assoc = nullptr;
    const OFCondition cond = ASC_receiveAssociation(net, &assoc, ASC_DEFAULTMAXPDU, nullptr,
                                                    nullptr, OFFalse, DUL_NOBLOCK, 1);
    // A failed receive, including one that simply timed out, loops back to check stop_.
    if (cond.bad()) {
      if (assoc)
        ASC_destroyAssociation(&assoc);
      continue;
    }
    if (mode_ == Mode::RejectAssociation) {
      T_ASC_RejectParameters rej{ASC_RESULT_REJECTEDPERMANENT, ASC_SOURCE_SERVICEUSER,
                                 ASC_REASON_SU_CALLINGAETITLENOTRECOGNIZED};
      ASC_rejectAssociation(assoc, &rej);
      ASC_dropAssociation(assoc);
      ASC_destroyAssociation(&assoc);
      continue;
    }
    // Only the MPPS SOP class is accepted, with explicit or implicit little endian.
    const char *classes[] = {UID_ModalityPerformedProcedureStepSOPClass};
    const char *syntaxes[] = {UID_LittleEndianExplicitTransferSyntax,
                              UID_LittleEndianImplicitTransferSyntax};
    ASC_acceptContextsWithPreferredTransferSyntaxes(assoc->params, classes, 1, syntaxes, 2);
    if (ASC_acknowledgeAssociation(assoc).bad()) {
      ASC_dropAssociation(assoc);
      ASC_destroyAssociation(&assoc);
      continue;
    }
    // Associations are served one after another, so a second client waits until the first has
    // ended.
    serveAssociation(assoc);
  }
}

quint16 MppsProvider::answer(const QString &command, const QString &instance,
                             const dicom::DicomObject &data) {
  // A forced failure leaves steps_ untouched, so a failed N-CREATE does not create the step.
  if (mode_ == Mode::FailureStatus)
    return failureStatus_;
  const QString status = data.text(kStepStatus).trimmed();
  if (command == QLatin1String("N-CREATE")) {
    // N-CREATE: an instance UID already known gives 0x0111, and any step status other than IN
    // PROGRESS gives 0x0106.
    if (steps_.contains(instance))
      return kDuplicateInstance;
    if (status != QLatin1String("IN PROGRESS"))
      return kInvalidValue;
    steps_.insert(instance, status);
    return 0;
  }
  // N-SET: an unknown step gives 0x0112, a closed one 0x0110, and an empty status keeps the
  // current one. For example, after create, setting COMPLETED succeeds, and a second N-SET gets
  // 0x0110.
  if (!steps_.contains(instance))
    return kNoSuchInstance;
  // A step that was closed stays as it was closed.
  if (steps_.value(instance) != QLatin1String("IN PROGRESS"))
    return kProcessingFailure;
  if (!status.isEmpty())
    steps_.insert(instance, status);
  return 0;
}

void MppsProvider::serveAssociation(void *handle) {
  auto *assoc = static_cast<T_ASC_Association *>(handle);
  const QString calling = QString::fromLatin1(assoc->params->DULparams.callingAPTitle);
  const QString called = QString::fromLatin1(assoc->params->DULparams.calledAPTitle);
  while (!stop_) {
    T_ASC_PresentationContextID pc = 0;
    T_DIMSE_Message msg;
    std::memset(&msg, 0, sizeof msg);
    OFCondition cond = DIMSE_receiveCommand(assoc, DIMSE_NONBLOCKING, 1, &pc, &msg, nullptr);
    // No command within the timeout simply loops to check stop_ again.
    if (cond == DIMSE_NODATAAVAILABLE)
      continue;
    if (cond == DUL_PEERREQUESTEDRELEASE) {
      ASC_acknowledgeRelease(assoc);
      break;
    }
    const bool create = msg.CommandField == DIMSE_N_CREATE_RQ;
    // Any failed receive, or a command other than N-CREATE or N-SET, aborts the association.
    if (cond.bad() || (!create && msg.CommandField != DIMSE_N_SET_RQ)) {
      ASC_abortAssociation(assoc);
      break;
    }
    DcmDataset *received = nullptr;
    cond = DIMSE_receiveDataSetInMemory(assoc, DIMSE_BLOCKING, 0, &pc, &received, nullptr, nullptr);
    if (cond.bad()) {
      ASC_abortAssociation(assoc);
      break;
    }
    Request request;
    request.command = create ? QStringLiteral("N-CREATE") : QStringLiteral("N-SET");
    request.instanceUid = QString::fromLatin1(create ? msg.msg.NCreateRQ.AffectedSOPInstanceUID
                                                     : msg.msg.NSetRQ.RequestedSOPInstanceUID);
    request.callingAeTitle = calling;
    request.calledAeTitle = called;
    request.data = std::make_shared<dicom::DicomObject>();
    *dicom::DicomAccess::dataset(*request.data) = *received;
    delete received;
    if (mode_ == Mode::NeverAnswer) {
      {
        std::lock_guard lock(mutex_);
        // 0xFFFF marks an unanswered request. It is recorded before the wait, so a test can see it
        // while the client is still waiting.
        request.answeredStatus = 0xFFFF;
        requests_ << request;
      }
      // Polls in one-second checks until the client sends something, such as an abort, or stop is
      // asked for.
      while (!stop_ && !ASC_dataWaiting(assoc, 1))
        ; // the user gives up and aborts, or the test ends
      break;
    }
    T_DIMSE_Message reply;
    std::memset(&reply, 0, sizeof reply);
    {
      std::lock_guard lock(mutex_);
      // answer reads and updates steps_, so it runs under the same lock as the recording of the
      // request.
      request.answeredStatus = answer(request.command, request.instanceUid, *request.data);
      requests_ << request;
    }
    if (create) {
      reply.CommandField = DIMSE_N_CREATE_RSP;
      const T_DIMSE_N_CreateRQ &q = msg.msg.NCreateRQ;
      fillReply(reply.msg.NCreateRSP, q.MessageID, request.answeredStatus, q.AffectedSOPClassUID,
                q.AffectedSOPInstanceUID,
                O_NCREATE_AFFECTEDSOPCLASSUID | O_NCREATE_AFFECTEDSOPINSTANCEUID);
    } else {
      reply.CommandField = DIMSE_N_SET_RSP;
      const T_DIMSE_N_SetRQ &q = msg.msg.NSetRQ;
      fillReply(reply.msg.NSetRSP, q.MessageID, request.answeredStatus, q.RequestedSOPClassUID,
                q.RequestedSOPInstanceUID,
                O_NSET_AFFECTEDSOPCLASSUID | O_NSET_AFFECTEDSOPINSTANCEUID);
    }
    // If the reply cannot be sent, the association is aborted instead of reading further commands.
    if (DIMSE_sendMessageUsingMemoryData(assoc, pc, &reply, nullptr, nullptr, nullptr, nullptr)
            .bad()) {
      ASC_abortAssociation(assoc);
      break;
    }
  }
  // Every exit from the loop ends here, so each association is dropped and destroyed exactly once.
  ASC_dropSCPAssociation(assoc);
  ASC_destroyAssociation(&assoc);
}

} // namespace quendril::test
