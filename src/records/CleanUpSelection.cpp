/*
 * Turns a clean-up action into the matching count and image list from LocalRecords. Only
 * OlderThanRetention uses the retention cutoff.
 */
#include "records/CleanUpSelection.h"

#include "records/LocalRecords.h"

#include <algorithm>

namespace quendril {

QDate cleanUpCutoff(const QDate &today, int studyDeleteWeeks) {
  return today.addDays(-qint64(retentionDays(studyDeleteWeeks)));
}

int retentionDays(int studyDeleteWeeks) {
  // Negative weeks count as zero, which puts the cutoff at today. For example, 4 weeks gives 28
  // days, a cutoff 28 days before today.
  return std::max(0, studyDeleteWeeks) * 7;
}

int countCleanUpImages(LocalRecords &records, CleanUpAction action, const QDate &cutoff) {
  switch (action) {
  case CleanUpAction::OlderThanRetention:
    return records.countImagesUpTo(cutoff);
  case CleanUpAction::Sent:
    return records.countSentImages();
  case CleanUpAction::Unsent:
    return records.countUnsentImages();
  case CleanUpAction::All:
    return records.countAllImages();
  }
  // Reached only for a value outside the four actions.
  return 0;
}

QList<CleanUpImage> selectCleanUpImages(LocalRecords &records, CleanUpAction action,
                                        const QDate &cutoff) {
  QList<ViewImageRow> rows;
  switch (action) {
  case CleanUpAction::OlderThanRetention:
    rows = records.imagesUpTo(cutoff);
    break;
  case CleanUpAction::Sent:
    rows = records.sentImages();
    break;
  case CleanUpAction::Unsent:
    rows = records.unsentImages();
    break;
  case CleanUpAction::All:
    rows = records.allImages();
    break;
  }
  QList<CleanUpImage> images;
  images.reserve(rows.size());
  // Only the UID and the archived flag are kept from each row.
  for (const ViewImageRow &row : rows)
    images.append(CleanUpImage{row.InstanceUID, row.Archived});
  return images;
}

} // namespace quendril
