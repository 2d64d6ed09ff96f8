/*
 * A modal dialog with one ID box whose text is always reset to an accepted value. Every edit the
 * user makes goes through quickIdAfterChange, and the result is written back. A key filter lets
 * only digits, editing keys and the correction keys reach the box. OK hands the digits to the
 * caller's callback, and registerQuickIdPatient then files a new patient through the site's
 * patient rules.
 */
#include "patient/QuickIdForm.h"

#include "config/Settings.h"
#include "lang/Language.h"
#include "patient/FieldEditForm.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quendril {

QuickIdForm::QuickIdForm(Language &language, const QString &lastId,
                         std::function<void(const QString &)> confirmed, QWidget *parent)
    : QDialog(parent), confirmed_(std::move(confirmed)), accepted_(lastId) {
  setObjectName(QStringLiteral("jrNewPatient"));
  setModal(true);
  lblID_ = new QLabel(this);
  lblID_->setObjectName(QStringLiteral("lblID"));
  txtID_ = new QLineEdit(this);
  txtID_->setObjectName(QStringLiteral("txtID"));
  txtID_->installEventFilter(this);
  lblID_->setBuddy(txtID_);
  cmdOK_ = new QPushButton(this);
  cmdOK_->setObjectName(QStringLiteral("cmdOK"));
  cmdOK_->setDefault(true);
  connect(cmdOK_, &QPushButton::clicked, this, &QuickIdForm::cmdOK_Click);
  connect(txtID_, &QLineEdit::textChanged, this, &QuickIdForm::txtID_Change);

  auto *row = new QHBoxLayout;
  row->addWidget(lblID_);
  row->addWidget(txtID_, 1);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addWidget(cmdOK_, 0, Qt::AlignRight);

  setWindowTitle(language.ComponentText(QStringLiteral("jrNewPatient.Caption")));
  lblID_->setText(language.TitleText(QStringLiteral("jrNewPatient.lblID")));
  cmdOK_->setText(language.ComponentText(QStringLiteral("jrNewPatient.cmdOK")));

  showAccepted();
  // This comes after showAccepted because moving the cursor there drops any selection.
  txtID_->selectAll(); // the next ID replaces the last one
}

void QuickIdForm::showAccepted() {
  // setText emits textChanged, which would call txtID_Change again; this flag makes that call
  // return at once.
  ownChange_ = true;
  if (txtID_->text() != accepted_)
    txtID_->setText(accepted_);
  txtID_->setCursorPosition(int(accepted_.size()));
  ownChange_ = false;
}

void QuickIdForm::txtID_Change(const QString &text) {
  if (ownChange_)
    return;
  // The edited text is judged against the last accepted value and the box is reset to the result,
  // so the box shows nothing but accepted_.
  accepted_ = quickIdAfterChange(text, accepted_);
  showAccepted();
}

bool QuickIdForm::eventFilter(QObject *watched, QEvent *event) {
  if (watched != txtID_ || event->type() != QEvent::KeyPress)
    return QDialog::eventFilter(watched, event);
  const auto *key = static_cast<QKeyEvent *>(event);
  const QString text = key->text();
  if (key->key() == Qt::Key_Backspace || text.isEmpty() || !text.at(0).isPrint())
    return false; // backspace, Enter, Escape, Tab and the arrows work as usual
  const QChar c = text.at(0);
  if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
    return false;
  // Chopping goes through setText, so the shorter text also passes through txtID_Change. For
  // example, "123" becomes "12" with the cursor after the 2.
  if (c == QLatin1Char(',') || c == QLatin1Char('*')) {
    // The keypad's "," and "*" are the correction keys.
    QString shown = txtID_->text();
    if (!shown.isEmpty()) {
      shown.chop(1);
      txtID_->setText(shown);
    }
    txtID_->setCursorPosition(int(txtID_->text().size()));
  }
  // Every other printable key, letters included, is swallowed.
  return true;
}

void QuickIdForm::cmdOK_Click() {
  const QString digits = txtID_->text();
  // An empty box leaves the dialog open and the callback is not run.
  if (digits.isEmpty())
    return;
  if (confirmed_)
    confirmed_(digits);
  confirmedId_ = digits;
  accept();
}

ApplyResult registerQuickIdPatient(PatientDialogSite &site, const QString &digits) {
  // No exposure command is given, and the entry lives only for this one apply.
  const std::unique_ptr<PatientEntry> entry = site.makeEntry(PatientEntryMode::New, {});
  return entry->apply(quickIdFields(digits, site.settings().Language));
}

} // namespace quendril
