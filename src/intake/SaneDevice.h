#pragma once
// Scanners and detector drivers reached through SANE.
//
// A SaneSession stands for the source manager: it is opened for one acquisition and
// closed after it, and only one exists in the process at a time (SANE keeps global
// state). A SaneDevice is one opened source; its options are readable and settable
// through the ScannerOptions description, and `scan` takes one picture.
//
// SANE reads its configuration folder once per process, at the first session: set
// SANE_CONFIG_DIR before that if the backends must come from elsewhere (tests point it
// at a folder whose dll.conf names only the "test" backend, so no network backend is
// ever asked).
//
// Every call may block (a lamp warming up, a network device). The session, the device
// and `scan` belong on a worker thread; `cancel` may be called from any thread.
#include "intake/AcquisitionBitmap.h"
#include "intake/SaneOptions.h"

#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace quendril {

struct SaneDeviceInfo {
  QString name, vendor, model, type;
};

class SaneSession {
public:
  /// sane_init. Fails when another session is open or SANE cannot start.
  SaneSession();
  /// sane_exit.
  ~SaneSession();
  SaneSession(const SaneSession &) = delete;
  SaneSession &operator=(const SaneSession &) = delete;

  bool ok() const { return ok_; }
  QString error() const { return error_; }

  /// The devices the configured backends find (network devices included).
  QList<SaneDeviceInfo> devices();

private:
  bool ok_ = false;
  bool owner_ = false;
  QString error_;
};

class SaneDevice : public ScannerOptions {
public:
  enum class ScanStatus { Done, Cancelled, Failed };

  /// Opens device `name` of an open session; none when it cannot be opened (`error`
  /// says why). The device must be closed (destroyed) before its session.
  static std::unique_ptr<SaneDevice> open(SaneSession &session, const QString &name,
                                          QString *error);
  ~SaneDevice() override;

  QString name() const { return name_; }

  QString deviceTitle() const override { return title_; }
  QList<ScannerOption> describe() override;
  QVariant value(int index) override;
  SetResult setValue(int index, const QVariant &value) override;

  /// The option of that key (first match), or none.
  std::optional<ScannerOption> find(const QString &name);

  /// One picture: all frames of it (three for a three-pass colour scanner) read to
  /// the end. `progress` is told the bytes read so far, after each block.
  ScanStatus scan(ScannedImage &image, QString *error,
                  const std::function<void(qint64)> &progress = {});

  /// Stops a scan in progress (it ends Cancelled) or the next one before it starts.
  /// Safe from any thread.
  void cancel();
  bool cancelled() const { return cancel_.load(); }

private:
  explicit SaneDevice(void *handle, QString name, QString title);
  ScanStatus readFrame(QByteArray &into, qint64 expected, qint64 &read, QString *error,
                       const std::function<void(qint64)> &progress, qint64 before);

  void *handle_ = nullptr;
  QString name_, title_;
  std::atomic<bool> cancel_{false};
  std::mutex scanning_; ///< held by `cancel` and around the start and end of a scan
  bool inScan_ = false;
};

} // namespace quendril
