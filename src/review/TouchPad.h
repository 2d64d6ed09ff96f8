#pragma once
// The touch window/level pad: nine buttons in a 3 x 3 grid change the window of the
// current image, or pan it, for as long as a button is held; the centre button
// restores the image's own window or centres the picture. A held button repeats on
// a timer (one step, then a pause of 10 ms), so the window stays alive and sees the
// release between steps.
#include <QObject>
#include <QSize>
#include <QTimer>
#include <memory>
#include <optional>

namespace quendril {

struct Settings;
class ViewerTools;
namespace viewer {
class ViewerImage;
}

enum class PadMode { Window, Pan };

/// Four flags of a pad button; per step, in window mode: a raises the width, b lowers
/// it, c raises the level, d lowers it; in pan mode: a raises scroll X, b lowers it, c
/// lowers scroll Y, d raises it.
struct PadFlags {
  bool a = false, b = false, c = false, d = false;
};

inline constexpr int kPadButtons = 9;
inline constexpr int kPadCentre = 4;
inline constexpr int kPadStep = 10;    ///< window units or screen pixels per step
inline constexpr int kPadPauseMs = 10; ///< pause after each step while a button is held

/// The pattern of pad button `index` (0 to 8, row by row), none for the centre button
/// and for an index outside the pad.
std::optional<PadFlags> padPattern(int index);

/// One step of a held button. Lowering the width never goes through zero: a window
/// narrowed to its limit stays one unit wide, and an inverted image stays inverted.
/// Panning in a cell of `cell` pixels stops while the picture still covers the cell's
/// middle, so that a held button never runs the image out of view.
void applyPadStep(viewer::ViewerImage &image, PadMode mode, const PadFlags &flags,
                  QSize cell = QSize());

/// The centre button in pan mode: the picture, as turned and zoomed now, centred in a
/// cell of `cell` pixels (the same centring as fitting it).
void centrePicture(viewer::ViewerImage &image, QSize cell);

class TouchPad : public QObject {
  Q_OBJECT
public:
  TouchPad(ViewerTools &tools, const Settings &settings, QObject *parent = nullptr);
  ~TouchPad() override;

  void setMode(PadMode mode);
  PadMode mode() const { return mode_; }

  /// A pad button went down: the centre acts once; the others take a first step and
  /// repeat until release(). Does nothing without a current image.
  void press(int index);
  /// The held button went up (or the pad closes): the loop ends.
  void release();
  bool holding() const { return bool(image_); }
  /// Steps taken since the last press.
  int steps() const { return steps_; }

private:
  void step();
  void shown(viewer::ViewerImage &image);
  /// The size of the viewer cell the current image is shown in.
  QSize currentCell() const;

  ViewerTools &tools_;
  const Settings &settings_;
  PadMode mode_ = PadMode::Window;
  PadFlags flags_;
  QTimer repeat_;
  std::shared_ptr<viewer::ViewerImage> image_;
  int steps_ = 0;
};

} // namespace quendril
