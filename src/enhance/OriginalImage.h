#pragma once
// Where an enhancement starts: always the original exposure, never an earlier result.
// A shown result leads through its Source Image Sequence to its original in the image
// store; a result whose original is gone can still start from the detector raw file it
// names, and otherwise is not enhanced at all (enhancing a result again would stack one
// enhancement on the other).
#include "enhance/DerivedImage.h"
#include "enhance/EnhancementRun.h"

#include <optional>

namespace quendril::enhance {

struct StartingImage {
  std::optional<EnhanceSource> source; ///< the original, as the run starts from it
  ImageReference original;             ///< what the result references; empty when unknown
  QString problem;                     ///< why there is no source: one sentence naming the image
};

/// The original of `shown` (`shown` itself when it is no result of this station's
/// enhancement), read from the image store `imageStorageDir` where needed.
StartingImage startingImage(EnhanceSource shown, const QString &imageStorageDir);

} // namespace quendril::enhance
