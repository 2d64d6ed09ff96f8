#include "dicomnet/TransferForm.h"

#include "lang/Language.h"

#include <QApplication>
#include <QProgressBar>
#include <QVBoxLayout>

#include <cmath>

namespace quendril {

QString progressText(int done, int total) {
  if (total <= 0)
    return QStringLiteral("0 %");
  // The share per image first, as a real number, then times the images done.
  const double percent = (100.0 / double(total)) * double(done);
  return QString::number(qint64(std::nearbyint(percent))) + QStringLiteral(" %");
}

TransferForm::TransferForm(Language &language, const QString &captionKey, int total, QWidget *owner)
    : QDialog(owner) {
  setObjectName(QStringLiteral("TransferForm"));
  setModal(false);
  setWindowTitle(language.ComponentText(captionKey));
  pbProgress_ = new QProgressBar(this);
  pbProgress_->setObjectName(QStringLiteral("pbProgress"));
  pbProgress_->setRange(0, std::max(1, total));
  pbProgress_->setValue(0);
  pbProgress_->setFormat(QStringLiteral("0 %"));
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(pbProgress_);
  resize(360, 60);
}

void TransferForm::UpdateProgress() {
  pbProgress_->setValue(std::min(pbProgress_->value() + 1, pbProgress_->maximum()));
  pbProgress_->setFormat(progressText(pbProgress_->value(), pbProgress_->maximum()));
  // Let the bar repaint between images of a long batch; no input is taken here.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

int TransferForm::value() const {
  return pbProgress_->value();
}
int TransferForm::maximum() const {
  return pbProgress_->maximum();
}
QString TransferForm::text() const {
  return pbProgress_->format();
}

} // namespace quendril
