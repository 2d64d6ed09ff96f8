#pragma once
// The viewing tools: loading the selected image, the per-image view state, and the
// mouse tools (window/level drag, pan, magnifier, zoom, rectangles, rotate, flip,
// invert, reset) on the viewer control.
#include "review/ViewerToolsSite.h"
#include "viewer/ViewerWidget.h"

#include <QList>
#include <QObject>
#include <QString>
#include <memory>

namespace quendril {

struct Settings;
class MessageService;
class Language;

/// The left-button tool; values are kept as numbers (the presets dialog saves and
/// restores them).
enum ToolMode : int {
  kToolNone = 0,
  kToolPan = 2,
  kToolMagnify = 3,
  kToolCrop = 8,
  kToolPresetRoi = 10,
  kToolRoiWindow = 11,
  kToolBodyRoi = 14,
};

/// How the study strip shows each of its images, so that a tile shows the same
/// image the same way again: one entry per image file shown since the study opened.
struct ViewStateEntry {
  double zoom = 1;
  int scrollX = 0, scrollY = 0;
  int width = 0, level = 0; ///< a negative width: the image is shown inverted
  int flip = 0;
  QList<imaging::Label> labels;
  QString file; ///< the image's file, which names the entry
  QSize cell;   ///< the cell the zoom and scroll were chosen in
};
struct ViewStateList {
  QList<ViewStateEntry> entries;
  int current = -1;       ///< index into entries, -1 when none
  int firstShownTile = 1; ///< strip index of the first image shown
  bool allImages = false; ///< commands act on every image
  ViewStateEntry *currentEntry() {
    return current >= 0 && current < entries.size() ? &entries[current] : nullptr;
  }
  /// The entry of an image file, or nullptr; its index, or -1.
  ViewStateEntry *entryFor(const QString &file);
  int indexFor(const QString &file) const;
};

/// Window units per screen pixel of the right-button drag, from the range value of
/// the exposure (or the largest pixel value).
int dragStep(double rangeValue);
/// Zoom clamped to 0.1..16; -1 (fit) passes unchanged.
double clampZoom(double zoom);
/// The next wheel zoom from the displayed zoom: 2^(k/10) steps between 1/16 and 16.
double wheelZoom(double displayedZoom, int steps);

class ViewerTools : public QObject {
  Q_OBJECT
public:
  /// `site` answers the cut-out, the body region, the loaded image's patient and its
  /// overlay; without one (a bare viewer) those steps are left out.
  ViewerTools(viewer::ViewerWidget &viewer, const Settings &settings, MessageService &messages,
              Language &language, ViewerToolsSite *site = nullptr);

  viewer::ViewerWidget &viewer() { return viewer_; }
  void SetViewStateList(std::shared_ptr<ViewStateList> list) { states_ = std::move(list); }
  std::shared_ptr<ViewStateList> viewStateList() const { return states_; }
  /// Sets the left-button tool; `toolModeChanged` tells the window.
  void SetToolMode(int mode);
  int GetToolMode() const { return toolMode_; }

  /// The current image, or nullptr.
  std::shared_ptr<viewer::ViewerImage> current() const { return current_; }

  /// Shows a file in the single layout (the caller loads several for the others).
  /// Failures are logged as "ViewerTools LoadImages2"; returns the image or nullptr.
  std::shared_ptr<viewer::ViewerImage>
  LoadImages2(const QString &file, bool keepPatient,
              std::shared_ptr<viewer::ViewerImage> preloaded = nullptr);
  /// Removes the images from the viewer. The view states of the study's images stay,
  /// so that each comes back as it was left; a new study starts a new list
  /// (SetViewStateList).
  void ClearViewer();

  /// A mouse button went down over the viewer (DoMouseDownEvent): places a side marker
  /// being carried, toggles the full range (with Shift), starts the window drag (right
  /// button), the magnifier (middle button or its tool) or the left-button tool.
  void pressButton(int button, int shift, int x, int y);
  /// The pointer moved over the viewer (DoMouseMoveEvent).
  void movePointer(int button, int shift, int x, int y);
  /// A mouse button went up over the viewer (DoMouseUpEvent).
  void releaseButton(int button, int shift, int x, int y);
  /// A click over the viewer (DoClick): the right button opens the image menu.
  void click(int button, int x, int y);
  /// The wheel turned over the viewer (DoWheel): zooms about the pointer.
  void turnWheel(int steps, int x, int y);

  void SetZoom(double zoom, bool allImages);
  void FitImage(viewer::ViewerImage &image);
  static void FreezeFit(viewer::ViewerImage &image);
  void RotateLeft();
  void RotateRight();
  void FlipHorizontal(bool allImages);
  void FlipVertical(bool allImages);
  /// The "fliph"/"flipv" keys: on a quarter-turned image the other axis is mirrored.
  void FlipShownHorizontal();
  void FlipShownVertical();
  void InvertImage();
  void Reset();
  void FitCurrent(); ///< mnuFit
  void ShowMagnifier(int phase, int x, int y);
  void ReCalculateWL(viewer::ViewerImage &image, imaging::Label rect);
  /// Starts placing a side marker ("R" or "L"): it follows the pointer until the next
  /// left click sets it on the image under the pointer.
  void StartMarker(const QString &letter);
  bool placingMarker() const { return markerActive_; }
  /// Shows several files in the grid (the multi-image layouts), patient loaded from each.
  void LoadImagesMulti(const QStringList &files);
  void SetCurrentIndex(int n);
  void SetLayout(int columns, int rows);

  int dragStepValue() const { return step_; }
  bool magnifierActive() const { return magnifier_ != nullptr; }
  /// Label numbers (1-based) of the overlay lines showing zoom and window; -1 for none.
  int zoomLabelIndex = -1;
  int windowLabelIndex = -1;

  /// The touch pad changed the window of the shown image: the secondary display
  /// follows as it does for the window drag.
  void windowChangedOnPad(int width, int level) { emit secondaryWindow(width, level); }

signals:
  /// The secondary display shows these window values too (only with a secondary display).
  void secondaryWindow(int width, int level);
  /// The secondary display shows this image's rotate and flip state.
  void secondaryGeometry(int rotate, int flip);
  /// Status bar panel 3: the exposure index of a loaded image.
  void exposureText(const QString &text);
  /// The image context menu at a viewer point.
  void contextMenuRequested(QPoint at);
  /// The mouse pointer shape over the viewer.
  void cursorChanged(Qt::CursorShape shape);
  /// The left-button tool changed (the window shows which one is on).
  void toolModeChanged(int mode);
  /// An image was loaded and its overlay built.
  void imageLoaded();

private:
  /// Flips by `bit` (1 sideways, 2 upside down) the shown image or, with `allImages`,
  /// every image and every kept display state.
  void flipBy(int bit, bool allImages);
  using ToolStart = void (ViewerTools::*)(int x, int y);
  /// The left-button tool of a tool mode, started at a viewer point; none for a mode
  /// without one.
  static ToolStart leftToolOf(int mode);
  void placeCarriedMarker(int x, int y);
  void toggleFullRange(viewer::ViewerImage &image);
  void startWindowDrag(int x, int y);
  void startPan(int x, int y);
  void startRectangle(int x, int y);
  void selectAt(int x, int y);
  void updateWindowLine(viewer::ViewerImage &image);
  void updateZoomLine(viewer::ViewerImage &image);
  void storeState(viewer::ViewerImage &image);
  /// Shows a freshly loaded image as its view state left it, or records its state.
  void restoreOrRecordState(viewer::ViewerImage &image, QSize cell);
  QSize cellOf(const viewer::ViewerImage &image) const;
  /// The image's overlay planes (stored side markers) drawn over it.
  void showOverlayPlanes(viewer::ViewerImage &image);
  void finishRectangle();
  bool debug() const;
  /// The secondary display follows the shown image's rotate and flip.
  void tellGeometry(const viewer::ViewerImage &image);

  viewer::ViewerWidget &viewer_;
  const Settings &settings_;
  MessageService &messages_;
  Language &language_;
  ViewerToolsSite *site_ = nullptr;
  std::shared_ptr<ViewStateList> states_;
  std::shared_ptr<viewer::ViewerImage> current_;
  std::shared_ptr<viewer::ViewerImage> windowImage_;
  std::shared_ptr<viewer::ViewerImage> panImage_;
  std::shared_ptr<viewer::ViewerImage> magnifier_;
  std::shared_ptr<viewer::ViewerImage> rectImage_;
  int toolMode_ = kToolNone;
  int step_ = 1;
  int anchorA_ = 0, anchorB_ = 0;
  int savedCount_ = 0, savedIndex_ = -1;
  bool drawing_ = false;
  bool markerActive_ = false;
  bool buttonSeen_ = false;
  bool rightPressed_ = false;
  int pressedButton_ = 0;
};

} // namespace quendril
