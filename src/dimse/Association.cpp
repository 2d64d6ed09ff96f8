/*
 * Wraps a DCMTK requestor association. Callers collect proposals with propose, then call open,
 * which builds the request and negotiates it. Messages are then exchanged through send, receive,
 * request and store until release or abort. Association keeps everything in Impl: the network, the
 * association, the proposals, the last rejection text and the message time-out. The message calls
 * need a successful open; before it they return DIMSE_ILLEGALASSOCIATION. Each message sent or
 * received through send or receive is logged by logMessage, and store logs its own summary lines.
 * The free functions turn conditions and statuses into text, classify open failures, and read the
 * message ID, status and data set flag from commands.
 */
#include "dimse/Association.h"

#include "dimse/NetworkLimits.h"
#include "dimse/ProtocolLog.h"

#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/dcmnet/cond.h>
#include <dcmtk/dcmnet/diutil.h>
#include <dcmtk/ofstd/ofstd.h>

#include <cstring>

namespace quendril::dimse {

QString conditionText(const OFCondition &condition) {
  return QString::fromLocal8Bit(condition.text());
}

QString statusText(quint16 status) {
  // The status is padded to four hex digits and only the digits are upper-cased: 0xff00 gives
  // "0xFF00", and 0 gives "0x0000".
  return QStringLiteral("0x") + QStringLiteral("%1").arg(status, 4, 16, QLatin1Char('0')).toUpper();
}

bool isTimeOut(const OFCondition &condition) {
  // Both count as time-outs: no data arrived within the DIMSE wait, or the connection read timed
  // out.
  return condition == DIMSE_NODATAAVAILABLE || condition == DUL_READTIMEOUT;
}

QString titleOr(const QString &title, const char *libraryDefault) {
  // A title that is only whitespace falls back to the library default; any other title is returned
  // trimmed.
  return title.trimmed().isEmpty() ? QString::fromLatin1(libraryDefault) : title.trimmed();
}

OpenFailure openFailureOf(const OFCondition &condition) {
  if (condition == DUL_ASSOCIATIONREJECTED)
    return OpenFailure::Rejected;
  if (condition == NET_EC_NoAcceptablePresentationContexts)
    return OpenFailure::NoContext;
  if (condition == DUL_READTIMEOUT)
    return OpenFailure::TimedOut;
  // This condition is compared by its code alone, while the others are compared as whole
  // conditions. The checks run in order, and an unmatched condition gives Other.
  if (condition.code() == DULC_TCPINITERROR)
    return OpenFailure::NoConnection;
  if (condition == DUL_PEERABORTEDASSOCIATION)
    return OpenFailure::PeerAborted;
  return OpenFailure::Other;
}

namespace {

struct Proposal {
  T_ASC_PresentationContextID id;
  QByteArray abstractSyntax;
  // Only the pointers are stored, so the strings must outlive the proposal.
  std::vector<const char *> transferSyntaxes; ///< the library's constant UIDs
};

/// The name of a command for the network log's one-line summary.
const char *commandName(T_DIMSE_Command command) {
  switch (command) {
  case DIMSE_C_STORE_RQ:
    return "C-STORE Request";
  case DIMSE_C_STORE_RSP:
    return "C-STORE Response";
  case DIMSE_C_FIND_RQ:
    return "C-FIND Request";
  case DIMSE_C_FIND_RSP:
    return "C-FIND Response";
  case DIMSE_N_CREATE_RQ:
    return "N-CREATE Request";
  case DIMSE_N_CREATE_RSP:
    return "N-CREATE Response";
  case DIMSE_N_SET_RQ:
    return "N-SET Request";
  case DIMSE_N_SET_RSP:
    return "N-SET Response";
  case DIMSE_N_ACTION_RQ:
    return "N-ACTION Request";
  case DIMSE_N_ACTION_RSP:
    return "N-ACTION Response";
  case DIMSE_N_DELETE_RQ:
    return "N-DELETE Request";
  case DIMSE_N_DELETE_RSP:
    return "N-DELETE Response";
  case DIMSE_N_EVENT_REPORT_RQ:
    return "N-EVENT-REPORT Request";
  case DIMSE_N_EVENT_REPORT_RSP:
    return "N-EVENT-REPORT Response";
  default:
    return "DIMSE message";
  }
}

/// Writes a message to the network log: one line, and its whole content in detail.
void logMessage(T_DIMSE_Message &message, DIMSE_direction direction, DcmDataset *data,
                T_ASC_PresentationContextID context) {
  DCMNET_INFO((direction == DIMSE_OUTGOING ? "Sending " : "Received ")
              << commandName(message.CommandField));
  // The full dump formats the whole command and data set, so it is built only when debug logging
  // is enabled.
  if (DCM_dcmnetLogger.isEnabledFor(OFLogger::DEBUG_LOG_LEVEL)) {
    OFString text;
    DCMNET_DEBUG(DIMSE_dumpMessage(text, message, direction, data, context));
  }
}

} // namespace

struct Association::Impl {
  // The network is created once by prepare and reused by every later open; only the destructor
  // drops it.
  T_ASC_Network *net = nullptr;
  T_ASC_Association *assoc = nullptr;
  std::vector<Proposal> proposals;
  QString rejection;
  int messageSeconds = 0;

  ~Impl() {
    // An association still open when the object dies is aborted, not released.
    if (assoc)
      abort();
    if (net)
      ASC_dropNetwork(&net);
  }

  void abort() {
    DCMNET_INFO("Aborting Association");
    ASC_abortAssociation(assoc);
    ASC_destroyAssociation(&assoc);
    assoc = nullptr;
  }

  /// The request's parameters: titles, addresses and the proposals.
  OFCondition requestParameters(const AssociationPeer &peer, unsigned maxPduBytes,
                                T_ASC_Parameters *&params) {
    // If this fails after allocating params, open frees them.
    OFCondition cond = ASC_createAssociationParameters(&params, long(maxPduBytes));
    if (cond.bad())
      return cond;
    const QByteArray calling = peer.callingAe.toLatin1();
    const QByteArray called = peer.calledAe.toLatin1();
    ASC_setAPTitles(params, calling.constData(), called.constData(), nullptr);
    // The peer is addressed as "host:port", and the local host name is the calling address.
    const QByteArray address = QStringLiteral("%1:%2").arg(peer.host).arg(peer.port).toLatin1();
    ASC_setPresentationAddresses(params, OFStandard::getHostName().c_str(), address.constData());
    for (Proposal &p : proposals) {
      // Each proposal becomes one presentation context; the first failure stops the loop and is
      // returned.
      cond = ASC_addPresentationContext(params, p.id, p.abstractSyntax.constData(),
                                        p.transferSyntaxes.data(), int(p.transferSyntaxes.size()));
      if (cond.bad())
        return cond;
    }
    return EC_Normal;
  }

  /// Keeps the peer's reasons of a rejection for the caller's message.
  void noteRejection(T_ASC_Parameters *params) {
    T_ASC_RejectParameters reasons;
    ASC_getRejectParameters(params, &reasons);
    OFString text;
    ASC_printRejectParameters(text, &reasons);
    rejection = QString::fromLatin1(text.c_str());
    DCMNET_DEBUG("Association Rejected:" << OFendl << text);
  }
};

Association::Association() : d(std::make_unique<Impl>()) {}

Association::~Association() = default;

void Association::propose(const char *abstractSyntax,
                          std::initializer_list<const char *> transferSyntaxes,
                          T_ASC_PresentationContextID id) {
  // An id of 0 asks for the next one automatically. IDs must be odd, so automatic ones run 1, 3, 5
  // and so on, counting from the last proposal whatever its id: an explicit 7 is followed by 9.
  if (id == 0)
    id = d->proposals.empty() ? 1 : T_ASC_PresentationContextID(d->proposals.back().id + 2);
  d->proposals.push_back({id, QByteArray(abstractSyntax), transferSyntaxes});
}

void Association::clearProposals() {
  d->proposals.clear();
}

OFCondition Association::prepare() {
  prepareNetwork();
  quietNetworkLog();
  // An existing network is reused, so the association time-out passed here is the one in force
  // when the network was first made.
  if (d->net)
    return EC_Normal;
  return ASC_initializeNetwork(NET_REQUESTOR, 0, networkLimits().associationSeconds, &d->net);
}

OFCondition Association::open(const AssociationPeer &peer) {
  OFCondition cond = prepare();
  if (cond.bad())
    return cond;
  const NetworkLimits limits = networkLimits();
  d->messageSeconds = limits.messageSeconds;
  d->rejection.clear();
  T_ASC_Parameters *params = nullptr;
  cond =
      d->requestParameters(peer, peer.maxPduBytes ? peer.maxPduBytes : limits.maxPduBytes, params);
  if (cond.bad()) {
    if (params)
      ASC_destroyAssociationParameters(&params);
    return cond;
  }
  if (DCM_dcmnetLogger.isEnabledFor(OFLogger::DEBUG_LOG_LEVEL)) {
    OFString text;
    DCMNET_DEBUG("Request Parameters:" << OFendl << ASC_dumpParameters(text, params, ASC_ASSOC_RQ));
  }
  DCMNET_INFO("Requesting Association");
  // The request is non-blocking, and the wait is bounded by associationSeconds.
  cond = ASC_requestAssociation(d->net, params, &d->assoc, nullptr, nullptr, DUL_NOBLOCK,
                                limits.associationSeconds);
  if (cond.bad()) {
    if (cond == DUL_ASSOCIATIONREJECTED) {
      d->noteRejection(params);
    } else {
      OFString text;
      DCMNET_DEBUG("Association Request Failed: " << DimseCondition::dump(text, cond));
    }
    // The association, when one was made, owns the parameters.
    if (d->assoc) {
      ASC_destroyAssociation(&d->assoc);
      d->assoc = nullptr;
    } else {
      ASC_destroyAssociationParameters(&params);
    }
    return cond;
  }
  if (DCM_dcmnetLogger.isEnabledFor(OFLogger::DEBUG_LOG_LEVEL)) {
    OFString text;
    DCMNET_DEBUG("Association Parameters Negotiated:"
                 << OFendl << ASC_dumpParameters(text, d->assoc->params, ASC_ASSOC_AC));
  }
  // The association is negotiated but unusable. d->assoc stays set, so isOpen() is true until the
  // caller releases or aborts it, or the destructor aborts it.
  if (ASC_countAcceptedPresentationContexts(d->assoc->params) == 0) {
    DCMNET_ERROR("No Acceptable Presentation Contexts");
    return NET_EC_NoAcceptablePresentationContexts;
  }
  DCMNET_INFO("Association Accepted (Max Send PDV: " << d->assoc->sendPDVLength << ")");
  return EC_Normal;
}

QString Association::rejection() const {
  return d->rejection;
}

bool Association::isOpen() const {
  return d->assoc != nullptr;
}

T_ASC_PresentationContextID Association::acceptedContext(const char *abstractSyntax) const {
  // Returns 0 when no association is open or the abstract syntax was not accepted.
  return d->assoc ? ASC_findAcceptedPresentationContextID(d->assoc, abstractSyntax) : 0;
}

T_ASC_PresentationContextID Association::bestContext(const char *abstractSyntax,
                                                     const char *transferSyntax) const {
  return d->assoc ? ASC_findAcceptedPresentationContextID(d->assoc, abstractSyntax, transferSyntax)
                  : 0;
}

E_TransferSyntax Association::acceptedSyntax(T_ASC_PresentationContextID context) const {
  T_ASC_PresentationContext accepted;
  // Gives EXS_Unknown when no association is open or the context was not accepted.
  if (!d->assoc || ASC_findAcceptedPresentationContext(d->assoc->params, context, &accepted).bad())
    return EXS_Unknown;
  return DcmXfer(accepted.acceptedTransferSyntax).getXfer();
}

DIC_US Association::nextMessageId() {
  // Returns the current ID and then advances it, so consecutive calls give consecutive IDs; it
  // returns 0 when no association is open.
  return d->assoc ? d->assoc->nextMsgID++ : 0;
}

int Association::messageSeconds() const {
  return d->messageSeconds;
}

OFCondition Association::send(T_ASC_PresentationContextID context, T_DIMSE_Message &message,
                              DcmDataset *data) {
  if (!d->assoc)
    return DIMSE_ILLEGALASSOCIATION;
  logMessage(message, DIMSE_OUTGOING, data, context);
  return DIMSE_sendMessageUsingMemoryData(d->assoc, context, &message, nullptr, data, nullptr,
                                          nullptr);
}

OFCondition Association::receive(Answer &answer) {
  if (!d->assoc)
    return DIMSE_ILLEGALASSOCIATION;
  // Clearing first ensures that a failed receive never leaves the previous message or data set in
  // `answer`.
  std::memset(&answer.message, 0, sizeof answer.message);
  answer.data.reset();
  DcmDataset *detail = nullptr;
  OFCondition cond = DIMSE_receiveCommand(d->assoc, DIMSE_NONBLOCKING, d->messageSeconds,
                                          &answer.context, &answer.message, &detail);
  // The command detail data set is not needed and is deleted at once.
  delete detail;
  if (cond.bad())
    return cond;
  // A data set is read only when the command announces one, such as a pending C-FIND response
  // carrying its identifier.
  if (announcesDataSet(answer.message)) {
    DcmDataset *data = nullptr;
    cond = DIMSE_receiveDataSetInMemory(d->assoc, DIMSE_NONBLOCKING, d->messageSeconds,
                                        &answer.context, &data, nullptr, nullptr);
    // `answer` takes ownership of whatever was read before the condition is checked.
    answer.data.reset(data);
    if (cond.bad())
      return cond;
  }
  logMessage(answer.message, DIMSE_INCOMING, answer.data.get(), answer.context);
  return EC_Normal;
}

OFCondition Association::request(T_ASC_PresentationContextID context, T_DIMSE_Message &request,
                                 DcmDataset *data, Answer &answer,
                                 const std::function<OFCondition(Answer &)> &onEventReport) {
  OFCondition cond = send(context, request, data);
  // N-EVENT-REPORT requests that arrive while waiting for the response go to onEventReport, and
  // its condition decides whether to keep waiting. Without a callback, the event report itself is
  // returned as the answer.
  while (cond.good()) {
    cond = receive(answer);
    if (cond.bad() || answer.message.CommandField != DIMSE_N_EVENT_REPORT_RQ || !onEventReport)
      return cond;
    cond = onEventReport(answer);
  }
  return cond;
}

OFCondition Association::store(T_ASC_PresentationContextID context, T_DIMSE_C_StoreRQ &request,
                               DcmDataset &data, T_DIMSE_C_StoreRSP &response) {
  if (!d->assoc)
    return DIMSE_ILLEGALASSOCIATION;
  DCMNET_INFO("Sending C-STORE Request (MsgID " << request.MessageID << ")");
  DcmDataset *detail = nullptr;
  // DIMSE_storeUser sends the request and data set and waits for the response in one call, bounded
  // by messageSeconds.
  const OFCondition cond =
      DIMSE_storeUser(d->assoc, context, &request, nullptr, &data, nullptr, nullptr,
                      DIMSE_NONBLOCKING, d->messageSeconds, &response, &detail);
  delete detail;
  if (cond.good())
    DCMNET_INFO("Received C-STORE Response (" << DU_cstoreStatusString(response.DimseStatus)
                                              << ")");
  return cond;
}

bool Association::peerSpokeWhileIdle() const {
  // Polls with a zero wait, so it reports only data that is already waiting.
  return d->assoc && ASC_dataWaiting(d->assoc, 0);
}

OFCondition Association::release() {
  if (!d->assoc)
    return EC_Normal;
  DCMNET_INFO("Releasing Association");
  const OFCondition cond = ASC_releaseAssociation(d->assoc);
  if (cond.bad()) {
    OFString text;
    DCMNET_DEBUG("Association Release Failed: " << DimseCondition::dump(text, cond));
    // A peer that does not answer the release gets an abort, so that closing never hangs.
    d->abort();
    return cond;
  }
  ASC_destroyAssociation(&d->assoc);
  d->assoc = nullptr;
  return cond;
}

void Association::abort() {
  if (d->assoc)
    d->abort();
}

namespace {

/// What every response command carries: the request it answers, its status, and whether
/// a data set follows.
struct ResponseHeader {
  DIC_US respondedTo = 0;
  quint16 status = 0;
  bool withData = false;
};

ResponseHeader headerOf(const T_DIMSE_Message &response) {
  // A generic lambda, since every response struct listed here has these three fields.
  const auto header = [](const auto &rsp) {
    return ResponseHeader{rsp.MessageIDBeingRespondedTo, rsp.DimseStatus,
                          rsp.DataSetType != DIMSE_DATASET_NULL};
  };
  switch (response.CommandField) {
  case DIMSE_C_FIND_RSP:
    return header(response.msg.CFindRSP);
  case DIMSE_N_CREATE_RSP:
    return header(response.msg.NCreateRSP);
  case DIMSE_N_SET_RSP:
    return header(response.msg.NSetRSP);
  case DIMSE_N_ACTION_RSP:
    return header(response.msg.NActionRSP);
  case DIMSE_N_DELETE_RSP:
    return header(response.msg.NDeleteRSP);
  default:
    // Any other command, including C-STORE responses, gives a zero ID and status and no data set.
    return {};
  }
}

} // namespace

bool announcesDataSet(const T_DIMSE_Message &message) {
  // An N-EVENT-REPORT request can carry data, so it is checked here; the other requests fall
  // through to headerOf and give false.
  if (message.CommandField == DIMSE_N_EVENT_REPORT_RQ)
    return message.msg.NEventReportRQ.DataSetType != DIMSE_DATASET_NULL;
  return headerOf(message).withData;
}

DIC_US requestIdOf(const T_DIMSE_Message &request) {
  // C-FIND and C-STORE requests are not listed here and give 0.
  switch (request.CommandField) {
  case DIMSE_N_CREATE_RQ:
    return request.msg.NCreateRQ.MessageID;
  case DIMSE_N_SET_RQ:
    return request.msg.NSetRQ.MessageID;
  case DIMSE_N_ACTION_RQ:
    return request.msg.NActionRQ.MessageID;
  case DIMSE_N_DELETE_RQ:
    return request.msg.NDeleteRQ.MessageID;
  default:
    return 0;
  }
}

DIC_US respondedToOf(const T_DIMSE_Message &response) {
  return headerOf(response).respondedTo;
}

quint16 statusOf(const T_DIMSE_Message &response) {
  return headerOf(response).status;
}

} // namespace quendril::dimse
