/*
 * Builds the print dialog's film preview and renders the picture that goes on the film.
 * FilmPreview copies the displayed image's attributes, shared pixels and display state into its
 * own ViewerImage and adds the text labels, which the dialog then toggles with showLabels and
 * setComment. snapshot copies what the picture needs, so filmPicture can rotate, window and burn
 * the labels in on a worker thread. Label positions are given on the film as shown and mapped back
 * to image pixels through the image's rotation and flip.
 */
#include "dicomnet/PrintPreview.h"

#include "config/DateText.h"
#include "imaging/DataError.h"
#include "imaging/ImageRenderer.h"
#include "imaging/RenderLabels.h"
#include "imaging/RenderResample.h"

#include <QPainter>
#include <algorithm>

namespace quendril {

namespace render = imaging::render;

namespace {

using dicom::Tag;
using imaging::Label;
using imaging::LabelKind;

const QString kComment = QStringLiteral("comment");

render::Orientation orientationOf(const viewer::ViewerImage &image) {
  return render::Orientation::of(image.columns(), image.rows(), image.rotate(), image.flip());
}

// A DICOM date in the form yyyyMMdd becomes the language's short date. Any other text, an empty
// one included, is shown trimmed as it is.
QString birthDateText(const QString &dicomDate, int language) {
  const QDate date = QDate::fromString(dicomDate.trimmed(), QStringLiteral("yyyyMMdd"));
  return date.isValid() ? toShortDate(date, language) : dicomDate.trimmed();
}

} // namespace

QImage filmPicture(const FilmSnapshot &film) {
  if (!film.pixels || film.pixels->empty())
    throw imaging::DataError("The preview holds no image to print");
  const imaging::PixelImage turned = imaging::transformedCopy(*film.pixels, film.rotate, film.flip);
  // The labels are painted on an RGB32 copy, and the grey conversion happens only after the
  // painter is gone.
  QImage picture =
      imaging::windowedImage(turned, film.width, film.level).convertToFormat(QImage::Format_RGB32);
  // Built from the untransformed pixel size, so imageToCell maps a label's image-pixel position
  // onto the rotated and flipped picture.
  const render::Orientation o =
      render::Orientation::of(film.pixels->width, film.pixels->height, film.rotate, film.flip);
  render::LabelPlacement placement;
  placement.imageToCell = [o](QPointF p) { return o.toPicture(p); };
  placement.zoom = 1;
  placement.antialias = false; // every label pixel in the label's own grey
  placement.outline = false;
  {
    QPainter painter(&picture);
    render::paintLabels(painter, placement, film.labels, film.spacingX, film.spacingY);
  }
  return picture.convertToFormat(QImage::Format_Grayscale8);
}

FilmPreview::FilmPreview(const viewer::ViewerImage &shown, const FilmLabelFont &font, int language,
                         const QString &comment, bool withComment)
    : font_(font) {
  // A size of 0 or less is clamped to 1 pixel, which keeps the font and the line offsets below
  // valid.
  font_.size = std::max(1, font_.size);
  // Every attribute but the pixel data, the size of the image on display, and its
  // pixels (shared, never changed); then its display state.
  dicom::DicomObject object = shown.object().clone(false);
  object.setNumber(Tag{0x0028, 0x0010}, shown.rows());
  object.setNumber(Tag{0x0028, 0x0011}, shown.columns());
  image_ = std::make_shared<viewer::ViewerImage>(std::move(object), shown.sharedPixels());
  image_->setRotate(shown.rotate());
  image_->setFlip(shown.flip());
  image_->setWindow(shown.windowWidth(), shown.windowLevel());
  image_->setZoom(shown.zoom());
  image_->setFit(shown.fit());

  // The column at the film's left edge, one line every two font heights.
  const double f = font_.size;
  const dicom::DicomObject &o = image_->object();
  QString name = o.patientName();
  // Caret separators become ", ", so "A^B" is shown as "A, B".
  name.replace(QLatin1Char('^'), QLatin1String(", "));
  // With the default size 48, the five column lines sit at y = 53, 149, 245, 341 and 437 film
  // pixels.
  image_->labels.append(textLabel(QStringLiteral("name"), name, {10, f + 5}));
  image_->labels.append(textLabel(QStringLiteral("id"), o.patientId(), {10, 3 * f + 5}));
  image_->labels.append(textLabel(QStringLiteral("dob"),
                                  birthDateText(o.text(Tag{0x0010, 0x0030}), language),
                                  {10, 5 * f + 5}));
  // The comment label goes into the list here, but its position comes from commentLabel, not from
  // the column.
  if (withComment && !comment.isEmpty())
    image_->labels.append(commentLabel(comment));
  image_->labels.append(
      textLabel(QStringLiteral("datetime"),
                o.text(Tag{0x0008, 0x0020}) + QStringLiteral(" / ") + o.text(Tag{0x0008, 0x0033}),
                {10, 7 * f + 5}));
  image_->labels.append(textLabel(
      QStringLiteral("wl"),
      QStringLiteral("W: %1 / L: %2").arg(image_->windowWidth()).arg(image_->windowLevel()),
      {10, 9 * f + 5}));
}

QRectF FilmPreview::toImage(const QRectF &filmRect) const {
  const render::Orientation o = orientationOf(*image_);
  // Rotation or flip can swap the corners, so the rectangle is normalised.
  return QRectF(o.toImage(filmRect.topLeft()), o.toImage(filmRect.bottomRight())).normalized();
}

Label FilmPreview::textLabel(const QString &tag, const QString &text, QPointF filmPoint) const {
  Label l;
  l.kind = LabelKind::Text;
  // A point on the film as shown: the text is written from there, upright, whatever
  // the image's rotation and flip.
  l.rect = toImage(QRectF(filmPoint, filmPoint));
  l.fixedToScreen = false;
  l.scalesWithImage = true;
  l.textColor = Qt::white;
  l.lineColor = Qt::white;
  // The font is rebuilt from font_ for every label, and its size is set in pixels to match
  // FilmLabelFont's film pixels.
  QFont font(font_.family);
  font.setPixelSize(font_.size);
  font.setBold(font_.bold);
  font.setItalic(font_.italic);
  l.font = font;
  l.text = text;
  l.alignment = Qt::AlignLeft | Qt::AlignTop;
  l.visible = true;
  l.tag = tag;
  return l;
}

Label FilmPreview::commentLabel(const QString &comment) const {
  // Not part of the column: across the whole film from the first line down, the text
  // centred at the film's foot (alignment 9: centred, bottom).
  const QSize film =
      render::Orientation::of(image_->columns(), image_->rows(), image_->rotate(), image_->flip())
          .pictureSize();
  // For a 512 by 512 picture and size 48, the rectangle runs from (0, 53) to (512, 507). std::max
  // keeps it from turning upside down on a picture shorter than the first line.
  const double top = font_.size + 5;
  Label l = textLabel(kComment, comment, {0, top});
  l.rect =
      toImage(QRectF(QPointF(0, top), QPointF(film.width(), std::max(top, film.height() - 5.0))));
  l.alignment = Qt::AlignHCenter | Qt::AlignBottom;
  return l;
}

void FilmPreview::showLabels(bool shown) {
  // The comment label keeps its visibility here; only setComment adds or removes it.
  for (Label &l : image_->labels)
    if (l.tag != kComment)
      l.visible = shown;
}

void FilmPreview::setComment(bool ticked, const QString &comment) {
  auto it = std::find_if(image_->labels.begin(), image_->labels.end(),
                         [](const Label &l) { return l.tag == kComment; });
  // Ticking again while a comment label exists leaves that label as it is, its text included. An
  // empty comment adds nothing.
  if (ticked) {
    if (!comment.isEmpty() && it == image_->labels.end())
      image_->labels.append(commentLabel(comment));
  } else if (it != image_->labels.end()) {
    image_->labels.erase(it);
  }
}

QString FilmPreview::orientation() const {
  // r counts quarter turns here: 1 and 3 are the turned positions.
  const int r = render::normalisedRotate(image_->rotate());
  return r == 1 || r == 3 ? QStringLiteral("LANDSCAPE") : QStringLiteral("PORTRAIT");
}

FilmSnapshot FilmPreview::snapshot() const {
  FilmSnapshot s;
  // The pixels are shared, not copied. The labels are copied by value, so later edits in the
  // dialog do not reach a picture being made.
  s.pixels = image_->sharedPixels();
  s.rotate = image_->rotate();
  s.flip = image_->flip();
  s.width = image_->windowWidth();
  s.level = image_->windowLevel();
  s.labels = image_->labels;
  s.spacingX = image_->pixelSpacingX();
  s.spacingY = image_->pixelSpacingY();
  return s;
}

const Label *FilmPreview::label(const QString &tag) const {
  // The returned pointer points into the label list and is valid only until that list changes.
  for (const Label &l : image_->labels)
    if (l.tag == tag)
      return &l;
  return nullptr;
}

} // namespace quendril
