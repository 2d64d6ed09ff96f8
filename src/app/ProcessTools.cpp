/*
 * Finds, lists, starts and signals outside processes on a Linux host, using /proc, QProcess and
 * kill(). findProgram and runningProcesses both strip ".exe" from the name they are given. Names
 * written in Windows form can therefore match files and processes that carry no extension.
 */
#include "app/ProcessTools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <sys/types.h>

namespace quendril {
namespace {

// The match ignores case, so "Help.EXE" becomes "Help"; chop(4) removes exactly the ".exe".
QString withoutExe(QString name) {
  if (name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
    name.chop(4);
  return name;
}

// Reads at most 4096 bytes. A file that cannot be opened, for example because the process just
// ended, yields an empty string, which the callers treat as no name or no state.
QString readSmall(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return QString();
  return QString::fromLocal8Bit(f.read(4096));
}

} // namespace

QString findProgram(const QString &programFolder, const QString &relativeExe) {
  QString rel = relativeExe;
  // "\gdt\didedaz.exe" becomes "gdt/didedaz.exe", then "gdt/didedaz" under the program folder.
  // Leading slashes are stripped so the name cannot escape the folder root.
  rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
  while (rel.startsWith(QLatin1Char('/')))
    rel.remove(0, 1);
  const QString base = programFolder + QLatin1Char('/') + withoutExe(rel);
  // The bare name is tried first; the ".exe" form is tried only when the bare one is not an
  // executable file.
  for (const QString &candidate : {base, base + QStringLiteral(".exe")}) {
    const QFileInfo info(candidate);
    if (info.isFile() && info.isExecutable())
      return info.absoluteFilePath();
  }
  return QString();
}

QList<qint64> runningProcesses(const QString &namePart) {
  const QString wanted = withoutExe(namePart).toLower();
  QList<qint64> pids;
  const QStringList entries =
      QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString &entry : entries) {
    bool ok = false;
    const qint64 pid = entry.toLongLong(&ok);
    // Non-numeric entries such as "self" are not processes.
    if (!ok)
      continue;
    const QString proc = QStringLiteral("/proc/") + entry;
    // A zombie has ended; its exit status is no longer "still active".
    const QString stat = readSmall(proc + QStringLiteral("/stat"));
    // stat reads "pid (comm) state ...", and comm may itself contain ')'. The last ')' is
    // therefore used, with the state two characters after it: in "42 (a) b) Z 1" the state is "Z".
    const int close = stat.lastIndexOf(QLatin1Char(')'));
    if (close > 0 && stat.mid(close + 2, 1) == QLatin1String("Z"))
      continue;
    // The executable itself, or the script an interpreter runs (argv[0], argv[1]).
    QStringList names;
    names << QFileInfo(QFile::symLinkTarget(proc + QStringLiteral("/exe"))).fileName();
    // cmdline separates arguments with NUL characters.
    const QStringList argv = readSmall(proc + QStringLiteral("/cmdline")).split(QChar(0));
    for (int i = 0; i < 2 && i < argv.size(); ++i)
      names << QFileInfo(argv[i]).fileName();
    names << readSmall(proc + QStringLiteral("/comm")).trimmed();
    bool match = false;
    for (const QString &name : names)
      match = match || (!wanted.isEmpty() && !name.isEmpty() && name.toLower().contains(wanted));
    if (match)
      pids << pid;
  }
  return pids;
}

qint64 startDetached(const QString &program, const QStringList &arguments,
                     const QString &workingFolder) {
  qint64 pid = 0;
  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  process.setWorkingDirectory(workingFolder);
  process.setStandardInputFile(QProcess::nullDevice());
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  if (!process.startDetached(&pid))
    return 0;
  return pid;
}

bool terminateProcess(qint64 pid) {
  // Only positive IDs are signalled; kill() with 0 or a negative ID would address whole process
  // groups.
  return pid > 0 && ::kill(pid_t(pid), SIGTERM) == 0;
}

} // namespace quendril
