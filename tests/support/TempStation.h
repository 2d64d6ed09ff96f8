#pragma once
// A fresh program folder for one test: the shipped data files (language tables,
// empty database, body parts, splash settings) copied in, logs going to it, and a
// settings store of its own.
#include <QDir>
#include <QString>
#include <QTemporaryDir>

namespace quendril::test {

class TempStation {
public:
  /// `withData`: copy the shipped files; otherwise the folder starts empty.
  explicit TempStation(bool withData = true);
  ~TempStation();

  QString root() const { return dir_.path(); }
  QString path(const QString &relative) const { return dir_.path() + QLatin1Char('/') + relative; }
  /// Writes a file (creating folders), returns its path.
  QString write(const QString &relative, const QByteArray &content) const;
  QByteArray read(const QString &relative) const;
  bool exists(const QString &relative) const;

private:
  QTemporaryDir dir_;
};

/// Where the build put the shipped program-folder files.
QString shippedData();

} // namespace quendril::test
