#pragma once
// The clean-up of old studies as the workstation offers it: the wizard from the menu,
// and the clean-up the station starts by itself at exit or on low disk space, either
// after the request dialog or at once in automatic mode. One clean-up is open at a
// time; an offer while one is open is ignored.
#include "records/CleanUpRun.h"

#include <QObject>
#include <functional>

class QDialog;
class QWidget;

namespace quendril {

class CleanUpService : public QObject {
  Q_OBJECT
public:
  /// `context` gives what each clean-up works with, read when it starts (the settings
  /// are loaded after the window is built). Dialogs are owned by `owner`, modal to it.
  CleanUpService(std::function<CleanUpContext()> context, QWidget *owner);

  /// The menu's "CleanUp Wizard...": the wizard, not in automatic mode.
  void openWizard();
  /// The station's own clean-up: with `askFirst` the request dialog decides, else the
  /// automatic clean-up runs.
  void offer(bool askFirst);
  bool isOpen() const { return open_; }

  /// Shows a modal dialog and returns when it is closed (QDialog::exec; tests drive it).
  using DialogRunner = std::function<int(QDialog &)>;
  void setDialogRunner(DialogRunner runner) { runner_ = std::move(runner); }

private:
  void showCleanUp(bool automatic);

  std::function<CleanUpContext()> context_;
  QWidget *owner_;
  DialogRunner runner_;
  bool open_ = false;
};

} // namespace quendril
