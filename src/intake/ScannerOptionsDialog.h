#pragma once
// The workstation's own dialog of an image source's options ("with user interface"):
// a form built from the device's option list, whatever the device. Switches become
// check boxes, numbers with limits spin boxes, lists of values drop-down lists, free
// texts line edits, actions buttons; options the device groups are grouped alike.
// Every change goes to the device at once, and the form is rebuilt when the device
// reports that other options changed with it (another mode shows other settings).
//
// OK takes the picture, Cancel ends the acquisition without a file and without a
// message. The dialog's object name is "ScannerOptionsForm"; each field is named after
// its option ("mode", "resolution"), so the form can be driven without a person.
#include "intake/SaneOptions.h"

#include <QDialog>
#include <QList>

class QFormLayout;
class QVBoxLayout;
class QWidget;

namespace quendril {

class Language;

class ScannerOptionsDialog : public QDialog {
  Q_OBJECT
public:
  /// `language` gives the button captions; may be null (standard captions).
  ScannerOptionsDialog(ScannerOptions &options, Language *language, QWidget *parent = nullptr);

  /// Rebuilds the form from the device's current options and values.
  void rebuild();

private:
  QWidget *fieldFor(const ScannerOption &option);
  void apply(const ScannerOption &option, const QVariant &value);

  ScannerOptions &options_;
  QWidget *form_ = nullptr;
  QVBoxLayout *formLayout_ = nullptr;
  bool rebuildPending_ = false;
};

} // namespace quendril
