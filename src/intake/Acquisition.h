#pragma once
// One acquisition from a scanner or a detector driver: the picture ends as a bitmap
// file in the intake folder, where the intake pass turns it into a DICOM image of the
// current patient.
//
// The order of steps is that of the classic TWAIN acquisition, carried onto SANE:
//  1. open the source manager (SANE session);
//  2. open the source: the configured device, else SANE_DEFAULT_DEVICE, else the first
//     device the backends list;
//  3. without the dialog, each step ending the acquisition when it fails:
//     scan area (a right or bottom of 0 means the device's whole bed), resolution
//     (fixed-point when the device takes it so), scan mode from the pixel type
//     (line art, grey, colour with 8 bits per sample); one picture per acquisition;
//  4. with the dialog, the operator sets the device's options in our own form instead;
//  5. take the picture;
//  6. close the source and the manager;
//  7. write the bitmap file (see AcquisitionBitmap.h).
// A cancelled acquisition (operator or device) writes nothing. Failures are logged as
// "Scanner AcquireWithSettings" or "Scanner AcquireWithDialog".
//
// The steps block. AcquisitionJob splits them so that 1-3 and 5-7 can run on a worker
// thread and the dialog (4) on the interface thread; `runAcquisition` runs all of them
// on the calling thread.
#include "intake/SaneOptions.h"

#include <QString>
#include <functional>
#include <memory>
#include <mutex>

namespace quendril {

class SaneSession;
class SaneDevice;

/// Pixel type of the acquisition, from Scanner/ColorType.
enum class PixelType { BlackWhite = 0, Grey = 1, Rgb = 2 };

/// "BW" line art, "GREY" grey, any other value (default "RGB") colour.
PixelType pixelTypeFor(const QString &colorType);
/// The SANE scan mode of a pixel type: "Lineart", "Gray", "Color".
QString saneModeFor(PixelType type);

/// Scan area in millimetres from the top-left corner of the bed.
struct ScanFrame {
  double left = 0, top = 0, right = 0, bottom = 0;
};

struct AcquireRequest {
  QString device;          ///< SANE device name; empty: default device
  bool withDialog = false; ///< Scanner/ScanUI: the operator sets the options
  int dpi = 300;           ///< Scanner/DPI
  PixelType pixelType = PixelType::Rgb;
  ScanFrame frame;    ///< the X-ray command passes a zero frame
  QString outputPath; ///< the bitmap file to write
  bool debug = false; ///< Scanner/Debug: diagnostic lines
};

enum class AcquireOutcome {
  Written,   ///< the bitmap file is in place
  Cancelled, ///< by the operator or the device; nothing written
  NoDevice,  ///< no source could be opened; nothing written
  Failed     ///< a step failed; logged, nothing written
};

/// 0 on success, 1 otherwise (the classic result of an acquisition).
inline int resultCode(AcquireOutcome outcome) {
  return outcome == AcquireOutcome::Written ? 0 : 1;
}

class AcquisitionJob {
public:
  explicit AcquisitionJob(AcquireRequest request);
  ~AcquisitionJob();
  AcquisitionJob(const AcquisitionJob &) = delete;
  AcquisitionJob &operator=(const AcquisitionJob &) = delete;

  const AcquireRequest &request() const { return request_; }

  /// Steps 1-3. False ends the job; `outcome()` says how.
  bool prepare();
  /// The opened device's options for the options dialog (after a successful prepare).
  ScannerOptions *options();
  /// Steps 5-7. Returns the outcome.
  AcquireOutcome acquire();
  /// The operator closed the options dialog without scanning: ends the job cancelled.
  void decline();
  /// Stops the acquisition from any thread; it ends Cancelled and writes nothing.
  void cancel();

  AcquireOutcome outcome() const { return outcome_; }
  /// Called on the acquiring thread with the bytes read so far.
  void setProgress(std::function<void(qint64)> progress) { progress_ = std::move(progress); }

private:
  bool fail(const QString &text, AcquireOutcome outcome = AcquireOutcome::Failed);
  bool setArea();
  bool setResolution();
  bool setMode();
  bool setNamed(const QString &name, const QVariant &value);
  void debug(const QString &text) const;
  void close();
  QString where() const;

  AcquireRequest request_;
  std::unique_ptr<SaneSession> session_;
  std::unique_ptr<SaneDevice> device_;
  std::function<void(qint64)> progress_;
  AcquireOutcome outcome_ = AcquireOutcome::Failed;
  std::mutex mutex_; ///< guards device_ against `cancel` from another thread
  bool cancelled_ = false;
};

/// The whole acquisition on the calling thread. `dialog` is asked when the request is
/// with dialog; it returns false when the operator cancels.
AcquireOutcome runAcquisition(AcquisitionJob &job,
                              const std::function<bool(ScannerOptions &)> &dialog = {});

} // namespace quendril
