#pragma once
// The modality worklist request: today's scheduled procedure steps for this station,
// with every attribute the list and the patient panel need as return keys.
#include "dicom/DicomObject.h"

#include <QDate>
#include <QString>
#include <vector>

namespace quendril {

struct Settings;

/// The worklist provider and what this station asks it for (section Worklist).
struct WorklistSource {
  QString localAet;  ///< calling AE title, also the Scheduled Station AE Title
  QString remoteAet; ///< the provider's AE title
  QString remoteIp;
  QString remotePort;
  QString station;  ///< Scheduled Station Name
  QString modality; ///< Modality of the scheduled step

  static WorklistSource fromSettings(const Settings &settings);
  /// The DICOM worklist is used when the provider's AE title, host and port are set.
  bool configured() const;
};

/// WLQueryRemote's identifier for the day `today`: the date range is that day alone
/// and the time range the whole day.
dicom::DicomObject worklistIdentifier(const WorklistSource &source, const QDate &today);

/// WLQueryRemote: runs the query and returns the answers. Blocks within the network
/// time-outs; never call it on the interface thread. Throws DataError, also for a
/// port that is not a number.
std::vector<dicom::DicomObject> queryWorklist(const WorklistSource &source, const QDate &today);

} // namespace quendril
