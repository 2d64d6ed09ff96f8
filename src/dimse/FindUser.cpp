/*
 * Runs one blocking C-FIND for a FindUser. run() checks the peer and opens an Association
 * proposing the root's FIND SOP class. It sends the identifier through collectAnswers(), which
 * gathers every pending answer up to a final status, then releases on success or aborts on any
 * failure. Every failure is thrown as a DataError through fail(), so a caller gets either the
 * whole answer list or an exception.
 */
#include "dimse/FindUser.h"

#include "dicom/DicomAccess.h"
#include "dimse/Association.h"
#include "imaging/DataError.h"

#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/diutil.h>

#include <cstring>

namespace quendril::dimse {
namespace {

[[noreturn]] void fail(const QString &message) {
  throw imaging::DataError(message.toStdString());
}

// The two pending statuses of C-FIND; any other status ends the query.
bool isPending(Uint16 status) {
  return status == 0xFF00 || status == 0xFF01;
}

/// Why the provider ended the query, in words.
QString failureStatusText(Uint16 status) {
  // Checked from most to least specific: 0xFE00 exactly, then the 0xA7xx and 0xA9xx families, the
  // single 0x0122, then any 0xCxxx. For example, 0xA702 gives "out of resources (status 0xA702)",
  // and 0xB000 falls through to the generic text.
  if (status == 0xFE00)
    return QStringLiteral("the query was cancelled (status 0xFE00)");
  if ((status & 0xFF00) == 0xA700)
    return QStringLiteral("the provider is out of resources (status %1)").arg(statusText(status));
  if ((status & 0xFF00) == 0xA900)
    return QStringLiteral("the provider does not accept this query (status %1)")
        .arg(statusText(status));
  if (status == 0x0122)
    return QStringLiteral("the provider does not support this query (status 0x0122)");
  if ((status & 0xF000) == 0xC000)
    return QStringLiteral("the provider could not process the query (status %1)")
        .arg(statusText(status));
  return QStringLiteral("the provider answered with status %1").arg(statusText(status));
}

const char *abstractSyntax(QueryRoot root) {
  return root == QueryRoot::Worklist ? UID_FINDModalityWorklistInformationModel
                                     : UID_FINDPatientRootQueryRetrieveInformationModel;
}

} // namespace

QueryRoot queryRootNamed(const QString &name) {
  // No return after the last check: fail() is [[noreturn]] and always throws.
  if (name.compare(QLatin1String("WORKLIST"), Qt::CaseInsensitive) == 0)
    return QueryRoot::Worklist;
  if (name.compare(QLatin1String("PATIENT"), Qt::CaseInsensitive) == 0)
    return QueryRoot::Patient;
  fail(QStringLiteral("Unknown query root \"%1\"").arg(name));
}

struct FindUser::Impl {
  QueryRoot root;
  QueryPeer peer;
};

FindUser::FindUser(QueryRoot root, QueryPeer peer)
    : d(std::make_unique<Impl>(Impl{root, std::move(peer)})) {}

FindUser::~FindUser() = default;

namespace {

QString rootName(QueryRoot root) {
  return root == QueryRoot::Worklist ? QStringLiteral("worklist") : QStringLiteral("patient");
}

/// What came back for one C-FIND: every answer while the provider said "pending", and
/// the status that ended the query.
struct QueryAnswers {
  std::vector<dicom::DicomObject> pending;
  // 0xFFFF stays only when the exchange broke off before a final response; run() then reports the
  // condition instead of this status.
  Uint16 finalStatus = 0xFFFF;
};

/// Sends the C-FIND with `keys` and collects the answers up to the final response; the
/// condition that broke the exchange off (no answer in time, the association ended, another
/// message than a C-FIND response), if any.
OFCondition collectAnswers(Association &association, T_ASC_PresentationContextID context,
                           const char *abstract, DcmDataset &keys, QueryAnswers &answers) {
  T_DIMSE_Message request;
  std::memset(&request, 0, sizeof request);
  // Zeroing first leaves every field not filled below unset.
  request.CommandField = DIMSE_C_FIND_RQ;
  T_DIMSE_C_FindRQ &find = request.msg.CFindRQ;
  find.MessageID = association.nextMessageId();
  OFStandard::strlcpy(find.AffectedSOPClassUID, abstract, sizeof find.AffectedSOPClassUID);
  find.DataSetType = DIMSE_DATASET_PRESENT;
  find.Priority = DIMSE_PRIORITY_MEDIUM;
  OFCondition cond = association.send(context, request, &keys);
  // The loop ends on a failed send or receive, on any command other than a C-FIND response, or on
  // the first status that is not pending.
  while (cond.good()) {
    Answer answer;
    cond = association.receive(answer);
    if (cond.bad())
      break;
    if (answer.message.CommandField != DIMSE_C_FIND_RSP) {
      cond = DIMSE_BADCOMMANDTYPE;
      break;
    }
    const Uint16 status = statusOf(answer.message);
    if (!isPending(status)) {
      answers.finalStatus = status;
      break;
    }
    // A pending response without a data set adds nothing. Each answer is copied into a DicomObject
    // of its own, so it outlives the Answer.
    if (answer.data) {
      dicom::DicomObject found;
      *dicom::DicomAccess::dataset(found) = *answer.data;
      answers.pending.push_back(std::move(found));
    }
  }
  return cond;
}

} // namespace

std::vector<dicom::DicomObject> FindUser::run(const dicom::DicomObject &identifier) const {
  const QueryPeer &peer = d->peer;
  const QString where = QStringLiteral("%1 at %2:%3").arg(peer.calledAe, peer.host).arg(peer.port);
  // Checked before any network work, so a bad configuration fails at once with a message naming
  // the provider.
  if (peer.host.trimmed().isEmpty())
    fail(QStringLiteral("No host is set for the query provider %1").arg(peer.calledAe));
  if (peer.port <= 0 || peer.port > 65535)
    fail(QStringLiteral("The port %1 of the query provider %2 is not a TCP port")
             .arg(peer.port)
             .arg(peer.calledAe));

  const char *abstract = abstractSyntax(d->root);
  Association association;
  association.propose(abstract,
                      {UID_LittleEndianExplicitTransferSyntax, UID_BigEndianExplicitTransferSyntax,
                       UID_LittleEndianImplicitTransferSyntax});
  OFCondition cond = association.prepare();
  if (cond.bad())
    fail(QStringLiteral("The network could not be prepared for %1: %2")
             .arg(where, conditionText(cond)));
  cond =
      association.open({peer.host.trimmed(), peer.port, titleOr(peer.callingAe, kDefaultCallingAe),
                        titleOr(peer.calledAe, kDefaultCalledAe)});
  // A rejection gets its own message. Every other bad condition takes the generic message below,
  // including the case where none of the proposals was accepted; the Association's destructor
  // aborts an association that still stands.
  if (cond == DUL_ASSOCIATIONREJECTED)
    fail(QStringLiteral("%1 rejected the association: it does not accept this station's AE "
                        "title %2 or the %3 query")
             .arg(where, peer.callingAe, rootName(d->root)));
  if (cond.bad())
    fail(QStringLiteral("No association with %1: %2").arg(where, conditionText(cond)));
  const T_ASC_PresentationContextID context = association.acceptedContext(abstract);
  // No accepted context for the root's class: the standing association is released before
  // throwing.
  if (context == 0) {
    association.release();
    fail(QStringLiteral("%1 does not offer the %2 query").arg(where).arg(rootName(d->root)));
  }

  // The library may change the query keys while sending: it gets a copy.
  DcmDataset keys(*dicom::DicomAccess::dataset(identifier));
  QueryAnswers answers;
  cond = collectAnswers(association, context, abstract, keys, answers);
  QString failure;
  if (cond.bad())
    failure = QStringLiteral("The query to %1 broke off: %2").arg(where, conditionText(cond));
  else if (answers.finalStatus != 0x0000)
    failure = QStringLiteral("The query to %1 failed: %2")
                  .arg(where, failureStatusText(answers.finalStatus));

  // A failed exchange is aborted rather than released, and any answers already collected are
  // dropped with the exception.
  if (failure.isEmpty())
    association.release();
  else
    association.abort();
  if (!failure.isEmpty())
    fail(failure);
  // Reached only with final status 0x0000; the collected answers are moved out.
  return std::move(answers.pending);
}

} // namespace quendril::dimse
