#pragma once
// Storing images on one DICOM archive node, the workstation acting as storage user
// (C-STORE). One StoreUser talks to one node; the association it opens for the first
// image stays open for the next ones of the same batch, is opened again once when the
// node dropped it in between, and is released by close().
//
// An image counts as stored only when its request went out and the node answered it
// with success or with one of the storage warnings (0xB000 coercion of data elements,
// 0xB006 elements discarded, 0xB007 data set does not match the SOP class): a coercing
// archive keeps the image, so a warning is stored and handed back for the error log.
#include <QString>

#include <memory>
#include <optional>

namespace quendril::dicom {
class DicomObject;
}

namespace quendril::dimse {

/// The node as the settings name it.
struct StoreNode {
  QString host;
  int port = 0;
  QString callingAeTitle; ///< our own AE title
  QString calledAeTitle;  ///< the node's AE title
};

/// Why an image did not reach the node.
enum class StoreFailure {
  None,                  ///< stored
  NoConnection,          ///< no TCP connection (nothing listens, unknown host, bad port)
  Refused,               ///< the node rejected the association
  TimedOut,              ///< the node did not answer within the network limits
  Aborted,               ///< the association ended before the node answered the image
  NoPresentationContext, ///< the node takes neither this kind of image nor a syntax it can be sent
                         ///< in
  Status,                ///< the node answered with a failure status
  BadImage,              ///< the image cannot be sent (unreadable, no SOP class or instance UID)
};

struct StoreResult {
  bool stored = false;
  StoreFailure failure = StoreFailure::None;
  std::optional<quint16> status; ///< the status of the node's answer, when one came
  QString reason;                ///< what happened, in DICOM terms, for the error log

  /// Stored, and the node said it changed or dropped something.
  bool warning() const { return stored && status && *status != 0; }
};

/// True for the storage statuses that mean "stored with a warning".
bool isStoreWarning(quint16 status);

class StoreUser {
public:
  explicit StoreUser(StoreNode node);
  ~StoreUser(); ///< closes the association
  StoreUser(const StoreUser &) = delete;
  StoreUser &operator=(const StoreUser &) = delete;

  /// Sends one image, proposing its SOP class in its own transfer syntax with Explicit
  /// and Implicit VR Little Endian beside it; the pixels are converted when the node
  /// takes only the uncompressed syntaxes. The object may gain an uncompressed copy of
  /// its pixels; its attributes do not change.
  StoreResult store(const dicom::DicomObject &image);
  /// Reads a Part 10 file and sends it as store() does.
  StoreResult storeFile(const QString &path);
  /// Releases the association (aborts it when the release fails or times out).
  void close();

  bool isOpen() const;
  /// How many associations this user has opened so far.
  int associationsOpened() const;
  const StoreNode &node() const;

private:
  struct Impl;
  std::unique_ptr<Impl> d;
};

} // namespace quendril::dimse
