#include "review/SecondaryPlacement.h"

#include <limits>

namespace quendril {
namespace {

qint64 areaOf(const QRect &r) {
  return r.isEmpty() ? 0 : qint64(r.width()) * r.height();
}

int screenOf(const QRect &frame, const QList<QRect> &screens) {
  for (int i = 0; i < screens.size(); ++i)
    if (screens[i].contains(frame.center()))
      return i;
  int best = -1;
  qint64 most = 0;
  for (int i = 0; i < screens.size(); ++i) {
    const qint64 overlap = areaOf(screens[i].intersected(frame));
    if (overlap > most) {
      most = overlap;
      best = i;
    }
  }
  return best;
}

} // namespace

SecondaryPlace placeSecondary(const QRect &mainFrame, const QList<QRect> &screens) {
  const int own = screenOf(mainFrame, screens);
  auto place = [&screens](int i) { return SecondaryPlace{i, screens[i]}; };

  const QPoint anchor(mainFrame.left() + mainFrame.width(), mainFrame.top());
  for (int i = 0; i < screens.size(); ++i)
    if (i != own && screens[i].contains(anchor))
      return place(i);

  // The main window does not reach its screen's right edge, or its top lies beside
  // the next monitor: that monitor is still the one to its right.
  const int edge =
      own >= 0 ? screens[own].left() + screens[own].width() : mainFrame.left() + mainFrame.width();
  int best = -1;
  qint64 nearest = std::numeric_limits<qint64>::max();
  for (int i = 0; i < screens.size(); ++i) {
    if (i == own || screens[i].left() < edge || screens[i].isEmpty())
      continue;
    const qint64 gap = qint64(screens[i].left()) - edge;
    // Among monitors at the same distance, the one level with the main window.
    const bool level =
        screens[i].top() <= mainFrame.top() && mainFrame.top() <= screens[i].bottom();
    const qint64 rank = gap * 2 + (level ? 0 : 1);
    if (rank < nearest) {
      nearest = rank;
      best = i;
    }
  }
  return best >= 0 ? place(best) : SecondaryPlace{};
}

} // namespace quendril
