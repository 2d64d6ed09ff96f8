#pragma once
// The small modeless window that shows the progress of a batch of images (sending,
// importing files).
#include <QDialog>

class QProgressBar;

namespace quendril {

class Language;

class TransferForm : public QDialog {
  Q_OBJECT
public:
  /// `captionKey` names the window title in the language tables
  /// ("TransferForm.Caption" for sending, "TransferForm.Import" for importing).
  TransferForm(Language &language, const QString &captionKey, int total, QWidget *owner);

  /// Advances the bar by one image.
  void UpdateProgress();
  int value() const;
  int maximum() const;

private:
  QProgressBar *pbProgress_ = nullptr;
};

} // namespace quendril
