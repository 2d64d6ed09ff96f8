#pragma once
// The secondary display: the current image, full screen on the monitor right of the
// main window, in a viewer of its own (dv2). It follows the main viewer when the
// settings ask for it (window, rotation, flip), and a right-button drag on it
// windows the image shown there only.
//
// Created on first use, owned by the main window and reused; closing it only hides
// it. Without a monitor to the right of the main window it does not open (one log
// line), but it keeps the image, so that it can show it once there is one.
#include "review/SecondaryPlacement.h"

#include <QWidget>
#include <memory>

namespace quendril {

struct Settings;
class MessageService;
class Language;
class ViewerTools;
namespace viewer {
class ViewerImage;
class ViewerWidget;
} // namespace viewer

/// The copy the secondary display shows: the image's attributes and pixels as its
/// file holds them, with its own window, the edge, rotate and flip values of
/// (0019,0020) to (0019,0023) where present and not empty, fitted to the screen.
std::shared_ptr<viewer::ViewerImage> secondaryCopy(const viewer::ViewerImage &image);

class SecondaryForm : public QWidget {
  Q_OBJECT
public:
  /// `mainWindow` owns the form; the form opens right of it and takes its icon.
  SecondaryForm(const Settings &settings, MessageService &messages, Language &language,
                QWidget *mainWindow);
  ~SecondaryForm() override;

  viewer::ViewerWidget &viewer() { return *dv2_; }
  /// The image shown, or nullptr.
  std::shared_ptr<viewer::ViewerImage> shown() const;

  /// ShowImage: a copy of the image replaces what is shown, and the window opens.
  /// Failures are logged as "SecondaryForm ShowImage".
  void ShowImage(const viewer::ViewerImage &image);
  /// Opens the window maximised on the monitor right of the main window; false, with
  /// a log line under `where` (once until it opens again), when there is none.
  bool showBeside(const QString &where);
  /// Brings the window back from minimised (the reset command).
  void restoreFromMinimised();
  /// Removes the images.
  void clearImages();

  /// The shown image takes the main viewer's window, or its rotate and flip state.
  void applyWindow(int width, int level);
  void applyGeometry(int rotate, int flip);

  /// Where the window would open now.
  SecondaryPlace place() const;
  /// A monitor went away: an open display without its monitor closes (with a log
  /// line) rather than land on the main window's screen.
  void screensChanged();

protected:
  void resizeEvent(QResizeEvent *event) override;

private:
  void forwardRightButton();

  QWidget *mainWindow_;
  viewer::ViewerWidget *dv2_ = nullptr;
  std::unique_ptr<ViewerTools> drag_;
  bool placeMissingLogged_ = false;
};

} // namespace quendril
