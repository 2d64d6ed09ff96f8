#pragma once
// The workstation's DICOM storage provider: modalities, other workstations and the
// archive send images to it on one TCP port. It listens on a thread of its own and
// serves several associations at once, each on its own thread, up to a bound.
//
// Each image is written as a DICOM file with meta header into the target folder (the
// scan folder), first under "<uid>.dcm.part", flushed to disk, then renamed to
// "<uid>.dcm". Only then is the sender told it was stored, so that a modality never
// deletes an exposure we have not got. The intake never takes a ".part" file.
//
// Refused with a failure status, and reported through the log callback:
//  - a SOP Instance UID that is not 1 to 64 characters of digits and dots (it names
//    the file, and "../../x" must never become a path);
//  - a data set whose SOP instance or class differs from the request;
//  - a full disk or a failed write: "out of resources" (0xA700), no partial file left.
// The same SOP instance sent twice, or by two senders at once, ends as one file:
// a second copy waits for the first to be written and is then answered as stored
// without writing again; a copy still waiting in the folder is not written twice.
//
// Admission: the association request must call our AE title and, when a list of known
// callers is kept, come from one of them (see CallerAdmission); others are refused with
// the reject reason and one error line. A connection that sends nothing is closed after
// the idle time, before its association request as between its messages. Connections
// still waiting for their request hold no association slot, and a connection that
// closes before its request is no error.
//
// stop() ends the listener and every association within about a second, whatever
// the peers do: connections in progress are shut down, a sender that was cut off
// mid-image keeps its image and may send it again.
#include "dimse/CallerAdmission.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace quendril::dimse {

/// The name of a received image's file in the scan folder. It says where the image came
/// from, also to an intake started after a crash: an image from another node keeps its
/// own identity and is never taken as an exposure of the current patient.
QString receivedFileName(const QString &sopInstanceUid);
/// Whether `path` names a file the receiver wrote.
bool isReceivedFile(const QString &path);

class StoreProvider {
public:
  /// DIMSE statuses the provider answers with.
  static constexpr std::uint16_t kStatusSuccess = 0x0000;
  static constexpr std::uint16_t kStatusOutOfResources = 0xA700;
  static constexpr std::uint16_t kStatusDoesNotMatchClass = 0xA900;
  static constexpr std::uint16_t kStatusCannotUnderstand = 0xC000;

  enum class LogKind { Error, Debug };
  /// Receives the provider's log lines, from its own threads (must be thread-safe).
  using LogSink = std::function<void(LogKind kind, const QString &text)>;

  /// Images are written into `targetFolder`, which must exist.
  explicit StoreProvider(QString targetFolder);
  /// Stops listening first.
  ~StoreProvider();
  StoreProvider(const StoreProvider &) = delete;
  StoreProvider &operator=(const StoreProvider &) = delete;

  void setLog(LogSink sink);
  /// Told, from the provider's thread, after each image was renamed into place.
  void setStored(std::function<void(const QString &file)> stored);
  /// The free bytes of the target folder's file system; tests simulate a full disk.
  void setFreeSpaceProbe(std::function<std::int64_t(const QString &folder)> probe);
  /// At most this many associations are served at once; a further sender waits for a
  /// slot, and is refused as congested when none frees within the association time.
  void setMaxAssociations(int count);
  /// Who may send; counts from the next start().
  void setAdmission(const AdmissionRules &rules);
  /// A connection that sends nothing for this long is closed (at least 1 second);
  /// counts from the next start().
  void setIdleSeconds(int seconds);

  /// Listens on `port` from now on. False, with the reason in `error`, when the port
  /// cannot be taken (in use, not allowed) or when already listening. Temporary files
  /// of an earlier run are finished first: a whole image becomes "<uid>.dcm".
  bool start(std::uint16_t port, QString *error = nullptr);
  /// Stops listening and ends every association; returns once all have ended.
  /// Nothing happens when not listening.
  void stop();
  bool listening() const;
  std::uint16_t port() const;
  /// Associations being served right now.
  int activeAssociations() const;
  /// Connections taken that have not sent their association request yet.
  int connectionsAwaitingRequest() const;

  /// The space kept free on the disk beyond the image itself.
  static constexpr std::int64_t kReserveBytes = 8 * 1024 * 1024;

private:
  /// Temporary files an earlier run left: a whole image is taken in, the rest removed.
  void finishLeftovers();

  struct Impl;
  std::unique_ptr<Impl> d;
};

} // namespace quendril::dimse
