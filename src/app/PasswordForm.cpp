/*
 * Builds the administrator password dialog, hands the typed text to the PasswordGate and turns
 * each of the gate's three outcomes into a dialog result. The gate is held by reference and lives
 * with its owner, so wrong tries keep counting across openings of this dialog. Every path through
 * cmdOK_Click and Cancel sets administrator_ before the dialog closes, so callers read
 * administrator() after exec() returns.
 */
#include "app/PasswordForm.h"

#include "app/Captions.h"
#include "config/PasswordCheck.h"
#include "lang/Language.h"
#include "lang/MessageService.h"
#include "log/Failure.h"
#include "log/Log.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quendril {

PasswordForm::PasswordForm(PasswordGate &gate, Language &language, MessageService &messages,
                           const QString &programTitle, QWidget *parent)
    : QDialog(parent), gate_(gate), language_(language), messages_(messages), title_(programTitle) {
  setObjectName(QStringLiteral("AccessForm"));
  setModal(true);
  setCaptionKey(this, QStringLiteral("AccessForm.Caption"));
  auto *label = new QLabel(this);
  label->setObjectName(QStringLiteral("lblPassword"));
  setCaptionKey(label, QStringLiteral("AccessForm.lblPassword"), true);
  txtPassword = new QLineEdit(this);
  txtPassword->setObjectName(QStringLiteral("txtPassword"));
  txtPassword->setEchoMode(QLineEdit::Password);
  cmdOK = new QPushButton(this);
  cmdOK->setObjectName(QStringLiteral("cmdOK"));
  // Default button: pressing Enter in the password field runs the same check as clicking OK.
  cmdOK->setDefault(true);
  setCaptionKey(cmdOK, QStringLiteral("AccessForm.cmdOK"));
  cmdCancel = new QPushButton(this);
  cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
  setCaptionKey(cmdCancel, QStringLiteral("AccessForm.cmdCancel"));

  auto *row = new QHBoxLayout;
  row->addWidget(label);
  row->addWidget(txtPassword, 1);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addLayout(buttons);
  applyCaptions(this, language_, QStringLiteral("AccessForm Form_Load"));

  connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
  // Cancel clears the flag first, so administrator() reads false after a cancelled dialog.
  connect(cmdCancel, &QPushButton::clicked, this, [this] {
    administrator_ = false;
    reject();
  });
}

void PasswordForm::setFieldColour(const QColor &colour) {
  QPalette p = txtPassword->palette();
  p.setColor(QPalette::Base, colour);
  txtPassword->setPalette(p);
}

void PasswordForm::tellLockedOut(PasswordGate &gate, Language &language, MessageService &messages,
                                 const QString &programTitle) {
  // The count is raised to at least 1, so a lock that is just running out still reads "1 second"
  // rather than 0.
  messages.show(MessageIcon::Warning,
                language.message(MessageId::PasswordLockedOut).arg(std::max(gate.secondsLeft(), 1)),
                MessageButtons::Ok, programTitle);
}

bool PasswordForm::cmdOK_Click() {
  switch (gate_.check(txtPassword->text())) {
  case PasswordGate::Outcome::Accepted:
    administrator_ = true;
    accept();
    return true;
  case PasswordGate::Outcome::Wrong:
    administrator_ = false;
    setFieldColour(QColor(255, 0, 0));
    messages_.show(MessageIcon::Warning, language_.message(MessageId::WrongPassword),
                   MessageButtons::Ok, title_);
    // This wrong try may have been the one that locked the gate. The operator first sees the
    // wrong-password message; only then is the lock logged and announced, and the dialog closed as
    // rejected.
    if (gate_.lockedOut()) {
      log::LogError(kErrCondition,
                    QStringLiteral("Administrator password wrong %1 times in a row; the "
                                   "administrator tab is locked for %2 seconds")
                        .arg(PasswordGate::kAttempts)
                        .arg(PasswordGate::kLockSeconds),
                    QStringLiteral("OptionForm SSTabOptions_Click"));
      tellLockedOut(gate_, language_, messages_, title_);
      reject();
      return false;
    }
    // Selecting the wrong text means the next keystroke replaces it instead of appending to it.
    txtPassword->selectAll();
    txtPassword->setFocus();
    return false;
  case PasswordGate::Outcome::LockedOut:
    administrator_ = false;
    tellLockedOut(gate_, language_, messages_, title_);
    reject();
    return false;
  }
  // Reached only for an outcome outside the three cases; it counts as not opened.
  return false;
}

} // namespace quendril
