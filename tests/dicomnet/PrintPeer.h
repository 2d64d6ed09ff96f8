#pragma once
// A DICOM film printer for one test: DCMTK's dcmprscp with a configuration of the
// test's own (one printer, its database and spool folders in a temporary folder), on
// a free port of 127.0.0.1. Every film it prints is kept there as a Stored Print
// object and a Hardcopy Grayscale image, which the test reads back with dcmdump.
#include "dimse/NetworkLimits.h"
#include "support/DicomPeer.h"
#include "support/ToolRun.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quendril::test {

/// Time-outs of two seconds while the object lives, so that a printer that never
/// answers ends a test within seconds.
class ShortNetworkLimits {
public:
  ShortNetworkLimits() : saved_(dimse::networkLimits()) {
    dimse::NetworkLimits l = saved_;
    l.connectSeconds = 2;
    l.associationSeconds = 2;
    l.messageSeconds = 2;
    dimse::setNetworkLimits(l);
  }
  ~ShortNetworkLimits() { dimse::setNetworkLimits(saved_); }
  ShortNetworkLimits(const ShortNetworkLimits &) = delete;
  ShortNetworkLimits &operator=(const ShortNetworkLimits &) = delete;

private:
  dimse::NetworkLimits saved_;
};

class PrintPeer {
public:
  static constexpr const char *kAeTitle = "FILMPRINTER";

  /// Starts the printer; records a test failure when it does not listen.
  bool start() {
    if (!dir_.isValid())
      return false;
    const QString root = dir_.path();
    for (const char *sub : {"db", "spool", "lut", "log"})
      QDir(root).mkpath(QString::fromLatin1(sub));
    const QString config = QStringLiteral(R"([[GENERAL]]
[APPLICATION]
LogDirectory = %1/log
LogLevel = ERROR
[DATABASE]
Directory = %1/db
[PRINT]
Directory = %1/spool
DetailedLog = false
BinaryLog = false
[LUT]
Directory = %1/lut
[[COMMUNICATION]]
[FILMPRINTER]
Aetitle = FILMPRINTER
Description = film printer of one test
Hostname = localhost
Port = @PORT@
Type = LOCALPRINTER
DisplayFormat = 1,1
FilmSizeID = 8INX10IN\10INX14IN\14INX17IN
MagnificationType = REPLICATE\BILINEAR\CUBIC\NONE
MaxDensity = 320
MinDensity = 20
MaxPDU = 32768
Supports12Bit = true
SupportsPresentationLUT = true
ImplicitOnly = false
DisableNewVRs = false
)")
                               .arg(root);
    QFile file(root + QStringLiteral("/printer.tmpl"));
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0) {
      ADD_FAILURE() << "cannot write the printer configuration";
      return false;
    }
    file.close();
    // The port is known only when the peer starts: the configuration is written then.
    return peer_.start(QStringLiteral("sh"),
                       {QStringLiteral("-c"),
                        QStringLiteral("sed 's/@PORT@/{port}/' printer.tmpl > printer.cfg && "
                                       "exec dcmprscp -c printer.cfg -p FILMPRINTER")},
                       root);
  }

  quint16 port() const { return peer_.port(); }
  QString portText() const { return QString::number(peer_.port()); }
  DicomPeer &peer() { return peer_; }

  /// The objects the printer stored, as dcmdump prints them (one text per file).
  QStringList storedDumps() const {
    QStringList dumps;
    const QDir db(dir_.path() + QStringLiteral("/db"));
    for (const QString &name : db.entryList({QStringLiteral("*.dcm")}, QDir::Files, QDir::Name)) {
      const ToolRun run = dcmdump({db.filePath(name)});
      dumps << run.text();
    }
    return dumps;
  }
  /// The dump of the Stored Print object, empty when none was stored.
  QString storedPrint() const {
    for (const QString &dump : storedDumps())
      if (dump.contains(QLatin1String("StoredPrintStorage")))
        return dump;
    return {};
  }
  /// The dump of the printed picture, empty when none was stored.
  QString storedPicture() const {
    for (const QString &dump : storedDumps())
      if (dump.contains(QLatin1String("HardcopyGrayscaleImageStorage")))
        return dump;
    return {};
  }
  /// The file of the printed picture, empty when none was stored.
  QString storedPictureFile() const {
    const QDir db(dir_.path() + QStringLiteral("/db"));
    for (const QString &name : db.entryList({QStringLiteral("*.dcm")}, QDir::Files, QDir::Name)) {
      const ToolRun run = dcmdump({db.filePath(name)});
      if (run.text().contains(QLatin1String("HardcopyGrayscaleImageStorage")))
        return db.filePath(name);
    }
    return {};
  }

private:
  QTemporaryDir dir_;
  DicomPeer peer_;
};

} // namespace quendril::test
