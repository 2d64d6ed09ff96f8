#include "dimse/StoreUser.h"

#include "dicom/DicomAccess.h"
#include "dimse/Association.h"
#include "dimse/NetworkLimits.h"
#include "imaging/DataError.h"

#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/dcmnet/cond.h>
#include <dcmtk/dcmnet/diutil.h>

#include <cstring>

namespace quendril::dimse {
namespace {

constexpr T_ASC_PresentationContextID kOwnSyntaxContext = 1;
constexpr T_ASC_PresentationContextID kUncompressedContext = 3;

StoreResult failed(StoreFailure failure, const QString &reason,
                   std::optional<quint16> status = std::nullopt) {
  StoreResult r;
  r.failure = failure;
  r.reason = reason;
  r.status = status;
  return r;
}

bool uncompressed(E_TransferSyntax xfer) {
  return xfer == EXS_LittleEndianExplicit || xfer == EXS_LittleEndianImplicit ||
         xfer == EXS_BigEndianExplicit || xfer == EXS_BigEndianImplicit || xfer == EXS_Unknown;
}

/// Why the node refused or broke off the association request, for the error log.
StoreResult refusal(const Association &association, const OFCondition &cond) {
  switch (openFailureOf(cond)) {
  case OpenFailure::Rejected:
    return failed(StoreFailure::Refused,
                  QStringLiteral("association rejected: %1").arg(association.rejection()));
  case OpenFailure::TimedOut:
    return failed(StoreFailure::TimedOut,
                  QStringLiteral("no answer to the association request within %1 s")
                      .arg(networkLimits().associationSeconds));
  case OpenFailure::PeerAborted:
    return failed(StoreFailure::Aborted, conditionText(cond));
  default:
    return failed(StoreFailure::NoConnection, conditionText(cond));
  }
}

/// The node's answer to a C-STORE that came.
StoreResult storeOutcome(quint16 status) {
  StoreResult r;
  r.status = status;
  if (status == STATUS_Success) {
    r.stored = true;
  } else if (isStoreWarning(status)) {
    r.stored = true;
    r.reason = QStringLiteral("stored with warning status ") + statusText(status);
  } else {
    r.failure = StoreFailure::Status;
    r.reason = QStringLiteral("failure status ") + statusText(status);
  }
  return r;
}

} // namespace

bool isStoreWarning(quint16 status) {
  return status == 0xB000 || status == 0xB006 || status == 0xB007;
}

struct StoreUser::Impl {
  StoreNode node;
  Association association;
  /// The SOP class the open association was proposed for, and the image's own syntax
  /// proposed beside the uncompressed ones.
  QString sopClass;
  E_TransferSyntax ownSyntax = EXS_Unknown;
  int opened = 0;

  ~Impl() { closeAssociation(); }

  /// Releases the association (aborting it when the node does not answer the release).
  void closeAssociation() { association.release(); }

  /// Opens an association for images of `sopClassUid` in `syntax`; none on success, else
  /// why not.
  std::optional<StoreResult> open(const QString &sopClassUid, E_TransferSyntax syntax) {
    if (node.port < 1 || node.port > 65535)
      return failed(StoreFailure::NoConnection,
                    QStringLiteral("port %1 is not a TCP port").arg(node.port));
    if (node.host.trimmed().isEmpty())
      return failed(StoreFailure::NoConnection, QStringLiteral("no host address"));
    const QByteArray abstract = sopClassUid.toLatin1();
    association.clearProposals();
    if (!uncompressed(syntax))
      association.propose(abstract.constData(), {DcmXfer(syntax).getXferID()}, kOwnSyntaxContext);
    association.propose(
        abstract.constData(),
        {UID_LittleEndianExplicitTransferSyntax, UID_LittleEndianImplicitTransferSyntax},
        kUncompressedContext);
    const OFCondition cond =
        association.open({node.host.trimmed(), node.port, node.callingAeTitle, node.calledAeTitle});
    if (cond.bad() && cond != NET_EC_NoAcceptablePresentationContexts)
      return refusal(association, cond);
    ++opened;
    sopClass = sopClassUid;
    ownSyntax = syntax;
    if (cond.bad()) {
      closeAssociation();
      return failed(StoreFailure::NoPresentationContext,
                    QStringLiteral("the node accepts no presentation context for %1")
                        .arg(dicom::DicomAccess::uidName(sopClassUid)));
    }
    return std::nullopt;
  }

  /// The association can take this image without asking again: the uncompressed
  /// syntaxes are always proposed, a compressed one only for the image that opened it.
  bool carries(const QString &sopClassUid, E_TransferSyntax syntax) const {
    return association.isOpen() && sopClassUid == sopClass &&
           (uncompressed(syntax) || syntax == ownSyntax);
  }

  /// Makes the pixels writable in the syntax the node accepted on `context`; why not.
  std::optional<StoreResult> convertFor(DcmDataset &data, T_ASC_PresentationContextID context,
                                        E_TransferSyntax syntax) {
    const E_TransferSyntax target = association.acceptedSyntax(context);
    if (data.canWriteXfer(target, syntax))
      return std::nullopt;
    // The node takes only uncompressed pixels: decode them here.
    data.chooseRepresentation(target, nullptr);
    if (data.canWriteXfer(target, syntax))
      return std::nullopt;
    return failed(StoreFailure::NoPresentationContext,
                  QStringLiteral("the image in %1 cannot be converted to %2, which the node "
                                 "accepts")
                      .arg(QString::fromLatin1(DcmXfer(syntax).getXferName()),
                           QString::fromLatin1(DcmXfer(target).getXferName())));
  }

  StoreResult sendImage(DcmDataset &data, const QString &sopClassUid, const QString &instanceUid,
                        E_TransferSyntax syntax) {
    const QByteArray abstract = sopClassUid.toLatin1();
    const T_ASC_PresentationContextID pc =
        association.bestContext(abstract.constData(), DcmXfer(syntax).getXferID());
    if (pc == 0)
      return failed(StoreFailure::NoPresentationContext,
                    QStringLiteral("the node does not accept %1")
                        .arg(dicom::DicomAccess::uidName(sopClassUid)));
    if (auto unusable = convertFor(data, pc, syntax))
      return *unusable;

    T_DIMSE_C_StoreRQ request;
    std::memset(&request, 0, sizeof request);
    request.MessageID = association.nextMessageId();
    OFStandard::strlcpy(request.AffectedSOPClassUID, abstract.constData(),
                        sizeof request.AffectedSOPClassUID);
    OFStandard::strlcpy(request.AffectedSOPInstanceUID, instanceUid.toLatin1().constData(),
                        sizeof request.AffectedSOPInstanceUID);
    request.DataSetType = DIMSE_DATASET_PRESENT;
    request.Priority = DIMSE_PRIORITY_MEDIUM;
    T_DIMSE_C_StoreRSP response;
    std::memset(&response, 0, sizeof response);
    const OFCondition cond = association.store(pc, request, data, response);
    if (cond.good())
      return storeOutcome(response.DimseStatus);
    // The node (or the connection) ended the association, or no answer came in time:
    // abort our side, which also closes the socket, and forget it.
    association.abort();
    if (isTimeOut(cond))
      return failed(
          StoreFailure::TimedOut,
          QStringLiteral("no answer to the C-STORE within %1 s").arg(association.messageSeconds()));
    return failed(
        StoreFailure::Aborted,
        QStringLiteral("association ended before the answer: %1").arg(conditionText(cond)));
  }

  StoreResult store(const dicom::DicomObject &image) {
    DcmDataset *data = dicom::DicomAccess::dataset(image);
    if (!data)
      return failed(StoreFailure::BadImage, QStringLiteral("no data set"));
    const QString sopClassUid = image.sopClassUid().trimmed();
    const QString instanceUid = image.sopInstanceUid().trimmed();
    if (sopClassUid.isEmpty() || instanceUid.isEmpty())
      return failed(StoreFailure::BadImage,
                    QStringLiteral("the image has no SOP class or SOP instance UID"));
    const E_TransferSyntax syntax = data->getOriginalXfer();

    bool reused = false;
    // The node released or aborted an association we kept open between images.
    if (association.peerSpokeWhileIdle())
      association.abort();
    else if (association.isOpen() && !carries(sopClassUid, syntax))
      closeAssociation();
    if (association.isOpen()) {
      reused = true;
    } else if (auto refused = open(sopClassUid, syntax)) {
      return *refused;
    }
    StoreResult r = sendImage(*data, sopClassUid, instanceUid, syntax);
    if (reused && !r.status && r.failure == StoreFailure::Aborted) {
      // The node dropped the association we kept for the batch: open it once more.
      if (auto refused = open(sopClassUid, syntax))
        return *refused;
      r = sendImage(*data, sopClassUid, instanceUid, syntax);
    }
    return r;
  }
};

StoreUser::StoreUser(StoreNode node) : d(std::make_unique<Impl>()) {
  d->node = std::move(node);
}

StoreUser::~StoreUser() = default;

StoreResult StoreUser::store(const dicom::DicomObject &image) {
  return d->store(image);
}

StoreResult StoreUser::storeFile(const QString &path) {
  try {
    const dicom::DicomObject image = dicom::DicomObject::read(path);
    return d->store(image);
  } catch (const imaging::DataError &e) {
    return failed(StoreFailure::BadImage, QString::fromUtf8(e.what()));
  }
}

void StoreUser::close() {
  d->closeAssociation();
}

bool StoreUser::isOpen() const {
  return d->association.isOpen();
}

int StoreUser::associationsOpened() const {
  return d->opened;
}

const StoreNode &StoreUser::node() const {
  return d->node;
}

} // namespace quendril::dimse
