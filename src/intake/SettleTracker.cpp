/*
 * Decides when files have stopped changing. Each pass compares every candidate's observation with
 * the one recorded on the previous pass. A path that stays unchanged for at least the quiet time
 * is reported as settled.
 */
#include "intake/SettleTracker.h"

#include <QFileInfo>

namespace quendril {

bool SettleTracker::isCandidate(const QString &fileName) {
  return !fileName.isEmpty() && !fileName.startsWith(QLatin1Char('.')) &&
         !fileName.endsWith(QLatin1String(".part"), Qt::CaseInsensitive);
}

QSet<QString> SettleTracker::pass(const QList<Observation> &seen, qint64 nowMs) {
  QSet<QString> settled;
  QHash<QString, Known> next;
  for (const Observation &o : seen) {
    // Hidden names and ".part" files are never tracked.
    if (!isCandidate(QFileInfo(o.path).fileName()))
      continue;
    const auto before = known_.constFind(o.path);
    Known now{o, nowMs};
    // Any difference restarts the quiet time at `nowMs`, and paths missing from this listing are
    // forgotten. With a quiet time of 200 ms, a file seen unchanged at 0 and at 250 settles at
    // 250.
    if (before != known_.constEnd() && before->seen == o) {
      now.since = before->since;
      if (nowMs - now.since >= quietMs_)
        settled.insert(o.path);
    }
    next.insert(o.path, now);
  }
  known_ = std::move(next);
  return settled;
}

const SettleTracker::Observation *SettleTracker::last(const QString &path) const {
  const auto it = known_.constFind(path);
  return it == known_.constEnd() ? nullptr : &it->seen;
}

} // namespace quendril
