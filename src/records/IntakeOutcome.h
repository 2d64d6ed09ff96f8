#pragma once
// What became of a file taken in from the scan folder, as the importers tell the
// intake pass.
#include <QString>

namespace quendril {

struct DicomIntake {
  enum class Outcome {
    Stored, ///< in the store with its row: the source may go
    Failed, ///< kept for another try, then set aside
    Wait    ///< names no patient while none is current: waits for the operator
  };
  Outcome outcome = Outcome::Failed;
  QString uid;    ///< the stored image's SOP Instance UID
  QString notice; ///< what the status line keeps saying afterwards (an image filed elsewhere)
};

} // namespace quendril
