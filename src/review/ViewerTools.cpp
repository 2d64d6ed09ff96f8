/*
 * Loads one file, or several into the grid, onto the viewer control and keeps a view state per
 * file, so that an image shown again comes back with the zoom, scroll, window and flip it was left
 * with. The same state is updated as mouse and menu commands change the image. pressButton picks a
 * tool and records the image it acts on, plus anchors taken from the pointer. movePointer applies
 * motion against those anchors. releaseButton finishes the tool and then clears every per-drag
 * pointer and flag. Commands change the current image, write it back with storeState, refresh the
 * zoom and window overlay lines, and redraw. Viewer indexes start at 1.
 */
#include "review/ViewerTools.h"

#include "config/Settings.h"
#include "dicom/Tags.h"
#include "lang/Language.h"
#include "lang/MessageService.h"
#include "log/Failure.h"
#include "log/Log.h"
#include "review/Overlay.h"
#include "review/SideMarker.h"

#include <QtMath>
#include <cmath>
#include <cstdlib>

namespace quendril {
namespace {

using namespace dicom::tags;

using dicom::Tag;
using imaging::Label;
using imaging::LabelKind;
using viewer::ViewerImage;

// Places handed to runLoggedAndGoOn, which logs a failure under the given name and carries on.
// Both loaders share the load name.
const QString kWhereDown = QStringLiteral("ViewerTools DoMouseDownEvent");
const QString kWhereMove = QStringLiteral("ViewerTools DoMouseMoveEvent");
const QString kWhereUp = QStringLiteral("ViewerTools DoMouseUpEvent");
const QString kWhereLoad = QStringLiteral("ViewerTools LoadImages2");
const QString kWhereWL = QStringLiteral("ViewerTools ReCalculateWL");

// The range tag sets the window drag step, and together with the exposure index it gates the
// exposure text. ReCalculateWL reads the photometric text to skip RGB images.
constexpr Tag kRangeValue{0x0019, 0x0025};
constexpr Tag kPhotometric{0x0028, 0x0004};

int nearest(double v) {
  return int(std::nearbyint(v));
}

// A display value kept in group 0019: 0 when missing or empty.
double storedValue(const ViewerImage &image, Tag tag) {
  return image.object().number(tag).value_or(0.0);
}

// Small means 1 to 5 pixels in both directions with the same sign, or no drag at all. For example,
// w = 3 and h = -3 is not small, so that rectangle still goes on to the question.
bool smallRectangle(double w, double h) {
  const bool bothPositiveSmall = w >= 1 && w <= 5 && h >= 1 && h <= 5;
  const bool bothNegativeSmall = w >= -5 && w <= -1 && h >= -5 && h <= -1;
  return bothPositiveSmall || bothNegativeSmall || (w == 0 && h == 0);
}

} // namespace

// Examples: 800 gives 1, 4500 gives 4 (4.5 rounds to even), and 30000 gives 15 (that is, 30000 /
// 2000). Zero or negative values give 1.
int dragStep(double m) {
  if (m <= 1000)
    return 1;
  if (m <= 10000)
    return nearest(m / 1000);
  return nearest(m / 1000 / 2);
}

// Exactly -1 means fit. Any other value, negative ones included, is clamped: 0 gives 0.1 and 20
// gives 16.
double clampZoom(double zoom) {
  if (zoom == -1)
    return zoom;
  return std::clamp(zoom, 0.1, 16.0);
}

// k is ten times the binary log of the zoom, rounded. Example: zoom 1.5 has log2 0.585, so k = 6.
// Two steps up give k = 8, which is zoom 2^0.8, about 1.74. k stops at 40 (zoom 16) going up and
// at -40 (1/16) going down. The max keeps log2 away from zero and negative zooms.
double wheelZoom(double displayedZoom, int steps) {
  int k = nearest(10 * std::log2(std::max(displayedZoom, 1e-6)));
  for (int i = 0; i < std::abs(steps); ++i) {
    if (steps > 0 && k < 40)
      ++k;
    else if (steps < 0 && k >= -39)
      --k;
  }
  return std::pow(2.0, k / 10.0);
}

// Starts with a list of its own until SetViewStateList puts in a shared one.
ViewerTools::ViewerTools(viewer::ViewerWidget &viewer, const Settings &settings,
                         MessageService &messages, Language &language, ViewerToolsSite *site)
    : viewer_(viewer), settings_(settings), messages_(messages), language_(language), site_(site),
      states_(std::make_shared<ViewStateList>()) {}

bool ViewerTools::debug() const {
  return settings_.ScannerDebug == 1;
}

// All the work runs inside runLoggedAndGoOn. When it fails, the result stays null, and current_
// has already been dropped, so no half-loaded image is left current.
std::shared_ptr<ViewerImage> ViewerTools::LoadImages2(const QString &file, bool keepPatient,
                                                      std::shared_ptr<ViewerImage> preloaded) {
  std::shared_ptr<ViewerImage> shown;
  runLoggedAndGoOn(kWhereLoad, [&] {
    current_.reset();
    savedIndex_ = -1;
    viewer_.setRedraw(false);
    viewer_.clear();
    if (debug())
      log::LogDebug(QStringLiteral("Loading image on screen."));
    // An image just read for its tile is shown as it is, not read from disk again.
    auto image = preloaded && preloaded->file() == file ? preloaded : ViewerImage::fromFile(file);
    // With keepPatient, the patient data already loaded stays as it is.
    if (!keepPatient && site_)
      site_->loadPatient(*image);
    image->setResampling(3, 4);
    if (site_)
      site_->buildOverlay(*image);
    emit imageLoaded();
    showOverlayPlanes(*image);
    FreezeFit(*image);
    const ViewerImage &c = *image;
    // Edge settings apply when either tag has a value. A missing one reads as 0 through
    // storedValue.
    if (c.object().hasValue(kEdgeStrength) || c.object().hasValue(kEdgeLength))
      image->setEdge(storedValue(c, kEdgeStrength), int(storedValue(c, kEdgeLength)));
    if (c.object().hasValue(kRotate))
      image->setRotate(int(storedValue(c, kRotate)));
    if (c.object().hasValue(kFlip))
      image->setFlip(int(storedValue(c, kFlip)));
    // Here the tags only need to be present, not to have values. The status text is the language
    // title, a space, and the trimmed exposure index.
    if (c.object().has(kRangeValue) && c.object().has(kExposureIndex))
      emit exposureText(language_.TitleText(QStringLiteral("Statusbar1.EXI")) + QLatin1Char(' ') +
                        c.object().text(kExposureIndex).trimmed());
    viewer_.append(image);
    // The new image is the last cell, so its 1-based index equals the count.
    viewer_.setCurrentIndex(viewer_.count());
    current_ = image;
    // The first picture fits its cell; afterwards zoom and scroll are explicit.
    image->setFit(true);
    // The renderer needs the cell size before FreezeFit, so that the fit zoom is worked out for
    // this cell.
    const QSize cell = viewer_.cellRect(viewer_.count()).size();
    image->renderer().setCellSize(cell);
    FreezeFit(*image);
    // This may replace the fit with the zoom and scroll stored for the file, when its cell size
    // matches.
    restoreOrRecordState(*image, cell);
    image->markSaved();
    shown = image;
    if (debug())
      log::LogDebug(QStringLiteral("OK"));
  });
  // Outside the lambda, so drawing comes back on even after a logged failure.
  viewer_.setRedraw(true);
  return shown;
}

// Unlike LoadImages2, this clears the view states. Rotate and flip are always set, to 0 when the
// file has none.
void ViewerTools::LoadImagesMulti(const QStringList &files) {
  runLoggedAndGoOn(kWhereLoad, [&] {
    current_.reset();
    viewer_.setRedraw(false);
    viewer_.clear();
    states_->entries.clear();
    for (const QString &file : files) {
      // Extra files are ignored: a 2 x 2 grid given six files shows the first four.
      if (viewer_.count() >= viewer_.cellCount())
        break;
      auto image = ViewerImage::fromFile(file);
      if (site_)
        site_->loadPatient(*image);
      image->setResampling(3, 4);
      if (site_)
        site_->buildOverlay(*image);
      emit imageLoaded();
      showOverlayPlanes(*image);
      const ViewerImage &c = *image;
      if (c.object().hasValue(kEdgeStrength) || c.object().hasValue(kEdgeLength))
        image->setEdge(storedValue(c, kEdgeStrength), int(storedValue(c, kEdgeLength)));
      image->setRotate(int(storedValue(c, kRotate)));
      image->setFlip(int(storedValue(c, kFlip)));
      viewer_.append(image);
      const QSize cell = viewer_.cellRect(viewer_.count()).size();
      image->renderer().setCellSize(cell);
      FreezeFit(*image);
      restoreOrRecordState(*image, cell);
      image->markSaved();
    }
    // The first cell becomes current, and its state entry is selected by file.
    if (viewer_.count() > 0) {
      viewer_.setCurrentIndex(1);
      current_ = viewer_.image(1);
      states_->current = states_->indexFor(current_->file());
    }
  });
  viewer_.setRedraw(true);
}

// A linear search by file name. The first match wins, and -1 means none.
int ViewStateList::indexFor(const QString &file) const {
  for (int i = 0; i < entries.size(); ++i)
    if (entries[i].file == file)
      return i;
  return -1;
}

// The pointer points into entries, so it is only good until the list changes size.
ViewStateEntry *ViewStateList::entryFor(const QString &file) {
  const int i = indexFor(file);
  return i >= 0 ? &entries[i] : nullptr;
}

void ViewerTools::SetToolMode(int mode) {
  toolMode_ = mode;
  emit toolModeChanged(mode);
}

// The state entries stay; only the current index is cleared. The drag, pan, rectangle and
// magnifier images are dropped, so a later move or release cannot reach a removed image.
void ViewerTools::ClearViewer() {
  viewer_.clear();
  current_.reset();
  windowImage_.reset();
  panImage_.reset();
  magnifier_.reset();
  rectImage_.reset();
  states_->current = -1;
}

void ViewerTools::showOverlayPlanes(ViewerImage &image) {
  // An unreadable plane costs the image nothing but the plane.
  runLoggedAndGoOn(kWhereLoad, [&] { image.labels << overlayPlaneLabels(image.object()); });
}

// Matches by identity, not by file. An image in no cell gives an invalid QSize, and storeState
// then keeps the cell it had.
QSize ViewerTools::cellOf(const ViewerImage &image) const {
  for (int i = 1; i <= viewer_.count(); ++i)
    if (viewer_.image(i).get() == &image)
      return viewer_.drawRect(i).size();
  return QSize();
}

// The entry is found by file, so two cells showing the same file share one entry.
void ViewerTools::restoreOrRecordState(ViewerImage &image, QSize cell) {
  if (ViewStateEntry *e = states_->entryFor(image.file())) {
    // Shown before in this study: window (an inverted one too) and orientation as
    // left; zoom and scroll too when the cell is the same, else the picture fits.
    image.setWindow(e->width, e->level);
    image.setFlip(e->flip);
    // A stored zoom and scroll only mean the same picture in a cell of the same size.
    if (e->cell == cell) {
      image.setFit(false);
      image.setZoom(e->zoom);
      image.setScroll(e->scrollX, e->scrollY);
    } else {
      image.setFit(true);
      FreezeFit(image);
      // The entry takes the refitted values and the new cell, so the next load into this cell
      // restores them.
      e->zoom = image.zoom();
      e->scrollX = image.scrollX();
      e->scrollY = image.scrollY();
      e->cell = cell;
    }
  } else {
    // First showing of this file: the state is recorded as loaded, together with the cell it was
    // chosen in.
    states_->entries.push_back(ViewStateEntry{image.zoom(), image.scrollX(), image.scrollY(),
                                              image.windowWidth(), image.windowLevel(),
                                              image.flip(), image.labels, image.file(), cell});
  }
  // Read after a possible push_back, so that the index is the entry's final one.
  states_->current = states_->indexFor(image.file());
  updateZoomLine(image);
  updateWindowLine(image);
}

// Images without an entry are left alone. The cell is refreshed only while the image sits in a
// cell.
void ViewerTools::storeState(ViewerImage &image) {
  ViewStateEntry *e = states_->entryFor(image.file());
  if (!e)
    return;
  e->zoom = image.zoom();
  e->scrollX = image.scrollX();
  e->scrollY = image.scrollY();
  e->width = image.windowWidth();
  e->level = image.windowLevel();
  e->flip = image.flip();
  const QSize cell = cellOf(image);
  if (cell.isValid())
    e->cell = cell;
}

// The index is 1-based. -1, 0, or a number beyond the labels leaves the text untouched.
void ViewerTools::updateWindowLine(ViewerImage &image) {
  if (windowLabelIndex < 1 || windowLabelIndex > image.labels.size())
    return;
  image.labels[windowLabelIndex - 1].text = windowLineOf(image);
}

void ViewerTools::updateZoomLine(ViewerImage &image) {
  if (zoomLabelIndex < 1 || zoomLabelIndex > image.labels.size())
    return;
  // Examples: zoom 1.5 shows "150 %". Zoom 0.125 gives 12.5, which rounds to even, so it shows "12
  // %".
  image.labels[zoomLabelIndex - 1].text = QStringLiteral("%1 %").arg(nearest(image.zoom() * 100));
}

// Empty cells and the magnifier cannot become current. The old image loses its frame before the
// new one gets it.
void ViewerTools::selectAt(int x, int y) {
  const int index = viewer_.hitTest(QPoint(x, y));
  auto image = viewer_.image(index);
  if (!image || image == magnifier_)
    return;
  if (current_ && current_ != image)
    current_->framed = false;
  current_ = image;
  viewer_.setCurrentIndex(index);
  image->framed = true;
  image->frameStyle = 3;
  image->frameColor = QColor(0x44, 0x44, 0xFF); // 0xFF4444 written blue-green-red
  states_->current = states_->indexFor(image->file());
}

// The marker replaces whatever the viewer overlay held. While markerActive_ is set, moves carry
// the marker and the next left press places it.
void ViewerTools::StartMarker(const QString &letter) {
  viewer_.overlay.clear();
  viewer_.overlay << sideMarker(letter);
  markerActive_ = true;
}

void ViewerTools::tellGeometry(const ViewerImage &image) {
  if (settings_.SecDisp == 1)
    emit secondaryGeometry(image.rotate(), image.flip());
}

// The pointer is made local to the cell before being turned into an image point. value(0) yields a
// default label when the overlay is empty. The overlay is cleared even when the click hits no
// image.
void ViewerTools::placeCarriedMarker(int x, int y) {
  // The marker stays with the anatomy: it lies on the image, as large as it looks
  // now, and goes into the image's overlay planes when the image is saved.
  const int index = viewer_.hitTest(QPoint(x, y));
  auto image = viewer_.image(index);
  if (image && image != magnifier_) {
    const QPoint local = QPoint(x, y) - viewer_.drawRect(index).topLeft();
    const QPointF at = image->renderer().imagePointAt(QPointF(local));
    image->labels << placedMarker(viewer_.overlay.value(0), at, image->displayedZoom());
    selectAt(x, y);
  }
  viewer_.overlay.clear();
  markerActive_ = false;
  viewer_.refresh();
}

void ViewerTools::toggleFullRange(ViewerImage &img) {
  // Full-range toggle: the image's own window, or every value it holds.
  img.userTag = img.userTag ? 0 : 1;
  if (img.userTag == 1) {
    img.restoreDefaultWindow();
  } else {
    const int width = img.range().highest - img.range().lowest + 1;
    img.setWindow(width, width / 2);
  }
  updateWindowLine(img);
  viewer_.refresh();
}

// rightPressed_ is cleared by any move. click therefore opens the menu only for a press and
// release with no motion in between.
void ViewerTools::startWindowDrag(int x, int y) {
  rightPressed_ = true;
  auto image = viewer_.image(viewer_.hitTest(QPoint(x, y)));
  if (image != windowImage_ || !windowImage_) {
    // The step comes from the range tag's value when it has one, else from the highest pixel
    // value.
    const double m = image->object().hasValue(kRangeValue)
                         ? image->object().number(kRangeValue).value_or(0)
                         : double(image->range().highest);
    step_ = dragStep(m);
  }
  windowImage_ = image;
  // Resampling stays at (1, 1) while dragging; releaseButton sets (3, 4) again.
  image->setResampling(1, 1);
  // The anchors make width = width0 + step·(x − x0) and level = level0 − step·(y − y0). With step
  // 4, moving 10 px right adds 40 to the width, and moving 10 px down takes 40 off the level.
  anchorA_ = image->windowWidth() - step_ * x;
  anchorB_ = image->windowLevel() + step_ * y;
}

void ViewerTools::startPan(int x, int y) {
  panImage_ = current_;
  emit cursorChanged(Qt::SizeAllCursor);
  // scroll = anchor − pointer, so the picture follows the pointer: moving 20 px right takes 20 off
  // scrollX.
  anchorA_ = current_->scrollX() + x;
  anchorB_ = current_->scrollY() + y;
  current_->setResampling(1, 1);
}

void ViewerTools::startRectangle(int x, int y) {
  emit cursorChanged(Qt::CrossCursor);
  const QRect cell = viewer_.drawRect(viewer_.currentIndex());
  Label rect;
  rect.kind = LabelKind::Rectangle;
  rect.fixedToScreen = true;
  // A zero-sized rectangle in cell coordinates, appended as the last label. movePointer and
  // finishRectangle both count on it being last.
  rect.rect = QRectF(x - cell.left(), y - cell.top(), 0, 0);
  rect.lineColor = QColor(0, 255, 0);
  rect.textColor = QColor(0, 255, 0);
  rect.font = QFont(QStringLiteral("Arial"), 12);
  rect.lineWidth = 2;
  current_->labels.push_back(rect);
  rectImage_ = current_;
  drawing_ = true;
}

// Magnify is handled in pressButton. None and PresetRoi have no entry, so their left press does
// nothing more.
ViewerTools::ToolStart ViewerTools::leftToolOf(int mode) {
  static const struct {
    int mode;
    ToolStart start;
  } kLeftTools[] = {{kToolPan, &ViewerTools::startPan},
                    {kToolCrop, &ViewerTools::startRectangle},
                    {kToolRoiWindow, &ViewerTools::startRectangle},
                    {kToolBodyRoi, &ViewerTools::startRectangle}};
  for (const auto &t : kLeftTools)
    if (t.mode == mode)
      return t.start;
  return nullptr;
}

void ViewerTools::pressButton(int button, int shift, int x, int y) {
  if (viewer_.count() == 0)
    return;
  // A carried marker is placed before selection and outside the logged block.
  if (markerActive_ && button == 1) {
    placeCarriedMarker(x, y);
    return;
  }
  runLoggedAndGoOn(kWhereDown, [&] {
    pressedButton_ = button;
    selectAt(x, y);
    if (!current_ || viewer_.hitTest(QPoint(x, y)) == 0)
      return;
    // Set only when the press lands on an image. releaseButton ignores a release without it.
    buttonSeen_ = true;
    // Shift is checked before the button, so Shift with any button toggles the full range.
    if (shift >= 1) {
      toggleFullRange(*current_);
      return;
    }
    if (button == 2) {
      startWindowDrag(x, y);
      return;
    }
    if (button == 4 || (button == 1 && toolMode_ == kToolMagnify)) {
      ShowMagnifier(1, x, y);
      return;
    }
    if (button != 1)
      return;
    if (const ToolStart start = leftToolOf(toolMode_))
      (this->*start)(x, y);
  });
}

void ViewerTools::movePointer(int button, int /*shift*/, int x, int y) {
  // With no button down, the carried marker's top left follows the pointer in viewer coordinates.
  if (markerActive_ && button == 0 && !viewer_.overlay.isEmpty()) {
    emit cursorChanged(Qt::CrossCursor);
    viewer_.overlay[0].rect.moveTopLeft(QPointF(x, y));
    viewer_.refresh();
    return;
  }
  if (viewer_.count() == 0)
    return;
  runLoggedAndGoOn(kWhereMove, [&] {
    rightPressed_ = false;
    // button is a bit mask here. The order of checks is window drag, magnifier, pan, then
    // rectangle.
    if ((button & 2) && windowImage_) {
      ViewerImage &img = *windowImage_;
      img.setWindow(anchorA_ + step_ * x, anchorB_ - step_ * y);
      updateWindowLine(img);
      storeState(img);
      viewer_.refresh();
      if (settings_.SecDisp == 1)
        emit secondaryWindow(img.windowWidth(), img.windowLevel());
      return;
    }
    if (magnifier_) {
      ShowMagnifier(2, x, y);
      return;
    }
    if ((button & 1) && panImage_) {
      panImage_->setScroll(anchorA_ - x, anchorB_ - y);
      storeState(*panImage_);
      viewer_.refresh();
      return;
    }
    if ((button & 1) && drawing_ && rectImage_ && !rectImage_->labels.isEmpty()) {
      Label &rect = rectImage_->labels.last();
      const QRect cell = viewer_.drawRect(viewer_.currentIndex());
      // Width and height go negative when dragging up or left; the later steps normalize them.
      rect.rect.setWidth(x - cell.left() - rect.rect.left());
      rect.rect.setHeight(y - cell.top() - rect.rect.top());
      viewer_.refresh();
    }
  });
}

void ViewerTools::finishRectangle() {
  if (!rectImage_ || rectImage_->labels.isEmpty())
    return;
  ViewerImage &img = *rectImage_;
  // A copy, taken before the label is removed.
  Label rect = img.labels.last();
  const double w = rect.rect.width(), h = rect.rect.height();
  // Cropping skips the size check. The rectangle is removed either way, and the cut-out happens
  // only on Yes and with a site.
  if (toolMode_ == kToolCrop) {
    const bool yes =
        messages_.show(MessageIcon::Question, language_.message(MessageId::UseMarkedAreaQuestion),
                       MessageButtons::YesNo) == MessageAnswer::Yes;
    img.labels.removeLast();
    if (yes && site_)
      site_->cutOut(rect);
    viewer_.refresh();
    return;
  }
  if (smallRectangle(w, h)) {
    img.labels.removeLast();
    viewer_.refresh();
    return;
  }
  if (messages_.show(MessageIcon::Question, language_.message(MessageId::UseMarkedAreaQuestion),
                     MessageButtons::YesNo) != MessageAnswer::Yes) {
    img.labels.removeLast();
    viewer_.refresh();
    return;
  }
  img.labels.removeLast();
  // Every answered path removes the rectangle before the window is worked out from it.
  ReCalculateWL(img, rect);
  if (toolMode_ == kToolBodyRoi && site_) {
    // The body part's stored region is replaced for every later image: Enter keeps it.
    if (messages_.show(MessageIcon::Question, language_.message(MessageId::StoreRegionQuestion),
                       MessageButtons::YesNoDefaultNo) == MessageAnswer::Yes) {
      // Corners are normalized again after conversion, because rotation and flip can swap them.
      const QRectF n = rect.rect.normalized();
      const QPointF a = img.renderer().imagePointAt(n.topLeft());
      const QPointF b = img.renderer().imagePointAt(n.bottomRight());
      site_->storeBodyRegion(QRectF(a, b).normalized().toRect());
    }
  }
}

void ViewerTools::releaseButton(int button, int /*shift*/, int /*x*/, int /*y*/) {
  if (viewer_.count() == 0)
    return;
  runLoggedAndGoOn(kWhereUp, [&] {
    if (!buttonSeen_)
      return;
    if (button == 2 && windowImage_) {
      windowImage_->setResampling(3, 4);
      viewer_.refresh();
      if (settings_.SecDisp == 1 && settings_.UpdateSecDisp == 1)
        emit secondaryWindow(windowImage_->windowWidth(), windowImage_->windowLevel());
    }
    // Only the button that opens the magnifier closes it.
    if (magnifier_ && (button == 4 || (button == 1 && toolMode_ == kToolMagnify)))
      ShowMagnifier(3, 0, 0);
    if (panImage_) {
      panImage_->setResampling(3, 4);
      viewer_.refresh();
    }
    if (drawing_ && button == 1)
      finishRectangle();
  });
  // Reset after the logged block, so a failure or an unseen press still ends the drag.
  windowImage_.reset();
  panImage_.reset();
  rectImage_.reset();
  drawing_ = false;
  buttonSeen_ = false;
  pressedButton_ = 0;
  emit cursorChanged(Qt::ArrowCursor);
}

void ViewerTools::click(int button, int x, int y) {
  if (button == 2 && rightPressed_ && !magnifier_)
    emit contextMenuRequested(QPoint(x, y));
  rightPressed_ = false;
}

// The new scroll keeps the image point under the pointer fixed. Example: zoom 1 going to 2,
// scrollX 50, px 100 gives sx = 2·150 − 100 = 200. The point is (50+100)/1 = 150 before and
// (200+100)/2 = 150 after.
void ViewerTools::turnWheel(int steps, int x, int y) {
  if (!current_)
    return;
  ViewerImage &img = *current_;
  const double shownZoom = img.displayedZoom();
  const double zoom = wheelZoom(shownZoom, steps);
  const QRect cell = viewer_.drawRect(viewer_.currentIndex());
  const int px = x - cell.left(), py = y - cell.top();
  const int sx = nearest(zoom * (img.displayedScrollX() + px) / shownZoom) - px;
  const int sy = nearest(zoom * (img.displayedScrollY() + py) / shownZoom) - py;
  img.setFit(false);
  img.setZoom(zoom);
  img.setScroll(sx, sy);
  img.setResampling(1, 1);
  updateZoomLine(img);
  storeState(img);
  viewer_.refresh();
}

// Turns a fitted image into an explicit zoom and scroll that show the same picture, so later zoom
// and scroll arithmetic starts from what is shown. The displayed values must be read before fit
// goes off.
void ViewerTools::FreezeFit(ViewerImage &image) {
  if (!image.fit())
    return;
  const double zoom = image.displayedZoom();
  const int sx = image.displayedScrollX(), sy = image.displayedScrollY();
  image.setFit(false);
  image.setZoom(zoom);
  image.setScroll(sx, sy);
}

void ViewerTools::FitImage(ViewerImage &image) {
  image.setFit(true);
  const int index = viewer_.currentIndex();
  // Index 0 (no current cell) falls back to cell 1.
  image.renderer().setCellSize(viewer_.drawRect(index > 0 ? index : 1).size());
  FreezeFit(image);
  storeState(image);
  updateZoomLine(image);
}

void ViewerTools::SetZoom(double zoom, bool allImages) {
  const double z = clampZoom(zoom);
  auto apply = [&](ViewerImage &img) {
    if (z == -1) {
      FitImage(img);
      return;
    }
    FreezeFit(img);
    // Zooms about the image centre by shifting the scroll by half the change in scaled size.
    // Example: 1000 columns going from zoom 1 to 2 adds 500 to scrollX. The old zoom must still be
    // set when this is computed.
    const int sx = img.scrollX() - nearest((img.zoom() * img.columns() - z * img.columns()) / 2);
    const int sy = img.scrollY() - nearest((img.zoom() * img.rows() - z * img.rows()) / 2);
    img.setScroll(sx, sy);
    img.setZoom(z);
    storeState(img);
    updateZoomLine(img);
  };
  if (allImages) {
    for (int i = 1; i <= viewer_.count(); ++i)
      apply(*viewer_.image(i));
  } else if (current_) {
    apply(*current_);
  }
  viewer_.refresh();
}

void ViewerTools::RotateLeft() {
  if (!current_)
    return;
  // Adding 3 modulo 4 undoes one left turn: 0 becomes 3.
  current_->setRotate((current_->rotate() + 1) % 4);
  tellGeometry(*current_);
  SetZoom(-1, false);
}

void ViewerTools::RotateRight() {
  if (!current_)
    return;
  current_->setRotate((current_->rotate() + 3) % 4);
  tellGeometry(*current_);
  SetZoom(-1, false);
}

void ViewerTools::FlipHorizontal(bool allImages) {
  flipBy(1, allImages);
}

void ViewerTools::FlipVertical(bool allImages) {
  flipBy(2, allImages);
}

void ViewerTools::flipBy(int bit, bool allImages) {
  if (!current_)
    return;
  // XOR toggles each axis on its own: flip 1 with bit 2 gives 3.
  auto flip = [bit](ViewerImage &img) { img.setFlip(img.flip() ^ bit); };
  if (allImages) {
    // Every entry once, the shown images' entries among them.
    for (int i = 1; i <= viewer_.count(); ++i)
      flip(*viewer_.image(i));
    // These images are not passed through storeState, so each entry toggles exactly once.
    for (ViewStateEntry &e : states_->entries)
      e.flip ^= bit;
  } else {
    flip(*current_);
    storeState(*current_);
  }
  tellGeometry(*current_);
  SetZoom(-1, false);
}

void ViewerTools::FlipShownHorizontal() {
  if (!current_)
    return;
  if (current_->rotate() == 1 || current_->rotate() == 3)
    FlipVertical(false);
  else
    FlipHorizontal(false);
}

void ViewerTools::FlipShownVertical() {
  if (!current_)
    return;
  if (current_->rotate() == 1 || current_->rotate() == 3)
    FlipHorizontal(false);
  else
    FlipVertical(false);
}

void ViewerTools::InvertImage() {
  if (!current_)
    return;
  auto invert = [this](ViewerImage &img) {
    // Negating again restores the window. Whether every image is affected comes from the shared
    // list's allImages flag.
    img.setWindow(-img.windowWidth(), img.windowLevel());
    updateWindowLine(img);
  };
  if (states_->allImages) {
    for (int i = 1; i <= viewer_.count(); ++i)
      invert(*viewer_.image(i));
    for (ViewStateEntry &e : states_->entries)
      e.width = -e.width;
  } else {
    invert(*current_);
    storeState(*current_);
  }
  viewer_.refresh();
}

void ViewerTools::Reset() {
  if (!current_)
    return;
  ViewerImage &img = *current_;
  // Back to the file's stored values (0 where missing) and the default window. FitImage then
  // stores the state.
  img.setEdge(storedValue(img, kEdgeStrength), int(storedValue(img, kEdgeLength)));
  img.setRotate(int(storedValue(img, kRotate)));
  img.setFlip(int(storedValue(img, kFlip)));
  img.restoreDefaultWindow();
  updateWindowLine(img);
  tellGeometry(img);
  FitImage(img);
  viewer_.refresh();
}

void ViewerTools::FitCurrent() {
  if (!current_)
    return;
  FitImage(*current_);
  viewer_.refresh();
}

void ViewerTools::ShowMagnifier(int phase, int x, int y) {
  if (phase == 1) {
    if (!current_ || magnifier_)
      return;
    // savedCount_ is the number of real images. The magnifier goes after them, and the current
    // index is put back.
    savedCount_ = viewer_.count();
    savedIndex_ = viewer_.currentIndex();
    magnifier_ = current_->copy();
    magnifier_->framed = false;
    magnifier_->labels.clear();
    magnifier_->setFit(false);
    magnifier_->setResampling(1, 1);
    magnifier_->setZoom(2 * current_->displayedZoom());
    viewer_.append(magnifier_);
    viewer_.setCurrentIndex(savedIndex_);
  }
  if (phase == 1 || phase == 2) {
    if (!magnifier_)
      return;
    // The pixel under the pointer, found in the shown image below the magnifier.
    int under = 0;
    // Only real cells are searched; the last one containing the point wins.
    for (int i = 1; i <= savedCount_; ++i)
      if (viewer_.drawRect(i).contains(QPoint(x, y)))
        under = i;
    if (under > 0) {
      const QPointF p = viewer_.imagePixelAt(under, QPoint(x, y));
      // The magnifier shows the image at double zoom with the same rotation and flip;
      // scroll so that this pixel lies at the centre of its 250 x 250 square.
      magnifier_->setRotate(viewer_.image(under)->rotate());
      magnifier_->setFlip(viewer_.image(under)->flip());
      magnifier_->renderer().setCellSize(QSize(250, 250));
      const QPointF shown = magnifier_->renderer().cellPointOf(p);
      magnifier_->setScroll(magnifier_->scrollX() + nearest(shown.x()) - 125,
                            magnifier_->scrollY() + nearest(shown.y()) - 125);
    }
    // The magnifier box is set in thousandths of the viewer. Example: a 1000 x 800 viewer with the
    // pointer at (500, 400) gives (375, 343.75, 250, 312.5). max(1, …) keeps the division away
    // from zero.
    const double w = std::max(1, viewer_.width()), h = std::max(1, viewer_.height());
    magnifier_->displayRect =
        QRectF((x - 125) * 1000.0 / w, (y - 125) * 1000.0 / h, 250 * 1000.0 / w, 250 * 1000.0 / h);
    viewer_.refresh();
    return;
  }
  if (phase == 3 && magnifier_) {
    // The magnifier was appended last, so it is the last cell.
    viewer_.removeAt(viewer_.count());
    magnifier_.reset();
    viewer_.refresh();
  }
}

void ViewerTools::ReCalculateWL(ViewerImage &image, Label rect) {
  runLoggedAndGoOn(kWhereWL, [&] {
    if (image.object().text(kPhotometric).trimmed() == QLatin1String("RGB") ||
        !image.pixels().isGrey())
      return;
    // The rectangle in image pixels: corners through the display transform, clipped.
    const QRectF screen = rect.rect.normalized();
    const QPointF a = image.renderer().imagePointAt(screen.topLeft());
    const QPointF b = image.renderer().imagePointAt(screen.bottomRight());
    // The aligned rectangle covers every touched pixel, then is clipped to the image. A rectangle
    // wholly outside the image ends here.
    QRect area = QRectF(a, b).normalized().toAlignedRect();
    area = area.intersected(QRect(0, 0, image.columns(), image.rows()));
    if (area.isEmpty())
      return;
    const imaging::PixelImage part = imaging::rectangleCopy(image.pixels(), area);
    const imaging::DefaultWindow w = imaging::defaultWindow(part);
    image.setWindow(w.width, w.level);
    // The new window goes into the object's window tags as well as the display.
    image.object().setNumber(kWindowCenter, w.level);
    image.object().setNumber(kWindowWidth, w.width);
    updateWindowLine(image);
    storeState(image);
    viewer_.refresh();
  });
}

void ViewerTools::SetCurrentIndex(int n) {
  // Out-of-range numbers are ignored.
  if (n >= 1 && n <= viewer_.count()) {
    viewer_.setCurrentIndex(n);
    current_ = viewer_.image(n);
  }
}

void ViewerTools::SetLayout(int columns, int rows) {
  viewer_.setGrid(columns, rows);
  // Only the zoom lines are rewritten; the zoom values themselves stay.
  for (int i = 1; i <= viewer_.count(); ++i)
    updateZoomLine(*viewer_.image(i));
}

} // namespace quendril
