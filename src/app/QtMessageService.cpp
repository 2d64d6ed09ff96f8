/*
 * Shows one modal message box and turns its result into the program's own answer. The icon and
 * button set are mapped onto Qt's standard ones, and the box runs its own event loop until it is
 * closed. The button pressed comes back as a MessageAnswer. Until setParent is called, the box has
 * no owner window.
 */
#include "app/QtMessageService.h"

#include <QMessageBox>

namespace quendril {

MessageAnswer QtMessageService::show(MessageIcon icon, const QString &text, MessageButtons buttons,
                                     const QString &title) {
  QMessageBox box(parent_);
  // An empty title falls back to the program title given at construction.
  box.setWindowTitle(title.isEmpty() ? title_ : title);
  box.setText(text);
  switch (icon) {
  case MessageIcon::Information:
    box.setIcon(QMessageBox::Information);
    break;
  case MessageIcon::Warning:
    box.setIcon(QMessageBox::Warning);
    break;
  case MessageIcon::Critical:
    box.setIcon(QMessageBox::Critical);
    break;
  case MessageIcon::Question:
    box.setIcon(QMessageBox::Question);
    break;
  }
  switch (buttons) {
  case MessageButtons::Ok:
    box.setStandardButtons(QMessageBox::Ok);
    break;
  case MessageButtons::OkCancel:
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    break;
  case MessageButtons::YesNo:
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    break;
  case MessageButtons::YesNoCancel:
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    break;
  case MessageButtons::RetryCancel:
    box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel);
    break;
  case MessageButtons::YesNoDefaultNo:
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::No);
    // Escape answers No here, so closing the box is never read as Yes.
    box.setEscapeButton(QMessageBox::No);
    break;
  }
  switch (box.exec()) {
  case QMessageBox::Yes:
    return MessageAnswer::Yes;
  case QMessageBox::No:
    return MessageAnswer::No;
  case QMessageBox::Retry:
    return MessageAnswer::Retry;
  case QMessageBox::Ok:
    return MessageAnswer::Ok;
  default: // closed with Escape or the close box
    // A box with only Ok counts closing as Ok. For every other set, closing the box or pressing
    // Cancel reads as Cancel.
    return buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::Cancel;
  }
}

} // namespace quendril
