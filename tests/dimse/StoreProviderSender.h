#pragma once
// A storage sender the provider tests drive directly with DCMTK: it can put any SOP
// instance into the request and another into the data set, which no well-behaved
// tool does, and it returns the exact status the provider answered.
#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dimse.h>

#include <QString>

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace quendril::test {

/// One C-STORE request as the sender puts it on the wire.
struct StoreRequest {
  QString sopClass;
  QString sopInstance;
  DcmDataset *dataset = nullptr; ///< not owned
};

/// Opens one association to 127.0.0.1:`port`, sends the requests in order and
/// returns each answered status; std::nullopt for a request that got no answer
/// (association refused or broken).
inline std::vector<std::optional<std::uint16_t>>
sendStores(std::uint16_t port, const std::vector<StoreRequest> &requests) {
  std::vector<std::optional<std::uint16_t>> statuses(requests.size());
  T_ASC_Network *net = nullptr;
  if (ASC_initializeNetwork(NET_REQUESTOR, 0, 30, &net).bad())
    return statuses;
  T_ASC_Parameters *params = nullptr;
  ASC_createAssociationParameters(&params, ASC_DEFAULTMAXPDU);
  ASC_setAPTitles(params, "TESTSENDER", "QUENDRIL", nullptr);
  const QByteArray peer = QStringLiteral("127.0.0.1:%1").arg(port).toLatin1();
  ASC_setPresentationAddresses(params, "localhost", peer.constData());
  const char *syntaxes[] = {UID_LittleEndianExplicitTransferSyntax};
  const QByteArray sopClass = requests.empty() ? QByteArray(UID_ComputedRadiographyImageStorage)
                                               : requests.front().sopClass.toLatin1();
  ASC_addPresentationContext(params, 1, sopClass.constData(), syntaxes, 1);
  T_ASC_Association *assoc = nullptr;
  if (ASC_requestAssociation(net, params, &assoc).good() &&
      ASC_countAcceptedPresentationContexts(assoc->params) == 1) {
    DIC_US messageId = 1;
    for (size_t i = 0; i < requests.size(); ++i) {
      T_DIMSE_C_StoreRQ req;
      std::memset(&req, 0, sizeof req);
      req.MessageID = messageId++;
      const QByteArray cls = requests[i].sopClass.toLatin1();
      const QByteArray inst = requests[i].sopInstance.toLatin1();
      OFStandard::strlcpy(req.AffectedSOPClassUID, cls.constData(), sizeof req.AffectedSOPClassUID);
      OFStandard::strlcpy(req.AffectedSOPInstanceUID, inst.constData(),
                          sizeof req.AffectedSOPInstanceUID);
      req.DataSetType = DIMSE_DATASET_PRESENT;
      req.Priority = DIMSE_PRIORITY_MEDIUM;
      T_DIMSE_C_StoreRSP rsp;
      std::memset(&rsp, 0, sizeof rsp);
      DcmDataset *detail = nullptr;
      const OFCondition cond =
          DIMSE_storeUser(assoc, 1, &req, nullptr, requests[i].dataset, nullptr, nullptr,
                          DIMSE_NONBLOCKING, 30, &rsp, &detail);
      delete detail;
      if (cond.bad())
        break;
      statuses[i] = rsp.DimseStatus;
    }
    ASC_releaseAssociation(assoc);
  }
  if (assoc)
    ASC_destroyAssociation(&assoc);
  else
    ASC_destroyAssociationParameters(&params);
  ASC_dropNetwork(&net);
  return statuses;
}

} // namespace quendril::test
