/*
 * Runs one print job against a DICOM film printer over a single association, from the settings
 * check to the release. PrintUser forwards each call to Impl. Impl keeps the association, the
 * accepted context and the UIDs the printer assigns as the job goes on: the session UID after
 * open(), the film box and image box UIDs after the first printImage(). Each DIMSE step builds a
 * zeroed request, goes through exchange(), which checks that the answer matches and acknowledges
 * printer event reports, and then through requireSuccess(). Any failure before printing goes
 * through fail(), so the association is aborted before PrintError leaves.
 */
#include "dimse/PrintUser.h"

#include "dimse/Association.h"
#include "dimse/NetworkLimits.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/cond.h>
#include <dcmtk/dcmnet/diutil.h>

#include <algorithm>
#include <cstring>

namespace quendril::dimse {

// The step and the status stay empty and zero for failures that belong to no single DIMSE
// exchange.
PrintError::PrintError(PrintFailure failure, const QString &description, const QString &step,
                       quint16 status)
    : imaging::DataError(description.toStdString()), failure_(failure), step_(step),
      status_(status) {}

namespace {

/// The steps of a print job, in their order, as the log names them.
enum Step { CreateSession, CreateFilmBox, SetImageBox, PrintFilmBox, DeleteFilmBox, DeleteSession };
// Indexed by Step, so the entries must keep the enum's order; for example, PrintFilmBox is index
// 3, which gives "N-ACTION Basic Film Box".
const char *const kSteps[] = {"N-CREATE Basic Film Session",     "N-CREATE Basic Film Box",
                              "N-SET Basic Grayscale Image Box", "N-ACTION Basic Film Box",
                              "N-DELETE Basic Film Box",         "N-DELETE Basic Film Session"};

QString stepName(Step step) {
  return QString::fromLatin1(kSteps[step]);
}

// Uses DCMTK's macro, which tells warning statuses apart from success and from failures.
bool isWarning(quint16 status) {
  return DICOM_WARNING_STATUS(status);
}

// A warning counts as success: the job goes on, and exchange() records the warning in the notes.
bool succeeded(quint16 status) {
  return status == STATUS_Success || isWarning(status);
}

/// A failed exchange after the association stood.
PrintError exchangeError(const OFCondition &cond, const QString &step, int seconds) {
  // A time-out is reported with the message limit that was in force, so the operator sees how long
  // the workstation waited.
  if (isTimeOut(cond))
    return PrintError(
        PrintFailure::TimedOut,
        QStringLiteral("%1: the printer did not answer within %2 seconds").arg(step).arg(seconds),
        step);
  return PrintError(PrintFailure::ConnectionLost,
                    QStringLiteral("%1: the connection to the printer was lost (%2)")
                        .arg(step, conditionText(cond)),
                    step);
}

/// Why the association with the printer `where` did not come about.
PrintError refusal(const OFCondition &cond, const QString &where) {
  // Sorts the condition from Association::open into the operator's categories. The time-out text
  // quotes associationSeconds because that limit governs the request; anything unrecognised is
  // reported as a lost connection.
  switch (openFailureOf(cond)) {
  case OpenFailure::Rejected:
    return PrintError(PrintFailure::Refused,
                      QStringLiteral("The printer %1 refused the association").arg(where));
  case OpenFailure::NoContext:
    return PrintError(
        PrintFailure::NoPrintService,
        QStringLiteral("The peer %1 does not offer Basic Grayscale Print Management").arg(where));
  case OpenFailure::TimedOut:
    return PrintError(PrintFailure::TimedOut,
                      QStringLiteral("The printer %1 did not answer the association request within "
                                     "%2 seconds")
                          .arg(where)
                          .arg(networkLimits().associationSeconds));
  case OpenFailure::NoConnection:
    return PrintError(
        PrintFailure::NoConnection,
        QStringLiteral("No connection to the printer %1: %2").arg(where, conditionText(cond)));
  default:
    return PrintError(PrintFailure::ConnectionLost,
                      QStringLiteral("The association with the printer %1 failed: %2")
                          .arg(where, conditionText(cond)));
  }
}

/// Puts a text value into a data set, refusing what the dictionary refuses.
void putText(DcmItem &item, const DcmTagKey &key, const QString &value) {
  // The value is sent as Latin-1, so characters outside it do not survive the conversion. DCMTK's
  // refusal, for example a string too long for its VR, becomes a Settings error that names the tag
  // in hexadecimal: group 0x28 is shown as "0028".
  const OFCondition cond = item.putAndInsertString(DcmTag(key), value.toLatin1().constData());
  if (cond.bad())
    throw PrintError(PrintFailure::Settings,
                     QStringLiteral("The value \"%1\" of (%2,%3) cannot be sent: %4")
                         .arg(value)
                         .arg(key.getGroup(), 4, 16, QLatin1Char('0'))
                         .arg(key.getElement(), 4, 16, QLatin1Char('0'))
                         .arg(conditionText(cond)));
}

/// An empty request of `command`, for the caller to fill in.
T_DIMSE_Message newRequest(T_DIMSE_Command command) {
  // The whole message is zeroed so that every unused field and every opts bit starts cleared.
  // Callers set only what their command needs.
  T_DIMSE_Message request;
  std::memset(&request, 0, sizeof(request));
  request.CommandField = command;
  return request;
}

void copyUid(char *target, std::size_t size, const char *uid) {
  // strlcpy truncates to size - 1 characters and always terminates the copy, so the fixed UID
  // arrays of the DIMSE structs cannot overflow.
  OFStandard::strlcpy(target, uid, size);
}

/// The answer to a printer's event report (film low, ...): acknowledged as received.
T_DIMSE_Message acknowledgement(const T_DIMSE_N_EventReportRQ &report) {
  // The reply echoes the report's message ID, SOP class and instance, and event type, answers with
  // success and carries no data set. The opts flags tell DCMTK which of those optional fields to
  // encode.
  T_DIMSE_Message ack = newRequest(DIMSE_N_EVENT_REPORT_RSP);
  T_DIMSE_N_EventReportRSP &r = ack.msg.NEventReportRSP;
  r.MessageIDBeingRespondedTo = report.MessageID;
  copyUid(r.AffectedSOPClassUID, sizeof(r.AffectedSOPClassUID), report.AffectedSOPClassUID);
  copyUid(r.AffectedSOPInstanceUID, sizeof(r.AffectedSOPInstanceUID),
          report.AffectedSOPInstanceUID);
  r.DimseStatus = STATUS_Success;
  r.EventTypeID = report.EventTypeID;
  r.DataSetType = DIMSE_DATASET_NULL;
  r.opts = O_NEVENTREPORT_AFFECTEDSOPCLASSUID | O_NEVENTREPORT_AFFECTEDSOPINSTANCEUID |
           O_NEVENTREPORT_EVENTTYPEID;
  return ack;
}

/// The image box of a picture: 8-bit MONOCHROME2 pixels in position 1.
std::unique_ptr<DcmDataset> imageBoxOf(const QImage &grey) {
  // QImage pads each scan line to a 4-byte boundary, so rows are copied one at a time with only w
  // bytes taken. A 1001-pixel-wide picture has 1004 bytes per line, and 1001 of them are copied.
  // The size is computed in size_t so that w * h cannot overflow int.
  const int w = grey.width(), h = grey.height();
  std::vector<Uint8> pixels(std::size_t(w) * h);
  for (int y = 0; y < h; ++y)
    std::memcpy(pixels.data() + std::size_t(y) * w, grey.constScanLine(y), std::size_t(w));

  auto box = std::make_unique<DcmDataset>();
  putText(*box, DCM_ImageBoxPosition, QStringLiteral("1"));
  DcmItem *image = nullptr;
  // The position -2 asks DCMTK to append a new item to the sequence, which is created if it is
  // missing.
  if (box->findOrCreateSequenceItem(DCM_BasicGrayscaleImageSequence, image, -2).bad() || !image)
    throw PrintError(PrintFailure::Image, QStringLiteral("The image box cannot be built"));
  image->putAndInsertUint16(DCM_SamplesPerPixel, 1);
  image->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
  // The casts to Uint16 cannot truncate, because printImage() accepts only widths and heights from
  // 1 to 65535.
  image->putAndInsertUint16(DCM_Rows, Uint16(h));
  image->putAndInsertUint16(DCM_Columns, Uint16(w));
  image->putAndInsertString(DCM_PixelAspectRatio, "1\\1");
  image->putAndInsertUint16(DCM_BitsAllocated, 8);
  image->putAndInsertUint16(DCM_BitsStored, 8);
  image->putAndInsertUint16(DCM_HighBit, 7);
  image->putAndInsertUint16(DCM_PixelRepresentation, 0);
  if (image->putAndInsertUint8Array(DCM_PixelData, pixels.data(), Uint32(pixels.size())).bad())
    throw PrintError(PrintFailure::Image, QStringLiteral("The picture cannot be packed"));
  return box;
}

} // namespace

// Holds the job's state for PrintUser. An empty filmBoxUid means no film box exists yet. presId 0
// means no print context was accepted. The film box settings wait here until the first
// printImage() sends them.
struct PrintUser::Impl {
  QString host, port, calling, called;
  Association association;
  T_ASC_PresentationContextID presId = 0;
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

  // Every failure after the association may be open passes through here, so a thrown PrintError
  // never leaves an association behind.
  [[noreturn]] void fail(PrintError error) {
    abortQuietly();
    throw error;
  }

  void abortQuietly() { association.abort(); }

  /// Runs `build` and ends the job (no association left) when it throws.
  template <typename Build> auto orAbort(Build build) {
    try {
      return build();
    } catch (const PrintError &e) {
      fail(e);
    }
  }

  // --- the association ---

  /// The settings that name the printer; throws before anything is sent.
  uint checkedPort() const {
    // Runs before any network call, so a bad setting throws with nothing sent. Port "104" passes;
    // "0", "70000" and "abc" are rejected. Titles are checked after the constructor has trimmed
    // them: more than 16 characters fails, and so does a backslash, the DICOM value separator.
    auto settingsError = [](const QString &text) {
      return PrintError(PrintFailure::Settings, text);
    };
    if (host.isEmpty())
      throw settingsError(QStringLiteral("The printer has no host address"));
    bool ok = false;
    const uint number = port.toUInt(&ok);
    if (!ok || number < 1 || number > 65535)
      throw settingsError(
          QStringLiteral("The printer's port \"%1\" is not a number from 1 to 65535").arg(port));
    for (const auto &[title, whose] : {std::pair{calling, QStringLiteral("own")},
                                       std::pair{called, QStringLiteral("printer's")}}) {
      if (title.isEmpty() || title.size() > 16 || title.contains(QLatin1Char('\\')))
        throw settingsError(QStringLiteral("The %1 AE title \"%2\" is empty, longer than 16 "
                                           "characters or holds a backslash")
                                .arg(whose, title));
    }
    return number;
  }

  /// The association with Basic Grayscale Print Management on `portNumber`.
  void associate(uint portNumber) {
    // Both little-endian transfer syntaxes are offered, so printers that accept only the implicit
    // one can still take the association.
    association.propose(
        UID_BasicGrayscalePrintManagementMetaSOPClass,
        {UID_LittleEndianExplicitTransferSyntax, UID_LittleEndianImplicitTransferSyntax});
    OFCondition cond = association.prepare();
    if (cond.bad())
      throw PrintError(PrintFailure::NoConnection,
                       QStringLiteral("The network cannot be used: %1").arg(conditionText(cond)));
    // The print classes allow PDUs of 8 KiB to 64 KiB only for some printers; offer the
    // common limit within that range.
    const unsigned pdu = std::clamp<unsigned>(networkLimits().maxPduBytes, 8192, 65536);
    // The clamp keeps the offer between 8 KiB and 64 KiB. The default of 116794 becomes 65536, a
    // setting of 0 becomes 8192, and 16384 is sent unchanged.
    cond = association.open({host, int(portNumber), calling, called, pdu});
    if (cond.bad()) {
      abortQuietly();
      throw refusal(cond, QStringLiteral("%1 (%2:%3)").arg(called, host, port));
    }
    // A context ID of 0 means the printer accepted the association but not the print meta class.
    presId = association.acceptedContext(UID_BasicGrayscalePrintManagementMetaSOPClass);
    if (presId == 0)
      fail(PrintError(PrintFailure::NoPrintService,
                      QStringLiteral("The printer %1 does not offer Basic Grayscale Print "
                                     "Management")
                          .arg(called)));
  }

  // --- one request and its answer ---

  /// Acknowledges an event report of the printer, which waits for our answer, and notes it.
  OFCondition acknowledgeEvent(Answer &report) {
    // The report's event type and instance are recorded in the notes. The acknowledgement goes
    // back on the context the report arrived on.
    const T_DIMSE_N_EventReportRQ &e = report.message.msg.NEventReportRQ;
    notes << QStringLiteral("The printer reported event %1 of %2")
                 .arg(e.EventTypeID)
                 .arg(QString::fromLatin1(e.AffectedSOPInstanceUID));
    T_DIMSE_Message ack = acknowledgement(e);
    return association.send(report.context, ack, nullptr);
  }

  /// Sends one request and waits for its answer; event reports of the printer that
  /// arrive meanwhile are acknowledged.
  Reply exchange(T_DIMSE_Message &request, DcmDataset *data, T_DIMSE_Command expected, Step step) {
    // Only transport conditions, mismatched commands and foreign message IDs throw here. A failure
    // status is returned in the Reply, and each caller decides whether it ends the job.
    const QString name = stepName(step);
    Answer answer;
    const OFCondition cond = association.request(
        presId, request, data, answer, [this](Answer &report) { return acknowledgeEvent(report); });
    // The time-out text quotes the association's message limit.
    if (cond.bad())
      fail(exchangeError(cond, name, association.messageSeconds()));
    if (answer.message.CommandField != expected)
      fail(PrintError(
          PrintFailure::ConnectionLost,
          QStringLiteral("%1: the printer answered with an unexpected message").arg(name), name));
    // The answer must respond to this request's message ID; an answer to any other request is
    // treated as a broken exchange.
    const DIC_US id = requestIdOf(request);
    const DIC_US respondedTo = respondedToOf(answer.message);
    if (respondedTo != id)
      fail(PrintError(PrintFailure::ConnectionLost,
                      QStringLiteral("%1: the printer answered another request (%2 instead of %3)")
                          .arg(name)
                          .arg(respondedTo)
                          .arg(id),
                      name));
    Reply reply;
    reply.status = statusOf(answer.message);
    reply.data = std::move(answer.data);
    // The union is read as an N-CREATE response only when an N-CREATE response was expected, and
    // the UID is taken only when the printer flagged it as present.
    const T_DIMSE_N_CreateRSP &created = answer.message.msg.NCreateRSP;
    if (expected == DIMSE_N_CREATE_RSP && (created.opts & O_NCREATE_AFFECTEDSOPINSTANCEUID))
      reply.affectedUid = created.AffectedSOPInstanceUID;
    // Warnings are recorded once here, so close() can return them even though the job continued.
    if (reply.status != STATUS_Success && isWarning(reply.status))
      notes << QStringLiteral("%1: the printer answered with warning status %2")
                   .arg(name, statusText(reply.status));
    return reply;
  }

  /// A failure status of a step before the film was printed ends the job.
  void requireSuccess(const Reply &reply, Step step) {
    // Success and warning statuses pass. Any other status aborts the association and throws
    // StepFailed with the printer's status.
    if (succeeded(reply.status))
      return;
    const QString name = stepName(step);
    fail(PrintError(PrintFailure::StepFailed,
                    QStringLiteral("%1: the printer answered with failure status %2")
                        .arg(name, statusText(reply.status)),
                    name, reply.status));
  }

  // --- the DIMSE services of print management ---

  /// N-CREATE of an instance the printer names.
  Reply create(const char *sopClass, DcmDataset *attributes, Step step) {
    T_DIMSE_Message request = newRequest(DIMSE_N_CREATE_RQ);
    T_DIMSE_N_CreateRQ &r = request.msg.NCreateRQ;
    r.MessageID = association.nextMessageId();
    copyUid(r.AffectedSOPClassUID, sizeof(r.AffectedSOPClassUID), sopClass);
    r.DataSetType = attributes ? DIMSE_DATASET_PRESENT : DIMSE_DATASET_NULL;
    // With no affected SOP instance UID in the request, the printer must assign one and return it
    // in the response; the check below enforces that.
    r.opts = 0; // the printer names the new instance
    Reply reply = exchange(request, attributes, DIMSE_N_CREATE_RSP, step);
    requireSuccess(reply, step);
    if (reply.affectedUid.empty())
      fail(PrintError(
          PrintFailure::StepFailed,
          QStringLiteral("%1: the printer did not name the created instance").arg(stepName(step)),
          stepName(step)));
    return reply;
  }

  Reply set(const char *sopClass, const OFString &instance, DcmDataset *modifications, Step step) {
    T_DIMSE_Message request = newRequest(DIMSE_N_SET_RQ);
    T_DIMSE_N_SetRQ &r = request.msg.NSetRQ;
    r.MessageID = association.nextMessageId();
    copyUid(r.RequestedSOPClassUID, sizeof(r.RequestedSOPClassUID), sopClass);
    copyUid(r.RequestedSOPInstanceUID, sizeof(r.RequestedSOPInstanceUID), instance.c_str());
    // The modifications are always sent as a data set. setImageBox() passes the image box built by
    // imageBoxOf().
    r.DataSetType = DIMSE_DATASET_PRESENT;
    return exchange(request, modifications, DIMSE_N_SET_RSP, step);
  }

  Reply action(const char *sopClass, const OFString &instance, DIC_US type, Step step) {
    T_DIMSE_Message request = newRequest(DIMSE_N_ACTION_RQ);
    T_DIMSE_N_ActionRQ &r = request.msg.NActionRQ;
    r.MessageID = association.nextMessageId();
    copyUid(r.RequestedSOPClassUID, sizeof(r.RequestedSOPClassUID), sopClass);
    copyUid(r.RequestedSOPInstanceUID, sizeof(r.RequestedSOPInstanceUID), instance.c_str());
    // Action type ID 1 is the print action of the Basic Film Box.
    r.ActionTypeID = type;
    r.DataSetType = DIMSE_DATASET_NULL;
    return exchange(request, nullptr, DIMSE_N_ACTION_RSP, step);
  }

  Reply remove(const char *sopClass, const OFString &instance, Step step) {
    T_DIMSE_Message request = newRequest(DIMSE_N_DELETE_RQ);
    T_DIMSE_N_DeleteRQ &r = request.msg.NDeleteRQ;
    r.MessageID = association.nextMessageId();
    copyUid(r.RequestedSOPClassUID, sizeof(r.RequestedSOPClassUID), sopClass);
    copyUid(r.RequestedSOPInstanceUID, sizeof(r.RequestedSOPInstanceUID), instance.c_str());
    r.DataSetType = DIMSE_DATASET_NULL;
    return exchange(request, nullptr, DIMSE_N_DELETE_RSP, step);
  }

  // --- the steps of a job ---

  /// N-CREATE of the film session: one copy.
  void createFilmSession() {
    DcmDataset session;
    putText(session, DCM_NumberOfCopies, QStringLiteral("1"));
    // The session UID the printer assigns is later placed in the film box's Referenced Film
    // Session Sequence, so this step must come first.
    sessionUid = create(UID_BasicFilmSessionSOPClass, &session, CreateSession).affectedUid;
  }

  /// The film box's attributes: the display format, the film settings and the session.
  void describeFilmBox(DcmDataset &box) const {
    putText(box, DCM_ImageDisplayFormat, displayFormat);
    if (!orientation.isEmpty())
      putText(box, DCM_FilmOrientation, orientation);
    if (!filmSize.isEmpty())
      putText(box, DCM_FilmSizeID, filmSize);
    // Extra attributes are added after the standard ones. A tag given twice ends up with the value
    // put last.
    for (const auto &extra : filmBoxExtras)
      putText(box, DcmTagKey(extra.first.group, extra.first.element), extra.second);
    DcmItem *session = nullptr;
    if (box.findOrCreateSequenceItem(DCM_ReferencedFilmSessionSequence, session, -2).bad() ||
        !session)
      throw PrintError(PrintFailure::Settings, QStringLiteral("The film box cannot be built"));
    putText(*session, DCM_ReferencedSOPClassUID, QString::fromLatin1(UID_BasicFilmSessionSOPClass));
    putText(*session, DCM_ReferencedSOPInstanceUID, QString::fromLatin1(sessionUid.c_str()));
  }

  /// N-CREATE of the film box; the printer names its image box in the answer.
  void createFilmBox() {
    DcmDataset box;
    orAbort([&] { describeFilmBox(box); });
    Reply reply = create(UID_BasicFilmBoxSOPClass, &box, CreateFilmBox);
    filmBoxUid = reply.affectedUid;
    DcmItem *imageBox = nullptr;
    // The image box is read from the first item of the Referenced Image Box Sequence in the
    // printer's answer. Without a UID there, the picture cannot be placed, so the job fails.
    if (reply.data)
      reply.data->findAndGetSequenceItem(DCM_ReferencedImageBoxSequence, imageBox, 0);
    if (imageBox) {
      imageBox->findAndGetOFString(DCM_ReferencedSOPInstanceUID, imageBoxUid);
      imageBox->findAndGetOFString(DCM_ReferencedSOPClassUID, imageBoxClass);
    }
    if (imageBoxUid.empty())
      fail(PrintError(PrintFailure::StepFailed,
                      QStringLiteral("%1: the printer named no image box for the film")
                          .arg(stepName(CreateFilmBox)),
                      stepName(CreateFilmBox)));
    // The class defaults to the Basic Grayscale Image Box when the printer omits it.
    if (imageBoxClass.empty())
      imageBoxClass = UID_BasicGrayscaleImageBoxSOPClass;
  }

  /// N-SET of the image box with the picture.
  void setImageBox(const QImage &grey) {
    // The pixel data set is built under orAbort, so a packing failure aborts the association
    // before it throws.
    const std::unique_ptr<DcmDataset> box = orAbort([&] { return imageBoxOf(grey); });
    const Reply reply = set(imageBoxClass.c_str(), imageBoxUid, box.get(), SetImageBox);
    requireSuccess(reply, SetImageBox);
  }

  /// N-ACTION print of the film box.
  void printFilm() {
    const Reply reply = action(UID_BasicFilmBoxSOPClass, filmBoxUid, 1, PrintFilmBox);
    requireSuccess(reply, PrintFilmBox);
    // Set only after the printer accepted the N-ACTION.
    printed = true;
  }

  /// N-DELETE of what the job created; a failure status is only noted.
  void deleteInstance(const char *sopClass, const OFString &instance, Step step) {
    const Reply reply = remove(sopClass, instance, step);
    // Failure statuses only go into the notes here, because the film has already been printed by
    // the time these deletions run.
    if (!succeeded(reply.status))
      notes
          << QStringLiteral("%1: failure status %2").arg(stepName(step), statusText(reply.status));
  }

  /// Deletes the film box and the session and releases the association; what fails here
  /// is noted, not reported as a failed print.
  void tidyUp() {
    // A failing delete goes through fail(), which aborts the association and throws. The catch
    // below turns that into a note, and any step not yet run in this block, the release included,
    // is skipped.
    try {
      deleteInstance(UID_BasicFilmBoxSOPClass, filmBoxUid, DeleteFilmBox);
      deleteInstance(UID_BasicFilmSessionSOPClass, sessionUid, DeleteSession);
      const OFCondition cond = association.release();
      if (cond.bad())
        notes
            << QStringLiteral("Release of the printer's association: %1").arg(conditionText(cond));
    } catch (const PrintError &e) {
      notes << QStringLiteral("After the film was printed: %1").arg(e.description());
    }
  }
};

// The address and titles are trimmed here, so checkedPort() judges them without surrounding
// spaces.
PrintUser::PrintUser(const QString &host, const QString &port, const QString &callingAeTitle,
                     const QString &calledAeTitle)
    : d(std::make_unique<Impl>()) {
  d->host = host.trimmed();
  d->port = port.trimmed();
  d->calling = callingAeTitle.trimmed();
  d->called = calledAeTitle.trimmed();
}

// A job dropped without close() or abort() still has its association aborted here.
PrintUser::~PrintUser() {
  d->abortQuietly();
}

void PrintUser::open() {
  // The settings are checked before the association opens, and the film session is created right
  // after it.
  d->associate(d->checkedPort());
  d->createFilmSession();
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
  // An empty session UID means open() did not complete. This throw goes straight out, without
  // passing through fail().
  if (!d->association.isOpen() || d->sessionUid.empty())
    throw PrintError(PrintFailure::Settings, QStringLiteral("The print job is not open"));
  // The picture's width and height must fit the 16-bit Rows and Columns of the image box, so sizes
  // from 1 to 65535 are accepted; anything else aborts the job.
  if (picture.isNull() || picture.width() < 1 || picture.height() < 1 || picture.width() > 0xFFFF ||
      picture.height() > 0xFFFF)
    d->fail(PrintError(PrintFailure::Image,
                       QStringLiteral("The picture (%1 x %2 pixels) cannot be printed")
                           .arg(picture.width())
                           .arg(picture.height())));
  const QImage grey = picture.format() == QImage::Format_Grayscale8
                          ? picture
                          : picture.convertToFormat(QImage::Format_Grayscale8);
  // The film box is created only with the first picture. A later call sends its picture to the
  // same image box.
  if (d->filmBoxUid.empty())
    d->createFilmBox();
  d->setImageBox(grey);
}

QStringList PrintUser::close() {
  if (!d->association.isOpen() || d->filmBoxUid.empty())
    throw PrintError(PrintFailure::Image, QStringLiteral("Nothing was put on the film"));
  // A failure status of the print step still aborts the job and throws. Only the steps after it
  // are downgraded to notes.
  d->printFilm();
  // The film is out. What follows tidies the printer's memory.
  d->tidyUp();
  return d->notes;
}

void PrintUser::abort() {
  d->abortQuietly();
}

} // namespace quendril::dimse
