#pragma once
// A small performed procedure step provider for the tests, built with DCMTK on a thread
// of the test and listening on 127.0.0.1: it takes N-CREATE and N-SET of the Modality
// Performed Procedure Step SOP Class and records every request with its data set. Like
// a department's information system it keeps the steps it created: an N-SET of a step
// it does not know, or of one already completed or discontinued, is refused. It can
// be told to answer every request with a failure status, to reject associations, or to
// take a request and never answer. Stopped and joined when the object goes.
#include "dicom/DicomObject.h"

#include <QHash>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace quendril::test {

class MppsProvider {
public:
  enum class Mode {
    Answer,        ///< answers as a sound provider does
    FailureStatus, ///< answers every request with `failureStatus`
    RejectAssociation,
    NeverAnswer, ///< takes the request and stays silent
  };

  struct Request {
    QString command;        ///< "N-CREATE" or "N-SET"
    QString instanceUid;    ///< the step the request names
    QString callingAeTitle; ///< of the association it came on
    QString calledAeTitle;
    quint16 answeredStatus = 0;
    std::shared_ptr<dicom::DicomObject> data;
  };

  MppsProvider();
  ~MppsProvider(); ///< stops and joins
  MppsProvider(const MppsProvider &) = delete;
  MppsProvider &operator=(const MppsProvider &) = delete;

  /// Listens on a free port (or on `port` when given); false when it cannot.
  bool start(quint16 port = 0);
  void stop();
  quint16 port() const { return port_; }

  void setMode(Mode mode, quint16 failureStatus = 0x0110);
  /// Every request received so far, in order (also those answered with a failure).
  QList<Request> requests() const;
  /// The requests that were answered with success.
  QList<Request> accepted() const;

private:
  void serve();
  void serveAssociation(void *assoc);
  quint16 answer(const QString &command, const QString &instance, const dicom::DicomObject &data);

  quint16 port_ = 0;
  void *net_ = nullptr;
  std::atomic<bool> stop_{false};
  std::atomic<Mode> mode_{Mode::Answer};
  std::atomic<quint16> failureStatus_{0x0110};
  mutable std::mutex mutex_;
  QList<Request> requests_;
  /// Step instance UID -> its status ("IN PROGRESS", "COMPLETED", "DISCONTINUED").
  QHash<QString, QString> steps_;
  std::thread thread_;
};

} // namespace quendril::test
