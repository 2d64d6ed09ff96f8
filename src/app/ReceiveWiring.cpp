#include "app/MainFormUi.h"
#include "app/MainWindow.h"
#include "app/NetworkWiring.h"
#include "app/Station.h"
#include "app/Workspace.h"
#include "app/WorkstationParts.h"
#include "dicomnet/ReceivedPipeline.h"
#include "dicomnet/StoreStatusForm.h"
#include "intake/ScanFolder.h"

#include <QPointer>

namespace quendril {
namespace {

// The receiver of a station that runs with parts of its own (a test's): the status
// window drives it through the station's parts, as start-up and exit do.
class PartsReceiver : public QObject, public ReceiverControl {
public:
  PartsReceiver(StationParts &parts, const Settings &settings, QObject *owner)
      : QObject(owner), parts_(parts), settings_(settings) {}
  bool startListening(QString *) override {
    if (listening() || settings_.ReceivingPort < 1)
      return true;
    return settings_.ReceivingPort <= 65535 &&
           parts_.startReceiver(quint16(settings_.ReceivingPort));
  }
  void stopListening() override {
    if (listening())
      parts_.stopReceiver();
  }
  bool listening() const override { return parts_.receiverListening(); }
  qint32 configuredPort() const override { return settings_.ReceivingPort; }

private:
  StationParts &parts_;
  const Settings &settings_;
};

} // namespace

void wireReceiving(MainWindow &window, QSet<QObject *> &built) {
  QAction *status = window.ui().mnuViewRcvStatus;
  if (!status)
    return;
  ReceiverControl *receiver = nullptr;
  if (auto *own = dynamic_cast<WorkstationParts *>(&window.parts())) {
    receiver = &own->receiver();
    // A received image is renamed into the scan folder only once complete: the intake
    // takes it at once instead of waiting for it to settle.
    QObject::connect(
        &own->receiver(), &ImageReceiver::imageArrived, &window,
        [&window](const QString &file) { window.workspace().scanFolder().fileComplete(file); });
    // While a sender is connected the intake lets received files gather into bursts.
    window.workspace().received().receiving = own->receiver().sendersConnected();
  } else
    receiver = new PartsReceiver(window.parts(), window.station().settings, &window);
  QObject::connect(status, &QAction::triggered, &window,
                   [&window, receiver, form = QPointer<StoreStatusForm>()]() mutable {
                     Station &st = window.station();
                     if (!form)
                       form = new StoreStatusForm(*receiver, *st.language, *st.messages, &window);
                     form->refresh();
                     form->show();
                     form->raise();
                     form->activateWindow();
                   });
  built.insert(status);
}

} // namespace quendril
