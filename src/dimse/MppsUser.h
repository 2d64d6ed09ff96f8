#pragma once
// Telling the department's information system that a procedure step is being
// performed and how it ended: the workstation as user of the Modality Performed
// Procedure Step SOP Class. N-CREATE opens the step ("IN PROGRESS") under an instance
// UID the workstation makes; N-SET of that same instance closes it ("COMPLETED" or
// "DISCONTINUED") with the images taken.
//
// Each message goes on an association of its own, bounded by the time-outs of
// networkLimits(): never call it on the interface thread. Only an answer with success
// or a warning status counts as delivered; a refused association, a node that does not
// take the service, a failure status, a broken or silent connection are failures.
#include "dicom/DicomObject.h"

#include <QString>
#include <memory>
#include <optional>

namespace quendril::dimse {

/// The Modality Performed Procedure Step SOP Class.
inline const QString kMppsSopClass = QStringLiteral("1.2.840.10008.3.1.2.3.3");

struct MppsNode {
  QString host;
  int port = 0;
  QString calledAeTitle;  ///< the node's AE title
  QString callingAeTitle; ///< ours
};

enum class MppsFailure {
  None,         ///< delivered (success or warning status)
  NotSent,      ///< no host, a port that is not a TCP port, a step UID that is no UID
  NoConnection, ///< no TCP connection
  Refused,      ///< the node rejected the association
  NotOffered,   ///< the node accepted the association but not the procedure step service
  TimedOut,     ///< no answer within the network limits
  Aborted,      ///< the association broke off before the answer, or the answer was not ours
  Status,       ///< the node answered with a failure status
};

struct MppsResult {
  MppsFailure failure = MppsFailure::None;
  std::optional<quint16> status; ///< the status of the node's answer, when one came
  QString reason;                ///< what happened, in DICOM terms, for the error log

  bool delivered() const { return failure == MppsFailure::None; }
  /// Delivered, and the node said something about the attributes.
  bool warning() const { return delivered() && status && *status != 0; }
};

/// True for the statuses that mean "done, with a warning" (attribute list error, value out
/// of range, and the 0xBxxx range).
bool isMppsWarning(quint16 status);

class MppsUser {
public:
  explicit MppsUser(MppsNode node);
  ~MppsUser();
  MppsUser(const MppsUser &) = delete;
  MppsUser &operator=(const MppsUser &) = delete;

  /// N-CREATE of procedure step `stepUid` with `attributes`.
  MppsResult create(const QString &stepUid, const dicom::DicomObject &attributes);
  /// N-SET of procedure step `stepUid` with `modifications`.
  MppsResult set(const QString &stepUid, const dicom::DicomObject &modifications);

private:
  struct Impl;
  std::unique_ptr<Impl> d;
};

} // namespace quendril::dimse
