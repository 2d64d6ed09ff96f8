// Every command of the main window (menu entries, toolbar keys, panel and touch
// buttons) is usable once its work is built; only the camera commands still wait for
// theirs, and they say so instead of pretending.
#include "app/AppFixture.h"
#include "app/MainFormUi.h"

#include <QAbstractButton>
#include <QAction>
#include <QSet>
#include <QTabBar>

using namespace quendril;
using CommandWalk = test::AppFixture;

namespace {

// The commands of the video snapshot and measurement run.
QSet<QString> awaitingTheirWork() {
  return {QStringLiteral("mnuSettingsQuendril"),
          QStringLiteral("cmdMess_0"),
          QStringLiteral("cmdMess_1"),
          QStringLiteral("cmdMess_2"),
          QStringLiteral("cmdClick")};
}

} // namespace

TEST_F(CommandWalk, EveryCommandWhosePartIsBuiltIsEnabled) {
  start();
  const QSet<QString> waiting = awaitingTheirWork();
  QStringList wronglyDisabled, wronglyEnabled, seen;
  auto check = [&](const QString &name, bool enabled) {
    seen << name;
    if (waiting.contains(name) && enabled)
      wronglyEnabled << name;
    if (!waiting.contains(name) && !enabled)
      wronglyDisabled << name;
  };
  for (QAction *a : window->ui().allActions()) {
    if (a->isSeparator() || a->menu() || a->objectName().isEmpty())
      continue;
    // Without detector modes the mode menu holds only its placeholder entry.
    if (a->objectName() == QLatin1String("mnuVarianMode_0") && a->data().isNull())
      continue;
    check(a->objectName(), a->isEnabled());
  }
  for (QAbstractButton *b : window->findChildren<QAbstractButton *>()) {
    if (b->objectName().isEmpty() || b->objectName().startsWith(QLatin1String("qt_")) ||
        qobject_cast<QTabBar *>(b->parent()))
      continue;
    check(b->objectName(), b->isEnabled());
  }
  EXPECT_TRUE(wronglyDisabled.isEmpty()) << wronglyDisabled.join(QLatin1Char(' ')).toStdString();
  EXPECT_TRUE(wronglyEnabled.isEmpty()) << wronglyEnabled.join(QLatin1Char(' ')).toStdString();
  // The search fields go with the search command.
  EXPECT_TRUE(window->ui().cboPeriod->isEnabled());
  for (QWidget *field : window->ui().txtSearch)
    EXPECT_TRUE(field->isEnabled());
  // The walk saw the window's commands, not an empty tree.
  for (const char *name : {"mnuOptions", "mnuViewCleanUp", "cmdSearch", "cmdTouchWL", "cmdTouchPan",
                           "cmdTouchFilter", "cmdTouchFilterOK", "mnuExit", "cmdTouchSend"})
    EXPECT_TRUE(seen.contains(QString::fromLatin1(name))) << name;
}
