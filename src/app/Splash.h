#pragma once
// The splash window shown while the main window loads: program title, version,
// notice line and, when present, the logo "icons/logo.bmp".
#include <QWidget>

class QLabel;

namespace quendril {

struct Station;

/// Reads "Forms/Splash.ini" into the station: program title, icon path (cleared when
/// the file does not exist) and notice line.
void readBranding(Station &station);

class SplashWindow : public QWidget {
  Q_OBJECT
public:
  explicit SplashWindow(Station &station, QWidget *parent = nullptr);

  QLabel *productLabel(int index) const { return index == 0 ? lblProduct0_ : lblProduct1_; }
  QLabel *logo() const { return logo_; }

private:
  QLabel *lblProduct0_ = nullptr;
  QLabel *lblProduct1_ = nullptr;
  QLabel *lblNotice_ = nullptr;
  QLabel *lblVersion_ = nullptr;
  QLabel *logo_ = nullptr;
};

} // namespace quendril
