/*
 * Runs a send on the interface thread while a SendWorker on its own QThread does the network
 * stores. SendImage resets the per-send state and queues `begin` on the worker; a batch then goes
 * nextEntry → StartTransfer → dispatch for each ticked tile, and a lone image goes straight to
 * StartTransfer. The worker posts nodeStarting and nodeDone for each node, then imageSent, back to
 * this object. transferDone counts the result and schedules the next entry. endBatch and
 * finishSend close the run and emit sendFinished. The members `image_`, `failureText_` and
 * `node1Stored_` hold the state of the image in flight; `next_`, `sentCount_` and `continue_` hold
 * the state of the batch.
 */
#include "dicomnet/SendController.h"

#include "config/Settings.h"
#include "dicomnet/TransferForm.h"
#include "lang/Language.h"
#include "lang/MessageService.h"
#include "log/Failure.h"
#include "log/Log.h"

#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace quendril {
namespace {

const QString kWhereSend = QStringLiteral("MainForm_SendImage");
const QString kWhereTransfer = QStringLiteral("MainForm StartTransfer");
const QString kWhereNoImage = QStringLiteral("StartTransfer");

} // namespace

SendController::SendController(const Settings &settings, Language &language,
                               MessageService &messages, QString programTitle, SendSite &site,
                               QObject *parent)
    : QObject(parent), settings_(settings), language_(language), messages_(messages),
      title_(std::move(programTitle)), site_(site) {
  // The worker is created without a parent because Qt cannot move an object that has a parent to
  // another thread. deleteLater on `finished` frees it once that thread ends.
  worker_ = new SendWorker;
  worker_->moveToThread(&thread_);
  connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
  thread_.setObjectName(QStringLiteral("send"));
  thread_.start();
}

// `finish` is queued on the worker's thread before the quit. wait() then blocks until that thread
// has ended, so no post from the worker can reach this object after it is destroyed.
SendController::~SendController() {
  // A store in progress ends within the network time-outs; its answer is dropped.
  QMetaObject::invokeMethod(worker_, [w = worker_] { w->finish(); });
  thread_.quit();
  thread_.wait();
  delete form_.data();
}

bool SendController::node1Configured() const {
  // Node 1 is `Remote[0]`. It needs all three fields non-empty, which is the same test
  // configuredNodes applies to every node.
  const RemoteNode &n = settings_.Remote[0];
  return !n.IP.isEmpty() && !n.AET.isEmpty() && !n.Port.isEmpty();
}

bool SendController::debug() const {
  return settings_.ScannerDebug == 1;
}

void SendController::mnuFileSend_Click() {
  if (sending_)
    return;
  // The menu path only needs tiles in the strip. The touch path instead needs an image in the
  // viewer.
  if (site_.tileCount() == 0)
    return;
  sendOrSayNoArchive();
}

void SendController::cmdTouchSend_Click() {
  if (sending_)
    return;
  if (site_.emergencyPatient()) {
    const MessageAnswer answer = messages_.show(
        MessageIcon::Question, language_.message(MessageId::EmergencyPatientQuestion),
        MessageButtons::YesNoCancel, title_);
    // Cancel drops the send. Yes opens the worklist and No opens the patient editor. After either
    // dialog the labels are refreshed and the send goes on.
    if (answer == MessageAnswer::Cancel)
      return;
    if (answer == MessageAnswer::Yes)
      site_.openWorklistForEmergency();
    else
      site_.openPatientEditor();
    site_.refreshLabels();
  }
  if (!site_.viewerHasImage())
    return;
  sendOrSayNoArchive();
}

void SendController::sendOrSayNoArchive() {
  if (node1Configured())
    SendImage();
  else
    messages_.show(MessageIcon::Information, language_.message(MessageId::NoArchiveForSending),
                   MessageButtons::Ok, title_);
}

void SendController::SendImage() {
  if (sending_)
    return;
  sending_ = true;
  site_.setBusy(true);
  entries_.clear();
  next_ = 0;
  sentCount_ = 0;
  continue_ = true;
  image_.reset();
  const QList<SendNode> nodes = configuredNodes(settings_);
  const QString local = settings_.LocalAET;
  // Calls queued to one thread run in the order they were posted, so this `begin` always reaches
  // the worker ahead of the first `send` of this run.
  QMetaObject::invokeMethod(worker_, [w = worker_, nodes, local] { w->begin(nodes, local); });

  // runLogged returns false when the body threw. The run then ends at once through finishSend with
  // no image sent.
  const bool ok = runLogged(kWhereSend, [&] {
    entries_ = site_.tickedTiles();
    batch_ = !entries_.isEmpty();
    if (!batch_) {
      // The image on display goes alone: no progress window and no summary.
      tileIndex_ = 0;
      // When there is no shown image, `image_` stays null, and dispatch reports the missing object
      // and ends the send as not sent.
      if (auto shown = site_.shownImage()) {
        site_.updateDicomImages(*shown);
        if (debug())
          log::LogDebug(QStringLiteral("Preparing 1 image for send"));
        image_ =
            std::make_shared<dicom::DicomObject>(site_.makeOrientationPermanent(std::move(*shown)));
      }
      return;
    }
    form_ = new TransferForm(language_, QStringLiteral("TransferForm.Caption"),
                             int(entries_.size()), site_.owner());
    form_->show();
    if (debug())
      log::LogDebug(QStringLiteral("Preparing %1 image(s) for send").arg(entries_.size()));
  });
  if (!ok) {
    finishSend();
    return;
  }
  if (batch_)
    nextEntry();
  else
    StartTransfer();
}

void SendController::nextEntry() {
  // The batch ends when every entry has been visited or when a Cancel has cleared `continue_`.
  if (next_ >= entries_.size() || !continue_) {
    endBatch();
    return;
  }
  const SendTile entry = entries_.at(next_);
  tileIndex_ = entry.index;
  image_.reset();
  // The read-ahead is used only when it was started for this very entry. result() blocks until
  // that read is done. `aheadIndex_` is reset so the same future is never taken twice, and then
  // the following entry's read starts.
  ReadImage read = aheadIndex_ == next_ ? ahead_.result() : readImage(entry.file);
  aheadIndex_ = -1;
  readAhead(next_ + 1);
  const bool ok = runLogged(kWhereSend, [&] {
    if (!read.image)
      throw Failure(kErrFileSystem, read.error);
    site_.updateDicomImages(*read.image);
    image_ = std::make_shared<dicom::DicomObject>(
        site_.makeOrientationPermanent(std::move(*read.image)));
  });
  continue_ = true;
  if (!ok) {
    // A tile whose file cannot be read is not sent; its send box stays ticked and the
    // batch goes on with the next image.
    transferDone(false);
    return;
  }
  StartTransfer();
}

SendController::ReadImage SendController::readImage(const QString &file) {
  ReadImage r;
  try {
    // readImage is static and touches no member, so it can run on a pool thread. A throw becomes
    // error text in the result instead of escaping the future.
    r.image = std::make_shared<dicom::DicomObject>(dicom::DicomObject::read(file));
  } catch (const std::exception &e) {
    r.error = QString::fromUtf8(e.what());
  }
  return r;
}

// Reading the next file overlaps the store of the current image; the interface thread
// only takes the result, which is ready by then.
void SendController::readAhead(int index) {
  // For the last entry nothing is started, and `aheadIndex_` stays -1.
  if (index >= entries_.size())
    return;
  aheadIndex_ = index;
  ahead_ = QtConcurrent::run(&SendController::readImage, entries_.at(index).file);
}

void SendController::StartTransfer() {
  // A new image starts with no failures and no node-1 store. A Retry enters dispatch directly, so
  // it keeps `node1Stored_` from the earlier attempt.
  failureText_.clear();
  node1Stored_ = false;
  dispatch();
}

// Steps 2 to 7 of one image; a Retry comes back here with the node-1 result kept.
void SendController::dispatch() {
  if (!image_) {
    const QString text = QStringLiteral("DICOM object variable not set!");
    log::LogError(kErrGeneral, text, kWhereNoImage);
    if (debug())
      log::LogDebug(text);
    transferDone(false);
    return;
  }
  // A failure while reading the UID is logged and the store still goes ahead.
  runLoggedAndGoOn(kWhereTransfer, [&] {
    instanceUid_ = image_->sopInstanceUid();
    if (debug())
      log::LogDebug(QStringLiteral("Start sending of image %1 (%2)")
                        .arg(instanceUid_, image_->patientName()));
  });
  // The worker posts each step back to this object; the destructor waits for the
  // worker's thread, so this object outlives every post, and posts still queued then
  // are dropped with it.
  auto image = image_;
  QMetaObject::invokeMethod(worker_, [this, w = worker_, image] {
    w->send(
        *image,
        [this](const SendNode &node) {
          QMetaObject::invokeMethod(this, [this, node] { nodeStarting(node); });
        },
        [this](const NodeOutcome &outcome) {
          QMetaObject::invokeMethod(this, [this, outcome] { nodeDone(outcome); });
        });
    // imageSent is posted after `send` returns, and posts to this object run in order. So it runs
    // after every nodeStarting and nodeDone of this image.
    QMetaObject::invokeMethod(this, [this] { imageSent(); });
  });
}

void SendController::nodeStarting(const SendNode &node) {
  // Only node 3 is told the instance UID as well as the AE title.
  const QString text =
      node.number == 3
          ? language_.message(MessageId::SendingImageUidTo).arg(instanceUid_, node.aeTitle)
          : language_.message(MessageId::SendingImageTo).arg(node.aeTitle);
  site_.setStatusText(text);
  if (debug())
    log::LogDebug(QStringLiteral("Sending image to ") + node.aeTitle);
}

void SendController::nodeDone(const NodeOutcome &outcome) {
  const dimse::StoreResult &r = outcome.result;
  if (r.stored) {
    if (debug())
      log::LogDebug(QStringLiteral("OK"));
    // A store with a warning still counts as stored, but the warning is logged.
    if (r.warning())
      log::LogError(kErrCondition,
                    QStringLiteral("Image %1 stored on %2: %3")
                        .arg(instanceUid_, outcome.node.aeTitle, r.reason),
                    kWhereTransfer);
    if (outcome.node.number == 1)
      node1Stored_ = true;
    return;
  }
  log::LogError(
      kErrCondition,
      QStringLiteral("Image %1 not stored on %2 (%3:%4): %5")
          .arg(instanceUid_, outcome.node.aeTitle, outcome.node.host, outcome.node.port, r.reason),
      kWhereTransfer);
  if (debug())
    log::LogDebug(QStringLiteral("FAILED"));
  // The text becomes a header followed by one line per failed node, for example the header, a
  // newline and the AE title of node 2, then a newline and the AE title of node 3.
  if (failureText_.isEmpty())
    failureText_ = language_.message(MessageId::ImageNotSentToNodes);
  failureText_ += QLatin1Char('\n') + outcome.node.aeTitle;
}

void SendController::imageSent() {
  // In a batch, Retry sends the image again to every node, including nodes that already took it,
  // because the worker loops over all of its targets. A lone image only gets an OK box.
  if (!failureText_.isEmpty() && batch_) {
    const MessageAnswer answer =
        messages_.show(MessageIcon::Critical, failureText_, MessageButtons::RetryCancel, title_);
    if (answer == MessageAnswer::Retry) {
      failureText_.clear();
      dispatch();
      return;
    }
    // Cancel: the batch stops here, and this image does not count as sent even when
    // node 1 took it.
    continue_ = false;
    transferDone(false);
    return;
  }
  if (!failureText_.isEmpty())
    messages_.show(MessageIcon::Critical, failureText_, MessageButtons::Ok, title_);
  else if (!batch_)
    messages_.show(MessageIcon::Information, language_.message(MessageId::ImageSent),
                   MessageButtons::Ok, title_);
  bool sent = false;
  // Whether an image counts as sent depends only on node 1. Failures on nodes 2 and 3 are reported
  // but do not change it.
  if (node1Stored_) {
    sent = true;
    runLoggedAndGoOn(kWhereTransfer, [&] {
      // The archived frame is shown only when the sent image is the one in the viewer.
      if (!instanceUid_.isEmpty() && instanceUid_ == site_.shownInstanceUid())
        site_.showArchived();
    });
    runLoggedAndGoOn(kWhereTransfer, [&] { site_.markArchived(instanceUid_); });
  }
  transferDone(sent);
}

void SendController::transferDone(bool sent) {
  image_.reset();
  if (!batch_) {
    // For a lone image the count is 0 or 1, which matches the total of 1 reported by finishSend.
    sentCount_ = sent ? 1 : 0;
    finishSend();
    return;
  }
  runLoggedAndGoOn(kWhereSend, [&] {
    if (sent) {
      ++sentCount_;
      // Only a sent tile loses its tick, so a failed tile can be picked up again by the next send.
      site_.untick(tileIndex_);
    }
    if (form_)
      form_->UpdateProgress();
  });
  ++next_;
  if (!continue_) {
    endBatch();
    return;
  }
  // The next image starts from the event loop, so that the window repaints and its
  // timers run between images.
  QTimer::singleShot(0, this, [this] { nextEntry(); });
}

void SendController::endBatch() {
  delete form_.data();
  // For example, 3 of 5 gives "3 / 5 " followed by the some-images text. The all-images text is
  // used only when the two counts are equal.
  const QString summary =
      QStringLiteral("%1 / %2 ").arg(sentCount_).arg(entries_.size()) +
      language_.message(sentCount_ == entries_.size() ? MessageId::AllImagesSent
                                                      : MessageId::SomeImagesSent);
  messages_.show(MessageIcon::Information, summary, MessageButtons::Ok, title_);
  finishSend();
}

void SendController::finishSend() {
  aheadIndex_ = -1;
  // Assigning an empty future drops the pending read-ahead without waiting for it.
  ahead_ = {};
  QMetaObject::invokeMethod(worker_, [w = worker_] { w->finish(); });
  // `form_` is a QPointer, so it reads as null once endBatch has deleted the window, and deleting
  // null does nothing.
  delete form_.data();
  image_.reset();
  site_.setStatusText(QString());
  site_.setBusy(false);
  sending_ = false;
  const int total = batch_ ? int(entries_.size()) : 1;
  emit sendFinished(sentCount_, total);
}

} // namespace quendril
