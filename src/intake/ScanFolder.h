#pragma once
// The watched scan folder: every exposure of the detector program, every scanned
// sheet, every received or opened DICOM file arrives here and is taken into the
// current study by the intake pass of the main window's timer `Timer1`.
//
// One pass lists the folder and, for each settled file (see SettleTracker):
//  - "*.done" (any case): the leftover of a taken file, deleted;
//  - an empty file: deleted ("*.part" and hidden names are never touched);
//  - TIFF, TIF, BMP, JPG: built into a DICOM image of the current study, started by
//    `startImage` with at most two exposures in flight (one written, the next
//    waiting), so the window paints and registers one image while the next is
//    written;
//  - DCM: handed to `importDicom`, then the low-disk check runs; with `startDicom`
//    set it is stored off this thread instead, up to kMaxDicomInFlight at a time;
//  - anything else: left in the folder untouched.
//
// A file whose import failed is kept and tried again once it changes (a writer that
// paused mid-file); only when it stayed unchanged for kRetryQuiet and failed once more
// is it set aside into scans/failed. While no patient is current, exposures (and
// DICOM files naming no patient) wait in the folder, counted in the status line, until
// the operator gives them to a patient (acceptWaiting) or sets them aside.
//
// Responsiveness: the pass never runs a nested event loop. It works for a bounded
// time slice (at least one import) and leaves the remaining files to the next tick,
// so the operator's commands run between ticks. The timer is off while a pass runs
// and a pass started while one runs (from a dialog's event loop inside an import)
// does nothing.
//
// Source files are removed only after the import reported the image safely in the
// store: a crash at any moment leaves each exposure either in the image store or
// still in scans or scans/failed.
#include "config/ProgramFolder.h"
#include "intake/SettleTracker.h"
#include "records/IntakeOutcome.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>

namespace quendril {

struct Settings;
class Language;

/// Exposures that arrived while no patient was current.
struct WaitingExposures {
  int count = 0;
  QDateTime firstArrival;
  QDateTime lastArrival;
  QStringList files; ///< the waiting files' names, in the order they arrived
};

/// What the intake pass asks of the workstation around it: building images of raster
/// files, taking DICOM files in, the low-disk check and the current patient. The
/// window's wiring answers it; tests answer it with a small fake. Called on the
/// interface thread.
class ScanFolderSite {
public:
  using ImageDone = std::function<void(const QString &uid)>;
  using DicomDone = std::function<void(const DicomIntake &)>;

  virtual ~ScanFolderSite() = default;
  /// Starts building the DICOM image of a raster file. `done` gets, on this thread
  /// and possibly before startImage returns, the new SOP Instance UID once the image
  /// is on disk and its row committed, or an empty text on failure (see
  /// ExposurePipeline).
  virtual void startImage(const QString &path, const QString &name, ImageDone done) = 0;
  /// True when DICOM files are taken in off this thread (startDicom), false when at
  /// once (importDicom).
  virtual bool takesDicomOffThread() = 0;
  /// Takes a DICOM file in: Stored once it is safely in the store with its row, Wait
  /// when it names no patient and no patient is current.
  virtual DicomIntake importDicom(const QString &path, const QString &name) = 0;
  /// Starts taking a DICOM file in off this thread: `done` gets its outcome on this
  /// thread, in the order the files started.
  virtual void startDicom(const QString &path, const QString &name, DicomDone done) = 0;
  /// The low-disk check run after each DICOM file.
  virtual void checkDiskSpace() = 0;
  /// The current patient's ID; empty while no patient is current, when exposures
  /// wait in the folder instead of being filed under nobody.
  virtual QString currentPatient() = 0;
};

class ScanFolder : public QObject {
  Q_OBJECT
public:
  static constexpr std::chrono::milliseconds kInterval{250};
  static constexpr std::chrono::milliseconds kDefaultTimeSlice{100};
  /// How long a file must stay unchanged before it is taken; a little below the timer
  /// interval, which may fire early.
  static constexpr std::chrono::milliseconds kSettleQuiet{200};

  /// `settings` (Scanner/Debug) and `language` (messages 13 and 14) are read at
  /// every pass and must outlive this object.
  ScanFolder(ProgramFolder folder, const Settings &settings, Language &language,
             ScanFolderSite &site, QObject *parent = nullptr);

  /// Enables `Timer1`; does nothing once `stop()` was called.
  void start();
  /// Disables `Timer1` for good (exit sequence); a pass in progress finishes its
  /// current file and no later pass runs.
  void stop();
  bool timerActive() const { return timer_.isActive(); }
  bool passRunning() const { return running_; }
  /// Exposures started and not yet stored and registered.
  int inFlight() const { return int(inFlight_.size()); }

  static constexpr int kMaxInFlight = 2;
  /// Received files queued for storing at most; a burst beyond waits in the folder.
  static constexpr int kMaxDicomInFlight = 64;

  /// After this much work a pass leaves the remaining files to the next tick; at
  /// least one import runs per pass.
  void setTimeSlice(std::chrono::milliseconds slice) { slice_ = slice; }
  /// See kSettleQuiet; tests that drive the passes themselves set 0.
  void setSettleQuiet(std::chrono::milliseconds quiet) { tracker_.setQuietTime(quiet.count()); }

  /// One intake pass (`Timer1_Timer`). Refused while a pass runs or after `stop()`.
  void pass();

  /// A file whose import failed is kept and tried again when it changes (a writer that
  /// paused mid-file); it is set aside only after staying unchanged this long and
  /// failing once more.
  static constexpr std::chrono::milliseconds kRetryQuiet{10000};
  void setRetryQuiet(std::chrono::milliseconds quiet) { retryQuiet_ = quiet; }

  /// `path` in the scan folder is complete: its writer wrote it under another name
  /// and renamed it into place (the image receiver). It is taken by the next pass
  /// without waiting for it to settle, and a running intake starts that pass at once.
  void fileComplete(const QString &path);
  /// Exposures an earlier run left in the scan folder (after a crash): they wait, as
  /// exposures taken while nobody was current, until the operator says whose they are.
  /// Returns their paths.
  QStringList holdLeftovers();
  /// Whether a file left by an earlier run is for the intake to take or hold (an
  /// exposure or a DICOM file), rather than to be set aside.
  static bool isIntakeFile(const QString &fileName);

  WaitingExposures waiting() const;
  /// The operator said the waiting exposures belong to `patientId`: each is filed
  /// under that patient while that patient is still the current one.
  void acceptWaiting(const QString &patientId);
  /// The operator said they do not: they are set aside into scans/failed.
  void setAsideWaiting();

signals:
  /// Panel 1 of the status bar; expected to repaint at once (no event loop runs).
  void statusText(const QString &text);
  /// A notice about one file ("Image filed under patient ..."), shown for a while.
  void notice(const QString &text);
  /// The source of the stored image `uid` is gone: its work is complete.
  void sourceFinished(const QString &uid);
  /// The exposures waiting for a patient changed (count 0: none waits).
  void waitingChanged(const quendril::WaitingExposures &waiting);

private:
  enum class Kind { Done, Raster, Dicom, Other };
  static Kind classify(const QString &fileName);

  void handle(const SettleTracker::Observation &seen);
  void importRaster(const QString &path, const QString &name);
  void imageDone(const QString &path, const QString &uid);
  void importDicomFile(const QString &path, const QString &name);
  void dicomDone(const QString &path, const QString &name, const DicomIntake &result);
  void takeAway(const QString &path);
  void setAside(const QString &path);
  bool unchangedSince(const SettleTracker::Observation &seen) const;
  void status(const QString &text);
  void debugLine(const QString &text) const;
  bool mayTake(const QString &path, Kind kind);
  void failed(const QString &path);
  void reportWaiting();
  QString currentPatient() const;
  QString idleText() const;

  ProgramFolder folder_;
  const Settings &settings_;
  Language &language_;
  ScanFolderSite &site_;
  QTimer timer_; ///< `Timer1`, a child of this object
  SettleTracker tracker_;
  QElapsedTimer clock_; ///< monotonic time of the passes
  /// Files imported but not removable (folder not writable): never imported twice.
  QHash<QString, SettleTracker::Observation> stuck_;
  /// Sources whose exposure is being built; they stay in scans until it is stored.
  QSet<QString> inFlight_;
  int dicomInFlight_ = 0; ///< of inFlight_, the DICOM files
  /// Files that failed once: what they looked like then and when, and whether the
  /// next failure is their last.
  struct Failed {
    SettleTracker::Observation seen;
    qint64 at = 0;
    bool lastTry = false;
  };
  QHash<QString, Failed> failed_;
  /// Exposures waiting for a patient, with their arrival, and those the operator has
  /// given to a patient (path to patient ID).
  QHash<QString, QDateTime> waiting_;
  QHash<QString, QString> accepted_;
  /// Files their writer said are complete (see fileComplete), with the order in which
  /// they were: received images are taken in the order they arrived, not by name.
  QHash<QString, quint64> complete_;
  quint64 arrivals_ = 0;
  int reportedWaiting_ = 0;
  std::chrono::milliseconds retryQuiet_ = kRetryQuiet;
  std::chrono::milliseconds slice_ = kDefaultTimeSlice;
  bool running_ = false;
  bool stopped_ = false;
  bool imported_ = false;
};

} // namespace quendril
