/*
 * Builds the viewer's image from a DICOM object and shared pixels, deriving the value range,
 * default window and measuring spacing on construction. Each setter pushes its value to the
 * renderer at once, so renderer and image never disagree. Copies share the pixel buffer and take
 * over the live display state. Change tracking compares a snapshot of display values and joined
 * attribute texts with the one taken by markSaved.
 */
#include "viewer/ViewerImage.h"

#include "dicom/Tags.h"
#include "imaging/DataError.h"

#include <cmath>
#include <utility>

namespace quendril::viewer {
namespace {

using namespace dicom::tags;

// The first of possibly several window values ("2000\1500").
std::optional<double> firstNumber(const dicom::DicomObject &o, dicom::Tag tag) {
  // Only the text before the first backslash counts: "2000\1500" gives 2000, and an empty or
  // non-numeric part gives no value.
  const QString text = o.text(tag).section(QLatin1Char('\\'), 0, 0).trimmed();
  bool ok = false;
  const double v = text.toDouble(&ok);
  return ok ? std::optional<double>(v) : std::nullopt;
}

} // namespace

namespace {

// Each value is followed by the 0x1F separator, so text shifting between neighbouring tags changes
// the signature: "AB" then "" differs from "A" then "B".
QString signatureOf(const dicom::DicomObject &object, std::initializer_list<dicom::Tag> tags) {
  QString signature;
  for (const dicom::Tag &t : tags)
    signature += object.text(t) + QChar(0x1F);
  return signature;
}

} // namespace

QString patientSignature(const dicom::DicomObject &object) {
  return signatureOf(object, {kPatientId, kPatientName, kBirthDate, kSex, kStudyDescription,
                              kAccession, kBodyPart, dicom::Tag{0x0020, 0x4000}});
}

std::shared_ptr<ViewerImage> ViewerImage::fromFile(const QString &path) {
  dicom::DicomObject object = dicom::DicomObject::read(path);
  // Only frame 0 is taken into the pixels.
  auto pixels = std::make_shared<const imaging::PixelImage>(object.pixels(0));
  // The viewer keeps the pixels once; the object's copy would double the memory.
  object.releasePixelData();
  return std::make_shared<ViewerImage>(std::move(object), std::move(pixels), path);
}

ViewerImage::ViewerImage(dicom::DicomObject object,
                         std::shared_ptr<const imaging::PixelImage> pixels, const QString &file)
    : object_(std::move(object)), pixels_(std::move(pixels)), file_(file), renderer_(pixels_) {
  // This check runs before anything reads the pixels, because the range, default window and
  // renderer settings all assume a non-empty image.
  if (!pixels_ || pixels_->empty())
    throw imaging::DataError("The image has no pixels");

  range_ = imaging::valueRange(*pixels_);
  const auto c = firstNumber(object_, kWindowCenter);
  const auto w = firstNumber(object_, kWindowWidth);
  // A stored window is used only when both values are present and the width is at least 1; for
  // example, centre 40 and width 400.4 give level 40, width 400. Otherwise the window comes from
  // the pixels.
  if (c && w && *w >= 1) {
    defaultWindow_.width = int(std::nearbyint(*w));
    defaultWindow_.level = int(std::nearbyint(*c));
  } else {
    defaultWindow_ = imaging::defaultWindow(*pixels_);
  }
  // A calibrated Pixel Spacing before the detector's own pitch; a value that is no
  // length counts as none.
  for (const auto &[tag, kind] : {std::pair{kPixelSpacing, imaging::SpacingKind::Calibrated},
                                  std::pair{kImagerPixelSpacing, imaging::SpacingKind::Detector}}) {
    // Pixel Spacing is tried first; the loop stops at the first tag whose row spacing is a
    // positive finite number.
    const QString spacing = object_.text(tag);
    // Row spacing (y) first, then column spacing (x).
    const double y = spacing.section(QLatin1Char('\\'), 0, 0).trimmed().toDouble();
    double x = spacing.section(QLatin1Char('\\'), 1, 1).trimmed().toDouble();
    // A missing or unusable column spacing takes the row spacing, so "0.15" alone gives x = y =
    // 0.15.
    if (!(x > 0) || !std::isfinite(x))
      x = y;
    if (y > 0 && std::isfinite(y)) {
      spacingX_ = x;
      spacingY_ = y;
      spacingKind_ = kind;
      break;
    }
  }
  // The window and geometry reach the renderer only after defaultWindow_ is known.
  restoreDefaultWindow();
  applyGeometry();
  renderer_.setResampling(imaging::Resampling::Smooth);
}

std::shared_ptr<ViewerImage> ViewerImage::copy() const {
  // The copy is built like any image, which recomputes its default window; the live window, edge
  // and geometry are then written over that.
  auto image = std::make_shared<ViewerImage>(object_.clone(false), pixels_, file_);
  image->setWindow(width_, level_);
  image->setEdge(edgeStrength_, edgeLength_);
  image->geometry_ = geometry_;
  image->applyGeometry();
  return image;
}

void ViewerImage::setWindow(int width, int level) {
  // A zero width becomes 1; negative widths are kept as they are.
  width_ = width == 0 ? 1 : width;
  level_ = level;
  renderer_.setWindow(width_, level_);
}

void ViewerImage::restoreDefaultWindow() {
  setWindow(defaultWindow_.width, defaultWindow_.level);
}

void ViewerImage::applyGeometry() {
  renderer_.setGeometry(geometry_);
}

void ViewerImage::setFit(bool fit) {
  geometry_.fit = fit;
  applyGeometry();
}

void ViewerImage::setZoom(double zoom) {
  geometry_.zoom = zoom;
  applyGeometry();
}

void ViewerImage::setScroll(int x, int y) {
  geometry_.scrollX = x;
  geometry_.scrollY = y;
  applyGeometry();
}

void ViewerImage::setRotate(int state) {
  // The value wraps to 0..3 for either sign: -1 gives 3 and 5 gives 1.
  geometry_.rotate = ((state % 4) + 4) % 4;
  applyGeometry();
}

void ViewerImage::setFlip(int state) {
  // Only the two low bits are kept, so 6 becomes 2.
  geometry_.flip = state & 3;
  applyGeometry();
}

void ViewerImage::setResampling(int first, int second) {
  resampleA_ = first;
  resampleB_ = second;
  // Only the pair (1,1) selects nearest-neighbour; every other pair renders smooth.
  renderer_.setResampling(first == 1 && second == 1 ? imaging::Resampling::Nearest
                                                    : imaging::Resampling::Smooth);
}

void ViewerImage::setEdge(double strength, int length) {
  edgeStrength_ = strength;
  edgeLength_ = length;
  renderer_.setEdge(strength, length);
}

} // namespace quendril::viewer

namespace quendril::viewer {

ViewerImage::Snapshot ViewerImage::snapshot() const {
  Snapshot s;
  s.width = width_;
  s.level = level_;
  s.edgeLength = edgeLength_;
  s.rotate = geometry_.rotate;
  s.flip = geometry_.flip;
  s.edgeStrength = edgeStrength_;
  // Beyond the patient signature's tags, the window, body part name, edge, rotation, flip and
  // processing attributes are included, so a value written into the object also counts as a
  // change.
  s.attributes = signatureOf(
      object_, {kPatientId, kPatientName, kBirthDate, kSex, kStudyDescription, kAccession,
                kBodyPart, dicom::Tag{0x0020, 0x4000}, kWindowCenter, kWindowWidth, kBodypartName,
                kEdgeStrength, kEdgeLength, kRotate, kFlip, kProcessing});
  return s;
}

void ViewerImage::markSaved() {
  saved_ = snapshot();
}

// The comparison runs field by field against saved_; before the first markSaved, saved_ holds the
// Snapshot defaults (zeros and empty text).
bool ViewerImage::changedSinceSaved() const {
  const Snapshot now = snapshot();
  return now.width != saved_.width || now.level != saved_.level ||
         now.edgeLength != saved_.edgeLength || now.rotate != saved_.rotate ||
         now.flip != saved_.flip || now.edgeStrength != saved_.edgeStrength ||
         now.attributes != saved_.attributes;
}

} // namespace quendril::viewer
