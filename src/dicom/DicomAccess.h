#pragma once
// Inside the DICOM folders only: the DCMTK data set behind a DicomObject, for the parts of
// the object kept in files of their own (overlay planes, checks).
#include "dicom/DicomFileCheck.h"
#include "dicom/DicomObject.h"

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcdatset.h>

namespace quendril::dicom {

struct DicomAccess {
  static DcmDataset *dataset(const DicomObject &object);
  /// Reads a file as DicomObject::read does; without `allValues` large values (the
  /// pixel data) are left in the file and read only when asked for.
  static DicomObject load(const QString &path, bool allValues);
  /// Sets the kind, reason and decodability of `check` from the image attributes and
  /// pixel data of `object` (read without all values).
  static void checkImagePixels(const DicomObject &object, FileCheck &check);
  /// The DICOM keyword of a UID ("BasicTextSRStorage"), else the UID itself.
  static QString uidName(const QString &uid);
};

} // namespace quendril::dicom
