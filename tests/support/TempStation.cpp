/*
 * Gives a test a fresh temporary folder as its program folder, optionally filled with the shipped
 * data tree, with the log pointed at it; write, read and exists resolve relative names under it
 * through path().
 */
#include "support/TempStation.h"

#include "config/FileOps.h"
#include "log/Log.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace quendril::test {

QString shippedData() {
  return QStringLiteral(QUENDRIL_TEST_DATA);
}

TempStation::TempStation(bool withData) {
  if (withData)
    copyFolderTree(shippedData(), dir_.path());
  log::setProgramFolder(dir_.path());
  // The log clock is set empty here and again in the destructor.
  log::setClock({});
}

TempStation::~TempStation() {
  log::setClock({});
}

QString TempStation::write(const QString &relative, const QByteArray &content) const {
  const QString p = path(relative);
  QDir().mkpath(QFileInfo(p).absolutePath());
  QFile f(p);
  f.open(QIODevice::WriteOnly | QIODevice::Truncate);
  f.write(content);
  return p;
}

QByteArray TempStation::read(const QString &relative) const {
  QFile f(path(relative));
  if (!f.open(QIODevice::ReadOnly))
    return {};
  return f.readAll();
}

bool TempStation::exists(const QString &relative) const {
  return QFileInfo::exists(path(relative));
}

} // namespace quendril::test
