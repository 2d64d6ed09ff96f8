#pragma once
#include <QString>

namespace quendril {

/// Moves `source` over `target` (an existing target is deleted first, read-only or
/// not). Nothing happens when `source` is missing. Failures are logged as
/// "Global MoveFile"; returns true when the file arrived.
bool MoveFile(const QString &source, const QString &target);

/// Deletes a file even when it is read-only; true when it is gone.
bool forceRemove(const QString &path);

/// Copies every file below `from` (hidden ones too) into the same place below `to`,
/// replacing what is there and leaving the copies writable. Used to lay out program
/// folders from the shipped data.
void copyFolderTree(const QString &from, const QString &to);

/// Regular files directly in `folder` (no subfolders).
QStringList filesIn(const QString &folder);

} // namespace quendril
