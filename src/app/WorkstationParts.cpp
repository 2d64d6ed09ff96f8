/*
 * Carries out the station services that start-up and exit call through StationParts. It owns the
 * DICOM image receiver, built from the station's settings and scan folder. It forwards to a
 * secondary display and a camera grabber that are attached later. Both are held through QPointer,
 * so calls made before attaching or after they are destroyed do nothing, or return false.
 */
#include "app/WorkstationParts.h"

#include "app/Station.h"
#include "log/Failure.h"
#include "log/Log.h"
#include "measure/CameraRun.h"
#include "workday/CleanUpService.h"

#include <QWidget>

namespace quendril {

WorkstationParts::WorkstationParts(Station &station)
    : station_(station), receiver_(station.settings, station.folder.scans()) {
  // The free-space probe is installed only when the station supplies availableBytes. The lambda
  // calls through the captured station reference on each probe.
  if (station_.availableBytes)
    receiver_.setFreeSpaceProbe(
        [&station](const QString &folder) { return station.availableBytes(folder); });
}

WorkstationParts::~WorkstationParts() = default;

bool WorkstationParts::startReceiver(quint16 port) {
  // `port` is only compared with the setting, and a mismatch is logged. startListening is given no
  // port, so listening goes on regardless.
  if (port != station_.settings.ReceivingPort)
    log::LogError(kErrCondition,
                  QStringLiteral("Receiver asked for port %1, configured is %2")
                      .arg(port)
                      .arg(station_.settings.ReceivingPort),
                  QStringLiteral("MainForm Form_Load"));
  QString why;
  // Success of startListening is confirmed by asking listening() again. Only a failure's reason is
  // logged.
  if (receiver_.startListening(&why))
    return receiver_.listening();
  log::LogError(kErrGeneral, why, QStringLiteral("MainForm Form_Load"));
  return false;
}

bool WorkstationParts::receiverListening() const {
  return receiver_.listening();
}

bool WorkstationParts::applyReceiverPort(QString *why) {
  QString reason;
  if (receiver_.applyPortSetting(&reason))
    return true;
  // The reason is logged under the options dialog's save and, when the caller passed a string,
  // handed back.
  log::LogError(kErrGeneral, reason, QStringLiteral("OptionForm cmdSave"));
  if (why)
    *why = reason;
  return false;
}

void WorkstationParts::stopReceiver() {
  receiver_.stopListening();
}

bool WorkstationParts::showSecondaryDisplay() {
  return secondary_ && secondary_->showAtStart();
}

void WorkstationParts::closeSecondaryDisplay() {
  if (secondary_)
    secondary_->closeAtExit();
}

void WorkstationParts::attachCamera(CameraRun *camera) {
  camera_ = camera;
}

void WorkstationParts::stopVideo() {
  if (camera_)
    camera_->stopVideo();
}

void WorkstationParts::offerCleanUp(QWidget *owner, bool askFirst) {
  // findChild searches the owner's children recursively. A null owner, or no service found, is
  // logged and nothing is offered.
  auto *cleanUp = owner ? owner->findChild<CleanUpService *>() : nullptr;
  if (!cleanUp) {
    log::LogError(kErrCondition, QStringLiteral("No clean-up of old studies to offer"),
                  QStringLiteral("MainForm CleanUp"));
    return;
  }
  cleanUp->offer(askFirst);
}

} // namespace quendril
