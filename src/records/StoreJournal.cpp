/*
 * Records each piece of store work as a small text file "<id>.entry" of key=value lines (kind,
 * source, target, then one image per line) in the journal folder, and reads those files back at
 * start-up. beginAll checks every id first, writes each entry as a ".part" file beside its final
 * name, then hands all of them to placeAllDurably to be renamed into place. On any failure it
 * removes the parts and every entry of the batch, then throws. end deletes one entry, and pending
 * parses whatever entries remain.
 */
#include "records/StoreJournal.h"

#include "files/DurableFile.h"
#include "log/Failure.h"
#include "log/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace quendril {
namespace {

const QString kWhere = QStringLiteral("StoreJournal");
const QString kSuffix = QStringLiteral(".entry");

// The names written after "kind=". kindOf must stay the exact inverse, because pending drops any
// entry whose kind it cannot name.
QString kindName(JournalEntry::Kind kind) {
  switch (kind) {
  case JournalEntry::Kind::Intake:
    return QStringLiteral("intake");
  case JournalEntry::Kind::Correction:
    return QStringLiteral("correction");
  case JournalEntry::Kind::Deletion:
    return QStringLiteral("deletion");
  }
  return QString();
}

// An unknown name gives nullopt, which pending treats as an unreadable entry.
std::optional<JournalEntry::Kind> kindOf(const QString &name) {
  for (JournalEntry::Kind kind :
       {JournalEntry::Kind::Intake, JournalEntry::Kind::Correction, JournalEntry::Kind::Deletion})
    if (name == kindName(kind))
      return kind;
  return std::nullopt;
}

// Entry names are UIDs; anything else could escape the folder.
bool safeId(const QString &id) {
  // Digits and dots only, 1 to 64 characters, so no path separator can reach the file name:
  // "1.2.840.10008" passes and "../x" fails.
  static const QRegularExpression uid(QStringLiteral("^[0-9.]{1,64}$"));
  return uid.match(id).hasMatch();
}

} // namespace

StoreJournal::StoreJournal(QString folder) : folder_(std::move(folder)) {}

QString StoreJournal::fileOf(const QString &id) const {
  return QDir(folder_).filePath(id + kSuffix);
}

void StoreJournal::begin(const JournalEntry &entry) const {
  beginAll({entry});
}

// Every id is checked before anything is written, so one bad id leaves no file of the batch
// behind.
void StoreJournal::beginAll(const QList<JournalEntry> &entries) const {
  for (const JournalEntry &entry : entries)
    if (!safeId(entry.id))
      throw Failure(kErrCondition, QStringLiteral("Journal entry \"%1\" is no UID").arg(entry.id));
  // If the folder cannot be made, the open below fails and reports it.
  QDir().mkpath(folder_);
  // Every entry is written before any is flushed: the first flush commits them all, and
  // the others find nothing left to write. The journal folder is flushed after the
  // renames, so that no entry vanishes in a power cut while its work goes on.
  QList<files::Placement> placements;
  QString failed;
  for (const JournalEntry &entry : entries) {
    // pending splits each line at its first '=', so a value may hold '=' but not a line break.
    QString text = QStringLiteral("kind=%1\n").arg(kindName(entry.kind));
    if (!entry.source.isEmpty())
      text += QStringLiteral("source=%1\n").arg(entry.source);
    if (!entry.target.isEmpty())
      text += QStringLiteral("target=%1\n").arg(entry.target);
    for (const QString &image : entry.images)
      text += QStringLiteral("image=%1\n").arg(image);
    const QString file = fileOf(entry.id);
    QFile out(file + QStringLiteral(".part"));
    const QByteArray bytes = text.toUtf8();
    // The placement is recorded before the open, so a part that was created or half written is
    // removed on failure too.
    placements << files::Placement{out.fileName(), file};
    // A short write or a failed flush stops the loop at that entry, and the entries after it get
    // no placement.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size() ||
        !out.flush()) {
      failed = QStringLiteral("%1 (%2)").arg(file, out.errorString());
      break;
    }
  }
  // A stale entry of the same name (an exposure retried) is replaced by the rename.
  if (failed.isEmpty() && placements.size() == entries.size()) {
    // There is one result per placement, and a single false fails the whole batch, with `failed`
    // filled in by the call.
    const QList<bool> placed = files::placeAllDurably(placements, &failed);
    if (!placed.contains(false))
      return;
  }
  // Rolls back: parts are removed and end() is called for every entry, so entries already renamed,
  // and any stale entry with the same id, are deleted as well.
  for (const files::Placement &p : placements)
    QFile::remove(p.part);
  for (const JournalEntry &entry : entries)
    end(entry.id);
  throw Failure(kErrFileSystem, QStringLiteral("Cannot write the journal entry %1").arg(failed));
}

// An unusable id is ignored and a missing file is not an error, so end may be called twice. A
// failed removal is only logged, and the entry comes back from pending at the next start.
void StoreJournal::end(const QString &id) const {
  if (!safeId(id))
    return;
  const QString file = fileOf(id);
  if (QFileInfo::exists(file) && !QFile::remove(file))
    log::LogError(kErrFileSystem, QStringLiteral("Cannot remove the journal entry %1").arg(file),
                  kWhere);
}

QList<JournalEntry> StoreJournal::pending() const {
  QList<JournalEntry> entries;
  const QDir dir(folder_);
  // Only "*.entry" names match, so leftover ".part" files are never read. Name order sets the
  // order in which recovery handles entries.
  const QStringList names =
      dir.entryList({QStringLiteral("*") + kSuffix}, QDir::Files | QDir::Hidden, QDir::Name);
  for (const QString &name : names) {
    QFile in(dir.filePath(name));
    JournalEntry e;
    e.id = name.chopped(kSuffix.size());
    bool known = false;
    if (in.open(QIODevice::ReadOnly)) {
      const QStringList lines = QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'));
      for (const QString &line : lines) {
        const QString key = line.section(QLatin1Char('='), 0, 0);
        // Everything after the first '='. A line without '=' gives an unknown key and is ignored,
        // as is the empty line after the final break.
        const QString value = line.section(QLatin1Char('='), 1);
        if (key == QLatin1String("kind")) {
          const std::optional<JournalEntry::Kind> kind = kindOf(value);
          // The last kind line wins: an unknown kind after a valid one still marks the entry
          // unreadable.
          known = kind.has_value();
          e.kind = kind.value_or(JournalEntry::Kind::Intake);
        } else if (key == QLatin1String("source")) {
          e.source = value;
        } else if (key == QLatin1String("target")) {
          e.target = value;
        } else if (key == QLatin1String("image")) {
          e.images << value;
        }
      }
    }
    // A file that could not be opened also lands here, because known stays false. The file is left
    // in place, so it is logged again at every start.
    if (!known || !safeId(e.id)) {
      log::LogError(kErrCondition,
                    QStringLiteral("Journal entry %1 cannot be read; left for the administrator")
                        .arg(dir.filePath(name)),
                    kWhere);
      continue;
    }
    entries << e;
  }
  return entries;
}

} // namespace quendril
