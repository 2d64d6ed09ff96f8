#pragma once
// One enhancement run of the shown exposure: the working copy at full size with the
// display orientation applied and a new instance UID (the result is a derived image of
// the same patient and study, never a replacement of its source), the export copy in
// Export, the choice of input (the detector raw file when the image names one, else the
// export copy), the level's ".gop" file of the body part and the five-line job file for
// the edge program. Starting and watching the program is the controller's work; this
// class only prepares the files and, once the result has arrived, tidies the input.
#include "config/ProgramFolder.h"
#include "config/Settings.h"
#include "dicom/DicomObject.h"
#include "enhance/DerivedImage.h"

#include <QString>
#include <memory>
#include <optional>

namespace quendril::enhance {

/// The shown image as the run starts from it: its attributes (with the current patient
/// and display state written in), its pixels as stored, and the display orientation.
struct EnhanceSource {
  dicom::DicomObject object;
  std::shared_ptr<const imaging::PixelImage> pixels;
  int rotate = 0; ///< quarter turns counter-clockwise
  int flip = 0;   ///< bit 0 left-right, bit 1 top-bottom
  /// The body part the image names itself (see ownBodypart), read before the current
  /// patient's data were written in.
  QString bodyPart;
};

/// Where a result comes from, beyond its level: written into it as derived-image marks.
struct ResultOrigin {
  ImageReference original; ///< empty when the original is not known
  QString bodyPartName;    ///< how the result names its body part; empty: the folder's name
  int instanceNumber = 0;  ///< 0: the working copy's number stays
  QDateTime made;          ///< invalid: now
};

/// What a prepared run hands to the edge program.
struct EnhanceJob {
  QString instanceUid; ///< of the new image
  QString exportCopy;  ///< Export/<uid>.dcm
  QString inputFile;   ///< the raw file or the export copy
  bool inputIsRaw = false;
  QString resultFile;    ///< scans/<uid>.dcm, written by the edge program
  QString jobFile;       ///< edge.def of the program folder
  QString parameterFile; ///< the level's ".gop" of the body part
  int columns = 0;
  int rows = 0;
};

/// A run that could not be prepared: why, for the log and the operator.
struct EnhancePrepareError {
  enum class Kind { Parameters, WorkingCopy } kind = Kind::WorkingCopy;
  QString detail;
};

/// The file name of a level's ".gop" parameter file (0 soft, 1 medium, 2 strong).
QString gopFileName(int level);
/// The file name of a level's ".par" parameter file (processing dialog and preview).
QString parFileName(int level);

/// The detector raw file an image names in (0019,0099): the image store folder, the
/// name and ".raw". Empty when the image names none; `unsafe` is set (and the result
/// empty) when the name would lead out of the image store.
QString rawFileOf(const dicom::DicomObject &image, const QString &imageStorageDir,
                  bool *unsafe = nullptr);

/// The working copy both the run and the preview start from: the attributes with the
/// display orientation burnt into the pixels (rows, columns and pixel spacing following),
/// the edge and orientation attributes (0019,0020)-(0019,0023) removed, the Modality LUT
/// Sequence removed when `dropModalityLut`, under a new instance UID. Without
/// `burnOrientation` the pixels stay as stored and the display orientation stays recorded
/// in (0019,0022)/(0019,0023): the copy then describes the detector raw file, whose
/// values are unturned, and the result keeps the orientation the operator gave.
dicom::DicomObject workingCopy(const EnhanceSource &source, bool dropModalityLut,
                               bool burnOrientation = true);

class EnhancementRun {
public:
  EnhancementRun(const Settings &settings, const ProgramFolder &folder);

  /// Steps up to the job file: export copy, input, ".gop" of `bodyPart`'s folder, job
  /// file. `levelName` is the level's one name. The export copy, whose attributes the
  /// result takes over, is marked as derived from `origin`. Returns the job, or the
  /// error when the parameter file is unusable or a file could not be written (nothing
  /// is left behind then).
  std::optional<EnhanceJob> prepare(dicom::DicomObject copy, const QString &bodyPart, int level,
                                    const QString &levelName, EnhancePrepareError *error = nullptr,
                                    const ResultOrigin &origin = {}) const;

  /// After the edge program finished and its result arrived: the input is removed when
  /// it is the export copy and neither Scanner/ImgAcqEx nor Image/ExEdge keeps it. A
  /// detector raw file is never removed: every later run starts from it.
  void inputDone(const EnhanceJob &job) const;
  /// After a failed run: the export copy is removed unless it is the input that
  /// Scanner/ImgAcqEx or Image/ExEdge keeps; the job file stays for inspection.
  void abandon(const EnhanceJob &job) const;

  /// True when the settings keep the input file after a run.
  bool keepsInput() const;

private:
  const Settings &settings_;
  ProgramFolder folder_;
};

} // namespace quendril::enhance
