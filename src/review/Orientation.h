#pragma once
// Turning what the operator did on the screen into stored data: the shown image
// written back with its display state, the recorded rotation and flip burnt into the
// pixels before an image leaves the workstation, and a rectangular region cut out of
// an image into a new derived image of the same study.
//
// Rotation and flip in the viewer only change the display; the stored image keeps
// its pixels and records the display orientation in (0019,0022) (quarter turns
// counter-clockwise) and (0019,0023) (bit 0 left-right, bit 1 top-bottom).
#include "dicom/DicomObject.h"
#include "imaging/Label.h"
#include "records/Registration.h"
#include "review/OrientationSite.h"
#include "viewer/ViewerImage.h"

#include <QString>
#include <memory>
#include <optional>

namespace quendril {

struct Settings;

/// The shown image written to a working folder, and the stored file in the image
/// store that the caller replaces with it (MoveFile) once the viewer has let go.
struct WrittenImage {
  QString writtenFile;
  QString storeTarget;
};

/// A region cut out of an image: the new image in the image store and, when the
/// source could be written back, the pending replacement of the source's stored file.
struct CutOutImage {
  QString file;
  QString instanceUid;
  std::optional<WrittenImage> savedSource;
};

/// The image with its recorded rotation and flip applied to the pixels, rows and
/// columns (and the attributes that describe pixel positions) following, the two
/// orientation attributes removed, under its own instance UID. An image without a
/// recorded orientation comes back unchanged. Failures are logged as
/// "MainForm MakeOrientationPermanent"; the image then comes back unchanged.
dicom::DicomObject MakeOrientationPermanent(dicom::DicomObject image);

/// The display state of an image as the viewer shows it, for writing it back.
DisplayState displayStateOf(const viewer::ViewerImage &image);

/// Removes the display shutter (collimator edges, circle, polygon and how the
/// shuttered area is shown) from an image.
void RemoveShutter(dicom::DicomObject &image);

class OrientationTools {
public:
  /// `exportFolder`: the program folder's working folder the shown image is written
  /// to before it replaces its stored file; `site` the main window around it.
  OrientationTools(const Settings &settings, QString exportFolder, OrientationSite &site);

  /// Writes the shown image with the current patient and its display state into
  /// `folder` under its instance UID, writes its JPEG copy into the image store and
  /// clears the viewer. None when there is no image or on failure (logged as
  /// "MainForm SaveCurrentImage"); the viewer then keeps its image.
  std::optional<WrittenImage> SaveCurrentImage(std::shared_ptr<const viewer::ViewerImage> shown,
                                               const QString &folder);

  /// Cuts the region under a rectangle drawn on `source` (cell pixels, as the crop
  /// tool draws it) into a new derived image of the same study in the image store,
  /// registers it, writes the source back, and shows the new image in the strip.
  /// Failures are logged as "CutROI"; none when no image was made.
  std::optional<CutOutImage> CutROI(std::shared_ptr<viewer::ViewerImage> source,
                                    const imaging::Label &rectangle);

private:
  const Settings &settings_;
  QString exportFolder_;
  OrientationSite &site_;
};

} // namespace quendril
