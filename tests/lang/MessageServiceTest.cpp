// The scripted message service stands in for the operator in tests and headless runs:
// what it was not told to answer it answers harmlessly, and it says so.
#include "lang/MessageService.h"

#include <gtest/gtest.h>

using namespace quendril;

TEST(ScriptedMessages, AnUnscriptedQuestionGetsTheHarmlessAnswerAndIsReported) {
  QList<ScriptedMessageService::Shown> reported;
  const auto harness = ScriptedMessageService::whenUnscripted;
  ScriptedMessageService::whenUnscripted = [&](const ScriptedMessageService::Shown &q) {
    reported << q;
  };
  const struct {
    MessageButtons buttons;
    MessageAnswer answer;
    bool question;
  } cases[] = {
      {MessageButtons::Ok, MessageAnswer::Ok, false}, // a notice asks nothing
      {MessageButtons::OkCancel, MessageAnswer::Cancel, true},
      {MessageButtons::YesNo, MessageAnswer::No, true},
      {MessageButtons::YesNoCancel, MessageAnswer::Cancel, true},
      {MessageButtons::RetryCancel, MessageAnswer::Cancel, true},
      {MessageButtons::YesNoDefaultNo, MessageAnswer::No, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(int(c.buttons));
    ScriptedMessageService messages;
    MessageService &box = messages;
    reported.clear();
    EXPECT_EQ(box.show(MessageIcon::Question, QStringLiteral("Delete?"), c.buttons), c.answer);
    EXPECT_EQ(ScriptedMessageService::defaultAnswer(c.buttons), c.answer);
    EXPECT_EQ(reported.size(), c.question ? 1 : 0);
    EXPECT_EQ(messages.unscripted.size(), c.question ? 1 : 0);
    // A scripted answer, in order or by what is asked, is no surprise.
    messages.answers = {MessageAnswer::Yes};
    EXPECT_EQ(box.show(MessageIcon::Question, QStringLiteral("Delete?"), c.buttons),
              MessageAnswer::Yes);
    messages.answerBy = [](const ScriptedMessageService::Shown &q) -> std::optional<MessageAnswer> {
      if (q.text == QStringLiteral("Send?"))
        return MessageAnswer::Yes;
      return std::nullopt;
    };
    EXPECT_EQ(box.show(MessageIcon::Question, QStringLiteral("Send?"), c.buttons),
              MessageAnswer::Yes);
    EXPECT_EQ(reported.size(), c.question ? 1 : 0);
    EXPECT_EQ(messages.shown.size(), 3);
  }
  ScriptedMessageService::whenUnscripted = harness;
}
