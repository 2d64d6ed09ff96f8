/*
 * Prepares and tidies the program's working folders at start-up and exit. Folder creation and the
 * patient ID counter throw Failure when they cannot be made, while the passes over the scratch,
 * scan, export, processing and image store folders log or skip each file they cannot handle and go
 * on. The scan, export and store passes return the paths they moved or removed, so the caller can
 * report them. The folder paths come from ProgramFolder; these functions decide what happens to
 * each file in them.
 */
#include "app/WorkingFolders.h"

#include "config/FileOps.h"
#include "log/Failure.h"
#include "log/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace quendril {
namespace {

const QString kWhereLoad = QStringLiteral("MainForm Form_Load");

// A free name in `folder` for `fileName`: the name itself, else "name.1", "name.2" ...
QString freeName(const QString &folder, const QString &fileName) {
  // Example: when "a.raw" and "a.raw.1" exist, the loop tries "a.raw.2" and returns it.
  QString candidate = folder + QLatin1Char('/') + fileName;
  for (int n = 1; QFileInfo::exists(candidate); ++n)
    candidate = folder + QLatin1Char('/') + fileName + QLatin1Char('.') + QString::number(n);
  return candidate;
}

} // namespace

void makeFolder(const QString &path) {
  // An existing folder is accepted as it is; mkpath also creates missing parents.
  if (QFileInfo(path).isDir())
    return;
  if (!QDir().mkpath(path))
    throw Failure(kErrPathAccess, QStringLiteral("Cannot create folder %1").arg(path));
}

bool sameFolder(const QString &a, const QString &b) {
  // canonicalFilePath is empty for a path that does not exist, so links are resolved only when
  // both exist; otherwise the two absolute paths are compared after removing "." and ".." parts,
  // without following links.
  const QString ca = QFileInfo(a).canonicalFilePath();
  const QString cb = QFileInfo(b).canonicalFilePath();
  if (!ca.isEmpty() && !cb.isEmpty())
    return ca == cb;
  return QDir::cleanPath(QFileInfo(a).absoluteFilePath()) ==
         QDir::cleanPath(QFileInfo(b).absoluteFilePath());
}

void ensurePatientIdCounter(const ProgramFolder &folder) {
  const QString path = folder.patientIdCounter();
  if (QFileInfo::exists(path))
    return;
  // QSaveFile writes to a temporary file and commit replaces the target only when every step
  // succeeded, so a failed write leaves no half-written counter.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write("110\n") < 0 || !file.commit())
    throw Failure(kErrPathAccess, QStringLiteral("Cannot create %1").arg(path));
}

void emptyScratchFolder(const ProgramFolder &folder, const QString &imageStore) {
  const QString scratch = folder.scratch();
  // When the settings point the store at the scratch folder, deleting would take the stored images
  // with it; the case is logged and the folder left as it is.
  if (sameFolder(scratch, imageStore)) {
    log::LogError(
        kErrCondition,
        QStringLiteral("The image store is the scratch folder %1; it is not emptied").arg(scratch),
        kWhereLoad);
    return;
  }
  // Remove failures are ignored: a file that cannot be deleted simply stays.
  for (const QString &file : filesIn(scratch))
    QFile::remove(file);
}

QStringList setAsideLeftoverScans(const ProgramFolder &folder,
                                  const std::function<bool(const QString &name)> &stays) {
  const QString failed = folder.scansFailed();
  // Created first so each move below has a target; it throws Failure when the folder cannot be
  // made.
  makeFolder(failed);
  QStringList moved;
  for (const QString &file : filesIn(folder.scans())) {
    const QString name = QFileInfo(file).fileName();
    // A writer's temporary file is the writer's; the intake never takes it either.
    if (name.startsWith(QLatin1Char('.')) ||
        name.endsWith(QLatin1String(".part"), Qt::CaseInsensitive))
      continue;
    // A ".done" file's image is already in the store: moving it aside would only
    // invite importing the exposure twice.
    if (name.endsWith(QLatin1String(".done"), Qt::CaseInsensitive)) {
      if (forceRemove(file))
        log::LogError(kErrCondition, QStringLiteral("Already imported, removed: %1").arg(file),
                      kWhereLoad);
      continue;
    }
    // Exposures and DICOM files stay for the intake: an exposure waits for the
    // operator to say whose it is, a DICOM file goes by the patient it names.
    if (stays && stays(name))
      continue;
    // freeName keeps a file of the same name already in "failed" from being overwritten.
    const QString target = freeName(failed, name);
    // A failed rename leaves the file in the scan folder and logs it; it is not returned.
    if (QFile::rename(file, target)) {
      moved << target;
      log::LogError(kErrCondition,
                    QStringLiteral("Left in the scan folder by an earlier run, not imported: %1 "
                                   "moved to %2")
                        .arg(file, target),
                    kWhereLoad);
    } else {
      log::LogError(kErrPathAccess,
                    QStringLiteral("Left in the scan folder by an earlier run and cannot be moved "
                                   "to %1: %2")
                        .arg(failed, file),
                    kWhereLoad);
    }
  }
  return moved;
}

QStringList moveExportedImagesToStore(const ProgramFolder &folder, const QString &imageStore) {
  QStringList moved;
  for (const QString &file : filesIn(folder.exportFolder())) {
    const QString name = QFileInfo(file).fileName();
    // Matches only by the last three characters, case-insensitively, so "x.dcm" and "x.DCM" both
    // move, as would a name ending in "dcm" without a dot.
    if (name.right(3).compare(QLatin1String("DCM"), Qt::CaseInsensitive) != 0)
      continue;
    const QString target = QDir(imageStore).filePath(name);
    // A file the store already holds under that name wins; the exported copy is left where it is.
    if (QFileInfo::exists(target))
      continue;
    if (MoveFile(file, target))
      moved << target;
  }
  return moved;
}

QStringList removePartialImages(const QString &imageStore) {
  QStringList removed;
  // QDir::Hidden is included so a hidden partial file is found too.
  const QStringList partial =
      QDir(imageStore).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden);
  for (const QString &name : partial) {
    const QString path = QDir(imageStore).filePath(name);
    if (forceRemove(path)) {
      removed << path;
      log::LogError(
          kErrCondition,
          QStringLiteral("Half-written image of an interrupted run removed: %1").arg(path),
          kWhereLoad);
    }
  }
  return removed;
}

void emptyTransferFolders(const ProgramFolder &folder) {
  // Files that cannot be removed are silently kept; no Failure is thrown here.
  for (const QString &dir : {folder.exportFolder(), folder.processing()})
    for (const QString &file : filesIn(dir))
      forceRemove(file);
}

} // namespace quendril
