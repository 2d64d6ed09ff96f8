#pragma once
// The quick patient ID of the measurement run: one box that takes an ID from a
// keypad or from dictation software ("EINS", "ZWEI" ... "FALSCH"), and OK, which
// registers a patient under that ID.
#include "patient/PatientDialogSite.h"
#include "records/PatientEntry.h"

#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quendril {

class Language;

class QuickIdForm : public QDialog {
  Q_OBJECT
public:
  /// `lastId`: the ID confirmed the last time (empty at first), shown fully selected.
  /// `confirmed`: runs with the digits when OK is pressed on a non-empty box.
  QuickIdForm(Language &language, const QString &lastId,
              std::function<void(const QString &)> confirmed, QWidget *parent = nullptr);

  QLineEdit *box() const { return txtID_; }
  /// The digits accepted so far (what the box shows).
  QString accepted() const { return accepted_; }
  /// The ID confirmed by OK; the caller shows it again the next time.
  QString confirmedId() const { return confirmedId_; }

  void cmdOK_Click();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void txtID_Change(const QString &text);
  void showAccepted();

  QLineEdit *txtID_ = nullptr;
  QLabel *lblID_ = nullptr;
  QPushButton *cmdOK_ = nullptr;
  std::function<void(const QString &)> confirmed_;
  QString accepted_;
  QString confirmedId_;
  bool ownChange_ = false;
};

/// The quick ID registered as the patient dialog would with the ID as both names,
/// born 1 January 2000, sex "M".
ApplyResult registerQuickIdPatient(PatientDialogSite &site, const QString &digits);

} // namespace quendril
