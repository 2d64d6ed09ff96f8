// Every command of the main window (menu entries, toolbar keys, panel and touch
// buttons) does its work: none is left disabled for want of it.
#include "app/AppFixture.h"
#include "app/MainFormUi.h"

#include <QAbstractButton>
#include <QAction>
#include <QTabBar>

using namespace quendril;
using CommandWalk = test::AppFixture;

TEST_F(CommandWalk, EveryCommandIsEnabled) {
  start();
  QStringList wronglyDisabled, seen;
  auto check = [&](const QString &name, bool enabled) {
    seen << name;
    if (!enabled)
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
  // The search fields go with the search command.
  EXPECT_TRUE(window->ui().cboPeriod->isEnabled());
  for (QWidget *field : window->ui().txtSearch)
    EXPECT_TRUE(field->isEnabled());
  // The walk saw the window's commands, not an empty tree.
  for (const char *name : {"mnuOptions", "mnuViewCleanUp", "cmdSearch", "cmdTouchWL", "cmdTouchPan",
                           "cmdTouchFilter", "cmdTouchFilterOK", "mnuExit", "cmdTouchSend",
                           "cmdImgEnhancement_2", "cmdFilterPreview", "cmdClick", "cmdMess_0"})
    EXPECT_TRUE(seen.contains(QString::fromLatin1(name))) << name;
}
