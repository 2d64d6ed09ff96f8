#pragma once
// Sending the images of the open study to the archive nodes (SendImage and
// StartTransfer of the main window): the ticked tiles, or the image on display alone,
// go to nodes 1 to 3 of the settings one image after the other; a store on node 1
// marks the image archived and clears its send box. The network work runs on a worker
// thread with one association per node for the whole batch; every question, log line
// and change of state happens here, on the interface thread, in the order of the steps.
// While a send runs, the send commands are ignored.
#include "dicomnet/SendSite.h"
#include "dicomnet/SendWorker.h"
#include "dicomnet/TransferForm.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <memory>

namespace quendril {

struct Settings;
class Language;
class MessageService;

class SendController : public QObject {
  Q_OBJECT
public:
  SendController(const Settings &settings, Language &language, MessageService &messages,
                 QString programTitle, SendSite &site, QObject *parent = nullptr);
  ~SendController() override;

  /// mnuFileSend_Click and cmdSendIMGs_Click: with tiles in the strip, SendImage when
  /// node 1 is configured, else message 5.
  void mnuFileSend_Click();
  /// cmdTouchSend_Click and the "send" key of the X-ray toolbar: the emergency patient
  /// is named first (message 67), then, with an image in the viewer, as above.
  void cmdTouchSend_Click();
  /// Sends the ticked tiles as a batch, or the image on display alone.
  void SendImage();

  bool isSending() const { return sending_; }
  /// The progress window of the running batch; none otherwise.
  TransferForm *transferForm() const { return form_; }

signals:
  /// A send ended: `sent` of `total` images reached node 1.
  void sendFinished(int sent, int total);

private:
  /// A tile's file read into memory, or why it could not be.
  struct ReadImage {
    std::shared_ptr<dicom::DicomObject> image;
    QString error;
  };
  static ReadImage readImage(const QString &file);
  /// Starts reading the file of entry `index` while the current image is on its way.
  void readAhead(int index);

  bool node1Configured() const;
  /// The send when node 1 (the archive) is set up, else message 5.
  void sendOrSayNoArchive();
  bool debug() const;
  void nextEntry();
  void StartTransfer();
  void dispatch();
  void nodeStarting(const SendNode &node);
  void nodeDone(const NodeOutcome &outcome);
  void imageSent();
  void transferDone(bool sent);
  void endBatch();
  void finishSend();

  const Settings &settings_;
  Language &language_;
  MessageService &messages_;
  QString title_;
  SendSite &site_;
  QThread thread_;
  SendWorker *worker_ = nullptr;
  QPointer<TransferForm> form_;

  bool sending_ = false;
  bool batch_ = false;
  QList<SendTile> entries_;
  int next_ = 0;
  QFuture<ReadImage> ahead_;
  int aheadIndex_ = -1;
  int sentCount_ = 0;
  bool continue_ = true;
  int tileIndex_ = 0;
  std::shared_ptr<dicom::DicomObject> image_;
  QString instanceUid_;
  QString failureText_;
  bool node1Stored_ = false;
};

} // namespace quendril
