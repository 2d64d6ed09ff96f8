#include "config/FileOps.h"

#include "log/Failure.h"
#include "log/Log.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace quendril {

bool forceRemove(const QString &path) {
  QFile f(path);
  if (!f.exists())
    return true;
  if (f.remove())
    return true;
  f.setPermissions(f.permissions() | QFileDevice::WriteOwner | QFileDevice::WriteUser);
  return f.remove();
}

void copyFolderTree(const QString &from, const QString &to) {
  QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString file = it.next();
    const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(file);
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile::remove(target);
    QFile::copy(file, target);
    QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::WriteOwner);
  }
}

QStringList filesIn(const QString &folder) {
  QStringList out;
  const QFileInfoList infos =
      QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  for (const QFileInfo &info : infos)
    out << info.absoluteFilePath();
  return out;
}

bool MoveFile(const QString &source, const QString &target) {
  if (!QFileInfo::exists(source))
    return false;
  const QString where = QStringLiteral("Global MoveFile");
  // On one file system the rename replaces the target in one step: at no moment is
  // the stored image missing.
  if (::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0)
    return true;
  if (QFileInfo::exists(target) && !forceRemove(target)) {
    log::LogError(kErrPathAccess, QStringLiteral("Cannot replace %1").arg(target), where);
    return false;
  }
  // Across file systems a rename fails; copy, then remove the source only when the
  // copy is complete, so the image is never lost.
  QFile in(source);
  if (QFile::copy(source, target) && QFileInfo(target).size() == in.size()) {
    if (!forceRemove(source))
      log::LogError(kErrPathAccess, QStringLiteral("Copied but cannot remove %1").arg(source),
                    where);
    return true;
  }
  QFile::remove(target);
  log::LogError(kErrFileSystem, QStringLiteral("Cannot move %1 to %2").arg(source, target), where);
  return false;
}

} // namespace quendril
