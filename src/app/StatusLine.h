#pragma once
// Panel 1 of the status bar: what the station is doing now (converting, sending,
// exposures waiting) and short notices about what just happened ("Image filed under
// patient ..."). A state stays until the next one; a notice goes after a while, so
// that a radiographer never reads an hour-old notice as news about the image in hand.
#include <QObject>
#include <QPointer>
#include <QTimer>

class QLabel;

namespace quendril {

class StatusLine : public QObject {
  Q_OBJECT
public:
  /// How long a notice stays unless something newer replaces it.
  static constexpr int kNoticeMs = 20000;

  /// `label` may be null (a window without a status bar): then nothing is shown.
  explicit StatusLine(QLabel *label, QObject *parent = nullptr);

  /// What the station is doing, shown until the next state; an empty state leaves a
  /// notice that is still fresh in place and clears the line otherwise.
  void show(const QString &state);
  /// A notice, shown now and gone after the notice time (back to the state).
  void notify(const QString &notice);
  /// The text on the line now.
  QString text() const;
  void setNoticeTime(int milliseconds) { noticeMs_ = milliseconds; }

private:
  void put(const QString &text);

  QPointer<QLabel> label_;
  QString state_;
  QTimer expiry_;
  int noticeMs_ = kNoticeMs;
};

} // namespace quendril
