#pragma once
// The small modeless window that shows the progress of a batch of images (sending,
// importing files): a bar with the share of images done as a whole percentage.
#include <QDialog>

class QProgressBar;

namespace quendril {

class Language;

/// The bar text after `done` of `total` images: the percentage rounded to the nearest
/// whole number (halves to the even neighbour), then " %".
QString progressText(int done, int total);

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
  /// What the bar shows ("0 %" at the start).
  QString text() const;

private:
  QProgressBar *pbProgress_ = nullptr;
};

} // namespace quendril
