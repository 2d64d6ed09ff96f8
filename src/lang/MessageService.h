#pragma once
// Every message box and question of the workstation goes through one service, so
// that the interface can be driven without a person at the screen (tests, benchmarks).
#include <QList>
#include <QString>
#include <functional>
#include <optional>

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

/// Answers from a script and records what was asked (tests, headless runs). A question
/// the script has no answer for gets the harmless answer (No, Cancel), never the one
/// that deletes or gives something away, and is reported to `whenUnscripted`.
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
    if (answerBy)
      if (const std::optional<MessageAnswer> answer = answerBy(shown.last()))
        return *answer;
    if (buttons != MessageButtons::Ok) {
      unscripted.append(shown.last());
      if (whenUnscripted)
        whenUnscripted(shown.last());
    }
    return defaultAnswer(buttons);
  }

  /// The harmless answer of a box: OK for a notice, otherwise the answer that leaves
  /// everything as it is.
  static MessageAnswer defaultAnswer(MessageButtons buttons) {
    switch (buttons) {
    case MessageButtons::Ok:
      return MessageAnswer::Ok;
    case MessageButtons::OkCancel:
    case MessageButtons::YesNoCancel:
    case MessageButtons::RetryCancel:
      return MessageAnswer::Cancel;
    case MessageButtons::YesNo:
    case MessageButtons::YesNoDefaultNo:
      return MessageAnswer::No;
    }
    return MessageAnswer::Ok;
  }

  QList<MessageAnswer> answers; ///< answered in order; then `answerBy`
  /// Answers a question by what it asks; none leaves it unscripted.
  std::function<std::optional<MessageAnswer>(const Shown &)> answerBy;
  std::function<void(const Shown &)> onShow; ///< sees the state at the moment of asking
  QList<Shown> shown;
  QList<Shown> unscripted; ///< the questions answered by default
  /// Told of every unscripted question of every scripted service (the test harness fails
  /// the running test).
  inline static std::function<void(const Shown &)> whenUnscripted;
};

} // namespace quendril
