/*
 * Runs one enhancement job that a five-line text file describes: input path, result path, column
 * count, row count and parameter file. run first reads and checks the job, the parameters and the
 * result path. It then takes the pixels either from a DICOM input or from a 16-bit raw file. A raw
 * file is described by an export copy in the program folder's Export folder, named like the
 * result. The pixels are enhanced, a window over their new range is set, and the result is
 * written. Each failure is thrown inside as Failed with its code and message and returned as an
 * EdgeOutcome.
 */
#include "enhance/EdgeJob.h"

#include "dicom/DicomObject.h"
#include "dicom/Tags.h"
#include "enhance/EnhanceEngine.h"
#include "enhance/EnhanceParameters.h"
#include "imaging/DataError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <algorithm>
#include <cmath>

namespace quendril::enhance {

namespace {

using dicom::DicomObject;
using dicom::Tag;
using imaging::PixelImage;

// The lines in order: input, result, columns, rows, parameters.
constexpr int kJobLines = 5;
// The largest value the 16-bit Rows and Columns attributes can hold.
constexpr int kMaxSide = 65535;
// Five paths and two numbers fit far below this; a larger file is refused before it is read.
constexpr qint64 kMaxJobBytes = 64 * 1024;

constexpr Tag kBitsStored{0x0028, 0x0101};
constexpr Tag kPhotometric{0x0028, 0x0004};
constexpr Tag kRescaleSlope{0x0028, 0x1053};
constexpr Tag kRescaleIntercept{0x0028, 0x1052};
constexpr Tag kWindowExplanation{0x0028, 0x1055};
constexpr Tag kVoiLutSequence{0x0028, 0x3010};

struct Job {
  QString input;
  QString result;
  int columns = 0;
  int rows = 0;
  QString parameters;
};

// Thrown inside this file only; run turns code and message into its EdgeOutcome.
struct Failed {
  int code;
  QString message;
};

int sideValue(const QString &text, const QString &what, const QString &jobFile) {
  bool ok = false;
  // Base 10 only: "0x10", "12a" and an empty text fail, and "010" counts as ten.
  const qlonglong value = text.toLongLong(&ok, 10);
  if (!ok || value < 1 || value > kMaxSide)
    throw Failed{kEdgeBadJob,
                 QStringLiteral("Job file %1: the %2 \"%3\" is not a whole number from 1 to %4.")
                     .arg(jobFile, what, text)
                     .arg(kMaxSide)};
  return static_cast<int>(value);
}

// Paths in the job are absolute, or relative to the program folder.
Job readJob(const QString &jobFile, const QDir &home) {
  QFile file(jobFile);
  if (!QFileInfo(jobFile).isFile())
    throw Failed{kEdgeBadJob, QStringLiteral("Job file %1 does not exist.").arg(jobFile)};
  // The size is checked before opening, so an oversized file is never read into memory.
  if (file.size() > kMaxJobBytes)
    throw Failed{kEdgeBadJob, QStringLiteral("Job file %1 is too large to be a job.").arg(jobFile)};
  if (!file.open(QIODevice::ReadOnly))
    throw Failed{
        kEdgeBadJob,
        QStringLiteral("Job file %1 cannot be read: %2.").arg(jobFile, file.errorString())};
  QString text = QString::fromUtf8(file.readAll());
  if (text.startsWith(QChar(0xFEFF))) // an editor's byte order mark
    text.remove(0, 1);
  // Trimming each line also removes the '\r' of files with Windows line ends.
  QStringList lines = text.split(QLatin1Char('\n'));
  for (QString &line : lines)
    line = line.trimmed();
  // The last line may or may not end with a line break.
  if (!lines.isEmpty() && lines.last().isEmpty())
    lines.removeLast();
  // Only one trailing empty line is dropped: a file ending in two line breaks has six lines and is
  // refused.
  if (lines.size() != kJobLines)
    throw Failed{kEdgeBadJob, QStringLiteral("Job file %1 has %2 lines instead of %3.")
                                  .arg(jobFile)
                                  .arg(lines.size())
                                  .arg(kJobLines)};
  for (int i = 0; i < kJobLines; ++i)
    if (lines[i].isEmpty())
      throw Failed{kEdgeBadJob,
                   QStringLiteral("Job file %1: line %2 is empty.").arg(jobFile).arg(i + 1)};
  Job job;
  // absoluteFilePath keeps an absolute path and resolves a relative one against the program
  // folder.
  job.input = home.absoluteFilePath(lines[0]);
  job.result = home.absoluteFilePath(lines[1]);
  job.columns = sideValue(lines[2], QStringLiteral("column count"), jobFile);
  job.rows = sideValue(lines[3], QStringLiteral("row count"), jobFile);
  job.parameters = home.absoluteFilePath(lines[4]);
  return job;
}

DicomObject readDicom(const QString &path, const QString &what) {
  try {
    return DicomObject::read(path);
  } catch (const imaging::DataError &e) {
    throw Failed{kEdgeBadInput, QStringLiteral("The %1 %2 cannot be read as a DICOM image: %3")
                                    .arg(what, path, QString::fromUtf8(e.what()))};
  }
}

void checkSize(const DicomObject &object, const Job &job, const QString &path) {
  // The DICOM header must agree with the job's own column and row counts.
  if (object.columns() != job.columns || object.rows() != job.rows)
    throw Failed{kEdgeBadInput, QStringLiteral("%1 is %2 x %3 pixels, the job says %4 x %5.")
                                    .arg(path)
                                    .arg(object.columns())
                                    .arg(object.rows())
                                    .arg(job.columns)
                                    .arg(job.rows)};
}

// The detector's raw values with the header's description of them.
PixelImage readRaw(const Job &job, const DicomObject &header) {
  // Two bytes per pixel, e.g. 3000 x 2500 needs 15,000,000 bytes; qint64 holds even 65535 x 65535
  // x 2 (about 8.6e9), which overflows int.
  const qint64 expected = static_cast<qint64>(job.columns) * job.rows * 2;
  QFile file(job.input);
  if (file.size() != expected)
    throw Failed{kEdgeBadInput,
                 QStringLiteral("Raw file %1 holds %2 bytes; %3 x %4 16-bit pixels need %5.")
                     .arg(job.input)
                     .arg(file.size())
                     .arg(job.columns)
                     .arg(job.rows)
                     .arg(expected)};
  if (!file.open(QIODevice::ReadOnly))
    throw Failed{
        kEdgeBadInput,
        QStringLiteral("Raw file %1 cannot be read: %2.").arg(job.input, file.errorString())};
  PixelImage image;
  image.width = job.columns;
  image.height = job.rows;
  image.samples = 1;
  image.grey.resize(static_cast<std::size_t>(job.columns) * job.rows);
  // The bytes go straight into the grey buffer in file order, taken as little-endian; only a
  // big-endian host swaps each value afterwards.
  const qint64 got = file.read(reinterpret_cast<char *>(image.grey.data()), expected);
  if (got != expected)
    throw Failed{kEdgeBadInput,
                 QStringLiteral("Raw file %1 could not be read whole.").arg(job.input)};
  if constexpr (Q_BYTE_ORDER != Q_LITTLE_ENDIAN)
    for (auto &v : image.grey)
      v = qFromLittleEndian(v);
  // A header without Bits Stored is taken as 16; any value is held between 1 and 16.
  image.bitsStored = std::clamp(static_cast<int>(header.number(kBitsStored).value_or(16)), 1, 16);
  image.isSigned = false; // the detector delivers unsigned counts
  // Every photometric value other than MONOCHROME1, including none, is taken as MONOCHROME2.
  image.photometric = header.text(kPhotometric).trimmed() == QLatin1String("MONOCHROME1")
                          ? imaging::Photometric::Monochrome1
                          : imaging::Photometric::Monochrome2;
  // A missing slope counts as 1 and a missing intercept as 0, the identity rescale.
  image.rescaleSlope = header.number(kRescaleSlope).value_or(1.0);
  image.rescaleIntercept = header.number(kRescaleIntercept).value_or(0.0);
  return image;
}

// The window that shows the whole result: centre and width over its value range, in
// the values after the modality rescale.
void setWindowFromRange(DicomObject &object, const PixelImage &image) {
  const imaging::ValueRange range = imaging::valueRange(image);
  // A slope of 0 is taken as 1, so the range does not collapse to one value.
  const double slope = image.rescaleSlope == 0.0 ? 1.0 : image.rescaleSlope;
  double low = range.lowest * slope + image.rescaleIntercept;
  double high = range.highest * slope + image.rescaleIntercept;
  // A negative slope turns the range over; swapping keeps low below high.
  if (low > high)
    std::swap(low, high);
  // Stored range 0..4095 with slope 1 and intercept -1024 gives low -1024 and high 3071, so width
  // 4096 and centre 1023.5, written as 1024. A flat image still gets width 1.
  const double width = std::max(1.0, high - low + 1.0);
  const double centre = low + (high - low) / 2.0;
  object.remove(kVoiLutSequence); // a table made for the old pixels would be wrong
  object.remove(kWindowExplanation);
  object.setText(dicom::tags::kWindowCenter, QString::number(std::nearbyint(centre), 'f', 0));
  object.setText(dicom::tags::kWindowWidth, QString::number(std::nearbyint(width), 'f', 0));
}

// The result goes into the program folder (the scan folder, where the intake takes it)
// as a DICOM file: a garbled job must not overwrite the database or anything outside.
void checkResult(const Job &job, const QString &programFolder) {
  const QFileInfo info(job.result);
  const QFileInfo folder(info.absolutePath());
  // The result must be a file name ending in ".dcm" in any case, and not an existing folder.
  if (info.fileName().isEmpty() || info.isDir() ||
      !info.fileName().endsWith(QLatin1String(".dcm"), Qt::CaseInsensitive))
    throw Failed{kEdgeCannotWrite,
                 QStringLiteral("The result path %1 names no DICOM file (*.dcm).").arg(job.result)};
  if (!folder.isDir() || !folder.isWritable())
    throw Failed{kEdgeCannotWrite,
                 QStringLiteral("The result folder %1 cannot be written.").arg(folder.filePath())};
  // canonicalFilePath resolves links and "..", and is empty for a path that does not exist, so an
  // unreadable program folder refuses every result. The '/' keeps "/opt/app2" from counting as
  // inside "/opt/app".
  const QString home = QFileInfo(programFolder).canonicalFilePath();
  const QString target = folder.canonicalFilePath();
  if (home.isEmpty() || !(target == home || target.startsWith(home + QLatin1Char('/'))))
    throw Failed{kEdgeCannotWrite,
                 QStringLiteral("The result path %1 lies outside the program folder %2.")
                     .arg(job.result, programFolder)};
  // A result that does not exist yet has an empty canonical path and so never matches the input,
  // which run has already found to exist.
  if (QFileInfo(job.input).canonicalFilePath() == info.canonicalFilePath())
    throw Failed{kEdgeCannotWrite,
                 QStringLiteral("The result path %1 is the input itself.").arg(job.result)};
}

} // namespace

EdgeJob::EdgeJob(QString programFolder) : programFolder_(std::move(programFolder)) {}

EdgeOutcome EdgeJob::run(const QString &jobFile) const {
  try {
    // Job, input, parameters and result path are all checked before any image is read, so a bad
    // job fails without loading pixels.
    const Job job = readJob(jobFile, QDir(programFolder_));
    if (!QFileInfo(job.input).isFile())
      throw Failed{kEdgeBadInput,
                   QStringLiteral("The input file %1 does not exist.").arg(job.input)};
    const ParameterFile parameters = readParameterFile(job.parameters);
    if (!parameters.parameters)
      throw Failed{kEdgeBadParameters, parameters.error};
    checkResult(job, programFolder_);

    DicomObject object;
    PixelImage pixels;
    // For raw input the header comes from Export/<result file name> in the program folder, not
    // from the input.
    if (job.input.endsWith(QLatin1String(".raw"), Qt::CaseInsensitive)) {
      const QString header =
          QDir(programFolder_)
              .filePath(QStringLiteral("Export/") + QFileInfo(job.result).fileName());
      if (!QFileInfo(header).isFile())
        throw Failed{kEdgeBadInput,
                     QStringLiteral("The export copy %1 that describes raw file %2 does not exist.")
                         .arg(header, job.input)};
      object = readDicom(header, QStringLiteral("export copy"));
      // The export copy's size must match the job, because readRaw reads exactly columns x rows
      // 16-bit values.
      checkSize(object, job, header);
      pixels = readRaw(job, object);
    } else {
      object = readDicom(job.input, QStringLiteral("input file"));
      checkSize(object, job, job.input);
      // One enhanced frame in place of several would lose the others.
      if (object.frameCount() > 1)
        throw Failed{
            kEdgeBadInput,
            QStringLiteral(
                "The input file %1 holds %2 frames; only single-frame radiographs are enhanced.")
                .arg(job.input)
                .arg(object.frameCount())};
      try {
        pixels = object.pixels();
      } catch (const imaging::DataError &e) {
        throw Failed{kEdgeBadInput, QStringLiteral("The input file %1 has no usable pixels: %2")
                                        .arg(job.input, QString::fromUtf8(e.what()))};
      }
    }
    // Checked after either branch, so colour images are refused from DICOM input as well.
    if (!pixels.isGrey())
      throw Failed{
          kEdgeBadInput,
          QStringLiteral("The input file %1 is a colour image; only grey radiographs are enhanced.")
              .arg(job.input)};

    const PixelImage enhanced = enhanceImage(pixels, *parameters.parameters);
    try {
      // The window is set after the new pixels, from the enhanced image's range, not the
      // original's.
      object.setPixels(enhanced);
      setWindowFromRange(object, enhanced);
      // Written beside the result under "<name>.part", which the scan-folder intake
      // ignores, flushed and only then renamed to the result's own name.
      object.write(job.result);
    } catch (const imaging::DataError &e) {
      throw Failed{kEdgeCannotWrite, QStringLiteral("The result %1 cannot be written: %2")
                                         .arg(job.result, QString::fromUtf8(e.what()))};
    }
    return {};
  } catch (const Failed &f) {
    return {f.code, f.message};
  } catch (const std::exception &e) {
    return {kEdgeCannotWrite,
            QStringLiteral("Enhancement failed: %1").arg(QString::fromUtf8(e.what()))};
  }
}

} // namespace quendril::enhance
