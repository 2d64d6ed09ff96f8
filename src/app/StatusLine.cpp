#include "app/StatusLine.h"

#include <QLabel>

namespace quendril {

StatusLine::StatusLine(QLabel *label, QObject *parent) : QObject(parent), label_(label) {
  expiry_.setSingleShot(true);
  connect(&expiry_, &QTimer::timeout, this, [this] { put(state_); });
}

void StatusLine::show(const QString &state) {
  state_ = state;
  if (state.isEmpty() && expiry_.isActive())
    return;
  expiry_.stop();
  put(state);
}

void StatusLine::notify(const QString &notice) {
  put(notice);
  expiry_.start(noticeMs_);
}

QString StatusLine::text() const {
  return label_ ? label_->text() : QString();
}

void StatusLine::put(const QString &text) {
  if (!label_)
    return;
  label_->setText(text);
  // Intake and import run without the event loop turning in between: shown at once.
  label_->repaint();
}

} // namespace quendril
