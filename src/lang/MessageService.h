#pragma once
// Every message box and question of the workstation goes through one service, so
// that the interface can be driven without a person at the screen (tests, benchmarks).
#include <QList>
#include <QString>
#include <functional>

namespace quendril {

enum class MessageIcon { Information, Warning, Critical, Question };
/// YesNoDefaultNo: a question whose Yes cannot be undone; Enter and Escape answer No.
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, YesNoDefaultNo };
enum class MessageAnswer { Ok, Cancel, Yes, No, Retry };

class MessageService {
public:
  virtual ~MessageService() = default;
  /// Shows `text` with the program title (or `title` when given) and returns the
  /// button the operator chose.
  virtual MessageAnswer show(MessageIcon icon, const QString &text,
                             MessageButtons buttons = MessageButtons::Ok,
                             const QString &title = QString()) = 0;
};

/// Answers from a script and records what was asked (tests, headless runs).
class ScriptedMessageService : public MessageService {
public:
  struct Shown {
    MessageIcon icon;
    QString text;
    MessageButtons buttons;
    QString title;
  };

  MessageAnswer show(MessageIcon icon, const QString &text, MessageButtons buttons,
                     const QString &title) override {
    shown.append({icon, text, buttons, title});
    if (onShow)
      onShow(shown.last());
    if (!answers.isEmpty())
      return answers.takeFirst();
    return defaultAnswer(buttons);
  }

  static MessageAnswer defaultAnswer(MessageButtons buttons) {
    switch (buttons) {
    case MessageButtons::Ok:
    case MessageButtons::OkCancel:
      return MessageAnswer::Ok;
    case MessageButtons::YesNo:
    case MessageButtons::YesNoCancel:
      return MessageAnswer::Yes;
    case MessageButtons::RetryCancel:
      return MessageAnswer::Cancel;
    case MessageButtons::YesNoDefaultNo:
      return MessageAnswer::No;
    }
    return MessageAnswer::Ok;
  }

  QList<MessageAnswer> answers;              ///< answered in order; then the default button
  std::function<void(const Shown &)> onShow; ///< sees the state at the moment of asking
  QList<Shown> shown;
};

} // namespace quendril
