#pragma once
// Tells when a file dropped into the scan folder has stopped changing.
//
// The detector program, the scanner acquisition and the image receiver write their
// exposures into the scan folder while the intake pass is watching it. A file is
// taken only once one pass has seen it and a later pass finds its size and its
// modification time unchanged; any change starts the wait again. Files that vanish
// between passes are forgotten, so a new exposure under an old name waits anew.
//
// Passes may follow each other quickly (a burst of exposures is taken without waiting
// a whole timer interval), so a file must also have stayed the same for a quiet time:
// a writer that pauses for a moment between two chunks is not caught half-way.
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

namespace quendril {

class SettleTracker {
public:
  /// What one pass saw of one file.
  struct Observation {
    QString path;
    qint64 size = 0;
    QDateTime modified;
    friend bool operator==(const Observation &, const Observation &) = default;
  };

  /// False for names writers use while a file is still being written: "*.part" and
  /// hidden names starting with ".". Such files are never taken, emptied or deleted.
  static bool isCandidate(const QString &fileName);

  /// Records one pass over the folder at `nowMs` (a monotonic clock) and returns the
  /// paths that are settled: seen with the same size and modification time by the
  /// previous pass, and unchanged for at least the quiet time. Files missing from
  /// `seen` are forgotten; non-candidate names are ignored.
  QSet<QString> pass(const QList<Observation> &seen, qint64 nowMs = 0);

  /// How long a file must stay unchanged, in ms (0: the next pass may take it).
  void setQuietTime(qint64 ms) { quietMs_ = ms; }

  /// Drops what is known about `path` (the file was taken or set aside).
  void forget(const QString &path) { known_.remove(path); }

  /// The observation of `path` recorded by the last pass, if any.
  const Observation *last(const QString &path) const;

private:
  struct Known {
    Observation seen;
    qint64 since = 0; ///< when this size and time were first seen
  };
  QHash<QString, Known> known_;
  qint64 quietMs_ = 0;
};

} // namespace quendril
