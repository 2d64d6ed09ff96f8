/*
 * Builds and writes what a measurement run leaves on disk: the dated results file name, the length
 * and line texts, one appended results line, and DICOM copies that are written to a part file and
 * renamed into place.
 */
#include "measure/MeasureOutput.h"

#include "dicom/DicomObject.h"
#include "imaging/DataError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quendril {

QString resultsFileName(const QDate &day) {
  return day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".csv");
}

QString lengthText(double length) {
  // The length is rounded through float and then printed with at most 7 significant digits by 'g',
  // so 12.3456789 becomes 12.34568 and 10.5 stays 10.5.
  return QString::number(double(float(length)), 'g', 7);
}

QString resultsLine(const QString &patientId, const QString &value) {
  QString id = patientId;
  if (id.contains(QLatin1Char(';')) || id.contains(QLatin1Char('"')) ||
      id.contains(QLatin1Char('\n')) || id.contains(QLatin1Char('\r'))) {
    // Inner quotes are doubled before the whole field is quoted, so ab"c becomes "ab""c".
    id.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    id = QLatin1Char('"') + id + QLatin1Char('"');
  }
  return id + QLatin1Char(';') + value + QStringLiteral("\r\n");
}

bool appendResults(const QString &file, const QString &line, QString *why) {
  const QFileInfo info(file);
  if (!QDir().mkpath(info.absolutePath())) {
    if (why)
      *why = info.absolutePath();
    return false;
  }
  QFile out(file);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Append)) {
    if (why)
      *why = out.errorString();
    return false;
  }
  const QByteArray bytes = line.toUtf8();
  // A short write and a failed flush both count as failure, so true means the whole UTF-8 line
  // reached the file.
  if (out.write(bytes) != bytes.size() || !out.flush()) {
    if (why)
      *why = out.errorString();
    return false;
  }
  return true;
}

bool writePictureCopy(const dicom::DicomObject &picture, const QString &folder, const QString &uid,
                      QString *why) {
  if (!dicom::isSafeUid(uid)) {
    if (why)
      *why = uid;
    return false;
  }
  if (!QDir().mkpath(folder)) {
    if (why)
      *why = folder;
    return false;
  }
  const QString target = QDir(folder).filePath(uid + QStringLiteral(".dcm"));
  // The leading dot makes the part file hidden on Unix-like systems, and QDir::Files without
  // QDir::Hidden leaves such files out, so fileCount does not count a copy that is still being
  // written.
  const QString part = QDir(folder).filePath(QLatin1Char('.') + uid + QStringLiteral(".dcm.part"));
  try {
    picture.write(part);
  } catch (const imaging::DataError &e) {
    if (why)
      *why = QString::fromStdString(e.what());
    QFile::remove(part);
    return false;
  }
  if (QFile::exists(target))
    QFile::remove(target);
  if (!QFile::rename(part, target)) {
    if (why)
      *why = target;
    QFile::remove(part);
    return false;
  }
  return true;
}

int fileCount(const QString &folder) {
  // Only plain files are counted, not subfolders, and a missing folder gives 0.
  return int(QDir(folder).entryList(QDir::Files).size());
}

} // namespace quendril
