#pragma once
// The administrator password dialog of the options (`AccessForm`). A correct password
// sets the administrator state and closes it; a wrong one colours the field red,
// says so and keeps it open; the fifth wrong one in a row closes it for a while.
#include <QDialog>

class QLineEdit;
class QPushButton;

namespace quendril {

class Language;
class MessageService;
class PasswordGate;

class PasswordForm : public QDialog {
  Q_OBJECT
public:
  PasswordForm(PasswordGate &gate, Language &language, MessageService &messages,
               const QString &programTitle, QWidget *parent = nullptr);

  QLineEdit *txtPassword = nullptr;
  QPushButton *cmdOK = nullptr;
  QPushButton *cmdCancel = nullptr;

  /// Checks the typed password; true when it opened the administrator tab.
  bool cmdOK_Click();
  bool administrator() const { return administrator_; }

  /// Tells the operator that the administrator tab is closed for a while.
  static void tellLockedOut(PasswordGate &gate, Language &language, MessageService &messages,
                            const QString &programTitle);

private:
  void setFieldColour(const QColor &colour);

  PasswordGate &gate_;
  Language &language_;
  MessageService &messages_;
  QString title_;
  bool administrator_ = false;
};

} // namespace quendril
