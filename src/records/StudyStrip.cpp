/*
 * Keeps the tiles of the strip and the geometry of their container in twips, and the scroll bar
 * values in pixels. addTile places each tile one tile height plus 100 twips below the last visible
 * tile and grows the container. removeTile hides a tile and moves every later tile up by the same
 * step. UpdateStripScrollbar recomputes the scroll range after each change of container height and
 * clamps the current value. tileCaption turns an image's attributes into a caption and a send
 * mark.
 */
#include "records/StudyStrip.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace quendril {

// "HAND^LEFT" with state " original " gives "HAND LEFT ORIGINAL", with the mark set to
// autoCheckSend. Any other state gives false, and no state leaves the mark unset.
TileCaption tileCaption(const std::optional<QString> &bodypart,
                        const std::optional<QString> &processingState, bool autoCheckSend) {
  TileCaption c;
  if (bodypart)
    c.text = *bodypart;
  if (processingState) {
    if (processingState->trimmed().toUpper() == QLatin1String("ORIGINAL")) {
      if (!c.text.isEmpty())
        c.text += QLatin1Char(' ');
      c.text += QStringLiteral("ORIGINAL");
      c.sendMark = autoCheckSend;
    } else {
      c.sendMark = false;
    }
  }
  c.text.replace(QLatin1Char('^'), QLatin1Char(' '));
  return c;
}

StudyStrip::StudyStrip(int tileHeightTwips, double twipsPerPixel)
    : tileHeight_(tileHeightTwips), twipsPerPixel_(twipsPerPixel) {
  clear();
}

void StudyStrip::clear() {
  tiles_.clear();
  StripTile templ;
  // The template sits just above the container, so that the first tile, placed
  // below it with the fixed spacing, starts 100 twips from the top.
  templ.top = -tileHeight_;
  tiles_.push_back(templ);
  containerHeight_ = 0;
  scroll_ = StripScroll{};
  UpdateStripScrollbar();
}

// Element 0, the template, is never counted. Returning 0 places the next tile just below the
// template.
int StudyStrip::lastVisibleIndex() const {
  for (int i = lastIndex(); i >= 1; --i)
    if (tiles_[i].visible)
      return i;
  return 0;
}

int StudyStrip::addTile(const QString &file, const TileCaption &caption) {
  const int last = lastVisibleIndex();
  StripTile t;
  t.file = file;
  t.caption = caption.text;
  t.sendMark = caption.sendMark.value_or(false);
  t.sendMarkShown = true;
  t.visible = true;
  // Last visible top 100 and height 1800 give a top of 2000.
  t.top = tiles_[last].top + tileHeight_ + kSpacingTwips;
  tiles_.push_back(t);
  const int bottom = t.top + tileHeight_;
  // The first tile's bottom is 1900, so the container becomes 2000. It grows only past its current
  // height.
  if (bottom > containerHeight_) {
    containerHeight_ = bottom + kSpacingTwips;
    UpdateStripScrollbar();
    ScrollTileIntoView(t.top, tileHeight_);
  }
  return lastIndex();
}

void StudyStrip::removeTile(int index) {
  // The template, out-of-range indices and hidden tiles are ignored, so the container never
  // shrinks twice for one tile.
  if (index < 1 || index > lastIndex() || !tiles_[index].visible)
    return;
  StripTile &t = tiles_[index];
  t.file.clear();
  t.visible = false;
  t.sendMarkShown = false;
  t.sendMark = false;
  containerHeight_ = std::max(0, containerHeight_ - (tileHeight_ + kSpacingTwips));
  // Hidden tiles after the index move too, which keeps every top one step apart in index order.
  for (int i = index + 1; i <= lastIndex(); ++i)
    tiles_[i].top -= tileHeight_ + kSpacingTwips;
  UpdateStripScrollbar();
}

int StudyStrip::visibleCount() const {
  return int(std::count_if(tiles_.begin() + 1, tiles_.end(),
                           [](const StripTile &t) { return t.visible; }));
}

QStringList StudyStrip::visibleFiles() const {
  QStringList files;
  for (int i = 1; i <= lastIndex(); ++i)
    if (tiles_[i].visible)
      files << tiles_[i].file;
  return files;
}

int StudyStrip::shownSendMarks() const {
  return int(std::count_if(tiles_.begin() + 1, tiles_.end(),
                           [](const StripTile &t) { return t.visible && t.sendMarkShown; }));
}

void StudyStrip::checkAll(bool checked) {
  for (StripTile &t : tiles_)
    if (t.sendMarkShown)
      t.sendMark = checked;
}

// This only ever sets marks; checkAll(false) clears them.
void StudyStrip::checkOriginals() {
  for (StripTile &t : tiles_)
    if (t.sendMarkShown && t.caption.contains(QLatin1String("ORIGINAL"), Qt::CaseInsensitive))
      t.sendMark = true;
}

QVector<int> StudyStrip::checkedIndices() const {
  QVector<int> out;
  for (int i = 1; i <= lastIndex(); ++i)
    if (tiles_[i].sendMarkShown && tiles_[i].sendMark)
      out << i;
  return out;
}

int StudyStrip::containerTop() const {
  // Value 100 at 15 twips per pixel gives -1500.
  return -int(std::lround(scroll_.value * twipsPerPixel_));
}

void StudyStrip::setScrollValue(int value) {
  scroll_.value = std::clamp(value, scroll_.minimum, scroll_.maximum);
}

void StudyStrip::UpdateStripScrollbar() {
  // Only the part of the container that does not fit the window can be scrolled to;
  // a strip whose tiles all fit does not scroll them out of sight.
  const int overflow = int(std::lround((containerHeight_ - windowHeight_) / twipsPerPixel_));
  scroll_.maximum = std::clamp(overflow, 0, int(kMaxScroll));
  // An arrow moves one tile, a page the strip's own height less one tile, so that the
  // tile at the edge stays in sight.
  scroll_.smallChange = tileStep();
  // With a window of 5000 and a step of 127, the page is 333 - 127 = 206. It is never less than
  // one step.
  scroll_.largeChange = std::max(
      scroll_.smallChange, int(std::lround(windowHeight_ / twipsPerPixel_)) - scroll_.smallChange);
  scroll_.value = std::clamp(scroll_.value, scroll_.minimum, scroll_.maximum);
}

// b is the lowest twip in sight. A tile below it makes the strip jump to the end, not just to the
// tile; addTile updates the maximum before calling this.
void StudyStrip::ScrollTileIntoView(int top, int height) {
  const int b = std::abs(containerTop()) + windowHeight_;
  if (b >= top + height)
    return;
  scroll_.value = scroll_.maximum;
}

int StudyStrip::tileStep() const {
  // (1800 + 100) / 15 = 126.7 rounds to 127, and the step is never below 1 pixel.
  return std::max(1, int(std::lround((tileHeight_ + kSpacingTwips) / twipsPerPixel_)));
}

void StudyStrip::scrollDown() {
  scrollByTiles(1);
}

void StudyStrip::scrollUp() {
  scrollByTiles(-1);
}

void StudyStrip::scrollByTiles(int tiles) {
  // The sum is taken in 64 bits, so a large tile count cannot overflow before the clamp.
  const qint64 next = qint64(scroll_.value) + qint64(tiles) * tileStep();
  scroll_.value = int(std::clamp<qint64>(next, scroll_.minimum, scroll_.maximum));
}

} // namespace quendril
