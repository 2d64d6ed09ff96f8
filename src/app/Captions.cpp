/*
 * Sets the texts of a window and of every object below it from the language tables, each object
 * naming its key and table in dynamic properties that setCaptionKey writes. applyOne picks where a
 * text goes by the object's Qt type: action, menu, button, label, group box, tab page or window
 * title, then item texts of combo and list widgets and header labels of tree widgets.
 * applyCaptions holds the language database open for the whole walk and closes it only if it found
 * it closed.
 */
#include "app/Captions.h"

#include "lang/Language.h"
#include "log/Failure.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTreeWidget>
#include <QWidget>

namespace quendril {
namespace {

const char *kKey = "langKey";
const char *kTable = "langTable";
const char *kItems = "langItems";
const char *kColumns = "langColumns";

// Only the exact table value "titles" reads the titles table; any other value, or none at all,
// reads the components table.
QString textFor(Language &language, const QObject *object) {
  const QString key = object->property(kKey).toString();
  if (object->property(kTable).toString() == QLatin1String("titles"))
    return language.TitleText(key);
  return language.ComponentText(key);
}

// A tab page's caption is the tab's text in its tab control.
bool setTabText(QWidget *page, const QString &text) {
  // QTabWidget keeps its pages in an inner QStackedWidget, so a page's parent is the stack and the
  // stack's parent is the tab control; false sends the caller to the window title instead.
  auto *stack = qobject_cast<QStackedWidget *>(page->parentWidget());
  auto *tabs = stack ? qobject_cast<QTabWidget *>(stack->parentWidget()) : nullptr;
  if (!tabs)
    return false;
  const int index = tabs->indexOf(page);
  if (index < 0)
    return false;
  tabs->setTabText(index, text);
  return true;
}

void applyOne(QObject *object, Language &language) {
  // The casts run from specific to general: menus, buttons, labels and group boxes are widgets
  // too, so the plain QWidget branch has to come last.
  if (object->property(kKey).isValid()) {
    const QString text = textFor(language, object);
    if (auto *action = qobject_cast<QAction *>(object)) {
      action->setText(text);
      action->setIconText(text);
    } else if (auto *menu = qobject_cast<QMenu *>(object)) {
      menu->setTitle(text);
    } else if (auto *button = qobject_cast<QAbstractButton *>(object)) {
      button->setText(text);
    } else if (auto *label = qobject_cast<QLabel *>(object)) {
      label->setText(text);
    } else if (auto *group = qobject_cast<QGroupBox *>(object)) {
      group->setTitle(text);
    } else if (auto *widget = qobject_cast<QWidget *>(object)) {
      if (!setTabText(widget, text))
        widget->setWindowTitle(text);
    }
  }
  // Existing entries are renamed in place and missing ones added; entries beyond the key list stay
  // as they are. A combo with two entries and three keys gets two renamed and one new.
  if (object->property(kItems).isValid()) {
    if (auto *combo = qobject_cast<QComboBox *>(object)) {
      const QStringList keys = object->property(kItems).toStringList();
      for (int i = 0; i < keys.size(); ++i) {
        const QString text = language.ComponentText(keys[i]);
        if (i < combo->count())
          combo->setItemText(i, text);
        else
          combo->addItem(text);
      }
    } else if (auto *list = qobject_cast<QListWidget *>(object)) {
      const QStringList keys = object->property(kItems).toStringList();
      for (int i = 0; i < keys.size(); ++i) {
        const QString text = language.ComponentText(keys[i]);
        if (i < list->count())
          list->item(i)->setText(text);
        else
          list->addItem(text);
      }
    }
  }
  if (object->property(kColumns).isValid()) {
    if (auto *tree = qobject_cast<QTreeWidget *>(object)) {
      const QStringList keys = object->property(kColumns).toStringList();
      QStringList headings;
      for (const QString &key : keys)
        headings << language.TitleText(key);
      // The column count only grows: a tree with five columns and three headings keeps its five
      // columns.
      tree->setColumnCount(std::max(tree->columnCount(), int(headings.size())));
      tree->setHeaderLabels(headings);
    }
  }
}

} // namespace

void setCaptionKey(QObject *object, const QString &key, bool titlesTable) {
  object->setProperty(kKey, key);
  object->setProperty(kTable,
                      titlesTable ? QStringLiteral("titles") : QStringLiteral("components"));
}

void applyCaptions(QWidget *window, Language &language, const QString &where) {
  const bool wasOpen = language.isOpen();
  language.OpenLanguageDb();
  QList<QObject *> objects{window};
  objects += window->findChildren<QObject *>();
  for (QObject *object : objects)
    runLoggedAndGoOn(where, [&] { applyOne(object, language); });
  if (!wasOpen)
    language.CloseLanguageDb();
}

} // namespace quendril
