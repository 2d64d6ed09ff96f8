#pragma once
// The clean-up wizard: what to delete (cboAction), how (cboCommand), Run and Cancel,
// the status text and the progress bar. The deletion itself is a CleanUpRun, started
// by the one-shot DeleteTimer. In automatic mode the images older than the retention
// period are deleted at once, without any input.
#include "records/CleanUpRun.h"

#include <QDialog>
#include <QTimer>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace quendril {

class CleanUpForm : public QDialog {
  Q_OBJECT
public:
  CleanUpForm(const CleanUpContext &context, bool automatic, QWidget *owner);

  CleanUpRun &run() { return *run_; }
  bool automatic() const { return automatic_; }

  void cmdRun_Click();
  void cmdCancel_Click();

  /// Escape and the close box: while images are being deleted, the deletion stops
  /// after the current step and the wizard closes when its closing steps are done.
  void reject() override;

protected:
  void closeEvent(QCloseEvent *event) override;

private:
  void Form_Load();
  void fillCaptions();
  void DeleteTimer_Timer();
  void runFinished();

  const Settings &settings_;
  Language &language_;
  std::function<void(const QString &)> leaveStatus_;
  bool automatic_;
  CleanUpRun *run_ = nullptr;
  CleanUpAction action_ = CleanUpAction::OlderThanRetention;
  bool closeWhenDone_ = false;

  QLabel *lblAction_ = nullptr;
  QComboBox *cboAction_ = nullptr;
  QLabel *lblCommand_ = nullptr;
  QComboBox *cboCommand_ = nullptr;
  QPushButton *cmdRun_ = nullptr;
  QPushButton *cmdCancel_ = nullptr;
  QLabel *lblStatus_ = nullptr;
  QPlainTextEdit *txtStatus_ = nullptr;
  QProgressBar *vbprog_ = nullptr;
  QTimer DeleteTimer_;
};

} // namespace quendril
