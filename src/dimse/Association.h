#pragma once
// Inside the network roles only: the one way the workstation holds an association as a
// DICOM service user. Storing on an archive, querying a worklist or an archive, telling
// of a performed procedure step and printing a film all open, negotiate, exchange,
// release and abort here, under the limits of networkLimits(), so that no conversation
// can wait for ever and all of them describe a failure the same way.
//
// The conversation is written to the DICOM library's network log as the library's own
// service users write it (request and negotiated parameters, each message), so that a
// protocol log shows the whole exchange.
#include <QString>

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dimse.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

namespace quendril::dimse {

/// A condition of the DICOM library in words, for a log line or a message; the storage
/// provider describes its conditions with it as well.
QString conditionText(const OFCondition &condition);
/// A DIMSE status as the log writes it: "0xA700".
QString statusText(quint16 status);
/// The peer did not answer in time (as opposed to ending the association).
bool isTimeOut(const OFCondition &condition);

/// The library's AE titles for a side left without one.
inline constexpr const char *kDefaultCallingAe = "ANY-SCU";
inline constexpr const char *kDefaultCalledAe = "ANY-SCP";

/// `title` trimmed, or the library's default for an empty one.
QString titleOr(const QString &title, const char *libraryDefault);

/// Whom an association is for. The texts are sent as they stand.
struct AssociationPeer {
  QString host;
  int port = 0;
  QString callingAe; ///< ours
  QString calledAe;  ///< the peer's
  /// The largest PDU we offer to receive; 0 for the one of networkLimits().
  unsigned maxPduBytes = 0;
};

/// Why an association request ended without an association.
enum class OpenFailure {
  Rejected,     ///< the peer rejected it (see Association::rejection())
  NoContext,    ///< accepted, but none of the proposed presentation contexts
  TimedOut,     ///< no answer to the request within the association time-out
  NoConnection, ///< no TCP connection to the peer
  PeerAborted,  ///< the peer aborted it
  Other,        ///< anything else the library reports
};
OpenFailure openFailureOf(const OFCondition &condition);

/// A command received from the peer, with its data set when it announced one.
struct Answer {
  T_DIMSE_Message message{};
  T_ASC_PresentationContextID context = 0;
  std::unique_ptr<DcmDataset> data;
};

class Association {
public:
  Association();
  ~Association(); ///< aborts an association still open
  Association(const Association &) = delete;
  Association &operator=(const Association &) = delete;

  /// Proposes `abstractSyntax` in `transferSyntaxes` with the next request, under
  /// `id` (an odd number) or, for 0, the next odd number after the last one proposed.
  void propose(const char *abstractSyntax, std::initializer_list<const char *> transferSyntaxes,
               T_ASC_PresentationContextID id = 0);
  /// Forgets the proposals (for an association of another kind of image).
  void clearProposals();

  /// Makes the DICOM library ready for the network (see prepareNetwork) and sets up this
  /// user's side of it; done by open() when not done before.
  OFCondition prepare();
  /// Prepares the network and requests the association, waiting at most the association
  /// time-out. On success the association stands. NET_EC_NoAcceptablePresentationContexts
  /// when the peer accepted none of the proposals: the association then stands, for the
  /// caller to release or abort.
  OFCondition open(const AssociationPeer &peer);
  /// The peer's reasons after DUL_ASSOCIATIONREJECTED ("Result: ..., Source: ..., Reason: ...").
  QString rejection() const;
  bool isOpen() const;

  /// The accepted context of `abstractSyntax` (any transfer syntax); 0 for none.
  T_ASC_PresentationContextID acceptedContext(const char *abstractSyntax) const;
  /// The accepted context of `abstractSyntax` that best carries `transferSyntax`: that
  /// syntax itself, else an uncompressed one; 0 for none.
  T_ASC_PresentationContextID bestContext(const char *abstractSyntax,
                                          const char *transferSyntax) const;
  /// The transfer syntax the peer accepted for `context`.
  E_TransferSyntax acceptedSyntax(T_ASC_PresentationContextID context) const;
  /// The message ID for the next request on this association.
  DIC_US nextMessageId();
  /// How long one message may wait for the peer (networkLimits() at open()).
  int messageSeconds() const;

  /// Sends one message (with `data`, when not null), bounded by the message time-out.
  OFCondition send(T_ASC_PresentationContextID context, T_DIMSE_Message &message, DcmDataset *data);
  /// Waits, bounded by the message time-out, for the peer's next command and reads the
  /// data set it announces.
  OFCondition receive(Answer &answer);
  /// Sends `request` (with `data`) and waits for the answer that is not an event report.
  /// Event reports of the peer that arrive meanwhile go to `onEventReport`, which answers
  /// them; without one, an event report is the answer.
  OFCondition request(T_ASC_PresentationContextID context, T_DIMSE_Message &request,
                      DcmDataset *data, Answer &answer,
                      const std::function<OFCondition(Answer &)> &onEventReport = {});
  /// C-STORE of `data` on `context`: sends the request and waits for the answer.
  OFCondition store(T_ASC_PresentationContextID context, T_DIMSE_C_StoreRQ &request,
                    DcmDataset &data, T_DIMSE_C_StoreRSP &response);

  /// The peer sent something while we sent nothing: it released or aborted an
  /// association we kept open.
  bool peerSpokeWhileIdle() const;
  /// Releases the association, waiting at most the association time-out, and aborts it
  /// when the release fails. Returns the release's condition.
  OFCondition release();
  /// Aborts the association at once (closing the connection).
  void abort();

private:
  struct Impl;
  std::unique_ptr<Impl> d;
};

/// Whether `message` announces a data set after its command.
bool announcesDataSet(const T_DIMSE_Message &message);
/// The message ID of a request; 0 for another command.
DIC_US requestIdOf(const T_DIMSE_Message &request);
/// The request an N-service response answers, and its status.
DIC_US respondedToOf(const T_DIMSE_Message &response);
quint16 statusOf(const T_DIMSE_Message &response);

} // namespace quendril::dimse
