/*
 * Prepares the files for one enhancement run. A working copy of the shown image gets a new
 * instance UID, with its orientation burnt in or not. The export copy written from it is marked as
 * derived. The input is the detector raw file when the image names one, else that export copy, and
 * the job file lists input, result, size and parameter file. prepare comes first; inputDone after
 * a result or abandon after a failure then removes the export copy as the settings allow.
 * EnhancementRun keeps the settings by reference, so they must outlive it.
 */
#include "enhance/EnhancementRun.h"

#include "dicom/Tags.h"
#include "enhance/EnhanceLevels.h"
#include "enhance/EnhanceParameters.h"
#include "imaging/DataError.h"
#include "imaging/ImageRenderer.h"
#include "log/Failure.h"
#include "log/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace quendril::enhance {

using dicom::DicomObject;
using dicom::Tag;
namespace tags = dicom::tags;

namespace {

constexpr Tag kModalityLutSequence{0x0028, 0x3000};
// Holds the detector's raw file name, without folder or extension.
constexpr Tag kRawFileName{0x0019, 0x0099};

/// Rows and columns trade places under a quarter turn, and so do the two spacings.
void swapSpacing(DicomObject &copy, Tag tag) {
  // The backslash separates the two values, so 0.14\0.15 becomes 0.15\0.14; any other count of
  // values is left as it is.
  const QStringList values = copy.text(tag).split(QLatin1Char('\\'));
  if (values.size() == 2)
    copy.setText(tag, values[1] + QLatin1Char('\\') + values[0]);
}

void removeQuietly(const QString &path) {
  // A failed removal is logged only; callers go on with the run or the tidying either way.
  if (!path.isEmpty() && QFileInfo::exists(path) && !QFile::remove(path))
    log::LogError(kErrFileSystem, QStringLiteral("Cannot remove %1").arg(path),
                  QStringLiteral("cmdImgEnhancement"));
}

} // namespace

QString gopFileName(int level) {
  static const char *names[] = {"soft.gop", "medium.gop", "strong.gop"};
  // Levels outside 0 .. 2 are clamped: -1 gives soft.gop, 7 gives strong.gop.
  return QString::fromLatin1(names[qBound(0, level, 2)]);
}

QString parFileName(int level) {
  static const char *names[] = {"enhancement_weak.par", "enhancement_medium.par",
                                "enhancement_strong.par"};
  return QString::fromLatin1(names[qBound(0, level, 2)]);
}

QString rawFileOf(const DicomObject &image, const QString &imageStorageDir, bool *unsafe) {
  if (unsafe)
    *unsafe = false;
  if (!image.has(kRawFileName))
    return QString();
  const QString name = image.text(kRawFileName).trimmed();
  // The detector names its raw file; a name with a folder in it, or none, is not one.
  if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
      name == QLatin1String(".") || name == QLatin1String("..")) {
    if (unsafe)
      *unsafe = true;
    return QString();
  }
  return withTrailingSlash(imageStorageDir) + name + QStringLiteral(".raw");
}

DicomObject workingCopy(const EnhanceSource &source, bool dropModalityLut, bool burnOrientation) {
  DicomObject copy = source.object.clone(false);
  // Rotation is brought into 0 .. 3 even when negative (-1 gives 3, 5 gives 1); flip keeps only
  // its two bits.
  const int rotate = ((source.rotate % 4) + 4) % 4;
  const int flip = source.flip & 3;
  // With no turn or flip, or when orientation is not burnt in, the stored pixels are set
  // unchanged.
  const bool turn = burnOrientation && (rotate || flip);
  copy.setPixels(turn ? imaging::transformedCopy(*source.pixels, rotate, flip) : *source.pixels);
  // Only an odd count of quarter turns swaps the axes; a half turn keeps rows and columns.
  if (turn && rotate % 2) {
    swapSpacing(copy, tags::kPixelSpacing);
    swapSpacing(copy, tags::kImagerPixelSpacing);
  }
  if (dropModalityLut)
    copy.remove(kModalityLutSequence);
  // The source's edge and orientation marks are dropped; orientation is written back only when it
  // was not burnt into the pixels.
  for (Tag t : {tags::kEdgeStrength, tags::kEdgeLength, tags::kRotate, tags::kFlip})
    copy.remove(t);
  if (!burnOrientation && (rotate || flip)) {
    copy.setText(tags::kRotate, QString::number(rotate));
    copy.setText(tags::kFlip, QString::number(flip));
  }
  copy.setText(tags::kSopInstanceUid, dicom::newUid());
  return copy;
}

EnhancementRun::EnhancementRun(const Settings &settings, const ProgramFolder &folder)
    : settings_(settings), folder_(folder) {}

bool EnhancementRun::keepsInput() const {
  return settings_.ImgAcqEx || settings_.ExEdge == 1;
}

std::optional<EnhanceJob> EnhancementRun::prepare(DicomObject copy, const QString &bodyPart,
                                                  int level, const QString &levelName,
                                                  EnhancePrepareError *error,
                                                  const ResultOrigin &origin) const {
  // Each failure is logged and, when asked, reported with its kind; the caller gets no job.
  const auto failed = [error](EnhancePrepareError::Kind kind, const QString &detail) {
    log::LogError(kErrGeneral, detail, QStringLiteral("cmdImgEnhancement"));
    if (error)
      *error = EnhancePrepareError{kind, detail};
    return std::optional<EnhanceJob>();
  };

  EnhanceJob job;
  job.instanceUid = copy.sopInstanceUid();
  // The UID becomes part of two file names, so it is checked before any path is built from it.
  if (!dicom::isSafeUid(job.instanceUid))
    return failed(EnhancePrepareError::Kind::WorkingCopy,
                  QStringLiteral("The working copy has no usable instance UID"));
  job.exportCopy = QDir(folder_.exportFolder()).filePath(job.instanceUid + QStringLiteral(".dcm"));
  job.resultFile = QDir(folder_.scans()).filePath(job.instanceUid + QStringLiteral(".dcm"));
  job.jobFile = folder_.path(QStringLiteral("edge.def"));
  job.columns = copy.columns();
  job.rows = copy.rows();
  // The export copy is the input unless a raw file is found further down.
  job.inputFile = job.exportCopy;
  job.parameterFile =
      QDir(folder_.lutFolder()).filePath(bodyPart + QLatin1Char('/') + gopFileName(level));

  // The parameters are checked before anything is written: the edge program would only
  // refuse them after the copies were made.
  if (bodyPart.isEmpty() || bodyPart.contains(QLatin1Char('/')) ||
      bodyPart.contains(QLatin1String("..")))
    return failed(EnhancePrepareError::Kind::Parameters,
                  QStringLiteral("No usable body part is chosen (\"%1\")").arg(bodyPart));
  const ParameterFile parameters = readParameterFile(job.parameterFile);
  if (!parameters.parameters)
    return failed(EnhancePrepareError::Kind::Parameters, parameters.error);

  removeQuietly(job.exportCopy);
  copy.remove(tags::kProcessing);
  // A name from origin takes precedence over the folder name: folder Hand with level Medium is
  // stored as Hand^Medium.
  const QString bodyPartName = origin.bodyPartName.isEmpty() ? bodyPart : origin.bodyPartName;
  copy.setText(tags::kBodypartName, storedResultName(bodyPartName, levelName));
  copy.setText(dicom::tags::kImageProcessingApplied, QStringLiteral("1"));
  markDerived(copy, Derivation{origin.original, levelName, gopFileName(level),
                               *parameters.parameters, bodyPartName, origin.instanceNumber,
                               origin.made.isValid() ? origin.made : QDateTime::currentDateTime()});
  try {
    QDir().mkpath(folder_.exportFolder());
    copy.write(job.exportCopy);
  } catch (const imaging::DataError &e) {
    return failed(
        EnhancePrepareError::Kind::WorkingCopy,
        QStringLiteral("Cannot write %1: %2").arg(job.exportCopy, QString::fromUtf8(e.what())));
  }
  // Once the export copy holds the level marks, the in-memory copy drops them again; after this it
  // is read only for its raw file name.
  copy.remove(tags::kBodypartName);
  copy.remove(dicom::tags::kImageProcessingApplied);
  copy.setText(tags::kProcessing, QStringLiteral("Original"));

  bool unsafe = false;
  // A raw name with a folder in it is logged and ignored, so the export copy stays the input.
  const QString raw = rawFileOf(copy, settings_.ImageStorageDir, &unsafe);
  if (unsafe)
    log::LogError(
        kErrCondition,
        QStringLiteral("The raw file name \"%1\" is not a file name; the image itself is enhanced")
            .arg(copy.text(kRawFileName)),
        QStringLiteral("cmdImgEnhancement"));
  if (!raw.isEmpty()) {
    job.inputFile = raw;
    job.inputIsRaw = true;
  }
  if (settings_.ScannerDebug == 1)
    log::LogDebug(QStringLiteral("InputFile: ") + job.inputFile);

  // QSaveFile replaces edge.def only on commit; if open fails, commit fails too and the error path
  // below runs.
  QSaveFile def(job.jobFile);
  if (def.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    // Five lines in fixed order: input, result, columns, rows, parameter file, each ending in a
    // newline.
    const QString text = QStringList{job.inputFile, job.resultFile, QString::number(job.columns),
                                     QString::number(job.rows), job.parameterFile}
                             .join(QLatin1Char('\n')) +
                         QLatin1Char('\n');
    def.write(text.toUtf8());
  }
  if (!def.commit()) {
    // The export copy is removed so a failed preparation leaves no working copy behind.
    removeQuietly(job.exportCopy);
    return failed(EnhancePrepareError::Kind::WorkingCopy,
                  QStringLiteral("Cannot write %1: %2").arg(job.jobFile, def.errorString()));
  }
  return job;
}

void EnhancementRun::inputDone(const EnhanceJob &job) const {
  // The last test keeps any input that is not this run's own export copy.
  if (job.inputIsRaw || keepsInput() || job.inputFile != job.exportCopy)
    return;
  removeQuietly(job.inputFile);
}

void EnhancementRun::abandon(const EnhanceJob &job) const {
  // The export copy survives only when it was itself the input and the settings keep inputs; with
  // a raw input it is always removed.
  if (!job.inputIsRaw && keepsInput())
    return;
  removeQuietly(job.exportCopy);
}

} // namespace quendril::enhance
