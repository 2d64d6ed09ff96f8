#pragma once
// Inside the toolkit only: the DCMTK data set behind a DicomObject, for the parts of
// the object kept in files of their own (overlay planes, checks).
#include "toolkit/DicomObject.h"

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcdatset.h>

namespace quendril::toolkit {

struct DicomAccess {
  static DcmDataset *dataset(const DicomObject &object);
};

} // namespace quendril::toolkit
