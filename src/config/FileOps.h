#pragma once
#include <QString>

namespace quendril {

/// Moves `source` over `target` (an existing target is deleted first, read-only or
/// not). Nothing happens when `source` is missing. Failures are logged as
/// "Global MoveFile"; returns true when the file arrived.
bool MoveFile(const QString &source, const QString &target);

/// Deletes a file even when it is read-only; true when it is gone.
bool forceRemove(const QString &path);

/// Regular files directly in `folder` (no subfolders).
QStringList filesIn(const QString &folder);

} // namespace quendril
