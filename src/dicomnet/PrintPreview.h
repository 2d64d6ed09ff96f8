#pragma once
// The film as the print dialog shows it: a copy of the image on display (its window,
// zoom, rotation and flip) with the film labels "name", "id", "dob", "comment",
// "datetime" and "wl", and the 8-bit picture that goes on the film: the preview as
// shown, the visible labels burned in.
#include "imaging/Label.h"
#include "imaging/PixelImage.h"
#include "viewer/ViewerImage.h"

#include <QImage>
#include <QList>
#include <QString>
#include <memory>

namespace quendril {

/// The font of the film labels (section "Printers": FontType, FontSize, FontBold,
/// FontItalic); the size is in film pixels.
struct FilmLabelFont {
  QString family = QStringLiteral("Arial");
  int size = 48;
  bool bold = false;
  bool italic = false;
};

/// Everything the picture is made from, copied on the interface thread so that the
/// picture can be made on a worker.
struct FilmSnapshot {
  std::shared_ptr<const imaging::PixelImage> pixels;
  int rotate = 0, flip = 0;
  int width = 1, level = 0;
  QList<imaging::Label> labels;
  double spacingX = 0, spacingY = 0;
};

/// The film's picture: rotated and flipped as shown, windowed to 8 bits, the visible
/// labels burned in (QImage::Format_Grayscale8). Throws DataError.
QImage filmPicture(const FilmSnapshot &film);

class FilmPreview {
public:
  /// Builds the preview from the image on display and adds the labels; "comment" only
  /// when `comment` is not empty and `withComment` is set. `language` is GUI/Language
  /// (the birth date's form).
  FilmPreview(const viewer::ViewerImage &shown, const FilmLabelFont &font, int language,
              const QString &comment, bool withComment);

  std::shared_ptr<viewer::ViewerImage> image() const { return image_; }

  /// "Print Labels": every label except "comment" shown or hidden.
  void showLabels(bool shown);
  /// "Print Image Comment": ticked with a comment adds the "comment" label (once);
  /// unticked removes the first label named "comment".
  void setComment(bool ticked, const QString &comment);

  /// "LANDSCAPE" for an image turned by 90 or 270 degrees, else "PORTRAIT".
  QString orientation() const;
  FilmSnapshot snapshot() const;

  /// The label named `tag`, or nullptr.
  const imaging::Label *label(const QString &tag) const;

private:
  imaging::Label textLabel(const QString &tag, const QString &text, QPointF filmPoint) const;
  imaging::Label commentLabel(const QString &comment) const;
  /// A rectangle on the film (as shown) in the image's own pixels.
  QRectF toImage(const QRectF &filmRect) const;

  std::shared_ptr<viewer::ViewerImage> image_;
  FilmLabelFont font_;
};

} // namespace quendril
