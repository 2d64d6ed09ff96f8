/*
 * Builds absolute paths below one cleaned program root, and picks that root from the command line
 * or from the executable's folder.
 */
#include "config/ProgramFolder.h"

#include <QDir>
#include <QFileInfo>

namespace quendril {

ProgramFolder::ProgramFolder(const QString &root)
    : root_(QDir::cleanPath(QFileInfo(root).absoluteFilePath())) {}

QString ProgramFolder::path(const QString &relative) const {
  QString rel = relative;
  // Backslashes become slashes and leading slashes are dropped, so "\scans\failed" joins as root +
  // "/scans/failed"; an empty or all-slash path gives the root itself.
  rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
  while (rel.startsWith(QLatin1Char('/')))
    rel.remove(0, 1);
  return rel.isEmpty() ? root_ : root_ + QLatin1Char('/') + rel;
}

QStringList ProgramFolder::outputFolders() {
  return {QStringLiteral("Output"),
          QStringLiteral("Output/DCM"),
          QStringLiteral("Messungen"),
          QStringLiteral("Messungen/Messung"),
          QStringLiteral("Messungen/Messung/Original"),
          QStringLiteral("Messungen/Messung/Gemessen")};
}

QStringList ProgramFolder::intakeFolders() {
  return {QStringLiteral("scans"), QStringLiteral("scans/failed"), QStringLiteral("scans/debug"),
          QStringLiteral("processing")};
}

QString resolveProgramFolder(const QStringList &arguments, const QString &executableFolder) {
  // Position 0 is skipped as the program itself; the first --home wins, and a trailing --home with
  // no value is ignored.
  for (int i = 1; i < arguments.size(); ++i) {
    const QString &a = arguments[i];
    if (a == QLatin1String("--home") && i + 1 < arguments.size())
      return QDir::cleanPath(QFileInfo(arguments[i + 1]).absoluteFilePath());
    if (a.startsWith(QLatin1String("--home=")))
      return QDir::cleanPath(QFileInfo(a.mid(7)).absoluteFilePath());
  }
  return QDir::cleanPath(executableFolder);
}

} // namespace quendril
