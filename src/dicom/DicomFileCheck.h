#pragma once
// Whether a file is an image the workstation can store: a cheap look at a file
// before it is imported. Structured reports, RT objects, DICOMDIR files, waveforms
// and presentation states carry no pixel data; damaged files claim pixels they do
// not hold. Such files are told apart with a reason, before anything is stored.
#include "dicom/DicomObject.h"

#include <QString>
#include <optional>

namespace quendril::dicom {

enum class FileKind {
  Image,             ///< pixel data that match the image's size
  NotDicom,          ///< neither a Part 10 file nor a readable data set
  NoPixelData,       ///< a DICOM object that is not an image (see sopClassName)
  PixelDataTooShort, ///< Rows x Columns x frames need more bytes than the file holds
  Damaged,           ///< a DICOM file whose structure or image attributes are unusable
};

struct FileCheck {
  FileKind kind = FileKind::Damaged;
  /// Why the file is not an image, for the error log (English, names the file);
  /// empty for an image.
  QString reason;
  QString sopClassUid;  ///< SOP Class UID, else Media Storage SOP Class UID
  QString sopClassName; ///< its DICOM keyword, e.g. "BasicTextSRStorage"; else the UID
  /// For an image: its pixels can be decoded here for display (uncompressed, JPEG,
  /// JPEG-LS, RLE, JPEG 2000). An image in another compression is still stored.
  bool pixelsDecodable = false;

  bool isImage() const { return kind == FileKind::Image; }
};

/// Looks at `path` without loading its pixel data. Never throws.
FileCheck checkDicomFile(const QString &path);
/// The same, and for an image the object as read, its large values (the pixels) still
/// in the file until first needed: the file must stay until the object has taken what
/// it needs (DicomObject::loadAll). Spares a second reading of a file being imported.
FileCheck checkDicomFile(const QString &path, std::optional<DicomObject> *image);

} // namespace quendril::dicom
