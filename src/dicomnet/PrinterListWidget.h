#pragma once
// The printer list of the options dialog: `lvPrinter` (name, IP, port, AET, film size,
// bit depth, magnification) with "Add...", "Edit..." and "Delete". A component the
// options dialog hosts; the work is done by PrinterList.
#include "dicomnet/EditPrinterForm.h"
#include "dicomnet/PrinterList.h"

#include <QWidget>
#include <functional>

class QPushButton;
class QTreeWidget;

namespace quendril {

class Language;
class MessageService;

class PrinterListWidget : public QWidget {
  Q_OBJECT
public:
  PrinterListWidget(PrinterSettings &settings, Language &language, MessageService &messages,
                    QWidget *parent = nullptr);

  QTreeWidget *lvPrinter = nullptr;
  QPushButton *cmdAdd = nullptr;
  QPushButton *cmdEdit = nullptr;
  QPushButton *cmdDelete = nullptr;

  /// Runs the editor modally; tests replace it to fill the fields and press a button.
  std::function<int(EditPrinterForm &)> runEditor = [](EditPrinterForm &f) { return f.exec(); };

  void cmdAdd_Click();
  void cmdEdit_Click();
  void cmdDelete_Click();

  const PrinterList &list() const { return list_; }

private:
  void fillTexts();
  void showRows(int select);
  int selectedRow() const;

  PrinterSettings &settings_;
  Language &language_;
  MessageService &messages_;
  PrinterList list_;
  PrinterEntry record_; ///< shared with the editor while it is open
};

} // namespace quendril
