/*
 * Reads the body part names from LUT/Bodyparts.ini and keeps, in file order, those naming an
 * existing folder below it; bodypartSelection then picks the list row to select.
 */
#include "review/BodypartList.h"

#include "log/Failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quendril {

QStringList readBodypartList(const QString &lutFolder) {
  const QString path = lutFolder + QStringLiteral("/Bodyparts.ini");
  QFile file(path);
  if (!file.exists())
    return {};
  if (!file.open(QIODevice::ReadOnly))
    throw Failure(kErrPathAccess, QStringLiteral("Cannot read %1").arg(path));
  QString text = QString::fromUtf8(file.readAll());
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  QStringList names;
  for (const QString &line : text.split(QLatin1Char('\n'))) {
    const QString name = line.trimmed();
    if (name.isEmpty())
      continue;
    // A name is a folder below LUT; anything that would leave that folder is not one.
    if (name.contains(QLatin1Char('/')) || name == QLatin1String(".") ||
        name == QLatin1String(".."))
      continue;
    if (QFileInfo(lutFolder + QLatin1Char('/') + name).isDir())
      names << name;
  }
  return names;
}

// A stored 5 with 3 entries gives 0, and an empty list gives -1.
int bodypartSelection(int storedIndex, int count) {
  if (count <= 0)
    return -1;
  return (storedIndex >= 0 && storedIndex < count) ? storedIndex : 0;
}

} // namespace quendril
