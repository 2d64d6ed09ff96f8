#include "dimse/FindUser.h"

#include "dicom/DicomAccess.h"
#include "dimse/ScuSetup.h"
#include "imaging/DataError.h"

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/diutil.h>
#include <dcmtk/dcmnet/scu.h>

namespace quendril::dimse {
namespace {

[[noreturn]] void fail(const QString &message) {
  throw imaging::DataError(message.toStdString());
}

QString conditionText(const OFCondition &condition) {
  return QString::fromLocal8Bit(condition.text());
}

bool isPending(Uint16 status) {
  return status == 0xFF00 || status == 0xFF01;
}

QString statusText(Uint16 status) {
  return QStringLiteral("0x%1")
      .arg(status, 4, 16, QLatin1Char('0'))
      .toUpper()
      .replace(QLatin1String("0X"), QLatin1String("0x"));
}

/// Why the provider ended the query, in words.
QString failureStatusText(Uint16 status) {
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

/// Collects answers while they are pending and stops at the first final response.
class QueryScu : public DcmSCU {
public:
  OFCondition handleFINDResponse(const T_ASC_PresentationContextID /*presID*/, QRResponse *response,
                                 OFBool &waitForNextResponse) override {
    waitForNextResponse = response != nullptr && isPending(response->m_status);
    return EC_Normal;
  }
};

const char *abstractSyntax(QueryRoot root) {
  return root == QueryRoot::Worklist ? UID_FINDModalityWorklistInformationModel
                                     : UID_FINDPatientRootQueryRetrieveInformationModel;
}

} // namespace

QueryRoot queryRootNamed(const QString &name) {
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

std::vector<dicom::DicomObject> FindUser::run(const dicom::DicomObject &identifier) const {
  const QueryPeer &peer = d->peer;
  const QString where = QStringLiteral("%1 at %2:%3").arg(peer.calledAe, peer.host).arg(peer.port);
  if (peer.host.trimmed().isEmpty())
    fail(QStringLiteral("No host is set for the query provider %1").arg(peer.calledAe));
  if (peer.port <= 0 || peer.port > 65535)
    fail(QStringLiteral("The port %1 of the query provider %2 is not a TCP port")
             .arg(peer.port)
             .arg(peer.calledAe));

  QueryScu scu;
  setUpScu(scu, peer.host, peer.port, peer.calledAe, peer.callingAe);

  OFList<OFString> syntaxes;
  syntaxes.push_back(UID_LittleEndianExplicitTransferSyntax);
  syntaxes.push_back(UID_BigEndianExplicitTransferSyntax);
  syntaxes.push_back(UID_LittleEndianImplicitTransferSyntax);
  scu.addPresentationContext(abstractSyntax(d->root), syntaxes);

  OFCondition cond = scu.initNetwork();
  if (cond.bad())
    fail(QStringLiteral("The network could not be prepared for %1: %2")
             .arg(where, conditionText(cond)));
  cond = scu.negotiateAssociation();
  if (cond == DUL_ASSOCIATIONREJECTED)
    fail(QStringLiteral("%1 rejected the association: it does not accept this station's AE "
                        "title %2 or the %3 query")
             .arg(where, peer.callingAe,
                  d->root == QueryRoot::Worklist ? QStringLiteral("worklist")
                                                 : QStringLiteral("patient")));
  if (cond.bad())
    fail(QStringLiteral("No association with %1: %2").arg(where, conditionText(cond)));
  const T_ASC_PresentationContextID context =
      scu.findPresentationContextID(abstractSyntax(d->root), "");
  if (context == 0) {
    scu.releaseAssociation();
    fail(QStringLiteral("%1 does not offer the %2 query")
             .arg(where)
             .arg(d->root == QueryRoot::Worklist ? QStringLiteral("worklist")
                                                 : QStringLiteral("patient")));
  }

  // The library may change the query keys while sending: it gets a copy.
  DcmDataset keys(*dicom::DicomAccess::dataset(identifier));
  OFList<QRResponse *> responses;
  cond = scu.sendFINDRequest(context, &keys, &responses);
  std::vector<dicom::DicomObject> answers;
  QString failure;
  if (cond.bad())
    failure = QStringLiteral("The query to %1 broke off: %2").arg(where, conditionText(cond));
  Uint16 finalStatus = 0xFFFF;
  bool finalSeen = false;
  for (QRResponse *response : responses) {
    if (isPending(response->m_status)) {
      if (response->m_dataset != nullptr && failure.isEmpty()) {
        dicom::DicomObject answer;
        *dicom::DicomAccess::dataset(answer) = *response->m_dataset;
        answers.push_back(std::move(answer));
      }
    } else {
      finalSeen = true;
      finalStatus = response->m_status;
    }
    delete response;
  }
  if (failure.isEmpty() && !finalSeen)
    failure = QStringLiteral("%1 ended the query without a final response").arg(where);
  if (failure.isEmpty() && finalStatus != 0x0000)
    failure =
        QStringLiteral("The query to %1 failed: %2").arg(where, failureStatusText(finalStatus));

  if (scu.isConnected()) {
    if (failure.isEmpty())
      scu.releaseAssociation();
    else
      scu.abortAssociation();
  }
  if (!failure.isEmpty())
    fail(failure);
  return answers;
}

} // namespace quendril::dimse
