/*
 * Packs the plain files of one folder into a ZIP archive using libzip. The folder is listed first,
 * leaving out the archive when it lies in that same folder. Any old archive is then removed, each
 * file is registered as a source and set to deflate, and zip_close does the actual reading and
 * writing. Every failure frees the libzip handle and returns -1 with a text.
 */
#include "export/ZipArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

namespace quendril {
namespace {

// The text of the last error libzip recorded on this open archive.
QString archiveError(zip_t *archive) {
  return QString::fromLocal8Bit(zip_error_strerror(zip_get_error(archive)));
}

} // namespace

int zipFolderFiles(const QString &folder, const QString &archive, QString *error) {
  const auto fail = [&](const QString &text) {
    if (error)
      *error = text;
    return -1;
  };
  const QString archiveName = QFileInfo(archive).fileName();
  // Parent folders are compared as absolute paths, so "." and its full path count as the same
  // folder.
  const bool archiveInFolder =
      QFileInfo(QFileInfo(archive).absolutePath()) == QFileInfo(QDir(folder).absolutePath());
  // Listed before the archive is opened: libzip writes into a temporary file of the
  // archive's folder until it closes.
  QFileInfoList files;
  // Files are sorted by name, so entries appear in the archive in name order; symbolic links are
  // not packed.
  const QFileInfoList listing =
      QDir(folder).entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Name);
  for (const QFileInfo &info : listing)
    if (!(archiveInFolder && info.fileName() == archiveName))
      files << info;
  if (files.isEmpty())
    return kZipNothingToPack;

  // If an old archive cannot be removed, the call fails before anything is written.
  if (QFileInfo::exists(archive) && !QFile::remove(archive))
    return fail(QStringLiteral("Cannot replace %1").arg(archive));
  int code = 0;
  const QByteArray archivePath = QFile::encodeName(archive);
  zip_t *zip = zip_open(archivePath.constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!zip) {
    // A failed zip_open gives no archive to ask, so the message is built from the returned code.
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    const QString text = QString::fromLocal8Bit(zip_error_strerror(&e));
    zip_error_fini(&e);
    return fail(QStringLiteral("Cannot create %1: %2").arg(archive, text));
  }
  for (const QFileInfo &info : files) {
    const QByteArray path = QFile::encodeName(info.absoluteFilePath());
    // Start 0 and length -1 take the whole file; the file is only opened when the archive is
    // closed.
    zip_source_t *source = zip_source_file(zip, path.constData(), 0, -1);
    const QByteArray name = info.fileName().toUtf8();
    const zip_int64_t index =
        source ? zip_file_add(zip, name.constData(), source, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
      const QString text = archiveError(zip);
      // zip_file_add does not take over a source it rejected, so the source is freed here before
      // the archive is discarded.
      if (source)
        zip_source_free(source);
      zip_discard(zip);
      return fail(
          QStringLiteral("Cannot add %1 to %2: %3").arg(info.absoluteFilePath(), archive, text));
    }
    // A compression flag of 0 asks for libzip's default deflate level.
    zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_DEFLATE, 0);
  }
  // The files are read and the archive written only here.
  if (zip_close(zip) != 0) {
    // After a failed zip_close the handle is still open and must be discarded to release it.
    const QString text = archiveError(zip);
    zip_discard(zip);
    return fail(QStringLiteral("Cannot write %1: %2").arg(archive, text));
  }
  return int(files.size());
}

} // namespace quendril
