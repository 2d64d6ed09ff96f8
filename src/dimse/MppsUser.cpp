/*
 * Sends one N-CREATE or N-SET of a Modality Performed Procedure Step per call, each on a new
 * Association. create() and set() only fill the request command and hand it to Impl::exchange().
 * That method checks the step UID, opens and negotiates through open(), copies the data set, and
 * lets sendAndReceive() classify the answer. Every outcome is returned as an MppsResult, never
 * thrown, with a failure kind, the node's status when one came and a reason for the log.
 */
#include "dimse/MppsUser.h"

#include "dicom/DicomAccess.h"
#include "dimse/Association.h"
#include "dimse/NetworkLimits.h"

#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/cond.h>
#include <dcmtk/dcmnet/diutil.h>

#include <cstring>

namespace quendril::dimse {
namespace {

// Builds a failed result; the status is set only when the node actually answered.
MppsResult failed(MppsFailure failure, const QString &reason,
                  std::optional<quint16> status = std::nullopt) {
  MppsResult r;
  r.failure = failure;
  r.reason = reason;
  r.status = status;
  return r;
}

/// A condition after the association stood: no answer in time, or the connection ended.
MppsResult exchangeFailure(const Association &association, const OFCondition &cond,
                           const char *message) {
  // A time-out is reported with the message time-out the association used. Any other bad condition
  // counts as the association having ended.
  if (isTimeOut(cond))
    return failed(MppsFailure::TimedOut, QStringLiteral("no answer to the %1 within %2 s")
                                             .arg(QLatin1String(message))
                                             .arg(association.messageSeconds()));
  return failed(MppsFailure::Aborted, QStringLiteral("the association ended before the answer "
                                                     "to the %1: %2")
                                          .arg(QLatin1String(message), conditionText(cond)));
}

} // namespace

bool isMppsWarning(quint16 status) {
  // Success (0) is excluded explicitly, so a status counts as a warning only when it is nonzero
  // and the library's warning test accepts it.
  return status != 0 && DICOM_WARNING_STATUS(status);
}

// Each message has an association of its own.
constexpr DIC_US kDimseMessageId = 1;

struct MppsUser::Impl {
  MppsNode node;

  QString where() const {
    return QStringLiteral("%1 at %2:%3").arg(node.calledAeTitle, node.host).arg(node.port);
  }

  /// Why the association request for one message failed.
  MppsResult refusal(const OFCondition &cond) const {
    // PeerAborted and Other both fall to the default and are reported as Aborted.
    switch (openFailureOf(cond)) {
    case OpenFailure::Rejected:
      return failed(MppsFailure::Refused,
                    QStringLiteral("%1 rejected the association (calling AE title %2)")
                        .arg(where(), node.callingAeTitle));
    case OpenFailure::NoContext:
      return failed(MppsFailure::NotOffered,
                    QStringLiteral("%1 does not take performed procedure steps").arg(where()));
    case OpenFailure::TimedOut:
      return failed(MppsFailure::TimedOut,
                    QStringLiteral("%1 did not answer the association request within %2 s")
                        .arg(where())
                        .arg(networkLimits().associationSeconds));
    case OpenFailure::NoConnection:
      return failed(MppsFailure::NoConnection,
                    QStringLiteral("no connection to %1: %2").arg(where(), conditionText(cond)));
    default:
      return failed(
          MppsFailure::Aborted,
          QStringLiteral("the association with %1 failed: %2").arg(where(), conditionText(cond)));
    }
  }

  /// The association for one message; none on success, else why not.
  std::optional<MppsResult> open(Association &association) {
    const QString host = node.host.trimmed();
    // Host and port are checked before any network work and reported as NotSent.
    if (host.isEmpty())
      return failed(MppsFailure::NotSent, QStringLiteral("no host address for %1").arg(where()));
    if (node.port < 1 || node.port > 65535)
      return failed(MppsFailure::NotSent,
                    QStringLiteral("port %1 is not a TCP port").arg(node.port));
    // Only the two little-endian transfer syntaxes are proposed for the procedure step class.
    association.propose(
        UID_ModalityPerformedProcedureStepSOPClass,
        {UID_LittleEndianExplicitTransferSyntax, UID_LittleEndianImplicitTransferSyntax});
    OFCondition cond = association.prepare();
    if (cond.bad())
      return failed(MppsFailure::NoConnection,
                    QStringLiteral("the network cannot be used: %1").arg(conditionText(cond)));
    cond = association.open({host, node.port, titleOr(node.callingAeTitle, kDefaultCallingAe),
                             titleOr(node.calledAeTitle, kDefaultCalledAe)});
    // The association can stand even on a bad condition (none of the proposals accepted), so it is
    // aborted before the failure is described.
    if (cond.bad()) {
      association.abort();
      return refusal(cond);
    }
    return std::nullopt;
  }

  /// Sends `request` with `data` and waits for the answer of the same message.
  MppsResult exchange(T_DIMSE_Message &request, const dicom::DicomObject &object,
                      T_DIMSE_Command expected, const char *message, const QString &stepUid) {
    // Checked before connecting, so a step UID that fails the check costs no association.
    if (!dicom::isSafeUid(stepUid))
      return failed(MppsFailure::NotSent,
                    QStringLiteral("\"%1\" is not a procedure step UID").arg(stepUid));
    Association association;
    if (auto refused = open(association))
      return *refused;
    const T_ASC_PresentationContextID pc =
        association.acceptedContext(UID_ModalityPerformedProcedureStepSOPClass);
    // No accepted context for the class: the standing association is released and NotOffered is
    // reported.
    if (pc == 0) {
      association.release();
      return failed(MppsFailure::NotOffered,
                    QStringLiteral("%1 does not take performed procedure steps").arg(where()));
    }
    // The library may change the data set while sending: it gets a copy.
    DcmDataset data(*dicom::DicomAccess::dataset(object));
    MppsResult result = sendAndReceive(association, pc, request, &data, expected, message, stepUid);
    // After a time-out or a broken exchange the association is aborted, because a release would
    // wait again on a peer that did not answer. A failure status still ends in an orderly release.
    if (result.failure == MppsFailure::TimedOut || result.failure == MppsFailure::Aborted)
      association.abort();
    else
      association.release();
    return result;
  }

  MppsResult sendAndReceive(Association &association, T_ASC_PresentationContextID pc,
                            T_DIMSE_Message &request, DcmDataset *data, T_DIMSE_Command expected,
                            const char *message, const QString &stepUid) {
    Answer answer;
    // No event report handler is passed, so an event report from the node becomes the answer and
    // is caught by the command check below.
    const OFCondition cond = association.request(pc, request, data, answer);
    if (cond.bad())
      return exchangeFailure(association, cond, message);
    if (answer.message.CommandField != expected)
      return failed(MppsFailure::Aborted, QStringLiteral("%1 answered the %2 with another message")
                                              .arg(where(), QLatin1String(message)));
    // The node may echo the attributes it keeps; they are not needed here.
    const DIC_US respondedTo = respondedToOf(answer.message);
    const quint16 status = statusOf(answer.message);
    // Every request uses message ID 1, because each association carries a single message. A
    // response to any other ID is treated as Aborted.
    if (respondedTo != kDimseMessageId)
      return failed(MppsFailure::Aborted,
                    QStringLiteral("%1 answered another request (%2 instead of %3)")
                        .arg(where())
                        .arg(respondedTo)
                        .arg(kDimseMessageId));
    // Example: status 0 is delivered with an empty reason and warning() false. A warning status is
    // delivered with a reason and warning() true. Any other status is a Status failure that
    // carries it.
    if (status == STATUS_Success || isMppsWarning(status)) {
      MppsResult r;
      r.status = status;
      if (status != STATUS_Success)
        r.reason = QStringLiteral("%1 of %2 done with warning status %3")
                       .arg(QLatin1String(message), stepUid, statusText(status));
      return r;
    }
    return failed(MppsFailure::Status,
                  QStringLiteral("%1 answered the %2 of %3 with failure status %4")
                      .arg(where(), QLatin1String(message), stepUid, statusText(status)),
                  status);
  }
};

MppsUser::MppsUser(MppsNode node) : d(std::make_unique<Impl>()) {
  // The node is stored as given; its host is trimmed and its titles defaulted only when an
  // association is opened.
  d->node = std::move(node);
}

MppsUser::~MppsUser() = default;

MppsResult MppsUser::create(const QString &stepUid, const dicom::DicomObject &attributes) {
  T_DIMSE_Message request;
  std::memset(&request, 0, sizeof request);
  request.CommandField = DIMSE_N_CREATE_RQ;
  T_DIMSE_N_CreateRQ &r = request.msg.NCreateRQ;
  r.MessageID = kDimseMessageId;
  OFStandard::strlcpy(r.AffectedSOPClassUID, UID_ModalityPerformedProcedureStepSOPClass,
                      sizeof r.AffectedSOPClassUID);
  // The workstation names the step, so that the N-SET can follow even when the answer
  // to the N-CREATE is lost.
  OFStandard::strlcpy(r.AffectedSOPInstanceUID, stepUid.toLatin1().constData(),
                      sizeof r.AffectedSOPInstanceUID);
  // Marks the Affected SOP Instance UID as present in the command, so the step is created under
  // the workstation's UID.
  r.opts = O_NCREATE_AFFECTEDSOPINSTANCEUID;
  r.DataSetType = DIMSE_DATASET_PRESENT;
  // An N-CREATE response is expected; the step UID is passed again for the UID check and the
  // reason texts.
  return d->exchange(request, attributes, DIMSE_N_CREATE_RSP, "N-CREATE", stepUid);
}

MppsResult MppsUser::set(const QString &stepUid, const dicom::DicomObject &modifications) {
  T_DIMSE_Message request;
  std::memset(&request, 0, sizeof request);
  request.CommandField = DIMSE_N_SET_RQ;
  T_DIMSE_N_SetRQ &r = request.msg.NSetRQ;
  r.MessageID = kDimseMessageId;
  OFStandard::strlcpy(r.RequestedSOPClassUID, UID_ModalityPerformedProcedureStepSOPClass,
                      sizeof r.RequestedSOPClassUID);
  // The UID is copied as Latin-1 within the field's size and addresses the same instance as the
  // N-CREATE.
  OFStandard::strlcpy(r.RequestedSOPInstanceUID, stepUid.toLatin1().constData(),
                      sizeof r.RequestedSOPInstanceUID);
  r.DataSetType = DIMSE_DATASET_PRESENT;
  // Same path as create(): its own association, message ID 1, and an N-SET response expected.
  return d->exchange(request, modifications, DIMSE_N_SET_RSP, "N-SET", stepUid);
}

} // namespace quendril::dimse
