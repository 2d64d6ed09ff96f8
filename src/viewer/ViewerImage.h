#pragma once
// One image as the viewer holds it: its DICOM object (without the pixel data, which
// the viewer keeps once, as pixels), its display state and its renderer.
#include "dicom/DicomObject.h"
#include "imaging/ImageRenderer.h"
#include "imaging/Label.h"

#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>
#include <memory>

namespace quendril::viewer {

/// The attributes that name the patient and describe the exposure (patient, order,
/// body part, comment): equal signatures mean the same patient data. Absent and
/// empty values count as the same.
QString patientSignature(const dicom::DicomObject &object);

class ViewerImage {
public:
  /// Reads a DICOM file: attributes, pixels of the first frame, the window it carries
  /// (or the automatic one). Throws DataError.
  static std::shared_ptr<ViewerImage> fromFile(const QString &path);
  /// An image from an object and its pixels (copies, the magnifier).
  ViewerImage(dicom::DicomObject object, std::shared_ptr<const imaging::PixelImage> pixels,
              const QString &file = QString());

  const QString &file() const { return file_; }
  dicom::DicomObject &object() { return object_; }
  const dicom::DicomObject &object() const { return object_; }
  const imaging::PixelImage &pixels() const { return *pixels_; }
  std::shared_ptr<const imaging::PixelImage> sharedPixels() const { return pixels_; }
  imaging::ImageRenderer &renderer() { return renderer_; }
  const imaging::ImageRenderer &renderer() const { return renderer_; }
  /// A second viewer image over the same pixels (the magnifier).
  std::shared_ptr<ViewerImage> copy() const;

  // Window: a negative width shows the image inverted.
  int windowWidth() const { return width_; }
  int windowLevel() const { return level_; }
  void setWindow(int width, int level);
  /// The window the image came with (its attributes, else the automatic one).
  void restoreDefaultWindow();
  imaging::DefaultWindow defaultWindowOf() const { return defaultWindow_; }
  imaging::ValueRange range() const { return range_; }

  // Geometry
  bool fit() const { return geometry_.fit; }
  void setFit(bool fit);
  double zoom() const { return geometry_.zoom; }
  void setZoom(double zoom);
  int scrollX() const { return geometry_.scrollX; }
  int scrollY() const { return geometry_.scrollY; }
  void setScroll(int x, int y);
  int rotate() const { return geometry_.rotate; }
  void setRotate(int state);
  int flip() const { return geometry_.flip; }
  void setFlip(int state);
  double displayedZoom() const { return renderer_.displayedZoom(); }
  int displayedScrollX() const { return renderer_.displayedScrollX(); }
  int displayedScrollY() const { return renderer_.displayedScrollY(); }
  int columns() const { return pixels_->width; }
  int rows() const { return pixels_->height; }

  /// The resampling pair: (1,1) while the operator drags, (3,4) otherwise.
  void setResampling(int first, int second);
  int resamplingFirst() const { return resampleA_; }
  int resamplingSecond() const { return resampleB_; }

  // Edge enhancement shown on the display
  double edgeStrength() const { return edgeStrength_; }
  int edgeLength() const { return edgeLength_; }
  void setEdge(double strength, int length);

  int frame() const { return 0; }
  int frameCount() const { return object_.frameCount(); }

  QList<imaging::Label> labels; ///< overlay labels, drawn in order

  // Selection frame drawn around the image's cell
  bool framed = false;
  QColor frameColor = QColor(0x44, 0x44, 0xFF);
  int frameStyle = 3;

  /// Where the image is drawn instead of its cell, in thousandths of the viewer's
  /// width and height (the magnifier); empty for the cell.
  QRectF displayRect;
  /// A value the caller keeps with the image (the full-range toggle of the tools).
  int userTag = 0;

  /// Remembers the display state and attributes as they are now, as stored.
  void markSaved();
  /// True when the window, the display values or the attributes changed since the
  /// image was loaded or last marked saved.
  bool changedSinceSaved() const;

  /// The spacing lengths are measured in: Pixel Spacing where the image has one, else
  /// Imager Pixel Spacing, else none (0, pixels).
  double pixelSpacingX() const { return spacingX_; }
  double pixelSpacingY() const { return spacingY_; }
  imaging::SpacingKind spacingKind() const { return spacingKind_; }

private:
  void applyGeometry();

  dicom::DicomObject object_;
  std::shared_ptr<const imaging::PixelImage> pixels_;
  QString file_;
  imaging::ImageRenderer renderer_;
  imaging::ViewGeometry geometry_;
  int width_ = 1, level_ = 0;
  imaging::DefaultWindow defaultWindow_;
  imaging::ValueRange range_;
  int resampleA_ = 3, resampleB_ = 4;
  double edgeStrength_ = 0;
  int edgeLength_ = 0;
  double spacingX_ = 0, spacingY_ = 0;
  imaging::SpacingKind spacingKind_ = imaging::SpacingKind::Pixels;
  struct Snapshot {
    int width = 0, level = 0, edgeLength = 0, rotate = 0, flip = 0;
    double edgeStrength = 0;
    QString attributes;
  };
  Snapshot snapshot() const;
  Snapshot saved_;
};

} // namespace quendril::viewer
