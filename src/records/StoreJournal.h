#pragma once
// A small journal of the work on the image store that a crash could cut in half: an
// exposure or received file on its way from the scan folder into the store, a
// patient correction rewriting stored files, or a batch of old images being deleted. Each piece of
// work is one little file in the journal folder, written (and flushed) before the work touches the
// store and removed once the work is complete, the source file included. Start-up reads what is
// left and finishes or undoes it (see StoreRecovery), so that after a crash every
// image has its row, no source of a stored image is set aside for a second import,
// and no stored file names another patient than its row.
#include <QString>
#include <QStringList>
#include <optional>

namespace quendril {

struct JournalEntry {
  enum class Kind { Intake, Correction, Deletion };
  Kind kind = Kind::Intake;
  QString id;         ///< the SOP Instance UID (intake) or a fresh UID (correction, deletion)
  QString source;     ///< intake: the file in the scan folder it came from; deletion: the
                      ///< folder of the detector raw files
  QString target;     ///< intake: its file in the image store; deletion: the image store
  QStringList images; ///< correction: the store files being rewritten; deletion: the
                      ///< instance UIDs of the images being deleted
};

class StoreJournal {
public:
  explicit StoreJournal(QString folder);

  const QString &folder() const { return folder_; }
  /// Records `entry` durably before its work starts. Throws Failure when the journal
  /// cannot be written: work that could not be finished after a crash must not start.
  void begin(const JournalEntry &entry) const;
  /// Records several entries durably before their work starts: written first, then
  /// flushed, so that a burst of images costs the file system one commit, not one each.
  /// Throws Failure when any cannot be written; none of them may start then.
  void beginAll(const QList<JournalEntry> &entries) const;
  /// The work of `id` is complete.
  void end(const QString &id) const;
  /// What a crash left behind; unreadable entries are logged and skipped.
  QList<JournalEntry> pending() const;

private:
  QString fileOf(const QString &id) const;
  QString folder_;
};

} // namespace quendril
