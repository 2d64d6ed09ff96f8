/*
 * Builds the labels the viewer draws over a shown image, and the copy of an image with a scale
 * burned into it. buildOverlay appends the corner text lines, a screen-fixed ruler and its caption
 * to the image's label list in a fixed order. The OverlayLines it returns holds 1-based positions
 * into that list. relabelOverlay and relayoutOverlay later find lines by those positions and by
 * that order, so they expect a list laid out by buildOverlay. scaleLabels places a scale bar and
 * caption in image pixels, and CreateImageWithScale burns them into a turned copy of the pixels
 * and writes that copy as a new file.
 */
#include "review/Overlay.h"

#include "config/DateText.h"
#include "dicom/DicomObject.h"
#include "imaging/ImageRenderer.h"
#include "log/Failure.h"
#include "log/Log.h"
#include "review/SideMarker.h"
#include "viewer/ViewerImage.h"

#include <QDir>
#include <QFontMetricsF>
#include <QImage>
#include <algorithm>
#include <cmath>

namespace quendril {
namespace {

using dicom::Tag;
using imaging::Label;
using imaging::LabelKind;

const QColor kWhite(0xFF, 0xFF, 0xFF);
const QColor kScaleGrey(0xCC, 0xCC, 0xCC);

// An index past the end of the patient row gives an empty text, so a row with fewer than seven
// texts still yields every label.
QString field(const QStringList &fields, int i) {
  return i < fields.size() ? fields[i] : QString();
}

// Carets become spaces and the ends are trimmed: "A^B^" shows as "A B".
QString withoutCarets(QString text) {
  return text.replace(QLatin1Char('^'), QLatin1Char(' ')).trimmed();
}

void debugStep(bool debug, const char *text) {
  if (debug)
    log::LogDebug(QString::fromLatin1(text));
}

} // namespace

// A colour image gets an empty text rather than no label, so buildOverlay still appends the window
// line and the lines after it keep their places.
QString windowLineOf(const viewer::ViewerImage &image) {
  if (!image.pixels().isGrey())
    return QString();
  return QStringLiteral("W: %1 L: %2").arg(image.windowWidth()).arg(image.windowLevel());
}

Label overlayText(const QString &text, int left, int top, bool visible, bool alignRight,
                  int fontSize) {
  Label l;
  l.kind = LabelKind::Text;
  l.text = text;
  l.fixedToScreen = true;
  l.scalesWithImage = false;
  // A height of 15 is the step between stacked lines used in buildOverlay and relayoutOverlay; the
  // width stays zero.
  l.rect = QRectF(left, top, 0, 15);
  l.visible = visible;
  l.alignment = (alignRight ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop;
  // A font size of 0, the default argument, means 12 points.
  l.font = QFont(QStringLiteral("Tahoma"), fontSize == 0 ? 12 : fontSize);
  l.textColor = kWhite;
  l.lineColor = kWhite;
  return l;
}

Label overlayRectangle(int left, int top, const QColor &color, int lineWidth) {
  Label l;
  l.kind = LabelKind::Rectangle;
  l.fixedToScreen = true;
  l.rect = QRectF(left, top, 0, 0);
  l.lineColor = color;
  l.textColor = color;
  l.lineWidth = lineWidth;
  return l;
}

Label sideMarker(const QString &letter) {
  Label l;
  l.kind = LabelKind::Text;
  l.text = letter;
  l.fixedToScreen = true;
  l.rect = QRectF(0, 0, 50, 50);
  l.font = QFont(QStringLiteral("Tahoma"), 70);
  l.textColor = kWhite;
  l.lineColor = QColor(0xFF, 0, 0); // 0x0000FF written blue-green-red
  l.tag = QStringLiteral("DRAW");
  return l;
}

QString overlayDate(const QString &dicomDate, int language) {
  const QString text = dicomDate.trimmed();
  // Older writers put dots between the parts ("yyyy.mm.dd").
  QDate date =
      QDate::fromString(QString(text).remove(QLatin1Char('.')), QStringLiteral("yyyyMMdd"));
  // A date that does not parse as eight digits once the dots are removed is shown as its trimmed
  // text.
  return date.isValid() ? toShortDate(date, language) : text;
}

QString overlayTime(const QString &dicomTime) {
  const QString text = dicomTime.trimmed();
  // "HHMMSS.ffffff" or shorter, or the older "HH:MM:SS".
  const QString digits = QString(text).remove(QLatin1Char(':')).section(QLatin1Char('.'), 0, 0);
  // Only hours and minutes are parsed: "14:30:05" becomes "143005", then "1430", and is shown as
  // "14:30". The size check sends a text with fewer than four digits, such as "93", back as it is.
  const QTime time = QTime::fromString(digits.left(4), QStringLiteral("HHmm"));
  return time.isValid() && digits.size() >= 4 ? time.toString(QStringLiteral("HH:mm")) : text;
}

// The zoom default of 10 in OverlayLines and the first bottom index of 10 in relayoutOverlay both
// assume the label list was empty on entry, because lines are appended here.
OverlayLines buildOverlay(viewer::ViewerImage &image, const QStringList &f, int h,
                          bool verticalRuler, const OverlayWords &words) {
  const dicom::DicomObject &o = image.object();
  QList<Label> &labels = image.labels;
  auto text = [&](Tag t) { return o.text(t); };
  // Top corners: the patient on the left, names, study date and zoom on the right.
  labels << overlayText(field(f, 0), 0, 0, true, false)
         << overlayText(field(f, 1), 0, 15, true, false)
         << overlayText(field(f, 2), 0, 30, true, false)
         << overlayText(field(f, 3), 0, 45, true, false)
         << overlayText(field(f, 4), 0, 60, true, false)
         << overlayText(withoutCarets(field(f, 5)), 0, 0, true, true)
         << overlayText(withoutCarets(field(f, 6)), 0, 15, true, true)
         << overlayText(overlayDate(text(Tag{0x0008, 0x0020}), words.language), 0, 30, true, true)
         << overlayText(overlayTime(text(Tag{0x0008, 0x0030})), 0, 45, true, true)
         << overlayText(
                QStringLiteral("%1 %").arg(int(std::nearbyint(image.displayedZoom() * 100))), 0, 60,
                true, true);
  // Bottom corners: size, window, processing state on the left; institution,
  // modality, image number and comment on the right.
  labels << overlayText(QStringLiteral("%1 x %2").arg(image.columns()).arg(image.rows()), 0, h - 90,
                        true, false)
         << overlayText(windowLineOf(image), 0, h - 75, true, false);
  // The third bottom-left line is the upper-cased (0019,0024) text when present, else (0019,0019).
  // With neither, the line is left out and every later label moves up one place; the layout still
  // comes out right because relayoutOverlay stacks lines by order.
  const Tag state{0x0019, 0x0024}, bodypart{0x0019, 0x0019};
  if (o.has(state))
    labels << overlayText(withoutCarets(text(state).toUpper()), 0, h - 60, true, false);
  else if (o.has(bodypart))
    labels << overlayText(withoutCarets(text(bodypart)), 0, h - 60, true, false);
  labels << overlayText(QString(), 0, h - 45, true, false)
         << overlayText(text(Tag{0x0008, 0x0080}), 0, h - 90, true, true)
         << overlayText(text(Tag{0x0008, 0x0060}), 0, h - 75, true, true)
         << overlayText(words.imageNumber + QLatin1Char(' ') + text(Tag{0x0020, 0x0013}), 0, h - 60,
                        true, true)
         << overlayText(text(Tag{0x0020, 0x4000}), 0, h - 45, true, true);
  OverlayLines lines;
  Label ruler;
  ruler.kind = LabelKind::Ruler;
  ruler.fixedToScreen = true;
  ruler.lineColor = kWhite;
  ruler.textColor = kWhite;
  ruler.visible = verticalRuler;
  // spacingKind indexes the units array in SpacingKind order, and an empty word is passed on as
  // empty.
  ruler.unitText = words.units[std::size_t(image.spacingKind())];
  labels << ruler;
  // The list size just after the ruler is appended is the ruler's 1-based number; the caption's
  // number is taken the same way.
  lines.ruler = int(labels.size());
  labels << overlayText(QString(), 10, 0, true, false, 12);
  lines.rulerCaption = int(labels.size());
  // Positions the bottom lines, ruler and caption for h straight away, so a fresh overlay and a
  // resized one follow the same layout rule.
  relayoutOverlay(image, lines, h);
  return lines;
}

void relabelOverlay(viewer::ViewerImage &image, const QStringList &f) {
  for (int i = 0; i < 7 && i < image.labels.size(); ++i)
    image.labels[i].text = i >= 5 ? withoutCarets(field(f, i)) : field(f, i);
}

void relayoutOverlay(viewer::ViewerImage &image, const OverlayLines &lines, int h) {
  QList<Label> &labels = image.labels;
  // The bottom corners (from line 11 on: the left lines, then the right ones) keep
  // their distance from the cell's bottom edge.
  constexpr qsizetype kFirstBottomLine = 10;
  int left = 0, right = 0;
  // The walk stops at the first label that is not screen-fixed text, which in a list from
  // buildOverlay is the ruler, so labels after it are never moved.
  for (qsizetype i = kFirstBottomLine; i < labels.size(); ++i) {
    Label &l = labels[i];
    if (l.kind != LabelKind::Text || !l.fixedToScreen)
      break;
    const bool alignRight = l.alignment & Qt::AlignRight;
    // Left and right lines are counted separately from h - 90 in 15-pixel steps: for h = 600 the
    // left lines go to 510, 525, 540 and 555.
    l.rect.moveTop(h - 90 + 15 * (alignRight ? right++ : left++));
  }
  // The 1-based numbers are range-checked, so a ruler number of -1 (no ruler) skips that step.
  if (lines.zoom >= 1 && lines.zoom <= labels.size())
    labels[lines.zoom - 1].text =
        QStringLiteral("%1 %").arg(int(std::nearbyint(image.displayedZoom() * 100)));
  if (lines.ruler >= 1 && lines.ruler <= labels.size()) {
    // For h = 600 this gives length 120, top 180 and a ruler from 180 to 420, which is 40 % of the
    // height centred on the middle. The caption moves to 140, 40 pixels above.
    const int length = int(std::nearbyint(0.2 * h));
    Label &ruler = labels[lines.ruler - 1];
    const int top = h / 2 - length; // the ruler starts on a whole pixel
    ruler.rect = QRectF(20, top, 20, 2 * length);
    if (lines.rulerCaption >= 1 && lines.rulerCaption <= labels.size())
      labels[lines.rulerCaption - 1].rect.moveTop(ruler.rect.top() - 40);
  }
}

ScaleLabels scaleLabels(int cols, int rows, int lengthMm, double ps) {
  ScaleLabels s;
  Label &caption = s.caption;
  caption.kind = LabelKind::Text;
  caption.text = QStringLiteral("%1 mm").arg(lengthMm);
  caption.font = QFont(QStringLiteral("Tahoma"), 36);
  caption.textColor = kScaleGrey;
  caption.lineColor = kScaleGrey;
  Label &ruler = s.ruler;
  ruler.kind = LabelKind::Ruler;
  ruler.lineColor = kScaleGrey;
  ruler.textColor = kScaleGrey;
  ruler.font = QFont(QStringLiteral("Tahoma"), 36);
  ruler.rulerLength = lengthMm;
  // Bar length in image pixels: 50 mm at 0.1 mm per pixel gives 500. The spacing must be above
  // zero, which CreateImageWithScale checks.
  const double scalePixels = lengthMm / ps;
  // A portrait image gets a vertical bar 5 pixels in from the right edge, its 50-pixel depth
  // reaching left through the negative width. Any other image gets a horizontal bar 5 pixels up
  // from the bottom, reaching up.
  if (rows > cols) {
    ruler.rect = QRectF(cols - 5, rows / 2.0 - scalePixels / 2, -50, scalePixels);
    caption.rect = QRectF(ruler.rect.left() - 160, rows / 2.0, 200, 50);
  } else {
    ruler.rect = QRectF(cols / 2.0 - scalePixels / 2, rows - 5, scalePixels, -50);
    caption.rect = QRectF(cols / 2.0, ruler.rect.top() - 110, 200, 50);
  }
  // The caption's box is its text as burned (at zoom 1 on an image of the usual
  // 96 dpi), moved inside the image where it would reach over an edge: beside a
  // vertical scale at the right edge it would otherwise be cut off.
  const QImage device(1, 1, QImage::Format_ARGB32);
  const QFontMetricsF metrics(caption.font, &device);
  const QRectF ink = metrics.boundingRect(caption.text);
  // The width is the larger of the text advance and the ink's right edge, rounded up, plus 4
  // pixels of margin. The height never falls below the 50 of the first box.
  const double w = std::ceil(std::max(metrics.horizontalAdvance(caption.text), ink.right())) + 4;
  const double h = std::max(caption.rect.height(), std::ceil(metrics.height()) + 4);
  double left = caption.rect.left();
  if (rows > cols) {
    // Left of the ticks (50 pixels deep) with a small gap, not over them.
    constexpr double kTicks = 50, kGap = 10;
    // QRectF keeps the negative width, so ruler.rect.left() is cols - 5. For cols = 2000 and w =
    // 150 this gives min(1835, 1995 - 50 - 10 - 150 = 1785) = 1785.
    left = std::min(left, ruler.rect.left() - kTicks - kGap - w);
  }
  // The upper bound is never below 0. An image narrower than the caption therefore puts the
  // caption at 0, where it runs past the right edge.
  left = std::clamp(left, 0.0, std::max(0.0, cols - w));
  const double top = std::clamp(caption.rect.top(), 0.0, std::max(0.0, rows - h));
  caption.rect = QRectF(left, top, w, h);
  return s;
}

std::optional<int> customScaleLength(const QString &answer) {
  bool ok = false;
  const double v = answer.trimmed().toDouble(&ok);
  // Only whole numbers from 1 to 499 are accepted: "12.5" and "0" give none and "100" gives 100. A
  // NaN also fails the last comparison.
  if (!ok || v < 1 || v > 499 || v != std::floor(v))
    return std::nullopt;
  return int(v);
}

QString CreateImageWithScale(viewer::ViewerImage &image, int lengthMm, const QString &scanFolder,
                             bool debug) {
  debugStep(debug, "Getting selected image.");
  dicom::DicomObject &source = image.object();
  debugStep(debug, "Updating Window Width / Level values");
  // The current window is written into the shown image's own object, not just into the copy.
  source.setNumber(Tag{0x0028, 0x1050}, image.windowLevel());
  source.setNumber(Tag{0x0028, 0x1051}, image.windowWidth());
  debugStep(debug, "Getting PixelSpacing value.");
  // The spacing lengths on the image are measured in: a calibrated Pixel Spacing, else
  // the detector's Imager Pixel Spacing (DICOM writes decimals with a point whatever the
  // station's locale).
  const double ps = image.pixelSpacingY();
  // A spacing of zero or below stops the work before any pixels are copied, because the bar length
  // divides by the spacing.
  if (ps <= 0)
    throw Failure(kErrConversion,
                  QStringLiteral("The image has no pixel spacing; a scale cannot be drawn"));
  debugStep(debug, "Creating new image.");
  imaging::PixelImage pixels =
      imaging::transformedCopy(image.pixels(), image.rotate(), image.flip());
  if (pixels.photometric == imaging::Photometric::Monochrome1 && pixels.isGrey()) {
    // The copy is written as MONOCHROME2: turn the values over so that it looks the same.
    const int top = (1 << pixels.bitsStored) - 1;
    for (uint16_t &v : pixels.grey)
      v = uint16_t(std::clamp(top - int(v), 0, top));
    pixels.photometric = imaging::Photometric::Monochrome2;
  }
  debugStep(debug, "Creating text label.");
  debugStep(debug, "Creating ruler label.");
  // The labels are laid out in the turned copy's size, so the bar and caption land inside the
  // pixels that are burned.
  const ScaleLabels labels = scaleLabels(pixels.width, pixels.height, lengthMm, ps);
  debugStep(debug, "Add labels to new image.");
  debugStep(debug, "Burn labels into image.");
  imaging::burnLabels(pixels, {labels.caption, labels.ruler}, ps, ps);
  debugStep(debug, "Writing image attributes.");
  dicom::DicomObject copy = source.clone(false);
  // Side markers stay on the anatomy of the turned copy.
  writeMarkerPlanes(copy, image.labels, QSize(image.columns(), image.rows()));
  // Takes the source's unturned size and the same rotate and flip values as the pixels.
  turnOverlayPlanes(copy, QSize(image.columns(), image.rows()), image.rotate(), image.flip());
  // The orientation attributes (0019,0022) and (0019,0023) are removed because the turn is now in
  // the pixels. The window attributes, the other listed private ones and the Modality LUT Sequence
  // (0028,3000) go with them.
  for (const Tag t :
       {Tag{0x0028, 0x1050}, Tag{0x0028, 0x1051}, Tag{0x0019, 0x0021}, Tag{0x0019, 0x0022},
        Tag{0x0019, 0x0023}, Tag{0x0019, 0x0024}, Tag{0x0019, 0x0025}, Tag{0x0028, 0x3000}})
    copy.remove(t);
  copy.setPixels(pixels);
  copy.setText(Tag{0x0028, 0x0004}, QStringLiteral("MONOCHROME2"));
  // A fresh instance UID names both the object and its file, so the path differs from the
  // source's.
  const QString uid = dicom::newUid();
  copy.setText(Tag{0x0008, 0x0018}, uid);
  debugStep(debug, "Write file to disk.");
  const QString path = QDir(scanFolder).filePath(uid + QStringLiteral(".dcm"));
  copy.write(path);
  return path;
}

} // namespace quendril
