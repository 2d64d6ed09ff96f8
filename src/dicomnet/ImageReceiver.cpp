#include "dicomnet/ImageReceiver.h"

#include "config/Settings.h"
#include "dimse/StoreProvider.h"
#include "log/Failure.h"
#include "log/Log.h"

#include <QDir>

namespace quendril {
namespace {

const QString kWhereReceived = QStringLiteral("dcmServer ImageReceivedAsync");
constexpr int kDefaultIdleSeconds = 5;

} // namespace

ImageReceiver::ImageReceiver(const Settings &settings, QString scansFolder, QObject *parent)
    : QObject(parent), settings_(settings), scans_(std::move(scansFolder)) {}

ImageReceiver::~ImageReceiver() {
  // Every association ends before the receiver goes: no thread writes on after.
  if (provider_)
    provider_->stop();
}

std::function<bool()> ImageReceiver::sendersConnected() {
  dimse::StoreProvider *p = &provider();
  return [p] { return p->activeAssociations() > 0; };
}

dimse::StoreProvider &ImageReceiver::provider() {
  if (!provider_) {
    provider_ = std::make_unique<dimse::StoreProvider>(scans_);
    // The provider's threads report here; the log is safe from any thread, and the
    // interface learns of an arrival through the event queue only.
    provider_->setLog([](dimse::StoreProvider::LogKind kind, const QString &text) {
      if (kind == dimse::StoreProvider::LogKind::Error)
        log::LogError(kErrGeneral, text, kWhereReceived);
    });
    provider_->setStored([this](const QString &file) {
      QMetaObject::invokeMethod(
          this, [this, file] { emit imageArrived(file); }, Qt::QueuedConnection);
    });
    if (probe_)
      provider_->setFreeSpaceProbe(
          [probe = probe_](const QString &folder) { return std::int64_t(probe(folder)); });
  }
  return *provider_;
}

void ImageReceiver::setFreeSpaceProbe(std::function<qint64(const QString &)> probe) {
  probe_ = std::move(probe);
  if (provider_ && probe_)
    provider_->setFreeSpaceProbe(
        [probe = probe_](const QString &folder) { return std::int64_t(probe(folder)); });
}

bool ImageReceiver::listenOn(qint32 port, QString *error) {
  if (port > 65535) {
    if (error)
      *error = QStringLiteral("Port %1 is not a TCP port (1 to 65535)").arg(port);
    return false;
  }
  // The scan folder is made at start-up; a receiver started before (or after it was
  // removed by hand) makes it itself rather than losing the images.
  if (!QDir().mkpath(scans_)) {
    if (error)
      *error = QStringLiteral("Cannot create folder %1").arg(scans_);
    return false;
  }
  dimse::StoreProvider &p = provider();
  if (settings_.ScannerDebug == 1)
    p.setLog([](dimse::StoreProvider::LogKind kind, const QString &text) {
      if (kind == dimse::StoreProvider::LogKind::Error)
        log::LogError(kErrGeneral, text, kWhereReceived);
      else
        log::LogDebug(text);
    });
  else
    p.setLog([](dimse::StoreProvider::LogKind kind, const QString &text) {
      if (kind == dimse::StoreProvider::LogKind::Error)
        log::LogError(kErrGeneral, text, kWhereReceived);
    });
  // An empty LocalAET means the station has no AE title of its own yet: any called
  // title is taken then, as a station without one cannot tell right from wrong.
  startedWith_ = admissionSettings();
  p.setAdmission(dimse::AdmissionRules{settings_.LocalAET, settings_.AcceptAnyCalledAET == 1,
                                       dimse::parseKnownCallers(settings_.KnownCallers)});
  p.setIdleSeconds(settings_.IdleTimeout > 0 ? settings_.IdleTimeout : kDefaultIdleSeconds);
  QString why;
  if (!p.start(std::uint16_t(port), &why)) {
    if (error)
      *error = why;
    return false;
  }
  emit listeningChanged(true);
  return true;
}

bool ImageReceiver::startListening(QString *error) {
  if (listening() || settings_.ReceivingPort < 1)
    return true;
  return listenOn(settings_.ReceivingPort, error);
}

void ImageReceiver::stopListening() {
  if (!listening())
    return;
  provider_->stop();
  emit listeningChanged(false);
}

bool ImageReceiver::listening() const {
  return provider_ && provider_->listening();
}

QStringList ImageReceiver::admissionSettings() const {
  return {settings_.LocalAET, QString::number(settings_.AcceptAnyCalledAET), settings_.KnownCallers,
          QString::number(settings_.IdleTimeout)};
}

qint32 ImageReceiver::configuredPort() const {
  return settings_.ReceivingPort;
}

std::uint16_t ImageReceiver::listeningPort() const {
  return provider_ ? provider_->port() : 0;
}

bool ImageReceiver::autoListen(QString *error) {
  if (settings_.AutoListen != 1 || settings_.ReceivingPort < 1)
    return true;
  return startListening(error);
}

bool ImageReceiver::applyPortSetting(QString *error) {
  if (!listening())
    return autoListen(error);
  if (qint32(listeningPort()) == settings_.ReceivingPort && startedWith_ == admissionSettings())
    return true;
  stopListening();
  if (settings_.ReceivingPort < 1)
    return true;
  return listenOn(settings_.ReceivingPort, error);
}

} // namespace quendril
