#pragma once
// The printer editor: one printer entry, added or edited. It writes the entry into the
// settings store itself and hands the record back filled only when OK succeeded.
#include "dicomnet/PrinterList.h"

#include <QDialog>
#include <QStringList>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace quendril {

class Language;
class MessageService;

class EditPrinterForm : public QDialog {
  Q_OBJECT
public:
  enum class Mode { Add, Edit };

  /// `record` is shared with the printer list: its name is emptied now and filled
  /// again by a successful OK. `selected` is the row being edited (Edit mode);
  /// `otherNames` are the names of the other printers, which a name must not repeat.
  EditPrinterForm(Mode mode, PrinterEntry &record, const PrinterRow &selected,
                  const QStringList &otherNames, PrinterSettings &settings, Language &language,
                  MessageService &messages, QWidget *parent = nullptr);

  QLineEdit *txtName = nullptr;
  QLineEdit *txtIP = nullptr;
  QLineEdit *txtPort = nullptr;
  QLineEdit *txtAET = nullptr;
  QComboBox *cboFilmSize = nullptr;
  QComboBox *cboBit = nullptr;
  QComboBox *cboMagnification = nullptr;
  QPushButton *cmdOK = nullptr;
  QPushButton *cmdCancel = nullptr;

  /// OK: checks the fields, marks each unusable one red and saves nothing then;
  /// otherwise writes the entry, fills the record and closes. True when saved.
  bool cmdOK_Click();

  /// The back colours of the text boxes (red 0x0000FF for a field to fill in).
  static const QColor kWhite;
  static const QColor kRed;

private:
  void fillTexts();
  void markRed(QLineEdit *field);

  PrinterEntry &record_;
  QStringList otherNames_;
  PrinterSettings &settings_;
  Language &language_;
  MessageService &messages_;
};

} // namespace quendril
