#pragma once
// The image receiver of the workstation (`dcmServer`): the storage provider that
// drops each image another node sends into the scan folder, where the intake takes
// it in under its own patient. It is created at the first start of listening and
// lives until the program ends; the listening flag is true between a successful start
// and a stop. Listening and receiving run on the provider's own threads: nothing here
// waits for a sender, so the interface never stalls on the network.
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

namespace quendril {

namespace dimse {
class StoreProvider;
}
struct Settings;

/// What the receiver's status window drives: start, stop, and what it shows.
class ReceiverControl {
public:
  virtual ~ReceiverControl() = default;
  /// Starts listening on the configured port. Does nothing (and succeeds) while
  /// listening or when the port is less than 1. False, with the reason in `error`,
  /// when the port cannot be listened on.
  virtual bool startListening(QString *error = nullptr) = 0;
  /// Stops listening; nothing happens when not listening.
  virtual void stopListening() = 0;
  virtual bool listening() const = 0;
  /// The configured port (`ReceivingPort`).
  virtual qint32 configuredPort() const = 0;
};

class ImageReceiver : public QObject, public ReceiverControl {
  Q_OBJECT
public:
  /// Images go into `scansFolder`; the port, `AutoListen` and who may send are read
  /// from `settings` at each call, so that a changed setting counts from the next
  /// start. Who may send: the called AE title must be `LocalAET` unless
  /// `AcceptAnyCalledAET` is 1 (an empty `LocalAET` takes any called title, since the
  /// station then has no title to be called by); with `KnownCallers` set, only those
  /// callers; a connection silent for `IdleTimeout` seconds is closed.
  ImageReceiver(const Settings &settings, QString scansFolder, QObject *parent = nullptr);
  ~ImageReceiver() override;

  bool startListening(QString *error = nullptr) override;
  void stopListening() override;
  bool listening() const override;
  qint32 configuredPort() const override;
  /// The port listened on now; 0 when not listening.
  std::uint16_t listeningPort() const;

  /// Start-up: listens when `AutoListen` is 1 and the port is greater than 0.
  bool autoListen(QString *error = nullptr);
  /// After the settings changed: starts listening as at start-up when not listening;
  /// when listening on another port than the configured one, or with other admission
  /// settings (LocalAET, AcceptAnyCalledAET, KnownCallers, IdleTimeout), stops and
  /// listens anew. Switching `AutoListen` off does not stop a running receiver.
  bool applyPortSetting(QString *error = nullptr);

  /// Asks, from any thread, whether a sender is connected now. Valid as long as the
  /// receiver.
  std::function<bool()> sendersConnected();

  /// The free bytes of a folder's file system (tests simulate a full disk).
  void setFreeSpaceProbe(std::function<qint64(const QString &folder)> probe);

signals:
  void listeningChanged(bool listening);
  /// An image was written into the scan folder (delivered on the receiver's thread
  /// of ownership).
  void imageArrived(const QString &file);

private:
  dimse::StoreProvider &provider();
  bool listenOn(qint32 port, QString *error);
  QStringList admissionSettings() const;

  const Settings &settings_;
  QString scans_;
  std::unique_ptr<dimse::StoreProvider> provider_;
  std::function<qint64(const QString &)> probe_;
  QStringList startedWith_; ///< the admission settings of the running receiver
};

} // namespace quendril
