#pragma once
// The SOP Instance UID under which an incoming image is filed in the image store.
#include <QString>

namespace quendril {

namespace dicom {
class DicomObject;
}
class LocalRecords;

/// The image's own SOP Instance UID names its file when it is safe for a file name and
/// not taken yet; otherwise (a UID that cannot be a file name, a store whose file and
/// row of that UID disagree) the copy becomes an image of its own under a new UID,
/// which is written into `object`.
QString storeUidFor(dicom::DicomObject &object, const QString &source, const QString &storeFolder,
                    LocalRecords &records);

} // namespace quendril
