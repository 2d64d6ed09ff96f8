#pragma once
// Which images a clean-up deletes. The four choices of the clean-up wizard: images
// older than the retention period, the images already sent to the archive, those not
// yet sent, and all images. Only the sent choice never touches an image that exists on
// this station alone.
#include <QDate>
#include <QList>
#include <QString>

namespace quendril {

class LocalRecords;

enum class CleanUpAction { OlderThanRetention = 0, Sent = 1, Unsent = 2, All = 3 };
inline constexpr int kCleanUpActions = 4;

/// The first day whose images are kept: today minus `studyDeleteWeeks` weeks. A
/// negative retention counts as none, so that no image of today is ever chosen.
QDate cleanUpCutoff(const QDate &today, int studyDeleteWeeks);
/// The retention period in days as the wizard names it ("%days").
int retentionDays(int studyDeleteWeeks);

/// One image the clean-up may delete.
struct CleanUpImage {
  QString instanceUid;
  bool archived = false;
};

/// RecordCount of the choice; images of a missing patient row are counted too, so
/// that they can be cleaned up as well.
int countCleanUpImages(LocalRecords &records, CleanUpAction action, const QDate &cutoff);
/// The images of the choice, in the order they are deleted.
QList<CleanUpImage> selectCleanUpImages(LocalRecords &records, CleanUpAction action,
                                        const QDate &cutoff);

} // namespace quendril
