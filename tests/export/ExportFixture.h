#pragma once
// A program folder with the shipped language tables, a few stored exposures and the
// helpers that look into what an e-mail export left behind.
#include "lang/Language.h"
#include "lang/MessageService.h"
#include "support/TempStation.h"
#include "support/TestImages.h"
#include "support/ToolRun.h"

#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace quendril::test {

/// The entry names `unzip -l` lists for an archive, in archive order.
inline QStringList unzipListing(const QString &archive) {
  const QString out = QString::fromLocal8Bit(
      runTool(QStringLiteral("/usr/bin/unzip"), {QStringLiteral("-l"), archive}).out);
  // Entries stand between the two dashed rules: length, date, time, name.
  static const QRegularExpression entry(QStringLiteral("^\\s*\\d+\\s+\\S+\\s+\\S+\\s+(.+)$"));
  QStringList names;
  int rules = 0;
  for (const QString &line : out.split(QLatin1Char('\n'))) {
    if (line.startsWith(QLatin1String("---"))) {
      ++rules;
      continue;
    }
    const auto m = entry.match(line);
    if (rules == 1 && m.hasMatch())
      names << m.captured(1).trimmed();
  }
  return names;
}

/// One entry of an archive as a picture.
inline QImage unzippedImage(const QString &archive, const QString &name) {
  return QImage::fromData(
      runTool(QStringLiteral("/usr/bin/unzip"), {QStringLiteral("-p"), archive, name}).out, "JPEG");
}

struct ExportFixture : ::testing::Test {
  TempStation st;
  std::unique_ptr<Language> language;
  ScriptedMessageService messages;

  void SetUp() override {
    language = std::make_unique<Language>(st.path(QStringLiteral("GUI/guilang.dat")), 1);
    language->LoadMessages();
  }

  /// A stored exposure of `width` x `height` with the rotate state `rotate` (none
  /// when negative); returns its file.
  QString exposure(const QString &name, int width, int height, int rotate = -1) {
    dicom::DicomObject o = greyImage(
        width, height, 12, [](int x, int y) { return uint16_t((x * 37 + y * 11) % 4096); });
    if (rotate >= 0)
      o.setNumber(dicom::Tag{0x0019, 0x0022}, rotate);
    QDir().mkpath(st.path(QStringLiteral("store")));
    const QString path = st.path(QStringLiteral("store/") + name);
    o.write(path);
    return path;
  }

  static QString uidOf(const QString &file) {
    return dicom::DicomObject::read(file).sopInstanceUid();
  }

  QString errorLog() const { return QString::fromUtf8(st.read(QStringLiteral("Logs/Error.log"))); }

  /// A mail program that records its arguments in "mailer-args.txt".
  void installMailer(const QString &name = QStringLiteral("mailer")) {
    const QString path = st.write(
        name, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/mailer-args.part\"\n"
              "mv \"$(dirname \"$0\")/mailer-args.part\" \"$(dirname \"$0\")/mailer-args.txt\"\n");
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
  }
};

} // namespace quendril::test
