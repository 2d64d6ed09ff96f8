#pragma once
// The archive of an e-mail export: a standard ZIP of the files of one folder.
#include <QString>

namespace quendril {

/// What `zipFolderFiles` answers when the folder holds no file to pack.
inline constexpr int kZipNothingToPack = -2;

/// Packs the regular files directly in `folder` (no subfolders, no folder entries,
/// names without paths, deflated) into `archive`, which is replaced. The archive
/// appears only once complete. Returns the number of files packed, kZipNothingToPack,
/// or -1 with `error` set.
int zipFolderFiles(const QString &folder, const QString &archive, QString *error = nullptr);

} // namespace quendril
