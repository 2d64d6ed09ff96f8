#include "dimse/StoreProvider.h"

#include "files/DurableFile.h"

#include "dicom/DicomFileCheck.h"
#include "dicom/DicomObject.h"
#include "dimse/Association.h"
#include "dimse/NetworkLimits.h"

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcostrmf.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dcmlayer.h>
#include <dcmtk/dcmnet/dcmtrans.h>
#include <dcmtk/dcmnet/dimse.h>
#include <dcmtk/dcmnet/dul.h>
#include <dcmtk/dcmnet/dulstruc.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <list>
#include <mutex>
#include <set>
#include <thread>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace quendril::dimse {

QString receivedFileName(const QString &sopInstanceUid) {
  return sopInstanceUid + QStringLiteral(".received.dcm");
}

bool isReceivedFile(const QString &path) {
  return path.endsWith(QStringLiteral(".received.dcm"), Qt::CaseInsensitive);
}

namespace {

// Uncompressed syntaxes first, our preferred one leading; then every compressed
// syntax a modality or archive may send. Each context proposes either uncompressed
// syntaxes or one compressed syntax, so one list serves both.
const char *kTransferSyntaxes[] = {
    UID_LittleEndianExplicitTransferSyntax,
    UID_LittleEndianImplicitTransferSyntax,
    UID_BigEndianExplicitTransferSyntax,
    UID_DeflatedExplicitVRLittleEndianTransferSyntax,
    UID_JPEGProcess14SV1TransferSyntax,
    UID_JPEGProcess14TransferSyntax,
    UID_JPEGLSLosslessTransferSyntax,
    UID_JPEG2000LosslessOnlyTransferSyntax,
    UID_RLELosslessTransferSyntax,
    UID_JPEGProcess1TransferSyntax,
    UID_JPEGProcess2_4TransferSyntax,
    UID_JPEGLSLossyTransferSyntax,
    UID_JPEG2000TransferSyntax,
};
constexpr int kUncompressedCount = 3;

std::int64_t freeBytes(const QString &folder) {
  struct statvfs s {};
  if (::statvfs(QFile::encodeName(folder).constData(), &s) != 0)
    return -1;
  return std::int64_t(s.f_bavail) * std::int64_t(s.f_frsize);
}

/// Connections at most waiting for their association request at once, per slot: enough
/// that a crowd of silent connections leaves room for senders that talk.
constexpr int kHandshakesPerSlot = 4;

} // namespace

struct StoreProvider::Impl {
  // A connection whose socket the provider knows, so that stop() can cut it off
  // wherever DCMTK waits on it, and which never raises SIGPIPE on a peer that left.
  class WatchedConnection : public DcmTCPConnection {
  public:
    WatchedConnection(DcmNativeSocketType socket, Impl &impl)
        : DcmTCPConnection(socket), impl_(impl), socket_(socket) {
      impl_.track(socket_);
    }
    ~WatchedConnection() override { release(); }
    void close() override {
      release();
      DcmTCPConnection::close();
    }
    ssize_t read(void *buf, size_t nbyte) override {
      const ssize_t n = DcmTCPConnection::read(buf, nbyte);
      if (n > 0)
        heardOnThisThread = true;
      return n;
    }
    /// Whether the peer of the connection this thread accepted last ever sent a byte: a
    /// connection closed or timed out before its association request has not. Kept
    /// outside the connection, which DCMTK deletes when the request never came.
    static thread_local bool heardOnThisThread;
    ssize_t write(void *buf, size_t nbyte) override {
      ssize_t n;
      do
        n = ::send(socket_, buf, nbyte, MSG_NOSIGNAL);
      while (n < 0 && errno == EINTR);
      return n;
    }
    OFBool networkDataAvailable(int timeout) override {
      pollfd p{socket_, POLLIN, 0};
      int r;
      do
        r = ::poll(&p, 1, timeout < 0 ? -1 : timeout * 1000);
      while (r < 0 && errno == EINTR);
      return r > 0;
    }

  private:
    void release() {
      if (!released_)
        impl_.untrack(socket_);
      released_ = true;
    }
    Impl &impl_;
    DcmNativeSocketType socket_;
    bool released_ = false;
  };

  class WatchedLayer : public DcmTransportLayer {
  public:
    explicit WatchedLayer(Impl &impl) : impl_(impl) {}
    DcmTransportConnection *createConnection(DcmNativeSocketType socket,
                                             OFBool useSecureLayer) override {
      if (useSecureLayer)
        return nullptr;
      auto *connection = new WatchedConnection(socket, impl_);
      impl_.accepted();
      return connection;
    }

  private:
    Impl &impl_;
  };

  struct Worker {
    std::thread thread;
    std::atomic<bool> done{false};
  };

  explicit Impl(QString target) : folder(std::move(target)) {}

  QString folder;
  LogSink log;
  std::function<void(const QString &)> stored;
  std::function<std::int64_t(const QString &)> probe = freeBytes;
  int maxAssociations = 32;
  AdmissionRules rules;
  CallerAdmission admission;
  int idleSeconds = 5;

  NetworkLimits limits;
  T_ASC_Network *net = nullptr;
  WatchedLayer *layer = nullptr; ///< owned by the network
  std::thread listener;
  std::list<std::unique_ptr<Worker>> workers; ///< the listener's, joined by stop()
  int wakeFd = -1;
  std::atomic<bool> stopping{false};
  std::atomic<bool> running{false};
  std::atomic<int> active{0};      ///< associations holding a slot
  std::atomic<int> handshaking{0}; ///< connections waiting for their association request
  std::uint16_t port = 0;

  std::mutex mutex; ///< guards acceptPending and writing
  std::condition_variable changed;
  bool acceptPending = false;
  std::set<QString> writing; ///< SOP instances being written right now

  std::mutex socketMutex;
  std::set<int> sockets; ///< every open association socket

  void say(LogKind kind, const QString &line) const {
    if (log)
      log(kind, line);
  }

  void track(int socket) {
    std::lock_guard lock(socketMutex);
    sockets.insert(socket);
    // A connection accepted while stopping is cut off at once.
    if (stopping)
      ::shutdown(socket, SHUT_RDWR);
  }
  void untrack(int socket) {
    std::lock_guard lock(socketMutex);
    sockets.erase(socket);
  }
  void accepted() {
    {
      std::lock_guard lock(mutex);
      acceptPending = false;
    }
    changed.notify_all();
  }
  void cutAll() {
    std::lock_guard lock(socketMutex);
    for (int s : sockets)
      ::shutdown(s, SHUT_RDWR);
  }

  void reap() {
    for (auto it = workers.begin(); it != workers.end();) {
      if ((*it)->done) {
        (*it)->thread.join();
        it = workers.erase(it);
      } else {
        ++it;
      }
    }
  }

  void listen(int listenSocket);
  void serve();
  bool takeSlot();
  void reject(T_ASC_Association *assoc, T_ASC_RejectParametersResult result,
              T_ASC_RejectParametersSource source, T_ASC_RejectParametersReason reason);
  bool serveStore(T_ASC_Association *assoc, T_ASC_PresentationContextID pcid,
                  const T_DIMSE_C_StoreRQ &request);
  bool answer(T_ASC_Association *assoc, T_ASC_PresentationContextID pcid,
              const T_DIMSE_C_StoreRQ &request, std::uint16_t status);
  bool discard(T_ASC_Association *assoc, const QString &peer, const QString &uid);
  std::uint16_t receive(T_ASC_Association *assoc, T_ASC_PresentationContextID pcid,
                        const T_DIMSE_C_StoreRQ &request, const QString &target,
                        const QString &peer, bool &connected);
};

// Each association is served on the thread that accepted it, so what that thread's
// connection heard is its own.
thread_local bool StoreProvider::Impl::WatchedConnection::heardOnThisThread = false;

void StoreProvider::Impl::listen(int listenSocket) {
  // DCMTK listens with a short queue: under a flood of connections the queue
  // fills and each further sender's connect waits a whole second for its SYN to be
  // sent again. A queue as long as the system allows keeps accepting quick.
  ::listen(listenSocket, SOMAXCONN);
  const int maxHandshakes = maxAssociations * kHandshakesPerSlot;
  while (!stopping) {
    reap();
    if (handshaking >= maxHandshakes) {
      // Further connections wait in the queue until a silent one is closed.
      std::unique_lock lock(mutex);
      changed.wait_for(lock, std::chrono::milliseconds(limits.listenPollMilliseconds),
                       [&] { return stopping || handshaking < maxHandshakes; });
      continue;
    }
    pollfd fds[2] = {{listenSocket, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    const int ready = ::poll(fds, 2, limits.listenPollMilliseconds);
    if (stopping)
      break;
    if (ready <= 0 || !(fds[0].revents & POLLIN))
      continue;
    // The connection is accepted on the association's own thread, which then waits
    // for its association request: a peer that connects and says nothing holds up only
    // itself. The listener waits only for the connection to leave the queue.
    {
      std::lock_guard lock(mutex);
      acceptPending = true;
    }
    auto worker = std::make_unique<Worker>();
    Worker *w = worker.get();
    ++handshaking;
    w->thread = std::thread([this, w] {
      serve();
      w->done = true;
      changed.notify_all();
    });
    workers.push_back(std::move(worker));
    std::unique_lock lock(mutex);
    changed.wait(lock, [this, w] { return !acceptPending || stopping || w->done; });
  }
  reap();
}

// Waits for a free association slot, at most the association time.
bool StoreProvider::Impl::takeSlot() {
  std::unique_lock lock(mutex);
  const bool free =
      changed.wait_for(lock, std::chrono::seconds(std::max(1, limits.associationSeconds)),
                       [this] { return stopping || active < maxAssociations; });
  if (!free || stopping)
    return false;
  ++active;
  return true;
}

void StoreProvider::Impl::reject(T_ASC_Association *assoc, T_ASC_RejectParametersResult result,
                                 T_ASC_RejectParametersSource source,
                                 T_ASC_RejectParametersReason reason) {
  T_ASC_RejectParameters rejection = {result, source, reason};
  ASC_rejectAssociation(assoc, &rejection);
}

void StoreProvider::Impl::serve() {
  T_ASC_Association *assoc = nullptr;
  WatchedConnection::heardOnThisThread = false;
  OFCondition cond = ASC_receiveAssociation(net, &assoc, long(limits.maxPduBytes), nullptr, nullptr,
                                            OFFalse, DUL_NOBLOCK, 0);
  accepted();
  const bool heard = WatchedConnection::heardOnThisThread;
  --handshaking;
  changed.notify_all();
  bool slot = false;
  auto finish = [&] {
    if (assoc) {
      ASC_dropSCPAssociation(assoc);
      ASC_destroyAssociation(&assoc);
    }
    if (slot) {
      --active;
      changed.notify_all();
    }
  };
  if (cond.bad() || !heard) {
    // Someone connected and left or said nothing within the idle time, sent something
    // that is no association request, or the queue was empty after all: nothing to
    // answer, and nothing wrong with this station.
    if (cond != DUL_NOASSOCIATIONREQUEST && (cond.bad() || assoc))
      say(LogKind::Debug,
          QStringLiteral("Connection closed before an association request: %1")
              .arg(cond.bad() ? conditionText(cond) : QStringLiteral("nothing received")));
    finish();
    return;
  }
  const DUL_ASSOCIATESERVICEPARAMETERS &request = assoc->params->DULparams;
  const QString peer = QString::fromLatin1(request.callingAPTitle);
  if (stopping) {
    reject(assoc, ASC_RESULT_REJECTEDTRANSIENT, ASC_SOURCE_SERVICEPROVIDER_PRESENTATION_RELATED,
           ASC_REASON_SP_PRES_TEMPORARYCONGESTION);
    finish();
    return;
  }
  QString why;
  switch (admission.decide(QString::fromLatin1(request.calledAPTitle), peer,
                           QString::fromLatin1(request.callingPresentationAddress), &why)) {
  case CallerAdmission::Verdict::Accept:
    break;
  case CallerAdmission::Verdict::CalledNotRecognized:
    say(LogKind::Error, why);
    reject(assoc, ASC_RESULT_REJECTEDPERMANENT, ASC_SOURCE_SERVICEUSER,
           ASC_REASON_SU_CALLEDAETITLENOTRECOGNIZED);
    finish();
    return;
  case CallerAdmission::Verdict::CallingNotRecognized:
    say(LogKind::Error, why);
    reject(assoc, ASC_RESULT_REJECTEDPERMANENT, ASC_SOURCE_SERVICEUSER,
           ASC_REASON_SU_CALLINGAETITLENOTRECOGNIZED);
    finish();
    return;
  }
  slot = takeSlot();
  if (!slot) {
    if (!stopping)
      say(LogKind::Error,
          QStringLiteral("Association from \"%1\" refused: all %2 association slots are busy")
              .arg(peer)
              .arg(maxAssociations));
    reject(assoc, ASC_RESULT_REJECTEDTRANSIENT, ASC_SOURCE_SERVICEPROVIDER_PRESENTATION_RELATED,
           ASC_REASON_SP_PRES_LOCALLIMITEXCEEDED);
    finish();
    return;
  }
  const char *verification[] = {UID_VerificationSOPClass};
  cond = ASC_acceptContextsWithPreferredTransferSyntaxes(assoc->params, verification, 1,
                                                         kTransferSyntaxes, kUncompressedCount);
  if (cond.good())
    cond = ASC_acceptContextsWithPreferredTransferSyntaxes(
        assoc->params, dcmAllStorageSOPClassUIDs, numberOfDcmAllStorageSOPClassUIDs,
        kTransferSyntaxes, int(sizeof kTransferSyntaxes / sizeof *kTransferSyntaxes));
  if (cond.good())
    cond = ASC_acknowledgeAssociation(assoc);
  if (cond.bad()) {
    say(LogKind::Error,
        QStringLiteral("Association of %1 not accepted: %2").arg(peer, conditionText(cond)));
    finish();
    return;
  }
  say(LogKind::Debug, QStringLiteral("Association accepted from %1").arg(peer));

  // The names of the images this association brought reach the disk too: before the
  // release is acknowledged, so that a sender whose association ended in order has
  // every image it sent on disk, name and all; after an abort, all the same.
  bool namesFlushed = false;
  auto flushNames = [&] {
    namesFlushed = true;
    if (!files::syncFolder(folder))
      say(LogKind::Error,
          QStringLiteral("Cannot flush the folder %1 after the images of %2").arg(folder, peer));
  };
  for (;;) {
    T_ASC_PresentationContextID pcid = 0;
    T_DIMSE_Message message;
    std::memset(&message, 0, sizeof message);
    // A sender that says nothing more within the idle time gives its slot back.
    cond = DIMSE_receiveCommand(assoc, DIMSE_NONBLOCKING, idleSeconds, &pcid, &message, nullptr);
    if (cond == DUL_PEERREQUESTEDRELEASE) {
      flushNames();
      ASC_acknowledgeRelease(assoc);
      break;
    }
    if (cond == DUL_PEERABORTEDASSOCIATION)
      break;
    if (cond.bad()) {
      if (!stopping)
        say(LogKind::Debug,
            QStringLiteral("Association of %1 ended: %2").arg(peer, conditionText(cond)));
      ASC_abortAssociation(assoc);
      break;
    }
    if (message.CommandField == DIMSE_C_ECHO_RQ) {
      cond = DIMSE_sendEchoResponse(assoc, pcid, &message.msg.CEchoRQ, STATUS_Success, nullptr);
    } else if (message.CommandField == DIMSE_C_STORE_RQ) {
      if (!serveStore(assoc, pcid, message.msg.CStoreRQ))
        cond = DIMSE_RECEIVEFAILED;
    } else {
      say(LogKind::Error, QStringLiteral("Unsupported request 0x%1 from %2: association aborted")
                              .arg(unsigned(message.CommandField), 4, 16, QLatin1Char('0'))
                              .arg(peer));
      cond = DIMSE_BADCOMMANDTYPE;
    }
    if (cond.bad()) {
      ASC_abortAssociation(assoc);
      break;
    }
  }
  if (!namesFlushed)
    flushNames();
  finish();
}

bool StoreProvider::Impl::serveStore(T_ASC_Association *assoc, T_ASC_PresentationContextID pcid,
                                     const T_DIMSE_C_StoreRQ &request) {
  const QString peer = QString::fromLatin1(assoc->params->DULparams.callingAPTitle);
  const QString uid = QString::fromLatin1(request.AffectedSOPInstanceUID);
  if (request.DataSetType == DIMSE_DATASET_NULL) {
    say(LogKind::Error,
        QStringLiteral("Image %1 from %2 refused: the request carries no data set").arg(uid, peer));
    return answer(assoc, pcid, request, kStatusCannotUnderstand);
  }
  // The UID names the file: one that could climb out of the folder or clash with
  // another name is refused before anything is written.
  if (!dicom::isSafeUid(uid)) {
    say(LogKind::Error,
        QStringLiteral("Image from %1 refused: SOP Instance UID \"%2\" is not 1 to 64 digits "
                       "and dots")
            .arg(peer, uid));
    return discard(assoc, peer, uid) && answer(assoc, pcid, request, kStatusCannotUnderstand);
  }
  const QString target = QDir(folder).filePath(receivedFileName(uid));
  {
    // A copy of an instance being written right now waits for that copy; if that
    // one is complete, this one is answered as stored without writing again.
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return stopping || !writing.count(uid); });
    if (stopping) {
      say(LogKind::Error,
          QStringLiteral("Image %1 from %2 not stored: receiver stopping").arg(uid, peer));
      return false;
    }
    if (QFileInfo::exists(target)) {
      lock.unlock();
      say(LogKind::Debug,
          QStringLiteral("Image %1 from %2 is already here: not written again").arg(uid, peer));
      return discard(assoc, peer, uid) && answer(assoc, pcid, request, kStatusSuccess);
    }
    writing.insert(uid);
  }
  bool connected = true;
  const std::uint16_t status = receive(assoc, pcid, request, target, peer, connected);
  {
    std::lock_guard lock(mutex);
    writing.erase(uid);
  }
  changed.notify_all();
  return connected && answer(assoc, pcid, request, status);
}

bool StoreProvider::Impl::discard(T_ASC_Association *assoc, const QString &peer,
                                  const QString &uid) {
  DIC_UL bytes = 0, pdvs = 0;
  const OFCondition cond =
      DIMSE_ignoreDataSet(assoc, DIMSE_NONBLOCKING, limits.messageSeconds, &bytes, &pdvs);
  if (cond.bad() && !stopping)
    say(LogKind::Error, QStringLiteral("Image %1 from %2 not received completely: %3")
                            .arg(uid, peer, conditionText(cond)));
  return cond.good();
}

namespace {

// While an image streams in, the disk already writes what has arrived, so that the
// flush before the answer only waits for the last part of it.
struct EarlyWriteback {
  int fd = -1;
  unsigned long started = 0;
  static void progress(void *context, unsigned long bytes) {
    auto *self = static_cast<EarlyWriteback *>(context);
    constexpr unsigned long kStep = 512 * 1024;
    if (self->fd >= 0 && bytes >= self->started + kStep) {
      ::sync_file_range(self->fd, 0, 0, SYNC_FILE_RANGE_WRITE);
      self->started = bytes;
    }
  }
};

} // namespace

// Streams one data set into `<uid>.received.dcm.part` as it arrives, checks it, flushes it and
// gives it its name; the status is what the sender hears. `connected` turns false
// when the association cannot carry an answer any more.
std::uint16_t StoreProvider::Impl::receive(T_ASC_Association *assoc,
                                           T_ASC_PresentationContextID pcid,
                                           const T_DIMSE_C_StoreRQ &request, const QString &target,
                                           const QString &peer, bool &connected) {
  const QString uid = QString::fromLatin1(request.AffectedSOPInstanceUID);
  const QString part = target + QStringLiteral(".part");
  const QByteArray partName = QFile::encodeName(part);
  auto refuse = [&](std::uint16_t status, const QString &why) {
    say(LogKind::Error,
        QStringLiteral("Image %1 from %2 not stored in %3: %4").arg(uid, peer, folder, why));
    return status;
  };
  // The station keeps room on the disk for its own exposures.
  if (const std::int64_t available = probe ? probe(folder) : freeBytes(folder);
      available >= 0 && available < kReserveBytes) {
    connected = discard(assoc, peer, uid);
    return refuse(kStatusOutOfResources,
                  QStringLiteral("%1 bytes free, %2 kept free").arg(available).arg(kReserveBytes));
  }
  DcmOutputFileStream *stream = nullptr;
  OFCondition cond =
      DIMSE_createFilestream(OFFilename(partName.constData()), &request, assoc, pcid, 1, &stream);
  if (cond.bad()) {
    delete stream;
    connected = discard(assoc, peer, uid);
    return refuse(kStatusOutOfResources, conditionText(cond));
  }
  EarlyWriteback writeback;
  writeback.fd = ::open(partName.constData(), O_RDONLY | O_CLOEXEC);
  T_ASC_PresentationContextID dataPcid = pcid;
  cond = DIMSE_receiveDataSetInFile(assoc, DIMSE_NONBLOCKING, limits.messageSeconds, &dataPcid,
                                    stream, &EarlyWriteback::progress, &writeback);
  const bool written = stream->status().good();
  delete stream; // closes the file
  if (writeback.fd >= 0) {
    // The last part goes to the disk while the data set is checked below.
    ::sync_file_range(writeback.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    ::close(writeback.fd);
  }
  if (cond.bad()) {
    QFile::remove(part);
    if (!stopping)
      say(LogKind::Error, QStringLiteral("Image %1 from %2 not received completely: %3")
                              .arg(uid, peer, conditionText(cond)));
    connected = false;
    return kStatusOutOfResources;
  }
  if (!written) {
    QFile::remove(part);
    return refuse(kStatusOutOfResources, QStringLiteral("the file could not be written"));
  }
  // The data set must be the one the request announced, in the context it came on.
  DcmFileFormat file;
  cond = file.loadFileUntilTag(OFFilename(partName.constData()), EXS_Unknown, EGL_noChange, 4096,
                               ERM_fileOnly, DCM_PixelData);
  OFString ownUid, ownClass;
  file.getDataset()->findAndGetOFString(DCM_SOPInstanceUID, ownUid);
  file.getDataset()->findAndGetOFString(DCM_SOPClassUID, ownClass);
  std::uint16_t status = kStatusSuccess;
  QString why;
  if (cond.bad() || dataPcid != pcid) {
    status = kStatusCannotUnderstand;
    why = cond.bad() ? conditionText(cond) : QStringLiteral("the data set came on another context");
  } else if (QString::fromLatin1(ownUid.c_str()).trimmed() != uid) {
    status = kStatusCannotUnderstand;
    why = QStringLiteral("its data set names SOP instance \"%1\"")
              .arg(QString::fromLatin1(ownUid.c_str()));
  } else if (QString::fromLatin1(ownClass.c_str()).trimmed() !=
             QString::fromLatin1(request.AffectedSOPClassUID)) {
    status = kStatusDoesNotMatchClass;
    why = QStringLiteral("its data set is of SOP class \"%1\", the request of \"%2\"")
              .arg(QString::fromLatin1(ownClass.c_str()),
                   QString::fromLatin1(request.AffectedSOPClassUID));
  }
  if (status != kStatusSuccess) {
    QFile::remove(part);
    say(LogKind::Error, QStringLiteral("Image %1 from %2 refused: %3").arg(uid, peer, why));
    return status;
  }
  if (const std::int64_t available = probe ? probe(folder) : freeBytes(folder);
      available >= 0 && available < kReserveBytes) {
    QFile::remove(part);
    return refuse(kStatusOutOfResources,
                  QStringLiteral("%1 bytes free, %2 kept free").arg(available).arg(kReserveBytes));
  }
  // The image's bytes and its length reach the disk before the sender hears it is
  // stored, and only a whole image ever carries the final name. Its folder is flushed
  // when the association ends: should a power cut undo the rename before that, the next
  // start takes the whole temporary file in under its name (see start()), so the
  // sender's answer holds without a folder flush for each image.
  if (QString failure; !files::placeRecoverably(part, target, &failure)) {
    QFile::remove(part);
    return refuse(kStatusOutOfResources, failure);
  }
  say(LogKind::Debug, QStringLiteral("Image %1 received from %2").arg(uid, peer));
  if (stored)
    stored(target);
  return kStatusSuccess;
}

bool StoreProvider::Impl::answer(T_ASC_Association *assoc, T_ASC_PresentationContextID pcid,
                                 const T_DIMSE_C_StoreRQ &request, std::uint16_t status) {
  T_DIMSE_Message answer;
  std::memset(&answer, 0, sizeof answer);
  answer.CommandField = DIMSE_C_STORE_RSP;
  T_DIMSE_C_StoreRSP &rsp = answer.msg.CStoreRSP;
  rsp.MessageIDBeingRespondedTo = request.MessageID;
  rsp.DimseStatus = status;
  rsp.DataSetType = DIMSE_DATASET_NULL;
  OFStandard::strlcpy(rsp.AffectedSOPClassUID, request.AffectedSOPClassUID,
                      sizeof rsp.AffectedSOPClassUID);
  OFStandard::strlcpy(rsp.AffectedSOPInstanceUID, request.AffectedSOPInstanceUID,
                      sizeof rsp.AffectedSOPInstanceUID);
  rsp.opts = O_STORE_AFFECTEDSOPCLASSUID | O_STORE_AFFECTEDSOPINSTANCEUID;
  return DIMSE_sendMessageUsingMemoryData(assoc, pcid, &answer, nullptr, nullptr, nullptr, nullptr)
      .good();
}

StoreProvider::StoreProvider(QString targetFolder)
    : d(std::make_unique<Impl>(std::move(targetFolder))) {}

StoreProvider::~StoreProvider() {
  stop();
}

void StoreProvider::setLog(LogSink sink) {
  d->log = std::move(sink);
}

void StoreProvider::setStored(std::function<void(const QString &)> stored) {
  d->stored = std::move(stored);
}

void StoreProvider::setFreeSpaceProbe(std::function<std::int64_t(const QString &)> probe) {
  d->probe = std::move(probe);
}

void StoreProvider::setMaxAssociations(int count) {
  d->maxAssociations = std::max(1, count);
}

void StoreProvider::setAdmission(const AdmissionRules &rules) {
  d->rules = rules;
}

void StoreProvider::setIdleSeconds(int seconds) {
  d->idleSeconds = std::max(1, seconds);
}

bool StoreProvider::start(std::uint16_t port, QString *error) {
  // The caller reports the failure where the operator asked for the start.
  auto fail = [&](const QString &why) {
    if (error)
      *error = QStringLiteral("Cannot listen on port %1: %2").arg(port).arg(why);
    return false;
  };
  if (d->running)
    return fail(QStringLiteral("already listening on port %1").arg(d->port));
  if (port == 0)
    return fail(QStringLiteral("no port"));
  if (!QFileInfo(d->folder).isDir())
    return fail(QStringLiteral("folder %1 does not exist").arg(d->folder));
  prepareNetwork();
  d->limits = networkLimits();
  T_ASC_Network *net = nullptr;
  // The network's time limit is how long a new connection may take to send its
  // association request.
  OFCondition cond = ASC_initializeNetwork(NET_ACCEPTOR, int(port), d->idleSeconds, &net);
  if (cond.bad())
    return fail(conditionText(cond));
  d->layer = new Impl::WatchedLayer(*d);
  cond = ASC_setTransportLayer(net, d->layer, 1);
  if (cond.bad()) {
    delete d->layer;
    d->layer = nullptr;
    ASC_dropNetwork(&net);
    return fail(conditionText(cond));
  }
  // Several threads take connections off one queue: a queue emptied by another
  // thread must not leave accept() waiting.
  const int listenSocket =
      reinterpret_cast<PRIVATE_NETWORKKEY *>(net->network)->networkSpecific.TCP.listenSocket;
  ::fcntl(listenSocket, F_SETFL, ::fcntl(listenSocket, F_GETFL) | O_NONBLOCK);
  d->wakeFd = ::eventfd(0, EFD_CLOEXEC);
  d->net = net;
  d->port = port;
  d->stopping = false;
  QStringList problems;
  d->admission = CallerAdmission(d->rules, &problems);
  for (const QString &problem : problems)
    d->say(LogKind::Error, problem);
  finishLeftovers();
  d->running = true;
  d->listener = std::thread([this, listenSocket] { d->listen(listenSocket); });
  d->say(LogKind::Debug, QStringLiteral("Listening on port %1").arg(port));
  return true;
}

void StoreProvider::finishLeftovers() {
  // A temporary file of an earlier run holds either half an image, never answered as
  // stored (its sender still has it), or a whole one that was flushed and perhaps
  // answered before a power cut undid its rename. The whole one is taken in; a
  // sender that sends it again meets the same instance and it stays one image.
  for (const QFileInfo &left :
       QDir(d->folder).entryInfoList({QStringLiteral("*.dcm.part")}, QDir::Files | QDir::Hidden)) {
    const QString part = left.absoluteFilePath();
    // Every part file here is a received image, also one an older version named
    // "<uid>.dcm.part": it keeps the name that says it came from another node.
    QString uid = left.fileName().chopped(int(qstrlen(".dcm.part")));
    if (uid.endsWith(QStringLiteral(".received")))
      uid.chop(int(qstrlen(".received")));
    const QString target = left.absoluteDir().filePath(receivedFileName(uid));
    if (!QFile::exists(target) && dicom::checkDicomFile(part).isImage() &&
        QFile::rename(part, target)) {
      d->say(LogKind::Debug, QStringLiteral("Whole image of an earlier run taken in: %1")
                                 .arg(QFileInfo(target).fileName()));
      continue;
    }
    QFile::remove(part);
  }
}

void StoreProvider::stop() {
  if (!d->running)
    return;
  d->stopping = true;
  const std::uint64_t one = 1;
  if (::write(d->wakeFd, &one, sizeof one) < 0)
    d->say(LogKind::Debug, QStringLiteral("Wake-up of the listener failed"));
  d->changed.notify_all();
  d->cutAll();
  d->listener.join();
  // Cut again: a connection may have been accepted while the first cut ran.
  d->cutAll();
  d->changed.notify_all();
  for (auto &w : d->workers)
    w->thread.join();
  d->workers.clear();
  ASC_dropNetwork(&d->net);
  d->net = nullptr;
  d->layer = nullptr;
  ::close(d->wakeFd);
  d->wakeFd = -1;
  d->running = false;
  d->say(LogKind::Debug, QStringLiteral("Stopped listening on port %1").arg(d->port));
}

bool StoreProvider::listening() const {
  return d->running;
}

std::uint16_t StoreProvider::port() const {
  return d->running ? d->port : 0;
}

int StoreProvider::activeAssociations() const {
  return d->active;
}

int StoreProvider::connectionsAwaitingRequest() const {
  return d->handshaking;
}

} // namespace quendril::dimse
