// A worklist query to wlmscpfs: today's steps for this station, answered with a day's
// worth of entries. The same identifier goes out through the workstation's query user
// and through a reference query built in this binary on DCMTK's own DcmFindSCU (the
// engine of findscu), both in this process over loopback with TCP_NODELAY=1, each
// opening its own association per query and keeping every answer. Prints both medians
// and their ratio; the target is at most 1.2.
//   bench_worklist [entries=40] [runs=15]
#include "BenchData.h"

#include "dicom/DicomObject.h"
#include "dicomnet/WorklistRequest.h"
#include "dimse/NetworkLimits.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmnet/dfindscu.h>
#include <dcmtk/oflog/oflog.h>

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

using namespace quendril;

namespace {

quint16 freePort() {
  QTcpServer s;
  s.listen(QHostAddress::LocalHost, 0);
  return s.serverPort();
}

bool listening(quint16 port) {
  for (int i = 0; i < 100; ++i) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (socket.waitForConnected(100))
      return true;
    QThread::msleep(50);
  }
  return false;
}

bool run(const QString &program, const QStringList &args, QByteArray *out = nullptr) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAll().constData());
    return false;
  }
  if (out)
    *out = p.readAll();
  return true;
}

QByteArray entryDump(int n, const QByteArray &today) {
  QByteArray d;
  auto line = [&d](const char *tag, const char *vr, const QByteArray &v) {
    d += QByteArray(tag) + ' ' + vr + " [" + v + "]\n";
  };
  const QByteArray num = QByteArray::number(n);
  line("(0008,0005)", "CS", "ISO_IR 100");
  line("(0008,0050)", "SH", "ACC" + num);
  line("(0008,0090)", "PN", "REFERRER");
  line("(0010,0010)", "PN", "PATIENT" + num + "^GIVEN");
  line("(0010,0020)", "LO", "ID" + num);
  line("(0010,0030)", "DA", "19700101");
  line("(0010,0040)", "CS", n % 2 ? "F" : "M");
  line("(0020,000d)", "UI", "1.2.826.0.1.3680043.9.7133.3." + num);
  line("(0032,1032)", "PN", "REQUESTER");
  line("(0032,1060)", "LO", "CHEST");
  d += "(0032,1064) SQ\n(fffe,e000) -\n";
  line("(0008,0100)", "SH", "XR" + num);
  line("(0008,0102)", "SH", "LOCAL");
  line("(0008,0104)", "LO", "Chest PA");
  d += "(fffe,e00d) -\n(fffe,e0dd) -\n(0040,0100) SQ\n(fffe,e000) -\n";
  line("(0008,0060)", "CS", "CR");
  line("(0040,0001)", "AE", "QUENDRIL");
  line("(0040,0002)", "DA", today);
  line("(0040,0003)", "TM", QByteArray::number(70000 + n * 100).rightJustified(6, '0'));
  line("(0040,0006)", "PN", "PERFORMER");
  line("(0040,0007)", "LO", "EXAM");
  line("(0040,0009)", "SH", "SPS" + num);
  line("(0040,0010)", "SH", "XR1");
  line("(0040,0011)", "SH", "ROOM1");
  d += "(fffe,e00d) -\n(fffe,e0dd) -\n";
  line("(0040,1001)", "SH", "RP" + num);
  line("(0040,1003)", "SH", "LOW");
  return d;
}

/// Keeps a copy of every answer, as the workstation's query does.
class KeepAnswers : public DcmFindSCUCallback {
public:
  std::vector<DcmDataset> answers;
  void callback(T_DIMSE_C_FindRQ * /*request*/, int & /*responseCount*/,
                T_DIMSE_C_FindRSP * /*response*/, DcmDataset *identifier) override {
    if (identifier)
      answers.push_back(*identifier);
  }
};

/// The reference: one C-FIND through DcmFindSCU with the identifier in `queryFile`.
/// Returns the number of answers, or -1 when the query failed.
int referenceQuery(const QByteArray &port, const QByteArray &calledAe, const QString &queryFile) {
  const dimse::NetworkLimits limits = dimse::networkLimits();
  DcmFindSCU scu;
  if (scu.initializeNetwork(limits.associationSeconds).bad())
    return -1;
  OFList<OFString> files;
  files.push_back(OFString(queryFile.toLocal8Bit().constData()));
  OFList<OFString> noOverrides;
  KeepAnswers keep;
  const OFCondition cond =
      scu.performQuery("127.0.0.1", port.toUInt(), "QUENDRIL", calledAe.constData(),
                       UID_FINDModalityWorklistInformationModel, EXS_Unknown, DIMSE_NONBLOCKING,
                       limits.messageSeconds, Uint32(limits.maxPduBytes), OFFalse, OFFalse, 1,
                       FEM_none, -1, &noOverrides, &keep, &files, ".", "");
  scu.dropNetwork();
  return cond.good() ? int(keep.answers.size()) : -1;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const int entries = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
  const int runs = argc > 2 ? std::max(3, std::atoi(argv[2])) : 15;
  qputenv("TCP_NODELAY", "1");

  QTemporaryDir dir;
  const QString ae = QStringLiteral("WLM");
  const QString folder = dir.filePath(ae);
  QDir().mkpath(folder);
  QFile(folder + QStringLiteral("/lockfile")).open(QIODevice::WriteOnly);
  const QDate today = QDate::currentDate();
  const QByteArray day = today.toString(QStringLiteral("yyyyMMdd")).toLatin1();
  for (int n = 1; n <= entries; ++n) {
    const QString dump = folder + QStringLiteral("/e%1.dump").arg(n);
    QFile f(dump);
    f.open(QIODevice::WriteOnly);
    f.write(entryDump(n, day));
    f.close();
    if (!run(QStringLiteral("dump2dcm"), {QStringLiteral("-q"), QStringLiteral("-g"), dump,
                                          folder + QStringLiteral("/e%1.wl").arg(n)}))
      return 1;
    QFile::remove(dump);
  }

  const quint16 port = freePort();
  // One process serves the queries one after the other (no children left behind when it
  // is stopped); its log goes nowhere, so that a full pipe never stalls it.
  QProcess provider;
  provider.setStandardOutputFile(QProcess::nullDevice());
  provider.setStandardErrorFile(QProcess::nullDevice());
  provider.start(QStringLiteral("wlmscpfs"),
                 {QStringLiteral("-s"), QStringLiteral("-dhl"), QStringLiteral("-csk"),
                  QStringLiteral("-dfp"), dir.path(), QString::number(port)});
  if (!provider.waitForStarted() || !listening(port)) {
    std::fprintf(stderr, "wlmscpfs did not start\n");
    return 1;
  }

  WorklistSource source;
  source.localAet = QStringLiteral("QUENDRIL");
  source.remoteAet = ae;
  source.remoteIp = QStringLiteral("127.0.0.1");
  source.remotePort = QString::number(port);
  source.modality = QStringLiteral("CR");

  // The reference gets our own identifier as its query file.
  const QString queryFile = dir.filePath(QStringLiteral("query.dcm"));
  dicom::DicomObject keys = worklistIdentifier(source, today);
  keys.write(queryFile);
  OFLog::configure(OFLogger::ERROR_LOG_LEVEL); // the provider's warnings are not the figure
  const QByteArray portText = QByteArray::number(port);
  const QByteArray aeText = ae.toLatin1();

  size_t ours = 0;
  int theirs = 0;
  auto ourQuery = [&] { ours = queryWorklist(source, today).size(); };
  auto reference = [&] { theirs = referenceQuery(portText, aeText, queryFile); };
  try {
    ourQuery(); // warm both paths (page cache, libraries)
  } catch (const std::exception &e) {
    std::fprintf(stderr, "the worklist query failed: %s\n", e.what());
    return 1;
  }
  reference();
  std::vector<double> oursMs, theirsMs;
  try {
    for (int i = 0; i < runs; ++i) { // interleaved, so both see the same machine load
      oursMs.push_back(bench::timeRuns(1, ourQuery).front());
      theirsMs.push_back(bench::timeRuns(1, reference).front());
    }
  } catch (const std::exception &e) {
    std::fprintf(stderr, "the worklist query failed: %s\n", e.what());
    return 1;
  }
  bench::report(QStringLiteral("worklist query, FindUser (%1 entries)").arg(entries), oursMs, 0);
  bench::report(QStringLiteral("worklist query, DcmFindSCU in process (%1 entries)").arg(entries),
                theirsMs, 0);
  const double ratio = bench::median(oursMs) / bench::median(theirsMs);
  std::printf("answers: ours %zu, reference %d\n", ours, theirs);
  std::printf("ratio ours/reference: %.2f (target at most 1.20) %s\n", ratio,
              ratio <= 1.2 ? "met" : "NOT MET");
  provider.kill();
  provider.waitForFinished();
  return ours == size_t(entries) && theirs == entries ? 0 : 1;
}
