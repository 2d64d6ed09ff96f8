#pragma once
#include "lang/MessageService.h"

class QWidget;

namespace quendril {

/// Message boxes on the screen, owned by the main window, titled with the program title.
class QtMessageService : public MessageService {
public:
  explicit QtMessageService(const QString &programTitle) : title_(programTitle) {}
  void setParent(QWidget *parent) { parent_ = parent; }
  MessageAnswer show(MessageIcon icon, const QString &text, MessageButtons buttons,
                     const QString &title) override;

private:
  QString title_;
  QWidget *parent_ = nullptr;
};

} // namespace quendril
