#include "dimse/PrintUser.h"

#include "dimse/NetworkLimits.h"

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/diutil.h>
#include <dcmtk/dcmnet/scu.h>

#include <algorithm>
#include <cstring>

namespace quendril::dimse {

PrintError::PrintError(PrintFailure failure, const QString &description, const QString &step,
                       quint16 status)
    : imaging::DataError(description.toStdString()), failure_(failure), step_(step),
      status_(status) {}

namespace {

const char *const kSteps[] = {"N-CREATE Basic Film Session",     "N-CREATE Basic Film Box",
                              "N-SET Basic Grayscale Image Box", "N-ACTION Basic Film Box",
                              "N-DELETE Basic Film Box",         "N-DELETE Basic Film Session"};
enum Step { CreateSession, CreateFilmBox, SetImageBox, PrintFilmBox, DeleteFilmBox, DeleteSession };

// The DIMSE calls of DcmSCU that are not public: the N-services of print management
// are sent and answered with them.
class PrintScu : public DcmSCU {
public:
  using DcmSCU::receiveDIMSECommand;
  using DcmSCU::receiveDIMSEDataset;
  using DcmSCU::sendDIMSEMessage;
};

bool isWarning(quint16 status) {
  return DICOM_WARNING_STATUS(status);
}

QString hex(quint16 status) {
  return QStringLiteral("0x%1")
      .arg(status, 4, 16, QLatin1Char('0'))
      .toUpper()
      .replace(QLatin1String("0X"), QLatin1String("0x"));
}

QString conditionText(const OFCondition &cond) {
  return QString::fromLocal8Bit(cond.text());
}

/// A failed exchange after the association stood.
PrintError exchangeError(const OFCondition &cond, const QString &step) {
  const int seconds = networkLimits().messageSeconds;
  if (cond == DIMSE_NODATAAVAILABLE || cond == DUL_READTIMEOUT)
    return PrintError(
        PrintFailure::TimedOut,
        QStringLiteral("%1: the printer did not answer within %2 seconds").arg(step).arg(seconds),
        step);
  return PrintError(PrintFailure::ConnectionLost,
                    QStringLiteral("%1: the connection to the printer was lost (%2)")
                        .arg(step, conditionText(cond)),
                    step);
}

/// Puts a text value into a data set, refusing what the dictionary refuses.
void putText(DcmItem &item, const DcmTagKey &key, const QString &value) {
  const OFCondition cond = item.putAndInsertString(DcmTag(key), value.toLatin1().constData());
  if (cond.bad())
    throw PrintError(PrintFailure::Settings,
                     QStringLiteral("The value \"%1\" of (%2,%3) cannot be sent: %4")
                         .arg(value)
                         .arg(key.getGroup(), 4, 16, QLatin1Char('0'))
                         .arg(key.getElement(), 4, 16, QLatin1Char('0'))
                         .arg(conditionText(cond)));
}

} // namespace

struct PrintUser::Impl {
  QString host, port, calling, called;
  PrintScu scu;
  T_ASC_PresentationContextID presId = 0;
  DIC_US nextId = 1;
  OFString sessionUid, filmBoxUid, imageBoxUid, imageBoxClass;
  QString displayFormat = QStringLiteral("STANDARD\\1,1");
  QString orientation, filmSize;
  QList<QPair<dicom::Tag, QString>> filmBoxExtras;
  QStringList notes;
  bool printed = false;

  struct Reply {
    quint16 status = 0;
    OFString affectedUid;
    std::unique_ptr<DcmDataset> data;
  };

  [[noreturn]] void fail(PrintError error) {
    abortQuietly();
    throw error;
  }

  void abortQuietly() {
    if (scu.isConnected())
      scu.abortAssociation();
  }

  /// Sends one request and waits for its answer; event reports of the printer that
  /// arrive meanwhile are acknowledged.
  Reply exchange(T_DIMSE_Message &request, DcmDataset *data, T_DIMSE_Command expected, Step step) {
    const QString name = QString::fromLatin1(kSteps[step]);
    DIC_US id = 0;
    switch (request.CommandField) {
    case DIMSE_N_CREATE_RQ:
      id = request.msg.NCreateRQ.MessageID;
      break;
    case DIMSE_N_SET_RQ:
      id = request.msg.NSetRQ.MessageID;
      break;
    case DIMSE_N_ACTION_RQ:
      id = request.msg.NActionRQ.MessageID;
      break;
    case DIMSE_N_DELETE_RQ:
      id = request.msg.NDeleteRQ.MessageID;
      break;
    default:
      break;
    }
    OFCondition cond = scu.sendDIMSEMessage(presId, &request, data);
    if (cond.bad())
      fail(exchangeError(cond, name));
    for (;;) {
      T_DIMSE_Message answer;
      std::memset(&answer, 0, sizeof(answer));
      T_ASC_PresentationContextID answerPc = 0;
      DcmDataset *detail = nullptr;
      cond = scu.receiveDIMSECommand(&answerPc, &answer, &detail);
      delete detail;
      if (cond.bad())
        fail(exchangeError(cond, name));
      Reply reply;
      const bool withData = [&] {
        switch (answer.CommandField) {
        case DIMSE_N_CREATE_RSP:
          return answer.msg.NCreateRSP.DataSetType != DIMSE_DATASET_NULL;
        case DIMSE_N_SET_RSP:
          return answer.msg.NSetRSP.DataSetType != DIMSE_DATASET_NULL;
        case DIMSE_N_ACTION_RSP:
          return answer.msg.NActionRSP.DataSetType != DIMSE_DATASET_NULL;
        case DIMSE_N_DELETE_RSP:
          return answer.msg.NDeleteRSP.DataSetType != DIMSE_DATASET_NULL;
        case DIMSE_N_EVENT_REPORT_RQ:
          return answer.msg.NEventReportRQ.DataSetType != DIMSE_DATASET_NULL;
        default:
          return false;
        }
      }();
      if (withData) {
        DcmDataset *received = nullptr;
        cond = scu.receiveDIMSEDataset(&answerPc, &received);
        if (cond.bad())
          fail(exchangeError(cond, name));
        reply.data.reset(received);
      }
      if (answer.CommandField == DIMSE_N_EVENT_REPORT_RQ) {
        // The printer tells of its state (film low, ...); it waits for our answer.
        T_DIMSE_Message ack;
        std::memset(&ack, 0, sizeof(ack));
        ack.CommandField = DIMSE_N_EVENT_REPORT_RSP;
        T_DIMSE_N_EventReportRSP &r = ack.msg.NEventReportRSP;
        const T_DIMSE_N_EventReportRQ &e = answer.msg.NEventReportRQ;
        r.MessageIDBeingRespondedTo = e.MessageID;
        OFStandard::strlcpy(r.AffectedSOPClassUID, e.AffectedSOPClassUID,
                            sizeof(r.AffectedSOPClassUID));
        OFStandard::strlcpy(r.AffectedSOPInstanceUID, e.AffectedSOPInstanceUID,
                            sizeof(r.AffectedSOPInstanceUID));
        r.DimseStatus = STATUS_Success;
        r.EventTypeID = e.EventTypeID;
        r.DataSetType = DIMSE_DATASET_NULL;
        r.opts = O_NEVENTREPORT_AFFECTEDSOPCLASSUID | O_NEVENTREPORT_AFFECTEDSOPINSTANCEUID |
                 O_NEVENTREPORT_EVENTTYPEID;
        notes << QStringLiteral("The printer reported event %1 of %2")
                     .arg(e.EventTypeID)
                     .arg(QString::fromLatin1(e.AffectedSOPInstanceUID));
        cond = scu.sendDIMSEMessage(answerPc, &ack, nullptr);
        if (cond.bad())
          fail(exchangeError(cond, name));
        continue;
      }
      if (answer.CommandField != expected)
        fail(PrintError(
            PrintFailure::ConnectionLost,
            QStringLiteral("%1: the printer answered with an unexpected message").arg(name), name));
      DIC_US respondedTo = 0;
      switch (answer.CommandField) {
      case DIMSE_N_CREATE_RSP:
        respondedTo = answer.msg.NCreateRSP.MessageIDBeingRespondedTo;
        reply.status = answer.msg.NCreateRSP.DimseStatus;
        if (answer.msg.NCreateRSP.opts & O_NCREATE_AFFECTEDSOPINSTANCEUID)
          reply.affectedUid = answer.msg.NCreateRSP.AffectedSOPInstanceUID;
        break;
      case DIMSE_N_SET_RSP:
        respondedTo = answer.msg.NSetRSP.MessageIDBeingRespondedTo;
        reply.status = answer.msg.NSetRSP.DimseStatus;
        break;
      case DIMSE_N_ACTION_RSP:
        respondedTo = answer.msg.NActionRSP.MessageIDBeingRespondedTo;
        reply.status = answer.msg.NActionRSP.DimseStatus;
        break;
      case DIMSE_N_DELETE_RSP:
        respondedTo = answer.msg.NDeleteRSP.MessageIDBeingRespondedTo;
        reply.status = answer.msg.NDeleteRSP.DimseStatus;
        break;
      default:
        break;
      }
      if (respondedTo != id)
        fail(
            PrintError(PrintFailure::ConnectionLost,
                       QStringLiteral("%1: the printer answered another request (%2 instead of %3)")
                           .arg(name)
                           .arg(respondedTo)
                           .arg(id),
                       name));
      if (reply.status != STATUS_Success && isWarning(reply.status))
        notes << QStringLiteral("%1: the printer answered with warning status %2")
                     .arg(name, hex(reply.status));
      return reply;
    }
  }

  /// A failure status of a step before the film was printed ends the job.
  void requireSuccess(const Reply &reply, Step step) {
    if (reply.status == STATUS_Success || isWarning(reply.status))
      return;
    const QString name = QString::fromLatin1(kSteps[step]);
    fail(PrintError(PrintFailure::StepFailed,
                    QStringLiteral("%1: the printer answered with failure status %2")
                        .arg(name, hex(reply.status)),
                    name, reply.status));
  }

  Reply create(const char *sopClass, DcmDataset *attributes, Step step) {
    T_DIMSE_Message request;
    std::memset(&request, 0, sizeof(request));
    request.CommandField = DIMSE_N_CREATE_RQ;
    T_DIMSE_N_CreateRQ &r = request.msg.NCreateRQ;
    r.MessageID = nextId++;
    OFStandard::strlcpy(r.AffectedSOPClassUID, sopClass, sizeof(r.AffectedSOPClassUID));
    r.DataSetType = attributes ? DIMSE_DATASET_PRESENT : DIMSE_DATASET_NULL;
    r.opts = 0; // the printer names the new instance
    Reply reply = exchange(request, attributes, DIMSE_N_CREATE_RSP, step);
    requireSuccess(reply, step);
    if (reply.affectedUid.empty())
      fail(PrintError(PrintFailure::StepFailed,
                      QStringLiteral("%1: the printer did not name the created instance")
                          .arg(QString::fromLatin1(kSteps[step])),
                      QString::fromLatin1(kSteps[step])));
    return reply;
  }

  Reply set(const char *sopClass, const OFString &instance, DcmDataset *modifications, Step step) {
    T_DIMSE_Message request;
    std::memset(&request, 0, sizeof(request));
    request.CommandField = DIMSE_N_SET_RQ;
    T_DIMSE_N_SetRQ &r = request.msg.NSetRQ;
    r.MessageID = nextId++;
    OFStandard::strlcpy(r.RequestedSOPClassUID, sopClass, sizeof(r.RequestedSOPClassUID));
    OFStandard::strlcpy(r.RequestedSOPInstanceUID, instance.c_str(),
                        sizeof(r.RequestedSOPInstanceUID));
    r.DataSetType = DIMSE_DATASET_PRESENT;
    return exchange(request, modifications, DIMSE_N_SET_RSP, step);
  }

  Reply action(const char *sopClass, const OFString &instance, DIC_US type, Step step) {
    T_DIMSE_Message request;
    std::memset(&request, 0, sizeof(request));
    request.CommandField = DIMSE_N_ACTION_RQ;
    T_DIMSE_N_ActionRQ &r = request.msg.NActionRQ;
    r.MessageID = nextId++;
    OFStandard::strlcpy(r.RequestedSOPClassUID, sopClass, sizeof(r.RequestedSOPClassUID));
    OFStandard::strlcpy(r.RequestedSOPInstanceUID, instance.c_str(),
                        sizeof(r.RequestedSOPInstanceUID));
    r.ActionTypeID = type;
    r.DataSetType = DIMSE_DATASET_NULL;
    return exchange(request, nullptr, DIMSE_N_ACTION_RSP, step);
  }

  Reply remove(const char *sopClass, const OFString &instance, Step step) {
    T_DIMSE_Message request;
    std::memset(&request, 0, sizeof(request));
    request.CommandField = DIMSE_N_DELETE_RQ;
    T_DIMSE_N_DeleteRQ &r = request.msg.NDeleteRQ;
    r.MessageID = nextId++;
    OFStandard::strlcpy(r.RequestedSOPClassUID, sopClass, sizeof(r.RequestedSOPClassUID));
    OFStandard::strlcpy(r.RequestedSOPInstanceUID, instance.c_str(),
                        sizeof(r.RequestedSOPInstanceUID));
    r.DataSetType = DIMSE_DATASET_NULL;
    return exchange(request, nullptr, DIMSE_N_DELETE_RSP, step);
  }

  void createFilmBox() {
    DcmDataset box;
    putText(box, DCM_ImageDisplayFormat, displayFormat);
    if (!orientation.isEmpty())
      putText(box, DCM_FilmOrientation, orientation);
    if (!filmSize.isEmpty())
      putText(box, DCM_FilmSizeID, filmSize);
    for (const auto &extra : filmBoxExtras)
      putText(box, DcmTagKey(extra.first.group, extra.first.element), extra.second);
    DcmItem *session = nullptr;
    if (box.findOrCreateSequenceItem(DCM_ReferencedFilmSessionSequence, session, -2).bad() ||
        !session)
      fail(PrintError(PrintFailure::Settings, QStringLiteral("The film box cannot be built")));
    putText(*session, DCM_ReferencedSOPClassUID, QString::fromLatin1(UID_BasicFilmSessionSOPClass));
    putText(*session, DCM_ReferencedSOPInstanceUID, QString::fromLatin1(sessionUid.c_str()));

    Reply reply = create(UID_BasicFilmBoxSOPClass, &box, CreateFilmBox);
    filmBoxUid = reply.affectedUid;
    DcmItem *imageBox = nullptr;
    if (reply.data)
      reply.data->findAndGetSequenceItem(DCM_ReferencedImageBoxSequence, imageBox, 0);
    if (imageBox) {
      imageBox->findAndGetOFString(DCM_ReferencedSOPInstanceUID, imageBoxUid);
      imageBox->findAndGetOFString(DCM_ReferencedSOPClassUID, imageBoxClass);
    }
    if (imageBoxUid.empty())
      fail(PrintError(PrintFailure::StepFailed,
                      QStringLiteral("%1: the printer named no image box for the film")
                          .arg(QString::fromLatin1(kSteps[CreateFilmBox])),
                      QString::fromLatin1(kSteps[CreateFilmBox])));
    if (imageBoxClass.empty())
      imageBoxClass = UID_BasicGrayscaleImageBoxSOPClass;
  }
};

PrintUser::PrintUser(const QString &host, const QString &port, const QString &callingAeTitle,
                     const QString &calledAeTitle)
    : d(std::make_unique<Impl>()) {
  d->host = host.trimmed();
  d->port = port.trimmed();
  d->calling = callingAeTitle.trimmed();
  d->called = calledAeTitle.trimmed();
}

PrintUser::~PrintUser() {
  d->abortQuietly();
}

void PrintUser::open() {
  auto settingsError = [](const QString &text) { return PrintError(PrintFailure::Settings, text); };
  if (d->host.isEmpty())
    throw settingsError(QStringLiteral("The printer has no host address"));
  bool ok = false;
  const uint port = d->port.toUInt(&ok);
  if (!ok || port < 1 || port > 65535)
    throw settingsError(
        QStringLiteral("The printer's port \"%1\" is not a number from 1 to 65535").arg(d->port));
  for (const auto &[title, whose] : {std::pair{d->calling, QStringLiteral("own")},
                                     std::pair{d->called, QStringLiteral("printer's")}}) {
    if (title.isEmpty() || title.size() > 16 || title.contains(QLatin1Char('\\')))
      throw settingsError(QStringLiteral("The %1 AE title \"%2\" is empty, longer than 16 "
                                         "characters or holds a backslash")
                              .arg(whose, title));
  }

  prepareNetwork();
  const NetworkLimits limits = networkLimits();
  PrintScu &scu = d->scu;
  scu.setAETitle(d->calling.toLatin1().constData());
  scu.setPeerAETitle(d->called.toLatin1().constData());
  scu.setPeerHostName(d->host.toLatin1().constData());
  scu.setPeerPort(Uint16(port));
  // The print classes allow PDUs of 8 KiB to 64 KiB only for some printers; offer the
  // common limit within that range.
  scu.setMaxReceivePDULength(std::clamp<Uint32>(limits.maxPduBytes, 8192, 65536));
  scu.setConnectionTimeout(limits.connectSeconds);
  scu.setACSETimeout(Uint32(limits.associationSeconds));
  scu.setDIMSETimeout(Uint32(limits.messageSeconds));
  scu.setDIMSEBlockingMode(DIMSE_NONBLOCKING);
  OFList<OFString> syntaxes;
  syntaxes.push_back(UID_LittleEndianExplicitTransferSyntax);
  syntaxes.push_back(UID_LittleEndianImplicitTransferSyntax);
  scu.addPresentationContext(UID_BasicGrayscalePrintManagementMetaSOPClass, syntaxes);

  OFCondition cond = scu.initNetwork();
  if (cond.bad())
    throw PrintError(PrintFailure::NoConnection,
                     QStringLiteral("The network cannot be used: %1").arg(conditionText(cond)));
  cond = scu.negotiateAssociation();
  if (cond.bad()) {
    const QString where = QStringLiteral("%1 (%2:%3)").arg(d->called, d->host, d->port);
    d->abortQuietly();
    if (cond == DUL_ASSOCIATIONREJECTED)
      throw PrintError(PrintFailure::Refused,
                       QStringLiteral("The printer %1 refused the association").arg(where));
    if (cond == NET_EC_NoAcceptablePresentationContexts)
      throw PrintError(
          PrintFailure::NoPrintService,
          QStringLiteral("The peer %1 does not offer Basic Grayscale Print Management").arg(where));
    if (cond == DUL_READTIMEOUT)
      throw PrintError(
          PrintFailure::TimedOut,
          QStringLiteral("The printer %1 did not answer the association request within "
                         "%2 seconds")
              .arg(where)
              .arg(limits.associationSeconds));
    if (cond.code() == DULC_TCPINITERROR)
      throw PrintError(
          PrintFailure::NoConnection,
          QStringLiteral("No connection to the printer %1: %2").arg(where, conditionText(cond)));
    throw PrintError(PrintFailure::ConnectionLost,
                     QStringLiteral("The association with the printer %1 failed: %2")
                         .arg(where, conditionText(cond)));
  }
  d->presId = scu.findPresentationContextID(UID_BasicGrayscalePrintManagementMetaSOPClass, "");
  if (d->presId == 0)
    d->fail(PrintError(PrintFailure::NoPrintService,
                       QStringLiteral("The printer %1 does not offer Basic Grayscale Print "
                                      "Management")
                           .arg(d->called)));

  DcmDataset session;
  putText(session, DCM_NumberOfCopies, QStringLiteral("1"));
  d->sessionUid = d->create(UID_BasicFilmSessionSOPClass, &session, CreateSession).affectedUid;
}

void PrintUser::setImageDisplayFormat(const QString &format) {
  d->displayFormat = format;
}

void PrintUser::setFilmOrientation(const QString &orientation) {
  d->orientation = orientation;
}

void PrintUser::setFilmSizeId(const QString &filmSizeId) {
  d->filmSize = filmSizeId;
}

void PrintUser::addFilmBoxAttribute(dicom::Tag tag, const QString &value) {
  d->filmBoxExtras.append({tag, value});
}

void PrintUser::printImage(const QImage &picture) {
  if (!d->scu.isConnected() || d->sessionUid.empty())
    throw PrintError(PrintFailure::Settings, QStringLiteral("The print job is not open"));
  if (picture.isNull() || picture.width() < 1 || picture.height() < 1 || picture.width() > 0xFFFF ||
      picture.height() > 0xFFFF)
    d->fail(PrintError(PrintFailure::Image,
                       QStringLiteral("The picture (%1 x %2 pixels) cannot be printed")
                           .arg(picture.width())
                           .arg(picture.height())));
  const QImage grey = picture.format() == QImage::Format_Grayscale8
                          ? picture
                          : picture.convertToFormat(QImage::Format_Grayscale8);
  if (d->filmBoxUid.empty())
    d->createFilmBox();

  const int w = grey.width(), h = grey.height();
  std::vector<Uint8> pixels(std::size_t(w) * h);
  for (int y = 0; y < h; ++y)
    std::memcpy(pixels.data() + std::size_t(y) * w, grey.constScanLine(y), std::size_t(w));

  DcmDataset box;
  putText(box, DCM_ImageBoxPosition, QStringLiteral("1"));
  DcmItem *image = nullptr;
  if (box.findOrCreateSequenceItem(DCM_BasicGrayscaleImageSequence, image, -2).bad() || !image)
    d->fail(PrintError(PrintFailure::Image, QStringLiteral("The image box cannot be built")));
  image->putAndInsertUint16(DCM_SamplesPerPixel, 1);
  image->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
  image->putAndInsertUint16(DCM_Rows, Uint16(h));
  image->putAndInsertUint16(DCM_Columns, Uint16(w));
  image->putAndInsertString(DCM_PixelAspectRatio, "1\\1");
  image->putAndInsertUint16(DCM_BitsAllocated, 8);
  image->putAndInsertUint16(DCM_BitsStored, 8);
  image->putAndInsertUint16(DCM_HighBit, 7);
  image->putAndInsertUint16(DCM_PixelRepresentation, 0);
  if (image->putAndInsertUint8Array(DCM_PixelData, pixels.data(), Uint32(pixels.size())).bad())
    d->fail(PrintError(PrintFailure::Image, QStringLiteral("The picture cannot be packed")));

  const Impl::Reply reply = d->set(d->imageBoxClass.c_str(), d->imageBoxUid, &box, SetImageBox);
  d->requireSuccess(reply, SetImageBox);
}

QStringList PrintUser::close() {
  if (!d->scu.isConnected() || d->filmBoxUid.empty())
    throw PrintError(PrintFailure::Image, QStringLiteral("Nothing was put on the film"));
  const Impl::Reply printed = d->action(UID_BasicFilmBoxSOPClass, d->filmBoxUid, 1, PrintFilmBox);
  d->requireSuccess(printed, PrintFilmBox);
  d->printed = true;

  // The film is out. What follows tidies the printer's memory; a failure there is
  // noted, not reported as a failed print.
  try {
    const Impl::Reply box = d->remove(UID_BasicFilmBoxSOPClass, d->filmBoxUid, DeleteFilmBox);
    if (box.status != STATUS_Success && !isWarning(box.status))
      d->notes << QStringLiteral("%1: failure status %2")
                      .arg(QString::fromLatin1(kSteps[DeleteFilmBox]), hex(box.status));
    const Impl::Reply session =
        d->remove(UID_BasicFilmSessionSOPClass, d->sessionUid, DeleteSession);
    if (session.status != STATUS_Success && !isWarning(session.status))
      d->notes << QStringLiteral("%1: failure status %2")
                      .arg(QString::fromLatin1(kSteps[DeleteSession]), hex(session.status));
    const OFCondition cond = d->scu.releaseAssociation();
    if (cond.bad()) {
      d->notes
          << QStringLiteral("Release of the printer's association: %1").arg(conditionText(cond));
      d->abortQuietly();
    }
  } catch (const PrintError &e) {
    d->notes << QStringLiteral("After the film was printed: %1").arg(e.description());
  }
  return d->notes;
}

void PrintUser::abort() {
  d->abortQuietly();
}

} // namespace quendril::dimse
