#pragma once
// What writing the shown image back and cutting a region out of it need from the main
// window: the current patient written in, the tile picture, the viewer and the strip,
// the database row, the pointer, the status bar and the left-button tool. The window's
// wiring answers it; tests answer it with a small fake. Called on the interface thread.
#include "dicom/DicomObject.h"
#include "records/Registration.h"

#include <QString>
#include <optional>

namespace quendril {
namespace viewer {
class ViewerImage;
}

class OrientationSite {
public:
  virtual ~OrientationSite() = default;

  /// Writes the current patient and, for the shown image, its display state into an
  /// image before it is written (Registration::UpdateDicomImages).
  virtual void updateDicomImages(dicom::DicomObject &image,
                                 const std::optional<DisplayState> &shown) = 0;
  /// Writes the JPEG copy of an image (the study strip's tile picture); false when it
  /// could not be written.
  virtual bool exportJpeg(const viewer::ViewerImage &image, const QString &path) = 0;
  /// Removes the images from the viewer.
  virtual void clearViewer() = 0;
  /// Registers a derived image under the patient and study it names, which are its
  /// source's (Registration::RegisterOwnImage); true once its row is there.
  virtual bool registerOwnImage(const dicom::DicomObject &image) = 0;
  /// Adds a strip tile for a file of the image store and shows it.
  virtual void createThumbnail(const QString &file) = 0;
  /// The mouse pointer shape over the viewer while the work runs.
  virtual void setCursor(Qt::CursorShape shape) = 0;
  /// The first panel of the status bar.
  virtual void setStatusText(const QString &text) = 0;
  /// Sets the viewer's left-button tool.
  virtual void setToolMode(int mode) = 0;
};

} // namespace quendril
