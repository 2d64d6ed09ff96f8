#include "measure/MeasureRun.h"

#include "measure/MeasureOutput.h"

namespace quendril {
namespace {

imaging::Label horizontalLine(int row, int width, const QColor &colour, const QString &tag) {
  imaging::Label line;
  line.kind = imaging::LabelKind::Line;
  line.rect = QRectF(0, row, width, 0);
  line.scalesWithImage = true;
  line.lineColor = colour;
  line.textColor = colour;
  line.visible = true;
  line.tag = tag;
  return line;
}

} // namespace

void MeasureRun::begin(std::shared_ptr<viewer::ViewerImage> image) {
  reset();
  if (!image)
    return;
  image_ = std::move(image);
  image_->labels.append(
      horizontalLine(0, image_->columns(), QColor(255, 0, 0), QString::fromLatin1(kSweepTag)));
}

imaging::Label &MeasureRun::sweep() {
  for (imaging::Label &label : image_->labels)
    if (label.tag == QLatin1String(kSweepTag))
      return label;
  // The operator's tools may have rebuilt the labels: the sweep line comes back.
  image_->labels.append(horizontalLine(sweepRow_, image_->columns(), QColor(255, 0, 0),
                                       QString::fromLatin1(kSweepTag)));
  return image_->labels.last();
}

void MeasureRun::step() {
  if (!sweeping())
    return;
  // From the last row of the picture the line starts again at the top.
  sweepRow_ = sweepRow_ + 1 >= image_->rows() ? 0 : sweepRow_ + 1;
  sweep().rect.moveTop(sweepRow_);
}

void MeasureRun::appendText(dicom::DicomObject &object, dicom::Tag tag, const QString &text) {
  object.setText(tag, object.text(tag) + text);
}

void MeasureRun::mark(int row) {
  image_->labels.append(
      horizontalLine(row, image_->columns(), QColor(0, 255, 0), QString::fromLatin1(kMarkTag)));
  appendText(image_->object(), measure_tags::kMarkRows, QString::number(row) + QLatin1Char(';'));
  appendText(image_->object(), measure_tags::kMarkColumns, QStringLiteral("0;"));
}

void MeasureRun::setFirstMark() {
  if (!sweeping() || hasFirstMark())
    return;
  firstRow_ = sweepRow_;
  mark(firstRow_);
}

Measurement MeasureRun::setSecondMark() {
  Measurement result;
  if (!sweeping() || !hasFirstMark())
    return result;
  const int secondRow = sweepRow_;
  mark(secondRow);
  // The measuring line runs from the first mark to the second: upwards when the
  // second lies above the first. It is not drawn; only its length counts.
  imaging::Label line;
  line.kind = imaging::LabelKind::Line;
  line.rect = QRectF(0, firstRow_, 0, secondRow - firstRow_);
  line.scalesWithImage = false;
  line.visible = false;
  line.tag = QString::fromLatin1(kLineTag);
  image_->labels.append(line);
  sweep().visible = false;
  result.length =
      imaging::measuredLength(line, image_->pixelSpacingX(), image_->pixelSpacingY(), &result.unit);
  result.spacing = image_->spacingKind();
  appendText(image_->object(), measure_tags::kLengths,
             lengthText(result.length) + QLatin1Char(';'));
  finished_ = true;
  return result;
}

void MeasureRun::reset() {
  image_.reset();
  sweepRow_ = 0;
  firstRow_ = -1;
  finished_ = false;
}

} // namespace quendril
