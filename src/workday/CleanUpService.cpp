/*
 * Opens the clean-up dialogs one at a time. open_ is set while a dialog runs and cleared by a
 * scope guard on every return, so a menu or station request made while a modal dialog is showing
 * is ignored. The context is fetched fresh for each dialog, and runner_ shows it, using
 * QDialog::exec unless a test replaced it.
 */
#include "workday/CleanUpService.h"

#include "config/Settings.h"
#include "workday/CleanRequestForm.h"
#include "workday/CleanUpForm.h"

#include <QScopeGuard>

namespace quendril {

CleanUpService::CleanUpService(std::function<CleanUpContext()> context, QWidget *owner)
    : QObject(owner), context_(std::move(context)), owner_(owner),
      runner_([](QDialog &dialog) { return dialog.exec(); }) {
  setObjectName(QStringLiteral("CleanUpService"));
}

void CleanUpService::openWizard() {
  if (open_)
    return;
  open_ = true;
  const auto closed = qScopeGuard([this] { open_ = false; });
  showCleanUp(false);
}

void CleanUpService::offer(bool askFirst) {
  if (open_)
    return;
  open_ = true;
  const auto closed = qScopeGuard([this] { open_ = false; });
  if (!askFirst) {
    showCleanUp(true);
    return;
  }
  CleanRequestForm::Choice choice = CleanRequestForm::Choice::Exit;
  {
    // The request dialog lives in its own block, so it is destroyed before the wizard opens; only
    // its choice is kept.
    const CleanUpContext ctx = context_();
    CleanRequestForm request(ctx.language, ctx.settings.StudyDelete, owner_);
    runner_(request);
    choice = request.choice();
  }
  // Exit, which includes a request closed without a button, opens no clean-up at all.
  if (choice == CleanRequestForm::Choice::AutoDelete)
    showCleanUp(true);
  else if (choice == CleanRequestForm::Choice::Wizard)
    showCleanUp(false);
}

void CleanUpService::showCleanUp(bool automatic) {
  CleanUpForm form(context_(), automatic, owner_);
  runner_(form);
}

} // namespace quendril
