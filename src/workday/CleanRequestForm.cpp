/*
 * Shows a modal request that asks whether to delete old images automatically, open the clean-up
 * wizard, or delete nothing now. The constructor lays out three buttons beside their wrapped
 * explanation labels, fills every text from the language database through Form_Load, and wires
 * each button to a handler that records a Choice before closing. The caller reads choice() after
 * the dialog returns. If the dialog is closed without a button, for example with Escape, it keeps
 * the default Exit.
 */
#include "workday/CleanRequestForm.h"

#include "lang/Language.h"
#include "records/CleanUpSelection.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>

namespace quendril {

CleanRequestForm::CleanRequestForm(Language &language, int studyDeleteWeeks, QWidget *owner)
    : QDialog(owner) {
  setObjectName(QStringLiteral("CleanRequestForm"));
  setModal(true);
  auto button = [this](const char *name) {
    auto *b = new QPushButton(this);
    b->setObjectName(QString::fromLatin1(name));
    return b;
  };
  auto label = [this](const char *name) {
    auto *l = new QLabel(this);
    l->setObjectName(QString::fromLatin1(name));
    l->setWordWrap(true);
    return l;
  };
  cmdAutoDelete_ = button("cmdAutoDelete");
  cmdWizard_ = button("cmdWizard");
  cmdExit_ = button("cmdExit");
  lblAutoDeleteInfo_ = label("lblAutoDeleteInfo");
  lblCleanUpWizardInfo_ = label("lblCleanUpWizardInfo");
  lblCancelInfo_ = label("lblCancelInfo");
  auto *grid = new QGridLayout(this);
  grid->addWidget(cmdAutoDelete_, 0, 0);
  grid->addWidget(lblAutoDeleteInfo_, 0, 1);
  grid->addWidget(cmdWizard_, 1, 0);
  grid->addWidget(lblCleanUpWizardInfo_, 1, 1);
  grid->addWidget(cmdExit_, 2, 0);
  grid->addWidget(lblCancelInfo_, 2, 1);
  // Only the label column stretches, so the buttons keep their natural width and any extra width
  // goes to the wrapped explanations.
  grid->setColumnStretch(1, 1);
  connect(cmdAutoDelete_, &QPushButton::clicked, this, &CleanRequestForm::cmdAutoDelete_Click);
  connect(cmdWizard_, &QPushButton::clicked, this, &CleanRequestForm::cmdWizard_Click);
  connect(cmdExit_, &QPushButton::clicked, this, &CleanRequestForm::cmdExit_Click);
  // The texts are filled only after every widget exists, because Form_Load writes straight into
  // the button and label fields.
  Form_Load(language, studyDeleteWeeks);
  resize(460, 180);
}

void CleanRequestForm::Form_Load(Language &language, int studyDeleteWeeks) {
  // The language database is left as it was found. If it was already open it stays open; if this
  // call opened it, the guard closes it on every return, including an exception thrown by a text
  // lookup.
  const bool wasOpen = language.isOpen();
  language.OpenLanguageDb();
  const auto closeAfter = qScopeGuard([&] {
    if (!wasOpen)
      language.CloseLanguageDb();
  });
  setWindowTitle(language.ComponentText(QStringLiteral("CleanRequestForm.Caption")));
  cmdAutoDelete_->setText(language.ComponentText(QStringLiteral("cmdAutoDelete")));
  cmdWizard_->setText(language.ComponentText(QStringLiteral("cmdWizard")));
  cmdExit_->setText(language.ComponentText(QStringLiteral("CleanRequestForm.cmdExit")));
  // The %days placeholder in the translated text is replaced by the day count that retentionDays
  // derives from the weeks setting.
  lblAutoDeleteInfo_->setText(
      language.TitleText(QStringLiteral("lblAutoDeleteInfo"))
          .replace(QStringLiteral("%days"), QString::number(retentionDays(studyDeleteWeeks))));
  lblCleanUpWizardInfo_->setText(language.TitleText(QStringLiteral("lblCleanUpWizardInfo")));
  lblCancelInfo_->setText(language.TitleText(QStringLiteral("lblCancelInfo")));
}

void CleanRequestForm::cmdAutoDelete_Click() {
  choice_ = Choice::AutoDelete;
  // Both deleting choices accept the dialog, while Exit rejects it, so exec's result alone tells
  // deleting from not deleting; choice_ tells the two deleting choices apart.
  accept();
}

void CleanRequestForm::cmdWizard_Click() {
  choice_ = Choice::Wizard;
  accept();
}

void CleanRequestForm::cmdExit_Click() {
  choice_ = Choice::Exit;
  reject();
}

} // namespace quendril
