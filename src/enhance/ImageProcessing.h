#pragma once
// One processing request of the processing dialog: a source (a detector raw file of a
// given size, a DICOM file, or pixels already in memory), a ".par" parameter file, and
// the destination DICOM file. It runs on any thread: everything it touches is its own.
#include "dicom/DicomObject.h"

#include <QString>
#include <memory>

namespace quendril::enhance {

struct ProcessingRequest {
  QString source;        ///< "*.raw": 16-bit little-endian values, width x height; else DICOM
  QString destination;   ///< the enhanced DICOM file; empty: kept in memory only
  int width = 0;         ///< of a raw source
  int height = 0;        ///< of a raw source
  QString parameterFile; ///< the level's ".par"
  int bitsStored = 16;   ///< significant bits of a raw source's values

  /// Pixels to process instead of reading `source`.
  std::shared_ptr<const imaging::PixelImage> pixels;
  /// The attributes of the destination (a raw source has none of its own); a DICOM
  /// source gives its own when this is not set.
  std::shared_ptr<dicom::DicomObject> header;
};

struct ProcessingResult {
  bool ok = false;
  QString error; ///< what went wrong, naming the file
  std::shared_ptr<const imaging::PixelImage> pixels;
};

/// Reads a detector raw file: exactly width x height 16-bit little-endian values, kept
/// within `bitsStored`. Throws Failure naming the file when it is missing or its size
/// does not match.
imaging::PixelImage readRawFile(const QString &path, int width, int height, int bitsStored);

/// Runs one request: reads the source and the parameters, enhances, and writes the
/// destination under a temporary name first, renamed when complete. Never throws.
ProcessingResult processImage(const ProcessingRequest &request);

} // namespace quendril::enhance
