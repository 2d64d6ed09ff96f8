#pragma once
// The small request shown before a clean-up the station would start by itself (at
// exit, on low disk space): delete the old images automatically, choose in the
// clean-up wizard, or delete nothing now.
#include <QDialog>

class QLabel;
class QPushButton;

namespace quendril {

class Language;

class CleanRequestForm : public QDialog {
  Q_OBJECT
public:
  enum class Choice { Exit, AutoDelete, Wizard };

  /// `studyDeleteWeeks` names the retention period in the automatic choice's label.
  CleanRequestForm(Language &language, int studyDeleteWeeks, QWidget *owner);

  Choice choice() const { return choice_; }

  void cmdAutoDelete_Click();
  void cmdWizard_Click();
  void cmdExit_Click();

private:
  void Form_Load(Language &language, int studyDeleteWeeks);

  Choice choice_ = Choice::Exit;
  QPushButton *cmdAutoDelete_ = nullptr;
  QPushButton *cmdWizard_ = nullptr;
  QPushButton *cmdExit_ = nullptr;
  QLabel *lblAutoDeleteInfo_ = nullptr;
  QLabel *lblCleanUpWizardInfo_ = nullptr;
  QLabel *lblCancelInfo_ = nullptr;
};

} // namespace quendril
