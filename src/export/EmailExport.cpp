/*
 * E-mail export: send makes a fresh time-stamped folder, writes each chosen exposure there as a
 * JPEG, packs the folder into an archive, deletes the JPEG files and writes the subject and
 * message texts. Only when the archive was made does Outcome ask the caller to start the mail
 * program, which startMailer does separately. The free functions serve the dialog: slider position
 * to JPEG quality, slider position to list entry, and the ticked tiles to send.
 */
#include "export/EmailExport.h"

#include "export/ZipArchive.h"
#include "imaging/ImageRenderer.h"
#include "lang/Language.h"
#include "lang/MessageService.h"
#include "log/Failure.h"
#include "log/Log.h"
#include "records/StudyStrip.h"
#include "viewer/ViewerImage.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <cmath>
#include <iterator>

namespace quendril {
namespace {

const QString kWhereJpeg = QStringLiteral("ExportForm ExportJPEG");
const QString kWhereZip = QStringLiteral("ExportForm CreateZIP");
const QString kWhereSend = QStringLiteral("ExportForm cmdSend_Click");
const QString kWhereMailer = QStringLiteral("MainForm mnuFileExportEmail_Click");
const QString kArchiveName = QStringLiteral("images.zip");

constexpr dicom::Tag kRotateState{0x0019, 0x0022};
constexpr dicom::Tag kFlipState{0x0019, 0x0023};

int stateOf(const dicom::DicomObject &object, dicom::Tag tag) {
  const std::optional<double> v = object.number(tag);
  // A missing value counts as 0; a stored number is rounded to the nearest integer.
  return v ? int(std::nearbyint(*v)) : 0;
}

// One text for the mail program, in UTF-8 with CR LF line ends and a closing CR LF.
void writeText(const QString &path, QString text) {
  // CR LF pairs become LF first so the next step cannot turn them into CR CR LF: "a\r\nb\nc"
  // becomes "a\nb\nc", then "a\r\nb\r\nc\r\n".
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  text += QStringLiteral("\r\n");
  // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed write
  // leaves no partial text.
  QSaveFile file(path);
  const QByteArray bytes = text.toUtf8();
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    throw Failure(kErrFileSystem,
                  QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}

void makeFolder(const QString &path) {
  // An existing folder is accepted; mkpath also creates missing parents.
  if (!QFileInfo(path).isDir() && !QDir().mkpath(path))
    throw Failure(kErrPathAccess, QStringLiteral("Cannot create folder %1").arg(path));
}

} // namespace

int jpegQuality(int sliderPosition) {
  // Position 3 gives 25, 5 gives 41.67 and so 42, 6 gives 50, 12 gives 100.
  return int(std::nearbyint(100.0 / 12.0 * sliderPosition));
}

int qualityEntryFor(int sliderPosition, int current) {
  int chosen = current;
  // Entries are in ascending position order and the last one reached wins: position 6 selects
  // Medium (index 1), 10 selects Maximal, 2 keeps `current`.
  for (int i = 0; i < int(std::size(kQualityEntries)); ++i)
    if (sliderPosition >= kQualityEntries[i].position)
      chosen = i;
  return chosen;
}

QStringList filesToMail(const StudyStrip &strip) {
  QStringList files;
  // Element 0 is the template, never an exposure.
  for (int i = 1; i <= strip.lastIndex(); ++i) {
    const StripTile &tile = strip.tile(i);
    if (tile.visible && tile.sendMark && !tile.file.isEmpty())
      files << tile.file;
  }
  return files;
}

QString findMailer(const QString &programFolder) {
  // "mailer" is tried before "mailer.exe"; a file that exists but cannot be run is passed over.
  for (const QString &name : {QStringLiteral("mailer"), QStringLiteral("mailer.exe")}) {
    const QFileInfo info(QDir(programFolder).filePath(name));
    if (info.isFile() && info.isExecutable())
      return info.absoluteFilePath();
  }
  return QString();
}

bool startMailer(const QString &programFolder, const QString &exportFolder) {
  const QString program = findMailer(programFolder);
  if (program.isEmpty()) {
    log::LogError(kErrCondition,
                  QStringLiteral("No mail program \"mailer\" in %1; %2 was not mailed")
                      .arg(programFolder, exportFolder),
                  kWhereMailer);
    return false;
  }
  // The export folder is the only argument, and the program runs in the program folder.
  if (!QProcess::startDetached(program, {exportFolder}, programFolder)) {
    log::LogError(kErrGeneral, QStringLiteral("Cannot start %1 for %2").arg(program, exportFolder),
                  kWhereMailer);
    return false;
  }
  return true;
}

EmailExport::EmailExport(ProgramFolder folder, Language &language, MessageService &messages)
    : folder_(std::move(folder)), language_(language), messages_(messages) {}

QString EmailExport::makeExportFolder() {
  const QDateTime now = clock_ ? clock_() : QDateTime::currentDateTime();
  const QString base =
      QDir(folder_.exportFolder()).filePath(now.toString(QStringLiteral("yyyyMMddHHmmss")));
  // The parent must exist first, because mkdir below creates one level only.
  makeFolder(folder_.exportFolder());
  QString path = base;
  // mkdir fails on an existing folder too, so a failure with the path present tries the next
  // suffix: base, base-2, ... base-1000, then it throws. A failure with the path absent throws at
  // once.
  for (int n = 2; !QDir().mkdir(path); ++n) {
    if (!QFileInfo::exists(path) || n > 1000)
      throw Failure(kErrPathAccess, QStringLiteral("Cannot create folder %1").arg(path));
    path = base + QLatin1Char('-') + QString::number(n);
  }
  return path;
}

QStringList EmailExport::ExportJPEG(const QStringList &files, const QString &folder, int quality) {
  QStringList written;
  int done = 0;
  for (const QString &file : files) {
    // A file that throws is logged and skipped: it gets no entry in `written`, but progress still
    // counts it.
    runLoggedAndGoOn(kWhereJpeg, [&] {
      const auto image = viewer::ViewerImage::fromFile(file);
      const dicom::DicomObject &object = image->object();
      const QString uid = object.sopInstanceUid().trimmed();
      const QString name = (dicom::isSafeUid(uid) ? uid : dicom::newUid()) + QStringLiteral(".jpg");
      makeFolder(folder);
      // The picture the operator saw: the stored window, rotation and flip.
      const imaging::PixelImage shown = imaging::transformedCopy(
          image->pixels(), stateOf(object, kRotateState) & 3, stateOf(object, kFlipState) & 3);
      const QString path = QDir(folder).filePath(name);
      imaging::writeJpeg(imaging::windowedImage(shown, image->windowWidth(), image->windowLevel()),
                         path, quality);
      written << path;
    });
    if (progress_)
      progress_(++done, int(files.size()));
  }
  return written;
}

EmailExport::ZipResult EmailExport::CreateZIP(const QString &folder) {
  try {
    QString error;
    // More than zero is the count of files packed; kZipNothingToPack is its own case; any other
    // value is a failure described in `error`.
    const int packed = zipFolderFiles(folder, QDir(folder).filePath(kArchiveName), &error);
    if (packed > 0)
      return ZipMade;
    if (packed == kZipNothingToPack)
      return ZipNothingPacked;
    log::LogError(kErrFileSystem, error, kWhereZip);
    messages_.show(MessageIcon::Critical, language_.message(MessageId::ZipFailed));
    return ZipFailed;
  } catch (const std::exception &e) {
    log::LogError(kErrGeneral, QString::fromUtf8(e.what()), kWhereZip);
    return ZipUnexpected;
  }
}

EmailExport::Outcome EmailExport::send(const QStringList &files, int quality,
                                       const QString &subject, const QString &body) {
  Outcome outcome;
  runLoggedAndGoOn(kWhereSend, [&] {
    const QString folder = makeExportFolder();
    ExportJPEG(files, folder, quality);
    const ZipResult zipped = CreateZIP(folder);
    // The JPEG files travel only inside the archive.
    for (const QFileInfo &info : QDir(folder).entryInfoList(QDir::Files))
      if (info.fileName().endsWith(QLatin1String("JPG"), Qt::CaseInsensitive))
        QFile::remove(info.absoluteFilePath());
    if (zipped == ZipNothingPacked || zipped == ZipUnexpected) {
      // Nothing could be packed (every image failed, see the log) or the archive failed
      // in an unforeseen way: a mail without the images must not leave.
      messages_.show(MessageIcon::Critical, language_.message(MessageId::ZipUnexpectedError));
      return;
    }
    // ZipFailed has already shown its message in CreateZIP.
    if (zipped != ZipMade)
      return;
    writeText(QDir(folder).filePath(QStringLiteral("subject.txt")), subject);
    writeText(QDir(folder).filePath(QStringLiteral("message.txt")), body);
    // Set only after both texts are written; if writeText throws, mailRequested stays false.
    outcome.mailRequested = true;
    outcome.exportFolder = folder;
  });
  return outcome;
}

} // namespace quendril
