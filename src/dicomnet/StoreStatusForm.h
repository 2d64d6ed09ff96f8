#pragma once
// The receiver's status window ("DICOM.Store Status"): the port, a green "ONLINE" or
// red "OFFLINE" panel, and the commands to start and stop listening. Modeless, owned
// by the main window; it only drives the receiver and shows its state, so it never
// holds up the intake.
#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

namespace quendril {

class Language;
class MessageService;
class ReceiverControl;

class StoreStatusForm : public QDialog {
  Q_OBJECT
public:
  StoreStatusForm(ReceiverControl &receiver, Language &language, MessageService &messages,
                  QWidget *owner);

  /// Starts listening (nothing while listening or with a port below 1); a failure is
  /// shown as a critical message with its description and logged.
  void cmdStartListen_Click();
  /// Stops listening when listening.
  void cmdStopListen_Click();
  /// Port, captions and status as the receiver stands now (Form_Load).
  void refresh();

  QLabel *lblPortAddress = nullptr;
  QFrame *Picture1 = nullptr;
  QLabel *lblOnline = nullptr;
  QPushButton *cmdStartListen = nullptr;
  QPushButton *cmdStopListen = nullptr;
  QPushButton *cmdClose = nullptr;

private:
  void showState(bool online);

  ReceiverControl &receiver_;
  Language &language_;
  MessageService &messages_;
};

} // namespace quendril
