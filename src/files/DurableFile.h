#pragma once
// How a file reaches the disk so that a power cut leaves either the old file or the
// whole new one under its name, never half a file and never a name that vanishes:
// the contents are flushed under a temporary name, the file is renamed, and then the
// folder that holds the name is flushed. Every writer of lasting data (the store
// journal, the image store, the receiver, the intake, the settings) goes through here.
#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace quendril::files {

/// A file written under a temporary name and the name it is to carry.
struct Placement {
  QString part;
  QString target;
};

/// Flushes a file's contents and length to the disk. False when it cannot be opened
/// or flushed.
bool syncFile(const QString &path);
/// Flushes a folder, so that names created, renamed or removed in it last.
bool syncFolder(const QString &folder);

/// Flushes `part`, renames it over `target` and flushes the target's folder. False,
/// with the reason in `error`, when a step fails; `part` is left as it was then.
bool placeDurably(const QString &part, const QString &target, QString *error = nullptr);
/// Flushes `part` and renames it over `target`, leaving the folder to be flushed later
/// (syncFolder). Only for a writer whose start-up takes in every whole temporary file a
/// power cut may have left under its old name: the receiver, which must answer each
/// image as soon as it is on the disk. False, with the reason, when a step fails.
bool placeRecoverably(const QString &part, const QString &target, QString *error = nullptr);
/// The same for several files at once: every file is flushed before any is renamed
/// (the first flush commits the others' writes too), and each folder is flushed once
/// at the end. One result per placement, in order; a file that could not be flushed
/// keeps its temporary name, and so does every file of a folder that could not be
/// flushed.
QList<bool> placeAllDurably(const QList<Placement> &placements, QString *error = nullptr);
/// Writes `bytes` into `target` + ".part" and places it as placeDurably() does; the
/// temporary file is removed when anything fails.
bool writeDurably(const QString &target, const QByteArray &bytes, QString *error = nullptr);

/// The steps, as a test sees them.
enum class Step { SyncFile, Rename, SyncFolder };
/// Tells `watcher` of every step before it is taken (with the file or folder it
/// concerns; for a rename, the new name). An empty watcher ends the watching. For
/// tests: production code never sets one.
void watchSteps(std::function<void(Step step, const QString &path)> watcher);

} // namespace quendril::files
