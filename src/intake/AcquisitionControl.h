#pragma once
// The X-ray command (`cmdTouchXRay_Click`, also reached through `mnuXRay`, the "xray"
// key of `tbXRay` and the emergency patient) and its readiness.
//
// Readiness: an exposure belongs to a patient, so the first button of `tbXRay` shows
// the image "xray" once a patient is active and "xraygray" before; the command runs only
// while it shows "xray", otherwise message 70 asks for a patient first.
//
// The command names the new picture "scans/" + a new UID + ".bmp" and acquires it from
// the image source: with the operator's options dialog when Scanner/ScanUI is set, else
// with Scanner/DPI, the pixel type of Scanner/ColorType and the whole scan bed. The
// acquisition runs on a worker thread; the options dialog is modal to the main window.
// The intake pass takes the file up once it appears. The operator hears about a source
// that cannot be opened (message 56) and an acquisition that ends without a picture
// (message 58); a cancel is silent. While one acquisition runs, the command does nothing.
#include "config/ProgramFolder.h"
#include "intake/Acquisition.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class QThread;
class QWidget;

namespace quendril {

struct Settings;
class Language;
class MessageService;

inline const QString kXRayReadyImage = QStringLiteral("xray");
inline const QString kXRayNotReadyImage = QStringLiteral("xraygray");

/// The image the X-ray button shows: "xray" with an active patient, else "xraygray".
QString xrayImageFor(bool patientActive);
/// The command may run: the button shows "xray".
bool xrayReady(const QString &shownImage);

/// The scanner's options dialog, opened before an acquisition that asks for it.
class ScannerOptionsAsker {
public:
  virtual ~ScannerOptionsAsker() = default;
  /// The operator sets the options; false when cancelled.
  virtual bool askOptions(ScannerOptions &options) = 0;
};

class XRayCommand : public QObject {
  Q_OBJECT
public:
  enum class Start { NotReady, Busy, Started, Failed };

  /// `settings` (Scanner section) is read at each command; `language` gives messages
  /// 56, 58 and 70; all must outlive this object.
  /// `asker` replaces the options dialog (tests, headless runs); none: the dialog.
  XRayCommand(ProgramFolder folder, const Settings &settings, Language &language,
              MessageService &messages, QObject *parent = nullptr,
              ScannerOptionsAsker *asker = nullptr);
  /// Cancels a running acquisition and waits for its thread.
  ~XRayCommand() override;

  /// The owner of the options dialog (the main window).
  void setDialogParent(QWidget *parent) { dialogParent_ = parent; }
  /// A SANE device name; empty: SANE_DEFAULT_DEVICE, else the first device listed.
  void setDevice(const QString &name) { device_ = name; }

  /// cmdTouchXRay_Click with the image the X-ray button shows now.
  Start cmdTouchXRay_Click(const QString &shownImage);

  bool busy() const { return job_ != nullptr; }
  /// Stops the running acquisition; it ends without a file and without a message.
  void cancel();

signals:
  /// The device is being looked for or is taking the picture (true), or this step is over
  /// (false): the window shows it is busy meanwhile. False comes before the options
  /// dialog opens and before any message about the outcome.
  void working(bool busy);
  /// The acquisition ended; `file` is the written bitmap, empty unless Written.
  void finished(quendril::AcquireOutcome outcome, const QString &file);

private:
  void runPhase(std::function<void()> work, void (XRayCommand::*then)());
  void afterPrepare();
  void afterAcquire();
  void finish(AcquireOutcome outcome);

  ProgramFolder folder_;
  const Settings &settings_;
  Language &language_;
  MessageService &messages_;
  QPointer<QWidget> dialogParent_;
  QString device_;
  ScannerOptionsAsker *asker_ = nullptr;
  std::shared_ptr<AcquisitionJob> job_;
  std::shared_ptr<bool> prepared_;
  QPointer<QThread> thread_;
};

} // namespace quendril
