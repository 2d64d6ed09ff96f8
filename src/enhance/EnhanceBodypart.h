#pragma once
// Whose parameters enhance an image: the body part the image itself names, not the one
// chosen in the main window for the next exposure. Only an image that names none takes
// the chosen one.
#include "dicom/DicomObject.h"

#include <QString>

namespace quendril::enhance {

/// The body part an image names itself: Body Part Examined (0018,0015), else the body
/// part name the station gave it (0019,0019, before any "^"). Empty when it names none
/// ("ANY", the patient entry's placeholder, names none).
QString ownBodypart(const dicom::DicomObject &image);

struct EnhanceBodypart {
  QString folder;        ///< the body part folder under LUT whose parameter files are used
  QString name;          ///< how the result names its body part
  bool fallBack = false; ///< the image's body part has no folder: "Default" stands in
};

/// The body part for an image naming `own`: the folder of `lutFolder` with that name
/// (letter case aside, as DICOM writes body parts in capitals), "Default" when there is
/// none; `chosen` when `own` is empty.
EnhanceBodypart bodypartFor(const QString &own, const QString &chosen, const QString &lutFolder);

} // namespace quendril::enhance
