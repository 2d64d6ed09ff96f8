/*
 * Runs the clean-up wizard. The user picks an action and a command, Run arms a 100 ms one-shot
 * timer, and the timer's timeout starts the CleanUpRun. The run's status, progress and finished
 * signals feed the text box, the progress bar and runFinished. In automatic mode Form_Load fixes
 * the retention action and arms the timer at once, so the run starts as soon as the dialog's event
 * loop runs. Cancel, Escape and the close box all check whether the run is busy: a running
 * deletion is cancelled instead of the window closing, and closeWhenDone_ lets runFinished close
 * the dialog later.
 */
#include "workday/CleanUpForm.h"

#include "config/Settings.h"
#include "lang/Language.h"
#include "log/Log.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>

namespace quendril {
namespace {

// Sets the object name and returns the same pointer, so a widget is created and named in one
// expression.
template <typename W> W *named(W *widget, const char *name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

} // namespace

CleanUpForm::CleanUpForm(const CleanUpContext &context, bool automatic, QWidget *owner)
    : QDialog(owner), settings_(context.settings), language_(context.language),
      leaveStatus_(context.leaveStatus), automatic_(automatic) {
  setObjectName(QStringLiteral("CleanUpForm"));
  setModal(true);
  // The run is parented to the dialog, so it is destroyed with the form and never outlives the
  // widgets its signals update.
  run_ = new CleanUpRun(context, this);
  lblAction_ = named(new QLabel(this), "lblAction");
  cboAction_ = named(new QComboBox(this), "cboAction");
  lblCommand_ = named(new QLabel(this), "lblCommand");
  cboCommand_ = named(new QComboBox(this), "cboCommand");
  cmdRun_ = named(new QPushButton(this), "cmdRun");
  cmdCancel_ = named(new QPushButton(this), "cmdCancel");
  lblStatus_ = named(new QLabel(this), "lblStatus");
  txtStatus_ = named(new QPlainTextEdit(this), "txtStatus");
  txtStatus_->setReadOnly(true);
  vbprog_ = named(new QProgressBar(this), "vbprog");
  // A 0..1 range with value 0 shows an empty bar until the run reports its first progress.
  vbprog_->setRange(0, 1);
  vbprog_->setValue(0);
  DeleteTimer_.setObjectName(QStringLiteral("DeleteTimer"));
  // The run starts from the timer and not directly, so it begins only once the event loop is
  // running. That leaves Cancel a moment to disarm it before anything is deleted.
  DeleteTimer_.setInterval(100);
  DeleteTimer_.setSingleShot(true);

  auto *grid = new QGridLayout(this);
  grid->addWidget(lblAction_, 0, 0);
  grid->addWidget(cboAction_, 0, 1);
  grid->addWidget(lblCommand_, 1, 0);
  grid->addWidget(cboCommand_, 1, 1);
  grid->addWidget(lblStatus_, 2, 0, Qt::AlignTop);
  grid->addWidget(txtStatus_, 2, 1);
  grid->addWidget(vbprog_, 3, 0, 1, 2);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cmdRun_);
  buttons->addWidget(cmdCancel_);
  grid->addLayout(buttons, 4, 0, 1, 2);

  connect(cmdRun_, &QPushButton::clicked, this, &CleanUpForm::cmdRun_Click);
  connect(cmdCancel_, &QPushButton::clicked, this, &CleanUpForm::cmdCancel_Click);
  connect(&DeleteTimer_, &QTimer::timeout, this, &CleanUpForm::DeleteTimer_Timer);
  connect(run_, &CleanUpRun::statusChanged, txtStatus_, &QPlainTextEdit::setPlainText);
  // The maximum is kept at least 1, so a run reporting a total of 0 never sets a 0..0 range, which
  // QProgressBar draws as a busy indicator. The value is clamped to that maximum: value 7 with
  // maximum 5 shows 5.
  connect(run_, &CleanUpRun::progressChanged, this, [this](int value, int maximum) {
    vbprog_->setRange(0, std::max(1, maximum));
    vbprog_->setValue(std::min(value, vbprog_->maximum()));
  });
  connect(run_, &CleanUpRun::finished, this, &CleanUpForm::runFinished);
  Form_Load();
  resize(460, 320);
}

void CleanUpForm::Form_Load() {
  fillCaptions();
  cboAction_->setCurrentIndex(0);
  cboCommand_->setCurrentIndex(0);
  // In automatic mode Run is disabled so no second start can be armed while the automatic one is
  // pending or running.
  if (automatic_) {
    action_ = CleanUpAction::OlderThanRetention;
    cmdRun_->setEnabled(false);
    DeleteTimer_.start();
  }
}

void CleanUpForm::fillCaptions() {
  const bool wasOpen = language_.isOpen();
  language_.OpenLanguageDb();
  const auto closeAfter = qScopeGuard([&] {
    if (!wasOpen)
      language_.CloseLanguageDb();
  });
  setWindowTitle(language_.ComponentText(QStringLiteral("CleanUpForm.Caption")));
  const QString days = QString::number(retentionDays(settings_.StudyDelete));
  cboAction_->clear();
  // The language keys are numbered from 1 (cboAction.1 up to cboAction.kCleanUpActions), so combo
  // index i-1 holds key i and lines up with the enum order used in cmdRun_Click.
  for (int i = 1; i <= kCleanUpActions; ++i)
    cboAction_->addItem(language_.ComponentText(QStringLiteral("cboAction.%1").arg(i))
                            .replace(QStringLiteral("%days"), days));
  cboCommand_->clear();
  cboCommand_->addItem(language_.ComponentText(QStringLiteral("cboCommand.1")));
  cmdRun_->setText(language_.ComponentText(QStringLiteral("cmdRun")));
  cmdCancel_->setText(language_.ComponentText(QStringLiteral("CleanUpForm.cmdCancel")));
  lblAction_->setText(language_.TitleText(QStringLiteral("lblAction")));
  lblCommand_->setText(language_.TitleText(QStringLiteral("lblCommand")));
  lblStatus_->setText(language_.TitleText(QStringLiteral("lblStatus")));
}

void CleanUpForm::cmdRun_Click() {
  // A click is ignored while a run is going or already armed, so one run is started at most at a
  // time.
  if (run_->busy() || DeleteTimer_.isActive())
    return;
  cmdRun_->setEnabled(false);
  // The combo position maps directly onto CleanUpAction. The clamp keeps an empty combo's -1, or
  // any stray index, inside the enum: -1 becomes 0.
  action_ = CleanUpAction(std::clamp(cboAction_->currentIndex(), 0, kCleanUpActions - 1));
  // The command list has one entry, "delete"; any other entry deletes nothing.
  if (cboCommand_->currentIndex() == 0)
    DeleteTimer_.start();
  else
    cmdRun_->setEnabled(true);
}

void CleanUpForm::DeleteTimer_Timer() {
  DeleteTimer_.stop();
  run_->start(action_);
}

void CleanUpForm::cmdCancel_Click() {
  // While deleting, Cancel only asks the run to stop, and the dialog stays open to show what was
  // done.
  if (run_->busy()) {
    run_->cancel();
    return;
  }
  // Disarming an armed timer means nothing gets deleted. The manual wizard then stays open for
  // another try, while the automatic one has nothing left to offer and closes.
  if (DeleteTimer_.isActive()) {
    // Not started yet: nothing is deleted.
    DeleteTimer_.stop();
    cmdRun_->setEnabled(true);
    if (!automatic_)
      return;
  }
  QDialog::reject();
}

void CleanUpForm::runFinished() {
  cmdRun_->setEnabled(true);
  // The window closes after a run only when a close was requested during it, or when the
  // AutoDelete setting is 1. Otherwise it stays open with Run enabled again.
  if (closeWhenDone_ || settings_.AutoDelete == 1) {
    // Nobody may be at the screen when the window goes: what the run did stays in the
    // log and on the main window's status line.
    const QString status = run_->statusText();
    log::LogError(0,
                  QStringLiteral("Clean-up finished: ") +
                      QString(status).replace(QLatin1Char('\n'), QStringLiteral(" / ")),
                  QStringLiteral("CleanUpForm DeleteTimer"));
    if (leaveStatus_)
      leaveStatus_(QString(status).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    accept();
  }
}

void CleanUpForm::reject() {
  // The timer is stopped first, so a run that is armed but not yet started can never begin after
  // the close.
  DeleteTimer_.stop();
  if (run_->busy()) {
    run_->cancel();
    closeWhenDone_ = true;
    return;
  }
  QDialog::reject();
}

void CleanUpForm::closeEvent(QCloseEvent *event) {
  // The close box during a run is refused, and reject() cancels the run and marks the dialog to
  // close once finished arrives.
  if (run_->busy()) {
    event->ignore();
    reject();
    return;
  }
  QDialog::closeEvent(event);
}

} // namespace quendril
