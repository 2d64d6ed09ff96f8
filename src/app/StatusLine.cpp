/*
 * Drives the status bar's labels. `show` records the current state. `notify` puts up a notice and
 * starts a single-shot timer, and when it fires the recorded state returns. The labels are held as
 * `QPointer`, so a label that has been destroyed is skipped rather than written to.
 */
#include "app/StatusLine.h"

#include <QLabel>

namespace quendril {

namespace {

void setPanel(QLabel *panel, const QString &text) {
  if (panel)
    panel->setText(text);
}

} // namespace

StatusLine::StatusLine(const StatusPanels &panels, QObject *parent)
    : QObject(parent), label_(panels.activity), imageCount_(panels.imageCount),
      exposure_(panels.exposure), station_(panels.station) {
  expiry_.setSingleShot(true);
  // At expiry the last recorded state, possibly empty, replaces the notice.
  connect(&expiry_, &QTimer::timeout, this, [this] { put(state_); });
}

void StatusLine::show(const QString &state) {
  state_ = state;
  // The state is recorded even when the notice stays, so the timer later brings it up.
  if (state.isEmpty() && expiry_.isActive())
    return;
  // Stopping the timer keeps an older notice's expiry from overwriting this state.
  expiry_.stop();
  put(state);
}

void StatusLine::notify(const QString &notice) {
  put(notice);
  expiry_.start(noticeMs_);
}

void StatusLine::showImageCount(const QString &text) {
  setPanel(imageCount_, text);
}

void StatusLine::showExposure(const QString &text) {
  setPanel(exposure_, text);
}

void StatusLine::showStationNotice(const QString &text) {
  setPanel(station_, text);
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
