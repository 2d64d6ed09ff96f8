#pragma once
// What the `edge` program does: it reads the enhancement run's job file ("edge.def",
// five lines: input path, result path, columns, rows, ".gop" path), checks it, enhances
// the input with the level's parameters and writes the result DICOM image whole, so
// that the scan-folder intake takes it in as a new image of the same study.
//
// The input is either the detector's raw file (".raw": little-endian 16-bit values,
// rows x columns, no header), whose DICOM attributes then come from the export copy of
// the same image ("Export/<result file name>" in the program folder), or a DICOM file
// that is its own header.
#include <QString>

namespace quendril::enhance {

/// Exit codes of the edge program: 0 when the result was written.
enum EdgeExit : int {
  kEdgeDone = 0,
  kEdgeBadJob = 2,        ///< job file missing, wrong line count, bad sizes
  kEdgeBadInput = 3,      ///< input missing, wrong size, unreadable, header missing
  kEdgeBadParameters = 4, ///< the ".gop" file
  kEdgeCannotWrite = 5,   ///< the result could not be written
};

struct EdgeOutcome {
  int exitCode = kEdgeDone;
  QString message; ///< one English line naming the file and the fault; empty when done
};

class EdgeJob {
public:
  /// `programFolder` is where "Export" (the export copies) lies.
  explicit EdgeJob(QString programFolder);

  /// Runs the job described by `jobFile`. Nothing is written under the result's name
  /// unless the whole result is on disk; on failure no result and no temporary file
  /// are left.
  EdgeOutcome run(const QString &jobFile) const;

private:
  QString programFolder_;
};

} // namespace quendril::enhance
