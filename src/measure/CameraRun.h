#pragma once
// The series of the camera mode: for each subject the operator enters the
// identifier, takes a snapshot (saved into the scan folder, taken in by the intake
// as an image of that patient and shown in the viewer), optionally measures one
// vertical distance with the sweep line, and the result goes to the day's results
// file and the DICOM copies: every picture to "Output/DCM", and a second copy to
// "Messungen/Messung/Gemessen" when it was measured or "Messungen/Messung/Original"
// when it was not. Then the next subject is asked for.
//
// Nothing here waits: the snapshot's wait for the intake and the sweep line run on
// timers, so the window keeps painting and the intake keeps working meanwhile.
#include "config/ProgramFolder.h"
#include "lang/MessageId.h"
#include "measure/CameraGrabber.h"
#include "measure/MeasureRun.h"
#include "measure/VideoSettings.h"

#include <QDate>
#include <QObject>
#include <QTimer>
#include <memory>
#include <optional>

class QPushButton;

namespace quendril {

struct MeasureSettings;
class Language;
class MessageService;

/// What the run needs of the main window.
class CameraSite {
public:
  virtual ~CameraSite() = default;
  /// Empties the viewer's image list.
  virtual void clearViewer() = 0;
  /// The picture shown in the viewer, or nullptr.
  virtual std::shared_ptr<viewer::ViewerImage> shownImage() = 0;
  virtual void redrawViewer() = 0;
  /// A picture was written whole into the scan folder.
  virtual void pictureWritten(const QString &path) = 0;
  /// The video window in place of the viewer, or the viewer again.
  virtual void showVideo(bool video) = 0;
  /// Places the start button (index 0) or a mark button below the previous one.
  virtual void placeButton(int index) = 0;
  /// Opens the identifier dialog modally: the confirmed identifier (its patient is
  /// then current), or empty when the operator cancelled.
  virtual QString askNextSubject() = 0;
  /// The window's title names the subject and the pictures so far during a series.
  virtual void setCaption(const QString &caption) = 0;
  /// The series is over: the window's own title again.
  virtual void restoreCaption() = 0;
  /// The day the results belong to (today's date on the workstation).
  virtual QDate today() = 0;
};

struct CameraRunContext {
  ProgramFolder folder;
  MeasureSettings &measure;
  Language &language;
  MessageService &messages;
  QString programTitle;
  bool debug = false; ///< Scanner/Debug: diagnostic lines
};

class CameraRun : public QObject {
  Q_OBJECT
public:
  struct Buttons {
    QPushButton *click = nullptr;
    QPushButton *mess[3] = {nullptr, nullptr, nullptr};
  };

  CameraRun(CameraRunContext context, CameraSite &site, Buttons buttons, QObject *parent = nullptr);
  ~CameraRun() override;

  CameraGrabber &grabber() { return grabber_; }
  void setVideo(const VideoSettings &video) { video_ = video; }
  const VideoSettings &video() const { return video_; }
  /// How long the snapshot waits for the intake: 500 ticks of 10 ms.
  void setSnapshotWait(int ticks) { waitTicks_ = ticks; }

  /// Starts the camera and asks for the first subject. False when the camera cannot
  /// start (the operator was told).
  bool beginSeries();
  /// Stops the camera; the video window gives way to the viewer.
  void endSeries();
  bool inSeries() const { return inSeries_; }
  /// The camera picks up changed settings.
  void restartCamera();
  /// Stops the grabber (the main window closes).
  void stopVideo();

  void cmdClick_Click();
  void cmdMess_Click(int index);
  /// One tick of `tmrLine`.
  void tmrLine_Timer();

  bool waitingForPicture() const { return waiting_.isActive(); }
  bool sweeping() const { return run_.sweeping(); }
  int sweepRow() const { return run_.sweepRow(); }
  QString resultsFile() const;
  QTimer &tmrLine() { return tmrLine_; }

signals:
  /// The snapshot's wait ended: the picture is shown, or it did not come in time.
  void snapshotDone(bool shown);
  /// The identifier dialog is about to open for the next subject.
  void nextSubjectAsked();

private:
  bool startCamera();
  void nextSubject();
  void waitTick();
  void snapshotShown(bool arrived);
  void startSweep();
  void firstMark();
  void secondMark();
  void withoutMeasurement();
  void resetRun();
  void backToVideo();
  void showLivePicture();
  bool writeOutputs();
  QString folderPath(const char *relative) const;
  void fail(MessageId message, const QString &where, const QString &detail,
            const QString &arg1 = QString(), const QString &arg2 = QString());
  void debugLine(const QString &text) const;
  void cameraFailed(const QString &reason);

  CameraRunContext context_;
  CameraSite &site_;
  Buttons buttons_;
  VideoSettings video_;
  CameraGrabber grabber_;
  MeasureRun run_;
  QTimer tmrLine_;
  QTimer waiting_;
  int waitTicks_ = 500;
  int waited_ = 0;
  bool inSeries_ = false;
  bool asking_ = false;
  bool measuring_ = false; ///< the start button of this picture says "Start"
  /// Output of the current picture still to be written (a failed write is retried
  /// by pressing the same button again).
  struct Pending {
    QString patientId;
    QString value; ///< the length or "-"
    std::optional<Measurement> measurement;
    bool lineWritten = false;
    bool dcmWritten = false;
    bool originalWritten = false; ///< "Messungen/Messung/Original": not measured
    bool measuredWritten = false; ///< "Messungen/Messung/Gemessen": measured
  };
  std::optional<Pending> pending_;
};

} // namespace quendril
