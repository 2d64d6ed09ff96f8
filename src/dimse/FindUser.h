#pragma once
// The query user of the workstation: one C-FIND to a worklist provider (Modality
// Worklist Information Model) or to an archive (Patient Root Query/Retrieve, patient
// level). The answers come back as data sets of their own, their texts decoded by
// their Specific Character Set like any DicomObject.
#include "dicom/DicomObject.h"

#include <QString>
#include <memory>
#include <vector>

namespace quendril::dimse {

enum class QueryRoot {
  Worklist, ///< "WORKLIST": Modality Worklist Information Model - FIND
  Patient,  ///< "PATIENT": Patient Root Query/Retrieve Information Model - FIND
};

/// The query root of its name ("WORKLIST" or "PATIENT", in any case); throws
/// DataError for another name.
QueryRoot queryRootNamed(const QString &name);

struct QueryPeer {
  QString host;
  int port = 0;
  QString calledAe;  ///< the provider's AE title
  QString callingAe; ///< ours; an empty one leaves the library's default
};

class FindUser {
public:
  FindUser(QueryRoot root, QueryPeer peer);
  ~FindUser();
  FindUser(const FindUser &) = delete;
  FindUser &operator=(const FindUser &) = delete;

  /// Opens an association, sends `identifier` and collects every pending answer until
  /// the final response, then releases the association. Blocks, bounded by the
  /// time-outs of networkLimits(): never call it on the interface thread. Throws
  /// DataError with a description for an operator (no association: refused, no
  /// answer, wrong port; the provider's failure or cancel status; an aborted or timed-out
  /// exchange). Answers received before a failure are not returned: a list cut short
  /// would look complete.
  std::vector<dicom::DicomObject> run(const dicom::DicomObject &identifier) const;

private:
  struct Impl;
  std::unique_ptr<Impl> d;
};

} // namespace quendril::dimse
