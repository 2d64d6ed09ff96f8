#pragma once
// Exposures are taken only for a current patient. While nobody is current the X-ray
// key is not ready and arriving exposures wait in the scan folder; when the operator
// next makes a patient current, the workstation asks whether the waiting exposures
// belong to that patient: Yes files them under the patient, No sets them aside.
#include <QObject>
#include <QString>

namespace quendril {

class ScanFolder;
class PatientContext;
class MessageService;
class Language;
struct WaitingExposures;

class PatientGate : public QObject {
  Q_OBJECT
public:
  PatientGate(ScanFolder &scanFolder, const PatientContext &panel, MessageService &messages,
              Language &language, QObject *parent = nullptr);

  /// The panel changed (any entry).
  void panelChanged();
  /// The scan folder's waiting exposures changed.
  void waitingChanged(const WaitingExposures &waiting);
  /// Asks about the waiting exposures now (normally one turn of the event loop after
  /// a patient became current, so the dialog that made them current has closed).
  void askAboutWaiting();

signals:
  /// The X-ray key's readiness follows whether a patient is current.
  void xrayReadyChanged(bool ready);

private:
  void askSoon();

  ScanFolder &scanFolder_;
  const PatientContext &panel_;
  MessageService &messages_;
  Language &language_;
  QString current_;
  bool asking_ = false;
  bool askPending_ = false;
};

} // namespace quendril
