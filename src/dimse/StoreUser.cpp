#include "dimse/StoreUser.h"

#include "dicom/DicomAccess.h"
#include "dimse/NetworkLimits.h"
#include "imaging/DataError.h"

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dimse.h>
#include <dcmtk/dcmnet/diutil.h>
#include <dcmtk/oflog/oflog.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace quendril::dimse {
namespace {

constexpr T_ASC_PresentationContextID kOwnSyntaxContext = 1;
constexpr T_ASC_PresentationContextID kUncompressedContext = 3;

void quietNetworkLog() {
  static std::once_flag once;
  // DCMTK tells of refused and aborted associations on the console; the caller hears
  // of them in the result instead, and logs them in the workstation's error log.
  std::call_once(once, [] {
    for (const char *name : {"dcmtk.dcmnet", "dcmtk.dcmnet.dul", "dcmtk.dcmnet.asc"})
      OFLog::getLogger(name).setLogLevel(OFLogger::FATAL_LOG_LEVEL);
  });
}

QString text(const OFCondition &cond) {
  return QString::fromLatin1(cond.text());
}

StoreResult failed(StoreFailure failure, const QString &reason,
                   std::optional<quint16> status = std::nullopt) {
  StoreResult r;
  r.failure = failure;
  r.reason = reason;
  r.status = status;
  return r;
}

/// A condition of the association layer after the request went out: the node (or the
/// connection) ended the association, or no answer came in time.
StoreFailure classifyExchange(const OFCondition &cond) {
  if (cond == DIMSE_NODATAAVAILABLE || cond == DUL_READTIMEOUT)
    return StoreFailure::TimedOut;
  return StoreFailure::Aborted;
}

QString hex4(quint16 value) {
  return QStringLiteral("0x") + QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper();
}

bool uncompressed(E_TransferSyntax xfer) {
  return xfer == EXS_LittleEndianExplicit || xfer == EXS_LittleEndianImplicit ||
         xfer == EXS_BigEndianExplicit || xfer == EXS_BigEndianImplicit || xfer == EXS_Unknown;
}

} // namespace

bool isStoreWarning(quint16 status) {
  return status == 0xB000 || status == 0xB006 || status == 0xB007;
}

struct StoreUser::Impl {
  StoreNode node;
  T_ASC_Network *net = nullptr;
  T_ASC_Association *assoc = nullptr;
  /// The SOP class the open association was proposed for, and the image's own syntax
  /// proposed beside the uncompressed ones.
  QString sopClass;
  E_TransferSyntax ownSyntax = EXS_Unknown;
  int opened = 0;

  ~Impl() {
    closeAssociation();
    if (net)
      ASC_dropNetwork(&net);
  }

  void closeAssociation() {
    if (!assoc)
      return;
    // The release waits for the node's answer within the association time-out; a node
    // that does not answer gets an abort, so that close() never hangs.
    const OFCondition cond = ASC_releaseAssociation(assoc);
    if (cond.bad())
      ASC_abortAssociation(assoc);
    ASC_destroyAssociation(&assoc);
    assoc = nullptr;
  }

  /// The association ended under us (aborted by the node, connection lost, time-out):
  /// abort our side, which also closes the socket, and forget it.
  void forget() {
    if (!assoc)
      return;
    ASC_abortAssociation(assoc);
    ASC_destroyAssociation(&assoc);
    assoc = nullptr;
  }

  std::optional<StoreResult> open(const QString &sopClassUid, E_TransferSyntax syntax) {
    prepareNetwork();
    quietNetworkLog();
    const NetworkLimits limits = networkLimits();
    if (node.port < 1 || node.port > 65535)
      return failed(StoreFailure::NoConnection,
                    QStringLiteral("port %1 is not a TCP port").arg(node.port));
    if (node.host.trimmed().isEmpty())
      return failed(StoreFailure::NoConnection, QStringLiteral("no host address"));
    if (!net) {
      const OFCondition cond =
          ASC_initializeNetwork(NET_REQUESTOR, 0, limits.associationSeconds, &net);
      if (cond.bad())
        return failed(StoreFailure::NoConnection, text(cond));
    }
    T_ASC_Parameters *params = nullptr;
    OFCondition cond = ASC_createAssociationParameters(&params, long(limits.maxPduBytes));
    if (cond.bad())
      return failed(StoreFailure::NoConnection, text(cond));
    const QByteArray calling = node.callingAeTitle.toLatin1();
    const QByteArray called = node.calledAeTitle.toLatin1();
    ASC_setAPTitles(params, calling.constData(), called.constData(), nullptr);
    const QByteArray peer =
        QStringLiteral("%1:%2").arg(node.host.trimmed()).arg(node.port).toLatin1();
    ASC_setPresentationAddresses(params, OFStandard::getHostName().c_str(), peer.constData());

    const QByteArray abstract = sopClassUid.toLatin1();
    if (!uncompressed(syntax)) {
      const char *own[] = {DcmXfer(syntax).getXferID()};
      ASC_addPresentationContext(params, kOwnSyntaxContext, abstract.constData(), own, 1);
    }
    const char *plain[] = {UID_LittleEndianExplicitTransferSyntax,
                           UID_LittleEndianImplicitTransferSyntax};
    ASC_addPresentationContext(params, kUncompressedContext, abstract.constData(), plain, 2);

    cond = ASC_requestAssociation(net, params, &assoc, nullptr, nullptr, DUL_NOBLOCK,
                                  limits.associationSeconds);
    if (cond.bad()) {
      StoreResult r;
      if (cond == DUL_ASSOCIATIONREJECTED) {
        T_ASC_RejectParameters rej;
        ASC_getRejectParameters(params, &rej);
        OFString why;
        ASC_printRejectParameters(why, &rej);
        r = failed(
            StoreFailure::Refused,
            QStringLiteral("association rejected: %1").arg(QString::fromLatin1(why.c_str())));
      } else if (cond == DUL_READTIMEOUT) {
        r = failed(StoreFailure::TimedOut,
                   QStringLiteral("no answer to the association request within %1 s")
                       .arg(limits.associationSeconds));
      } else if (cond == DUL_PEERABORTEDASSOCIATION) {
        r = failed(StoreFailure::Aborted, text(cond));
      } else {
        r = failed(StoreFailure::NoConnection, text(cond));
      }
      if (assoc) {
        ASC_destroyAssociation(&assoc);
        assoc = nullptr;
      } else {
        ASC_destroyAssociationParameters(&params);
      }
      return r;
    }
    ++opened;
    sopClass = sopClassUid;
    ownSyntax = syntax;
    if (ASC_countAcceptedPresentationContexts(assoc->params) == 0) {
      closeAssociation();
      return failed(StoreFailure::NoPresentationContext,
                    QStringLiteral("the node accepts no presentation context for %1")
                        .arg(dicom::DicomAccess::uidName(sopClassUid)));
    }
    return std::nullopt;
  }

  /// The association can take this image without asking again: the uncompressed
  /// syntaxes are always proposed, a compressed one only for the image that opened it.
  bool fits(const QString &sopClassUid, E_TransferSyntax syntax) const {
    return assoc && sopClassUid == sopClass && (uncompressed(syntax) || syntax == ownSyntax);
  }

  /// The node released or aborted an association we kept open between images.
  bool droppedWhileIdle() { return assoc && ASC_dataWaiting(assoc, 0); }

  StoreResult sendOn(DcmDataset &data, const QString &sopClassUid, const QString &instanceUid,
                     E_TransferSyntax syntax) {
    const QByteArray abstract = sopClassUid.toLatin1();
    const T_ASC_PresentationContextID pc = ASC_findAcceptedPresentationContextID(
        assoc, abstract.constData(), DcmXfer(syntax).getXferID());
    if (pc == 0)
      return failed(StoreFailure::NoPresentationContext,
                    QStringLiteral("the node does not accept %1")
                        .arg(dicom::DicomAccess::uidName(sopClassUid)));
    T_ASC_PresentationContext context;
    ASC_findAcceptedPresentationContext(assoc->params, pc, &context);
    const E_TransferSyntax target = DcmXfer(context.acceptedTransferSyntax).getXfer();
    if (!data.canWriteXfer(target, syntax)) {
      // The node takes only uncompressed pixels: decode them here.
      data.chooseRepresentation(target, nullptr);
      if (!data.canWriteXfer(target, syntax))
        return failed(StoreFailure::NoPresentationContext,
                      QStringLiteral("the image in %1 cannot be converted to %2, which the node "
                                     "accepts")
                          .arg(QString::fromLatin1(DcmXfer(syntax).getXferName()),
                               QString::fromLatin1(DcmXfer(target).getXferName())));
    }

    T_DIMSE_C_StoreRQ request;
    std::memset(&request, 0, sizeof request);
    request.MessageID = assoc->nextMsgID++;
    OFStandard::strlcpy(request.AffectedSOPClassUID, abstract.constData(),
                        sizeof request.AffectedSOPClassUID);
    OFStandard::strlcpy(request.AffectedSOPInstanceUID, instanceUid.toLatin1().constData(),
                        sizeof request.AffectedSOPInstanceUID);
    request.DataSetType = DIMSE_DATASET_PRESENT;
    request.Priority = DIMSE_PRIORITY_MEDIUM;
    T_DIMSE_C_StoreRSP response;
    std::memset(&response, 0, sizeof response);
    DcmDataset *detail = nullptr;
    const int messageSeconds = networkLimits().messageSeconds;
    const OFCondition cond = DIMSE_storeUser(assoc, pc, &request, nullptr, &data, nullptr, nullptr,
                                             DIMSE_NONBLOCKING, messageSeconds, &response, &detail);
    delete detail;
    if (cond.bad()) {
      const StoreFailure why = classifyExchange(cond);
      forget();
      if (why == StoreFailure::TimedOut)
        return failed(why,
                      QStringLiteral("no answer to the C-STORE within %1 s").arg(messageSeconds));
      return failed(why, QStringLiteral("association ended before the answer: %1").arg(text(cond)));
    }
    StoreResult r;
    r.status = response.DimseStatus;
    if (response.DimseStatus == STATUS_Success) {
      r.stored = true;
    } else if (isStoreWarning(response.DimseStatus)) {
      r.stored = true;
      r.reason = QStringLiteral("stored with warning status ") + hex4(response.DimseStatus);
    } else {
      r.failure = StoreFailure::Status;
      r.reason = QStringLiteral("failure status ") + hex4(response.DimseStatus);
    }
    return r;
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
    if (assoc && droppedWhileIdle())
      forget();
    else if (assoc && !fits(sopClassUid, syntax))
      closeAssociation();
    if (assoc) {
      reused = true;
    } else if (auto refused = open(sopClassUid, syntax)) {
      return *refused;
    }
    StoreResult r = sendOn(*data, sopClassUid, instanceUid, syntax);
    if (reused && !r.status && r.failure == StoreFailure::Aborted) {
      // The node dropped the association we kept for the batch: open it once more.
      if (auto refused = open(sopClassUid, syntax))
        return *refused;
      r = sendOn(*data, sopClassUid, instanceUid, syntax);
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
  return d->assoc != nullptr;
}

int StoreUser::associationsOpened() const {
  return d->opened;
}

const StoreNode &StoreUser::node() const {
  return d->node;
}

} // namespace quendril::dimse
