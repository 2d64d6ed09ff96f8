#pragma once
// The parts of the workstation that start-up, exit and the main window's commands
// reach into: the image receiver, the intake timer, the viewer, the study strip,
// the clean-up, the secondary display, the dialogs. Each is reached through exactly
// one function here. Until a part is built its function does nothing and its
// commands stay disabled; building the part means overriding its functions.
#include <QObject>
#include <QString>
#include <optional>

class QWidget;

namespace quendril {

class CameraRun;

/// The secondary display as the main window's wiring makes it: opened at start-up,
/// emptied and closed at exit. It goes with the window.
class SecondaryDisplayControl : public QObject {
public:
  using QObject::QObject;
  /// Opens the display beside the main window; false when there is no monitor for it.
  virtual bool showAtStart() = 0;
  /// Removes its images and closes it.
  virtual void closeAtExit() = 0;
};

/// The shown image written back on exit: where it was written and the stored file
/// it replaces in the image store.
struct SavedImage {
  QString writtenFile;
  QString storeTarget;
};

class StationParts {
public:
  virtual ~StationParts() = default;

  // Image receiver
  virtual bool startReceiver(quint16 /*port*/) { return false; }
  virtual bool receiverListening() const { return false; }
  virtual void stopReceiver() {}
  /// After the options changed the receiving port or `AutoListen`: listens as at
  /// start-up when not listening, moves to the new port when listening on another.
  /// False, with the reason in `why`, when the port cannot be listened on.
  virtual bool applyReceiverPort(QString * /*why*/) { return true; }

  // Scan-folder intake
  virtual void stopIntake() {}

  // Viewer and study strip
  virtual bool viewerHasImage() const { return false; }
  virtual std::optional<SavedImage> saveCurrentImage() { return std::nullopt; }
  virtual void clearStudy() {}

  // Low disk space and clean-up of old studies
  virtual void checkDiskSpace(QWidget * /*owner*/) {}
  virtual void offerCleanUp(QWidget * /*owner*/, bool /*askFirst*/) {}

  // Secondary display
  /// The main window's wiring hands over the display it made (the station's own parts
  /// open and close it from then on; a part that does not reach it ignores it).
  virtual void attachSecondaryDisplay(SecondaryDisplayControl * /*display*/) {}
  /// Opens the secondary display; false when there is no monitor for it.
  virtual bool showSecondaryDisplay() { return false; }
  virtual void closeSecondaryDisplay() {}

  // Video grabber of the measurement run
  /// The main window's wiring hands over the camera run, whose grabber stopVideo stops.
  virtual void attachCamera(CameraRun * /*camera*/) {}
  virtual void stopVideo() {}

  // Dialogs; false while the dialog's part is not built.
  virtual bool openNewPatientDialog(QWidget * /*owner*/) { return false; }
};

} // namespace quendril
