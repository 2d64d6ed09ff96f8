#include "app/WorkstationParts.h"

#include "app/Station.h"
#include "log/Failure.h"
#include "log/Log.h"
#include "records/CleanUpService.h"

#include <QWidget>

namespace quendril {

WorkstationParts::WorkstationParts(Station &station)
    : station_(station), receiver_(station.settings, station.folder.scans()) {
  if (station_.availableBytes)
    receiver_.setFreeSpaceProbe(
        [&station](const QString &folder) { return station.availableBytes(folder); });
}

WorkstationParts::~WorkstationParts() = default;

bool WorkstationParts::startReceiver(quint16 port) {
  if (port != station_.settings.ReceivingPort)
    log::LogError(kErrCondition,
                  QStringLiteral("Receiver asked for port %1, configured is %2")
                      .arg(port)
                      .arg(station_.settings.ReceivingPort),
                  QStringLiteral("MainForm Form_Load"));
  QString why;
  if (receiver_.startListening(&why))
    return receiver_.listening();
  log::LogError(kErrGeneral, why, QStringLiteral("MainForm Form_Load"));
  return false;
}

bool WorkstationParts::receiverListening() const {
  return receiver_.listening();
}

void WorkstationParts::stopReceiver() {
  receiver_.stopListening();
}

void WorkstationParts::offerCleanUp(QWidget *owner, bool askFirst) {
  auto *cleanUp = owner ? owner->findChild<CleanUpService *>() : nullptr;
  if (!cleanUp) {
    log::LogError(kErrCondition, QStringLiteral("No clean-up of old studies to offer"),
                  QStringLiteral("MainForm CleanUp"));
    return;
  }
  cleanUp->offer(askFirst);
}

} // namespace quendril
