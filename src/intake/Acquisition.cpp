/*
 * Runs one scanner acquisition over SANE. prepare opens a session and a device, then (without the
 * dialog) sets area, resolution and mode. acquire scans, reads back the device's resolution,
 * closes, builds a bitmap and writes it. Each step records how the job ended in outcome_, and fail
 * logs, records and closes in one call. The mutex guards session_, device_ and cancelled_ so that
 * cancel can reach the device from another thread; the flag is checked before opening, after
 * opening, before scanning and before writing.
 */
#include "intake/Acquisition.h"

#include "intake/AcquisitionBitmap.h"
#include "intake/SaneDevice.h"
#include "log/Failure.h"
#include "log/Log.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace quendril {

namespace {

constexpr double kMmPerInch = 25.4;

const QString kTlX = QStringLiteral("tl-x");
const QString kTlY = QStringLiteral("tl-y");
const QString kBrX = QStringLiteral("br-x");
const QString kBrY = QStringLiteral("br-y");
const QString kResolution = QStringLiteral("resolution");
const QString kXResolution = QStringLiteral("x-resolution");
const QString kYResolution = QStringLiteral("y-resolution");
const QString kMode = QStringLiteral("mode");
const QString kDepth = QStringLiteral("depth");

// The upper limit of a range or list option, taken as the bed size; other constraints give none.
std::optional<double> largest(const ScannerOption &o) {
  if (o.constraint == ScannerOption::Constraint::Range)
    return o.max;
  if (o.constraint == ScannerOption::Constraint::WordList && !o.words.isEmpty())
    return *std::max_element(o.words.begin(), o.words.end());
  return std::nullopt;
}

// A value the option accepts: the nearest entry of a list of allowed values.
double nearestAllowed(const ScannerOption &o, double v) {
  // Options without a value list take the value as it is. Otherwise a strict < keeps the earlier
  // entry on ties: {75, 150, 300, 600} asked for 200 gives 150.
  if (o.constraint != ScannerOption::Constraint::WordList || o.words.isEmpty())
    return v;
  double best = o.words.first();
  for (double w : o.words)
    if (std::abs(w - v) < std::abs(best - v))
      best = w;
  return best;
}

QString frameText(const ScanFrame &f) {
  return QStringLiteral("%1,%2,%3,%4 mm").arg(f.left).arg(f.top).arg(f.right).arg(f.bottom);
}

} // namespace

// Any other text, empty included, means colour.
PixelType pixelTypeFor(const QString &colorType) {
  if (colorType == QLatin1String("BW"))
    return PixelType::BlackWhite;
  if (colorType == QLatin1String("GREY"))
    return PixelType::Grey;
  return PixelType::Rgb;
}

QString saneModeFor(PixelType type) {
  switch (type) {
  case PixelType::BlackWhite:
    return QStringLiteral("Lineart");
  case PixelType::Grey:
    return QStringLiteral("Gray");
  case PixelType::Rgb:
    break;
  }
  return QStringLiteral("Color");
}

AcquisitionJob::AcquisitionJob(AcquireRequest request) : request_(std::move(request)) {}

// Releases the device and session even when acquire was never reached.
AcquisitionJob::~AcquisitionJob() {
  close();
}

QString AcquisitionJob::where() const {
  return request_.withDialog ? QStringLiteral("Scanner AcquireWithDialog")
                             : QStringLiteral("Scanner AcquireWithSettings");
}

void AcquisitionJob::debug(const QString &text) const {
  if (request_.debug)
    log::LogDebug(text);
}

// Under the lock, so that cancel never calls into a device being destroyed; the device goes before
// the session it was opened from.
void AcquisitionJob::close() {
  std::lock_guard lock(mutex_);
  device_.reset();
  session_.reset();
}

// Returns false so that steps can end with `return fail(...)`.
bool AcquisitionJob::fail(const QString &text, AcquireOutcome outcome) {
  log::LogError(kErrCondition, text, where());
  debug(QStringLiteral("Acquisition failed: ") + text);
  outcome_ = outcome;
  close();
  return false;
}

// Setting the flag before a device exists still counts: prepare checks it before opening and
// forwards it once the device is stored.
void AcquisitionJob::cancel() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  if (device_)
    device_->cancel();
}

void AcquisitionJob::decline() {
  debug(QStringLiteral("Acquisition cancelled in the scanner options"));
  outcome_ = AcquireOutcome::Cancelled;
  close();
}

ScannerOptions *AcquisitionJob::options() {
  return device_.get();
}

// A fresh job counts as failed until a step says otherwise.
bool AcquisitionJob::prepare() {
  outcome_ = AcquireOutcome::Failed;
  {
    std::lock_guard lock(mutex_);
    if (cancelled_) {
      outcome_ = AcquireOutcome::Cancelled;
      return false;
    }
  }
  debug(QStringLiteral("Acquire %1: %2 dpi, %3, frame %4, file %5")
            .arg(request_.withDialog ? QStringLiteral("with dialog")
                                     : QStringLiteral("with settings"))
            .arg(request_.dpi)
            .arg(saneModeFor(request_.pixelType), frameText(request_.frame), request_.outputPath));

  // The session and device stay local until both are open, so a failure leaves the members empty.
  auto session = std::make_unique<SaneSession>();
  if (!session->ok())
    return fail(session->error(), AcquireOutcome::NoDevice);
  QString name = request_.device;
  if (name.isEmpty())
    name = qEnvironmentVariable("SANE_DEFAULT_DEVICE");
  if (name.isEmpty()) {
    const QList<SaneDeviceInfo> found = session->devices();
    if (found.isEmpty()) {
      // Drops the session before the failure is logged.
      session.reset();
      return fail(QStringLiteral("No image source was found"), AcquireOutcome::NoDevice);
    }
    name = found.first().name;
  }
  QString error;
  std::unique_ptr<SaneDevice> device = SaneDevice::open(*session, name, &error);
  if (!device) {
    session.reset();
    return fail(error, AcquireOutcome::NoDevice);
  }
  {
    std::lock_guard lock(mutex_);
    session_ = std::move(session);
    device_ = std::move(device);
    // A cancel that arrived while the device was opening reaches it here.
    if (cancelled_)
      device_->cancel();
  }
  debug(QStringLiteral("Image source %1 opened").arg(name));
  if (request_.withDialog)
    return true;
  // Short-circuit: area, then resolution, then mode; the first failure ends the job.
  return setArea() && setResolution() && setMode();
}

bool AcquisitionJob::setNamed(const QString &name, const QVariant &value) {
  const std::optional<ScannerOption> o = device_->find(name);
  if (!o)
    return fail(QStringLiteral("The image source has no option %1").arg(name));
  const ScannerOptions::SetResult r = device_->setValue(o->index, value);
  if (!r.ok)
    return fail(r.error);
  // An inexact result is logged with the value the device chose.
  if (r.inexact || request_.debug)
    debug(QStringLiteral("Option %1 = %2 (asked %3)")
              .arg(name, device_->value(o->index).toString(), value.toString()));
  return true;
}

bool AcquisitionJob::setArea() {
  const std::optional<ScannerOption> brX = device_->find(kBrX);
  const std::optional<ScannerOption> brY = device_->find(kBrY);
  ScanFrame f = request_.frame;
  // A right or bottom of 0 means the whole bed.
  const bool whole = f.right == 0 || f.bottom == 0;
  if (!brX || !brY) {
    // A source without a scan area (a detector driver) always delivers its whole field.
    if (whole && f.left == 0 && f.top == 0)
      return true;
    return fail(QStringLiteral("The image source has no scan area to set"));
  }
  if (whole) {
    const std::optional<double> w = largest(*brX), hgt = largest(*brY);
    if (!w || !hgt)
      return fail(QStringLiteral("The image source does not report its scan bed"));
    f.right = *w;
    f.bottom = *hgt;
    // The bed's limits are already in the option's own unit.
    const bool px = brX->unit == QLatin1String("px");
    // The bed limits are already in pixels, so only left and top are converted: 10 mm at 300 dpi
    // is about 118 px.
    if (px) {
      f.left = f.left / kMmPerInch * request_.dpi;
      f.top = f.top / kMmPerInch * request_.dpi;
    }
  } else if (brX->unit == QLatin1String("px")) {
    // Example: 210 mm at 300 dpi is about 2480 px.
    const double scale = request_.dpi / kMmPerInch;
    f = {f.left * scale, f.top * scale, f.right * scale, f.bottom * scale};
  }
  // A corner the source fixes itself (a hand scanner's width) is left to it.
  const std::pair<QString, double> corners[] = {
      {kTlX, f.left}, {kTlY, f.top}, {kBrX, f.right}, {kBrY, f.bottom}};
  for (const auto &[name, value] : corners) {
    const std::optional<ScannerOption> o = device_->find(name);
    // Missing or inactive corners are skipped rather than failed.
    if (o && o->active && !setNamed(name, value))
      return false;
  }
  return true;
}

bool AcquisitionJob::setResolution() {
  if (request_.dpi < 1)
    return fail(QStringLiteral("The resolution %1 dpi is not valid").arg(request_.dpi));
  // A single resolution option is preferred; otherwise both the x and y options must exist.
  const QStringList names = device_->find(kResolution) ? QStringList{kResolution}
                                                       : QStringList{kXResolution, kYResolution};
  for (const QString &name : names) {
    const std::optional<ScannerOption> o = device_->find(name);
    if (!o)
      return fail(QStringLiteral("The image source has no resolution to set"));
    if (!setNamed(name, nearestAllowed(*o, request_.dpi)))
      return false;
  }
  return true;
}

bool AcquisitionJob::setMode() {
  const std::optional<ScannerOption> mode = device_->find(kMode);
  // A missing or inactive mode option counts as success.
  if (!mode || !mode->active) {
    // A source with a single kind of picture delivers that kind.
    debug(QStringLiteral("The image source has no scan mode to choose"));
    return true;
  }
  // Non-list options accept the wanted name as it is. Lists are matched case-insensitively and the
  // device's own spelling is returned; no match gives an empty string.
  auto listed = [&](const QString &wanted) -> QString {
    if (mode->constraint != ScannerOption::Constraint::StringList)
      return wanted;
    for (const QString &s : mode->strings)
      if (s.compare(wanted, Qt::CaseInsensitive) == 0)
        return s;
    return {};
  };
  const QString wanted = saneModeFor(request_.pixelType);
  const QString name = listed(wanted);
  if (!name.isEmpty()) {
    if (!setNamed(kMode, name))
      return false;
  } else if (request_.pixelType == PixelType::BlackWhite &&
             !listed(saneModeFor(PixelType::Grey)).isEmpty()) {
    // Without a line-art mode, grey at 1 bit per pixel is the same picture.
    if (!setNamed(kMode, listed(saneModeFor(PixelType::Grey))) || !setNamed(kDepth, 1))
      return false;
  } else {
    return fail(QStringLiteral("The image source has no %1 mode").arg(wanted));
  }
  if (request_.pixelType == PixelType::Rgb) {
    // 24-bit colour: 8 bits per sample where the source lets us choose; the source keeps
    // its own depth otherwise (16-bit samples are reduced when the file is written).
    const std::optional<ScannerOption> depth = device_->find(kDepth);
    // The setValue result is not checked, so a refused depth leaves the source's own depth.
    if (depth && depth->active && depth->settable)
      device_->setValue(depth->index, 8);
  }
  return true;
}

AcquireOutcome AcquisitionJob::acquire() {
  {
    std::lock_guard lock(mutex_);
    // Releases the device and session directly, because the lock is already held and close would
    // take it again.
    if (cancelled_) {
      outcome_ = AcquireOutcome::Cancelled;
      device_.reset();
      session_.reset();
      return outcome_;
    }
  }
  // Reached when prepare did not succeed or a close has already happened.
  if (!device_) {
    fail(QStringLiteral("The image source is not open"));
    return outcome_;
  }
  ScannedImage image;
  QString error;
  const SaneDevice::ScanStatus status = device_->scan(image, &error, progress_);
  if (status == SaneDevice::ScanStatus::Done) {
    // Resolutions come from the device after the scan, so any rounding it did is recorded; an
    // absent or inactive option gives 0.
    auto dpi = [this](const QString &name) {
      const std::optional<ScannerOption> o = device_->find(name);
      return o && o->active ? device_->value(o->index).toDouble() : 0.0;
    };
    image.dpiX = device_->find(kResolution) ? dpi(kResolution) : dpi(kXResolution);
    image.dpiY = device_->find(kResolution) ? dpi(kResolution) : dpi(kYResolution);
  }
  // Closes before the status is checked, so every result releases the device.
  close();
  if (status == SaneDevice::ScanStatus::Cancelled) {
    debug(QStringLiteral("Acquisition cancelled"));
    outcome_ = AcquireOutcome::Cancelled;
    return outcome_;
  }
  if (status == SaneDevice::ScanStatus::Failed) {
    fail(error);
    return outcome_;
  }
  const QByteArray dib = dibFromScan(image);
  // An empty bitmap means the scan's size or sample layout cannot be stored.
  if (dib.isEmpty()) {
    fail(QStringLiteral("The picture (%1 x %2, %3 x %4 bit) cannot be stored as a bitmap")
             .arg(image.width)
             .arg(image.height)
             .arg(image.channels)
             .arg(image.depth));
    return outcome_;
  }
  if (request_.outputPath.isEmpty()) {
    fail(QStringLiteral("No file was named for the picture"));
    return outcome_;
  }
  {
    // The last cancellation check: once the write starts, a cancel no longer stops it.
    std::lock_guard lock(mutex_);
    if (cancelled_) {
      outcome_ = AcquireOutcome::Cancelled;
      return outcome_;
    }
  }
  if (!writeBitmapFile(request_.outputPath, dib, &error)) {
    fail(error);
    return outcome_;
  }
  debug(QStringLiteral("Acquired %1 x %2 pixels written to %3")
            .arg(image.width)
            .arg(image.height)
            .arg(request_.outputPath));
  outcome_ = AcquireOutcome::Written;
  return outcome_;
}

AcquireOutcome runAcquisition(AcquisitionJob &job,
                              const std::function<bool(ScannerOptions &)> &dialog) {
  if (!job.prepare())
    return job.outcome();
  if (job.request().withDialog) {
    ScannerOptions *options = job.options();
    // A missing dialog, no open device or the operator's refusal all end the job cancelled.
    if (!dialog || !options || !dialog(*options)) {
      job.decline();
      return job.outcome();
    }
  }
  return job.acquire();
}

} // namespace quendril
