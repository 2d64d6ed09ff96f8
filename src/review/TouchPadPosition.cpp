/*
 * Finds where the touch pad opens and stores its place in the "wlform" section of an ini file as
 * xpos and ypos twips. load starts from a fallback, usually defaultPadPosition, and replaces each
 * coordinate whose stored text reads as a number. reachablePadPosition then keeps the pad on some
 * screen. save converts pixels back to twips at the given dpi.
 */
#include "review/TouchPadPosition.h"

#include "config/IniFile.h"
#include "config/Twips.h"
#include "log/Failure.h"
#include "log/Log.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cmath>

namespace quendril {
namespace {

const QString kSection = QStringLiteral("wlform");
const QString kWhereLoad = QStringLiteral("WLForm Form_Load");
const QString kWhereUnload = QStringLiteral("WLForm Form_Unload");
constexpr int kMargin = 8; ///< pixels between the pad and the viewer's edges
/// The bottom corners' overlay lines take the last 90 pixels of a cell: the pad opens
/// above them, never over the patient's or the image's texts.
constexpr int kOverlayBand = 90;
constexpr int kReach = 40; ///< pixels of the pad that must lie on a screen

} // namespace

QPoint defaultPadPosition(const QRect &viewer, QSize pad) {
  // For example, a viewer (0, 0, 1000, 800) and a 200 x 300 pad give (792, 402). The max keeps a
  // pad larger than the viewer at the viewer's left and top.
  const int left = std::max(viewer.left(), viewer.left() + viewer.width() - pad.width() - kMargin);
  const int top = std::max(viewer.top(),
                           viewer.top() + viewer.height() - pad.height() - kOverlayBand - kMargin);
  return {left, top};
}

std::optional<int> storedPadCoordinate(const QString &twipsText, double dpi) {
  bool ok = false;
  const double twips = twipsText.trimmed().toDouble(&ok);
  // Text that is not a finite number within ten million twips yields none, so the caller keeps its
  // fallback.
  if (!ok || !std::isfinite(twips) || std::abs(twips) > 1e7)
    return std::nullopt;
  return twips::toPixels(twips, dpi);
}

QPoint reachablePadPosition(const QRect &pad, const QList<QRect> &screens, QPoint fallback) {
  // "Reachable" means at least 40 by 40 pixels of the pad on one screen, or the whole side when
  // the pad is smaller than that.
  auto reachable = [&screens](const QRect &r) {
    for (const QRect &screen : screens) {
      const QRect on = screen.intersected(r);
      if (on.width() >= std::min(kReach, r.width()) && on.height() >= std::min(kReach, r.height()))
        return true;
    }
    return false;
  };
  if (screens.isEmpty() || reachable(pad))
    return screens.isEmpty() ? fallback : pad.topLeft();
  const QRect def(fallback, pad.size());
  if (reachable(def))
    return fallback;
  // Not even the viewer's corner is on a screen: the first screen's nearest spot.
  const QRect &first = screens.first();
  // right() + 1 is the screen's far edge. A pad wider or taller than the first screen starts at
  // that screen's left or top.
  return {std::clamp(fallback.x(), first.left(),
                     std::max(first.left(), first.right() + 1 - pad.width())),
          std::clamp(fallback.y(), first.top(),
                     std::max(first.top(), first.bottom() + 1 - pad.height()))};
}

QPoint TouchPadPosition::load(QPoint fallback, double dpi) const {
  QPoint at = fallback;
  auto read = [&](const QString &key, auto set) {
    const QString text = ReadIniString(kSection, key, QString(), file_, 256).trimmed();
    // A missing or empty key leaves that coordinate at the fallback without a log line. Each
    // coordinate is read on its own, so one bad key does not discard the other.
    if (text.isEmpty())
      return;
    if (const auto pixels = storedPadCoordinate(text, dpi))
      set(*pixels);
    else
      log::LogError(kErrConversion,
                    QStringLiteral("%1 of %2 is not a position: \"%3\"").arg(key, file_, text),
                    kWhereLoad);
  };
  read(QStringLiteral("xpos"), [&at](int x) { at.setX(x); });
  read(QStringLiteral("ypos"), [&at](int y) { at.setY(y); });
  return at;
}

bool TouchPadPosition::save(QPoint topLeft, double dpi) const {
  auto twipsText = [dpi](int pixels) {
    return QString::number(qint64(std::nearbyint(twips::fromPixels(pixels, dpi))));
  };
  // The steps run in order and stop at the first failure: the directory, then xpos, then ypos. Any
  // failure gives one log line.
  const bool written =
      QDir().mkpath(QFileInfo(file_).absolutePath()) &&
      WriteIniString(kSection, QStringLiteral("xpos"), twipsText(topLeft.x()), file_) &&
      WriteIniString(kSection, QStringLiteral("ypos"), twipsText(topLeft.y()), file_);
  if (!written)
    log::LogError(kErrPathAccess, QStringLiteral("Cannot write the pad position to %1").arg(file_),
                  kWhereUnload);
  return written;
}

} // namespace quendril
