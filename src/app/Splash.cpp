/*
 * Reads the splash branding from the "Layout" section of the station's splash ini and builds the
 * splash window from it. `readBranding` fills the station's program title, notice line and icon
 * path. `SplashWindow` builds a fixed 560 by 320 frameless, always-on-top window from those
 * fields, so `readBranding` has to run before the window is made. Labels are placed at fixed pixel
 * positions, and the optional logo is placed by its right and bottom edges, measured in twips.
 */
#include "app/Splash.h"

#include "app/Station.h"
#include "config/IniFile.h"
#include "config/Twips.h"

#include <QFileInfo>
#include <QFont>
#include <QLabel>
#include <QPixmap>

namespace quendril {
namespace {

const QString kLayout = QStringLiteral("Layout");

} // namespace

void readBranding(Station &station) {
  const QString ini = station.folder.splashIni();
  station.programTitle =
      ReadIniString(kLayout, QStringLiteral("AppTitle"), QStringLiteral("Quendril"), ini);
  // The default notice comes from the language tables, so `station.language` must already exist.
  station.notice =
      ReadIniString(kLayout, QStringLiteral("Copyright"),
                    station.language->TitleText(QStringLiteral("Splash.Copyright")), ini);
  QString icon = ReadIniString(kLayout, QStringLiteral("Icon"), QString(), ini);
  // A relative icon name is taken inside the program folder, and an absolute one is kept as given.
  if (!icon.isEmpty() && QFileInfo(icon).isRelative())
    icon = station.folder.path(icon);
  // Ends up empty when no icon is named or the file is absent, and the window icon is then left
  // alone.
  station.iconPath = (!icon.isEmpty() && QFileInfo(icon).isFile()) ? icon : QString();
}

SplashWindow::SplashWindow(Station &station, QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("frmSplash"));
  setWindowTitle(station.programTitle);
  setStyleSheet(
      QStringLiteral("QWidget#frmSplash { background: #10304F; } QLabel { color: #E6E6E6; }"));
  // Labels leave a 32-pixel margin on each side, which is why their width is `width - 64`.
  const int width = 560, height = 320;
  resize(width, height);

  lblProduct0_ = new QLabel(station.programTitle, this);
  lblProduct0_->setObjectName(QStringLiteral("lblProductName_0"));
  QFont brand(QStringLiteral("Brendlow"));
  brand.setPointSize(30);
  brand.setBold(true);
  lblProduct0_->setFont(brand);
  lblProduct0_->setGeometry(32, 40, width - 64, 60);

  lblProduct1_ = new QLabel(station.programTitle + QStringLiteral(" DR"), this);
  lblProduct1_->setObjectName(QStringLiteral("lblProductName_1"));
  lblProduct1_->setGeometry(34, 100, width - 64, 24);

  lblVersion_ = new QLabel(station.versionText, this);
  lblVersion_->setObjectName(QStringLiteral("lblVersion"));
  lblVersion_->setGeometry(34, 128, width - 64, 24);

  lblNotice_ = new QLabel(station.notice, this);
  lblNotice_->setObjectName(QStringLiteral("lblNotice"));
  lblNotice_->setWordWrap(true);
  // The notice sits 64 pixels above the bottom edge in a 48-pixel-high box and wraps.
  lblNotice_->setGeometry(34, height - 64, width - 68, 48);

  const QString logoPath = station.folder.path(QStringLiteral("icons/logo.bmp"));
  if (QFileInfo(logoPath).isFile()) {
    const QPixmap pixmap(logoPath);
    logo_ = new QLabel(this);
    logo_->setObjectName(QStringLiteral("imgLogo"));
    logo_->setPixmap(pixmap);
    // Its right edge 200 twips and its bottom edge 500 twips inside the splash's edges.
    const double dpi = logicalDpiX() > 0 ? logicalDpiX() : 96;
    const int right = width - twips::toPixels(200, dpi);
    const int bottom = height - twips::toPixels(500, dpi);
    logo_->setGeometry(right - pixmap.width(), bottom - pixmap.height(), pixmap.width(),
                       pixmap.height());
    // Sent below the labels, so text that overlaps the logo stays readable.
    logo_->lower();
  }
  if (!station.iconPath.isEmpty())
    setWindowIcon(QIcon(station.iconPath));
}

} // namespace quendril
