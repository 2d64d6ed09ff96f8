#pragma once
// The folder tree below the program folder and what start-up and exit do with it.
// Each function throws Failure for the caller's step handler when a folder cannot be
// made; files that cannot be handled are logged and skipped.
#include "config/ProgramFolder.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace quendril {

/// Creates a folder (and its parents) when missing.
void makeFolder(const QString &path);

/// Creates "PatID.txt", the counter of generated patient IDs, holding 110 when missing.
void ensurePatientIdCounter(const ProgramFolder &folder);

/// Deletes every file in the scratch folder "dcmImg", ignoring files that cannot be
/// deleted. The image store is never emptied, even when it is configured to be the
/// same folder as the scratch folder.
void emptyScratchFolder(const ProgramFolder &folder, const QString &imageStore);

/// Files left directly in "scans" by an earlier run are never imported (they may
/// belong to the previous patient); they are moved into "scans/failed" so that no
/// exposure is lost, each move logged. ".done" files (already imported) are removed,
/// and a writer's hidden or ".part" files are left alone. Returns the files moved.
QStringList setAsideLeftoverScans(const ProgramFolder &folder,
                                  const std::function<bool(const QString &name)> &stays = {});

/// Start-up: an image whose writing was interrupted (a "*.part" file in the image
/// store) was never registered; it is removed, each removal logged.
QStringList removePartialImages(const QString &imageStore);

/// Exit: every "*.dcm" file of "Export" that the image store does not hold yet under
/// the same name moves into the store. Returns the files moved.
QStringList moveExportedImagesToStore(const ProgramFolder &folder, const QString &imageStore);

/// Exit: deletes every file in "Export" and "processing" (read-only ones too).
void emptyTransferFolders(const ProgramFolder &folder);

/// Same folder on disk, after resolving links and "..".
bool sameFolder(const QString &a, const QString &b);

} // namespace quendril
