#pragma once
// The status bar by its panels. The first tells what the station is doing now
// (converting, sending, exposures waiting) and short notices about what just happened
// ("Image filed under patient ..."): a state stays until the next one; a notice goes
// after a while, so that a radiographer never reads an hour-old notice as news about
// the image in hand. The others show the open study's image count, the exposure index
// of the image on display and the station's own notice (a demo or service station).
#include <QObject>
#include <QPointer>
#include <QTimer>

class QLabel;

namespace quendril {

/// The labels of the status bar's panels; any may be null (no status bar).
struct StatusPanels {
  QLabel *activity = nullptr;   ///< states and notices
  QLabel *imageCount = nullptr; ///< images of the open study
  QLabel *exposure = nullptr;   ///< exposure index of the image on display
  QLabel *station = nullptr;    ///< the station's own notice
};

class StatusLine : public QObject {
  Q_OBJECT
public:
  /// How long a notice stays unless something newer replaces it.
  static constexpr int kNoticeMs = 20000;

  /// A panel that is null (a window without a status bar) shows nothing.
  explicit StatusLine(const StatusPanels &panels, QObject *parent = nullptr);

  /// What the station is doing, shown until the next state; an empty state leaves a
  /// notice that is still fresh in place and clears the line otherwise.
  void show(const QString &state);
  /// A notice, shown now and gone after the notice time (back to the state).
  void notify(const QString &notice);
  /// The text on the line now.
  QString text() const;
  void setNoticeTime(int milliseconds) { noticeMs_ = milliseconds; }

  /// "N images" of the open study.
  void showImageCount(const QString &text);
  /// The exposure index of the image on display.
  void showExposure(const QString &text);
  /// The station's notice from its branding (empty on an ordinary station).
  void showStationNotice(const QString &text);

private:
  void put(const QString &text);

  QPointer<QLabel> label_;
  QPointer<QLabel> imageCount_;
  QPointer<QLabel> exposure_;
  QPointer<QLabel> station_;
  QString state_;
  QTimer expiry_;
  int noticeMs_ = kNoticeMs;
};

} // namespace quendril
