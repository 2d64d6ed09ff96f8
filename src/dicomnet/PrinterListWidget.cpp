/*
 * Shows the PrinterList rows in a seven-column tree with Add, Edit and Delete buttons, and hands
 * each command to PrinterList. The editor form and the list share record_: the editor fills it,
 * and UpdatePrinterList copies it into a row and empties its name. After every change the tree is
 * rebuilt from the rows, and a row is selected again.
 */
#include "dicomnet/PrinterListWidget.h"

#include "lang/Language.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScopeGuard>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace quendril {

PrinterListWidget::PrinterListWidget(PrinterSettings &settings, Language &language,
                                     MessageService &messages, QWidget *parent)
    : QWidget(parent), settings_(settings), language_(language), messages_(messages),
      list_(settings) {
  setObjectName(QStringLiteral("picPrinter"));
  lvPrinter = new QTreeWidget(this);
  lvPrinter->setObjectName(QStringLiteral("lvPrinter"));
  lvPrinter->setRootIsDecorated(false);
  lvPrinter->setColumnCount(7);
  lvPrinter->setSelectionMode(QAbstractItemView::SingleSelection);
  lvPrinter->setAllColumnsShowFocus(true);
  cmdAdd = new QPushButton(this);
  cmdAdd->setObjectName(QStringLiteral("cmdAdd"));
  cmdEdit = new QPushButton(this);
  cmdEdit->setObjectName(QStringLiteral("cmdEdit"));
  cmdDelete = new QPushButton(this);
  cmdDelete->setObjectName(QStringLiteral("cmdDelete"));
  auto *buttons = new QHBoxLayout;
  buttons->addWidget(cmdAdd);
  buttons->addWidget(cmdEdit);
  buttons->addWidget(cmdDelete);
  buttons->addStretch();
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(lvPrinter);
  layout->addLayout(buttons);
  fillTexts();

  list_.load();
  // -1 selects no row.
  showRows(-1);
  connect(cmdAdd, &QPushButton::clicked, this, &PrinterListWidget::cmdAdd_Click);
  connect(cmdEdit, &QPushButton::clicked, this, &PrinterListWidget::cmdEdit_Click);
  connect(cmdDelete, &QPushButton::clicked, this, &PrinterListWidget::cmdDelete_Click);
  connect(lvPrinter, &QTreeWidget::itemDoubleClicked, this, &PrinterListWidget::cmdEdit_Click);
}

void PrinterListWidget::fillTexts() {
  const bool wasOpen = language_.isOpen();
  language_.OpenLanguageDb();
  // The language database is closed again only if this call opened it, even when a lookup throws.
  const auto closeAfter = qScopeGuard([&] {
    if (!wasOpen)
      language_.CloseLanguageDb();
  });
  QStringList headings;
  for (int i = 1; i <= 7; ++i)
    headings << language_.TitleText(QStringLiteral("lvPrinter.Column_%1").arg(i));
  lvPrinter->setHeaderLabels(headings);
  cmdAdd->setText(language_.ComponentText(QStringLiteral("cmdAdd")));
  cmdEdit->setText(language_.ComponentText(QStringLiteral("cmdEdit")));
  cmdDelete->setText(language_.ComponentText(QStringLiteral("OptionForm.cmdDelete")));
}

void PrinterListWidget::showRows(int select) {
  lvPrinter->clear();
  for (const PrinterRow &r : list_.rows())
    lvPrinter->addTopLevelItem(new QTreeWidgetItem(
        QStringList{r.name, r.ip, r.port, r.aet, r.filmSize, r.bit, r.magnification}));
  // An index outside the rows, such as -1, leaves no item current.
  if (select >= 0 && select < lvPrinter->topLevelItemCount())
    lvPrinter->setCurrentItem(lvPrinter->topLevelItem(select));
}

int PrinterListWidget::selectedRow() const {
  QTreeWidgetItem *item = lvPrinter->currentItem();
  // A current item that is no longer selected counts as no selection and gives -1.
  return item && item->isSelected() ? lvPrinter->indexOfTopLevelItem(item) : -1;
}

void PrinterListWidget::cmdAdd_Click() {
  EditPrinterForm editor(EditPrinterForm::Mode::Add, record_, PrinterRow{}, list_.names(),
                         settings_, language_, messages_, this);
  runEditor(editor);
  // An empty name after the editor means it was cancelled. The row is appended only after this
  // check, so no empty row needs dropping.
  if (record_.name.isEmpty())
    return; // cancelled: no row
  const int row = list_.appendRow();
  list_.UpdatePrinterList(row, record_, true);
  showRows(row);
}

void PrinterListWidget::cmdEdit_Click() {
  const int row = selectedRow();
  if (row < 0)
    return;
  QStringList others = list_.names();
  // The row's own name is left out, so only the other printers' names reach the editor.
  others.removeAt(row);
  EditPrinterForm editor(EditPrinterForm::Mode::Edit, record_, list_.rows().at(row), others,
                         settings_, language_, messages_, this);
  runEditor(editor);
  // This runs after a cancel too: with record_'s name empty, the row stays and only KeyNames is
  // rewritten.
  list_.UpdatePrinterList(row, record_, true);
  showRows(row);
}

void PrinterListWidget::cmdDelete_Click() {
  const int row = selectedRow();
  if (row < 0)
    return;
  list_.remove(row);
  // The selection stays at the same index or moves to the new last row. Deleting the last of three
  // rows (index 2) selects index 1, and deleting the only row selects none.
  showRows(std::min(row, int(list_.rows().size()) - 1));
}

} // namespace quendril
