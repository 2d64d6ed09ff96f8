#pragma once
// The study strip's tiles and their geometry, kept apart from the widgets.
//
// Tiles keep their index for the life of the study: element 0 is the template and
// never shows an image, removed tiles stay (hidden, without file) so that indices
// never shift, and a new tile always takes the next index. Geometry is in twips, as
// the strip's rules are written; the scroll bar works in screen pixels.
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

namespace quendril {

struct StripTile {
  QString file; ///< full path of the image's DICOM file; empty once removed
  bool visible = false;
  bool sendMark = false; ///< checked for sending
  bool sendMarkShown = false;
  QString caption;
  bool archived = false; ///< border style 1: sent to an archive
  int top = 0;           ///< twips inside the container
};

/// Caption and send mark of a new tile from the image's private attributes:
/// (0019,0019) the body part, (0019,0024) the processing state ("Original" on the
/// unprocessed exposure).
struct TileCaption {
  QString text;
  std::optional<bool> sendMark; ///< none: the mark keeps its default (unchecked)
};
TileCaption tileCaption(const std::optional<QString> &bodypart,
                        const std::optional<QString> &processingState, bool autoCheckSend);

/// Scroll bar values of the strip, in pixels.
struct StripScroll {
  int value = 0;
  int minimum = 0;
  int maximum = 0;
  int largeChange = 1;
  int smallChange = 1;
};

class StudyStrip {
public:
  static constexpr int kSpacingTwips = 100; ///< between tiles, fixed
  static constexpr int kMaxScroll = 32767;

  /// `tileHeightTwips`: the height of one tile; `twipsPerPixel`: 15 at 96 dpi.
  StudyStrip(int tileHeightTwips = 1800, double twipsPerPixel = 15.0);

  /// The height of the strip's visible window, in twips (set on every resize).
  void setWindowHeight(int twips) { windowHeight_ = twips; }
  int windowHeight() const { return windowHeight_; }
  int tileHeight() const { return tileHeight_; }
  double twipsPerPixel() const { return twipsPerPixel_; }
  void setTwipsPerPixel(double t) { twipsPerPixel_ = t; }

  /// Every element, the template at 0.
  const QVector<StripTile> &tiles() const { return tiles_; }
  StripTile &tile(int index) { return tiles_[index]; }
  const StripTile &tile(int index) const { return tiles_[index]; }
  int lastIndex() const { return int(tiles_.size()) - 1; }

  /// Adds a tile for `file` below the last visible tile; returns its index. Grows
  /// the container, updates the scroll bar and scrolls the tile into view.
  int addTile(const QString &file, const TileCaption &caption);
  /// "Remove Selected": hides the tile and moves the tiles after it up.
  void removeTile(int index);
  /// Unloads every tile (ClearStudy): only the template remains.
  void clear();

  /// CountVisibleThumbnails.
  int visibleCount() const;
  /// Files of the visible tiles in strip order.
  QStringList visibleFiles() const;
  /// The highest visible index, 0 when none.
  int lastVisibleIndex() const;
  /// Number of visible tiles whose send mark is shown (the status bar count).
  int shownSendMarks() const;

  void checkAll(bool checked);
  void checkOriginals();
  /// Indices whose send mark is visible and checked ("Remove Checked" removes them).
  QVector<int> checkedIndices() const;

  // Container and scrolling
  int containerHeight() const { return containerHeight_; }
  /// Container top in twips (negative when scrolled down).
  int containerTop() const;
  const StripScroll &scroll() const { return scroll_; }
  void setScrollValue(int value);
  void UpdateStripScrollbar();
  void ScrollTileIntoView(int top, int height);
  /// The touch buttons, the scroll bar's arrows and one notch of the mouse wheel move
  /// the strip by one tile (its height and the gap to the next), within the range.
  void scrollDown();
  void scrollUp();
  /// `tiles` steps down (positive) or up (negative).
  void scrollByTiles(int tiles);
  /// One tile with its gap, in pixels.
  int tileStep() const;

private:
  int tileHeight_;
  double twipsPerPixel_;
  int windowHeight_ = 0;
  int containerHeight_ = 0;
  QVector<StripTile> tiles_;
  StripScroll scroll_;
};

} // namespace quendril
