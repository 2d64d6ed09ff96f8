#pragma once
// Query providers for tests: a worklist folder for wlmscpfs (its AE-title subfolder,
// the lockfile, one ".wl" file per scheduled step made by dump2dcm from dump text)
// and the text of a scheduled step for today.
#include "support/DicomPeer.h"
#include "support/ToolRun.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quendril::test {

/// What one worklist entry holds; empty fields are left out of the file.
struct WorklistEntry {
  QByteArray charset = "ISO_IR 100";
  QByteArray name = "DOE^JOHN";
  QByteArray patientId = "P1";
  QByteArray birthDate = "19700101";
  QByteArray sex = "M";
  QByteArray accession = "ACC1";
  QByteArray studyUid = "1.2.826.0.1.3680043.9.7133.1.1";
  QByteArray bodyPart;
  QByteArray studyDescription;
  QByteArray startTime = "083000";
  QByteArray date; ///< empty: today
  QByteArray stationAe = "QUENDRIL";
  QByteArray modality = "CR";
  /// Requested Procedure Code Sequence: none, or one item with this Code Value
  /// ("<empty item>" gives an item without attributes).
  QByteArray codeValue;
  bool hasCodeSequence = false;
  QByteArray pregnancy; ///< Pregnancy Status (US), left out when empty
  QByteArray issuer;    ///< Issuer of Patient ID
  QByteArray admissionId;
  QByteArray referring = "REFERRER";
  QByteArray protocolCode; ///< Scheduled Protocol Code Sequence: none, or this Code Value
  bool hasStepSequence = true;
  bool emptyStepItem = false;
};

/// dump2dcm's text of `e`; bytes are written as they stand (the character set's own).
inline QByteArray worklistDump(const WorklistEntry &e) {
  const QByteArray today =
      e.date.isEmpty() ? QDate::currentDate().toString(QStringLiteral("yyyyMMdd")).toLatin1()
                       : e.date;
  QByteArray d;
  auto line = [&d](const char *tag, const char *vr, const QByteArray &value) {
    d += QByteArray(tag) + ' ' + vr + " [" + value + "]\n";
  };
  if (!e.charset.isEmpty())
    line("(0008,0005)", "CS", e.charset);
  line("(0008,0050)", "SH", e.accession);
  if (!e.studyDescription.isEmpty())
    line("(0008,1030)", "LO", e.studyDescription);
  line("(0010,0010)", "PN", e.name);
  line("(0010,0020)", "LO", e.patientId);
  if (!e.issuer.isEmpty())
    line("(0010,0021)", "LO", e.issuer);
  if (!e.birthDate.isEmpty())
    line("(0010,0030)", "DA", e.birthDate);
  line("(0010,0040)", "CS", e.sex);
  if (!e.pregnancy.isEmpty())
    d += "(0010,21c0) US " + e.pregnancy + "\n";
  if (!e.bodyPart.isEmpty())
    line("(0018,0015)", "CS", e.bodyPart);
  if (!e.studyUid.isEmpty())
    line("(0020,000d)", "UI", e.studyUid);
  line("(0032,1060)", "LO", "CHEST");
  if (e.hasCodeSequence) {
    d += "(0032,1064) SQ\n";
    d += "(fffe,e000) -\n";
    if (!e.codeValue.isEmpty()) {
      line("(0008,0100)", "SH", e.codeValue);
      line("(0008,0102)", "SH", "LOCAL");
      line("(0008,0104)", "LO", "Chest PA");
    }
    d += "(fffe,e00d) -\n(fffe,e0dd) -\n";
  }
  if (e.hasStepSequence) {
    d += "(0040,0100) SQ\n(fffe,e000) -\n";
    if (!e.emptyStepItem) {
      line("(0008,0060)", "CS", e.modality);
      line("(0040,0001)", "AE", e.stationAe);
      line("(0040,0002)", "DA", today);
      line("(0040,0003)", "TM", e.startTime);
      line("(0040,0006)", "PN", "PERFORMER");
      line("(0040,0007)", "LO", "EXAM");
      if (!e.protocolCode.isEmpty()) {
        d += "(0040,0008) SQ\n(fffe,e000) -\n";
        line("(0008,0100)", "SH", e.protocolCode);
        line("(0008,0102)", "SH", "LOCAL");
        line("(0008,0104)", "LO", "Protocol " + e.protocolCode);
        d += "(fffe,e00d) -\n(fffe,e0dd) -\n";
      }
      line("(0040,0009)", "SH", "SPS1");
      line("(0040,0010)", "SH", "XR1");
      line("(0040,0011)", "SH", "ROOM1");
    }
    d += "(fffe,e00d) -\n(fffe,e0dd) -\n";
  }
  line("(0008,0090)", "PN", e.referring);
  if (!e.admissionId.isEmpty())
    line("(0038,0010)", "LO", e.admissionId);
  line("(0032,1032)", "PN", "REQUESTER");
  line("(0040,1001)", "SH", "RP1");
  line("(0040,1003)", "SH", "LOW");
  return d;
}

/// A worklist database of wlmscpfs for the called AE title `ae`.
class WorklistFolder {
public:
  explicit WorklistFolder(QString ae = QStringLiteral("WLM")) : ae_(std::move(ae)) {
    QDir(dir_.path()).mkpath(ae_);
    QFile lock(aeFolder() + QStringLiteral("/lockfile"));
    EXPECT_TRUE(lock.open(QIODevice::WriteOnly));
  }
  QString root() const { return dir_.path(); }
  QString aeFolder() const { return dir_.path() + QLatin1Char('/') + ae_; }
  const QString &ae() const { return ae_; }

  /// Adds one entry as "<name>.wl"; records a test failure when dump2dcm refused it.
  void add(const QString &name, const QByteArray &dump) {
    const QString text = aeFolder() + QLatin1Char('/') + name + QStringLiteral(".dump");
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(dump);
    f.close();
    runTool(QStringLiteral("dump2dcm"),
            {QStringLiteral("-q"), QStringLiteral("-g"), text,
             aeFolder() + QLatin1Char('/') + name + QStringLiteral(".wl")},
            ToolEnd{{0}, false});
    QFile::remove(text);
  }
  void add(const QString &name, const WorklistEntry &e) { add(name, worklistDump(e)); }

  /// Starts wlmscpfs on `peer` over this folder; answers carry the character set of
  /// their file. `extra` are further options (--refuse, -dfr for incomplete files, ...).
  bool start(DicomPeer &peer, const QStringList &extra = {}) const {
    QStringList args{QStringLiteral("-s"), QStringLiteral("-dhl"), QStringLiteral("-csk"),
                     QStringLiteral("-dfp"), root()};
    args << extra << QStringLiteral("{port}");
    return peer.start(QStringLiteral("wlmscpfs"), args);
  }

  /// Starts Debian's Orthanc on `peer` with its worklist plugin over this folder: a
  /// provider that applies every matching key of the request, sequences included. It
  /// answers in UTF-8 and listens for DICOM only.
  bool startOrthanc(DicomPeer &peer) const {
    const QString config = dir_.filePath(QStringLiteral("orthanc.json"));
    const QString storage = dir_.filePath(QStringLiteral("orthanc-db"));
    const auto writeConfig = [&](quint16 port) {
      const QString json =
          QStringLiteral(R"({"Name": "worklist test", "DicomAet": "%1", "DicomPort": %2,
  "HttpServerEnabled": false, "HttpPort": %3, "RemoteAccessAllowed": false,
  "StorageDirectory": "%4", "IndexDirectory": "%4", "DefaultEncoding": "Utf8",
  "DicomCheckCalledAet": true, "DicomAlwaysAllowFindWorklist": true,
  "Plugins": ["/usr/share/orthanc/plugins/libModalityWorklists.so"],
  "Worklists": {"Enable": true, "Database": "%5"}})")
              .arg(ae_)
              .arg(port)
              .arg(freePort())
              .arg(storage, aeFolder());
      QFile f(config);
      EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write(json.toUtf8());
    };
    return peer.start(QStringLiteral("Orthanc"), {config}, dir_.path(), writeConfig);
  }

private:
  QTemporaryDir dir_;
  QString ae_;
};

} // namespace quendril::test
