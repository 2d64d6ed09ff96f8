/*
 * Copies image files chosen in the open dialog into the scan folder under cleaned-up names.
 * scanFileName decides whether a kind of file is taken and what the copy is called. copyOne copies
 * to a hidden temporary name, then renames it to the first free variant of that name.
 * copyIntoScanFolder runs copyOne for each file, logging and collecting every failure without
 * stopping. FileOpenCommand::run connects this to the main window's dialog, status bar, wait
 * cursor and message box, and remembers the folder of the last files chosen.
 */
#include "export/FileOpen.h"

#include "lang/Language.h"
#include "lang/MessageService.h"
#include "log/Failure.h"
#include "log/Log.h"

#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QUuid>

namespace quendril {
namespace {

// Procedure names that failures are logged under; run passes kWhereSingle when exactly one file
// was chosen, kWhereOpen otherwise.
const QString kWhereOpen = QStringLiteral("MainForm mnuFileOpen");
const QString kWhereSingle = QStringLiteral("MainForm DisplayImage");
// The base name is cut to this length before the extension is added: a 150-character base becomes
// 100 characters plus ".jpg".
constexpr int kMaxBaseLength = 100;

// Copies `source` into the scan folder; returns the new path. Throws Failure.
QString copyOne(const QString &scans, const QString &source) {
  // isFile is false both for a missing path and for a folder, so both get "File not found".
  const QFileInfo info(source);
  if (!info.isFile())
    throw Failure(kErrFileSystem, QStringLiteral("File not found: %1").arg(source));
  const QString name = scanFileName(info.fileName());
  if (name.isEmpty())
    throw Failure(kErrFileSystem,
                  QStringLiteral("Not an image file the intake converts: %1").arg(source));
  // Hidden and ".part": the intake never looks at the copy until it is renamed.
  const QString part = QDir(scans).filePath(
      QStringLiteral(".open-%1.part").arg(QUuid::createUuid().toString(QUuid::WithoutBraces)));
  // The random name means no other copy should already hold it; after a failed copy a partly
  // written file may remain, so it is removed before throwing.
  QFile in(source);
  if (!in.copy(part)) {
    QFile::remove(part);
    throw Failure(
        kErrFileSystem,
        QStringLiteral("Cannot copy %1 into %2: %3").arg(source, scans, in.errorString()));
  }
  // scanFileName always returns a name containing a dot before its extension, so dot is never -1
  // here: "scan.jpg" splits into "scan" and ".jpg", and the second attempt is "scan_2.jpg".
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  const QString base = name.left(dot), ext = name.mid(dot);
  // rename() never replaces an existing file, so a waiting exposure of the same name
  // stays as it is even when it arrives between the test and the rename.
  for (int n = 1; n <= 10000; ++n) {
    const QString target =
        QDir(scans).filePath(n == 1 ? name : base + QLatin1Char('_') + QString::number(n) + ext);
    if (QFileInfo::exists(target))
      continue;
    if (QFile::rename(part, target))
      return target;
  }
  QFile::remove(part);
  throw Failure(kErrFileSystem,
                QStringLiteral("No free name for %1 in %2").arg(info.fileName(), scans));
}

} // namespace

// Filters are separated by ";;"; each pattern is listed in both cases, and the extensions match
// those scanFileName accepts.
QString openFilesFilter() {
  return QStringLiteral("All Formats (*.jpg *.jpeg *.bmp *.tif *.tiff *.dcm *.JPG *.JPEG *.BMP "
                        "*.TIF *.TIFF *.DCM);;DICOM Image (*.dcm *.DCM);;JPEG (*.jpg *.jpeg *.JPG "
                        "*.JPEG);;TIFF (*.tif *.tiff *.TIF *.TIFF);;Windows Bitmap (*.bmp *.BMP)");
}

// Example: "Röntgen Bild.JPEG" gives extension "jpg" and base "R_ntgen_Bild", so
// "R_ntgen_Bild.jpg"; a name without any dot, or "notes.txt", gives an empty string.
QString scanFileName(const QString &fileName) {
  const int dot = fileName.lastIndexOf(QLatin1Char('.'));
  if (dot < 0)
    return QString();
  QString ext = fileName.mid(dot + 1).toLower();
  if (ext == QLatin1String("jpeg"))
    ext = QStringLiteral("jpg");
  static const QStringList taken{QStringLiteral("jpg"), QStringLiteral("tif"),
                                 QStringLiteral("tiff"), QStringLiteral("bmp"),
                                 QStringLiteral("dcm")};
  if (!taken.contains(ext))
    return QString();
  QString base;
  // Only the part before the last dot is cleaned; inner dots stay, so "a.b.tif" keeps its name.
  for (const QChar c : fileName.left(dot)) {
    const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                       (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                       (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') ||
                       c == QLatin1Char('_') || c == QLatin1Char('.');
    base += plain ? c : QLatin1Char('_');
  }
  // Leading dots are stripped before the length cut; "..jpg" leaves an empty base, which becomes
  // "image", giving "image.jpg".
  while (base.startsWith(QLatin1Char('.')))
    base.remove(0, 1);
  base.truncate(kMaxBaseLength);
  if (base.isEmpty())
    base = QStringLiteral("image");
  return base + QLatin1Char('.') + ext;
}

// Checking and creating the folder inside each file's try means that a folder which cannot be
// created is reported once per file, and copying continues with the next file.
OpenedFiles copyIntoScanFolder(const ProgramFolder &folder, const QStringList &files,
                               const QString &where) {
  OpenedFiles result;
  const QString scans = folder.scans();
  for (const QString &file : files) {
    try {
      if (!QFileInfo(scans).isDir() && !QDir().mkpath(scans))
        throw Failure(kErrPathAccess, QStringLiteral("Cannot create folder %1").arg(scans));
      // Only files that were copied are added, so copied keeps the chosen order with failed files
      // left out.
      result.copied << copyOne(scans, file);
    } catch (const Failure &f) {
      log::LogError(f.number(), f.description(), where);
      result.failures << failureText(f.number(), f.description());
    } catch (const std::exception &e) {
      log::LogError(kErrGeneral, QString::fromUtf8(e.what()), where);
      result.failures << failureText(kErrGeneral, QString::fromUtf8(e.what()));
    }
  }
  return result;
}

FileOpenCommand::FileOpenCommand(ProgramFolder folder, Language &language, MessageService &messages,
                                 FileOpenSite &site)
    : folder_(std::move(folder)), language_(language), messages_(messages), site_(site) {}

// Cancelling the dialog returns 0 before the status bar, cursor or dialog folder is touched.
int FileOpenCommand::run() {
  const QStringList chosen = site_.chooseFiles(dialogFolder_);
  if (chosen.isEmpty())
    return 0;
  const auto status = [&](const QString &text) { site_.setStatusText(text); };
  // The next dialog starts in the folder of the first file chosen, even when every copy fails.
  dialogFolder_ = QFileInfo(chosen.first()).absolutePath();
  status(language_.message(MessageId::LoadingImages));
  QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  // The guard restores the cursor on every return and also when an exception leaves run.
  const auto restore = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });

  const OpenedFiles opened =
      copyIntoScanFolder(folder_, chosen, chosen.size() == 1 ? kWhereSingle : kWhereOpen);
  // The count is of files actually copied, so choosing 5 files where 2 fail shows 3.
  status(language_.message(MessageId::ImagesLoaded).arg(opened.copied.size()));
  // All failures appear in one critical message, one line per file.
  if (!opened.failures.isEmpty())
    messages_.show(MessageIcon::Critical, opened.failures.join(QLatin1Char('\n')));
  return int(opened.copied.size());
}

} // namespace quendril
