// Images received from the network: storescu sends 100 CR images of about 2 MB over
// one association (a) to DCMTK's storescp, which only writes files (the reference),
// and (b) to the workstation's receiver in a running main window (offscreen), timed
// until the intake has stored and registered every image (all rows in the database).
// Both in the same run, several rounds, medians; and the longest gap a 10 ms timer on
// the interface thread sees while the workstation receives. Each timed run starts with
// nothing waiting to be written to the disk. For comparison only, storescp's run with
// the flush of its files added: storescp answers before its files are on the disk,
// the workstation only after.
//
//   bench_receive [rounds] [images]
#include "BenchData.h"
#include "LoopWatch.h"

#include "app/MainFormLoad.h"
#include "app/MainWindow.h"
#include "app/RunningStation.h"
#include "app/Station.h"
#include "app/Workspace.h"
#include "app/WorkstationParts.h"
#include "config/FileOps.h"
#include "dicom/DicomObject.h"
#include "dicomnet/ImageReceiver.h"
#include "intake/ScanFolder.h"
#include "lang/MessageService.h"
#include "log/Log.h"
#include "records/LocalRecords.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

using namespace quendril;

namespace {

constexpr int kSide = 1024; // 1024 x 1024 x 16 bit: 2 MB of pixels

[[noreturn]] void fail(const QString &what) {
  std::fprintf(stderr, "%s\n", qPrintable(what));
  std::exit(1); // NOLINT(concurrency-mt-unsafe): a benchmark that cannot set up ends at once
}

quint16 freePort() {
  QTcpServer probe;
  if (!probe.listen(QHostAddress::LocalHost, 0))
    fail(QStringLiteral("no free port"));
  return probe.serverPort();
}

QProcessEnvironment toolEnvironment() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("TCP_NODELAY"), QStringLiteral("1"));
  return env;
}

// A fresh set of images (new SOP instances, so that nothing is a repeat of an earlier
// round), written where storescu sends them from. Patient B-2 is not the current
// patient: the images are filed under their own patient, stored and registered.
QStringList writeImages(const QString &folder, int count, int round) {
  QDir(folder).removeRecursively();
  QDir().mkpath(folder);
  QStringList files;
  const QString study = dicom::newUid();
  for (int i = 0; i < count; ++i) {
    imaging::PixelImage p = bench::patternPixels(kSide, i * 97 + round);
    dicom::DicomObject o;
    o.setText({0x0008, 0x0016}, QStringLiteral("1.2.840.10008.5.1.4.1.1.1"));
    o.setText({0x0008, 0x0018}, dicom::newUid());
    o.setText({0x0008, 0x0020}, QStringLiteral("20261213"));
    o.setText({0x0008, 0x0030}, QStringLiteral("081500"));
    o.setText({0x0008, 0x0060}, QStringLiteral("CR"));
    o.setText({0x0010, 0x0010}, QStringLiteral("Bench^Nils"));
    o.setText({0x0010, 0x0020}, QStringLiteral("B-2"));
    o.setText({0x0020, 0x000D}, study);
    o.setText({0x0020, 0x000E}, study + QStringLiteral(".1"));
    o.setPixels(p);
    files << folder + QStringLiteral("/img%1.dcm").arg(i, 3, 10, QLatin1Char('0'));
    o.write(files.back());
  }
  return files;
}

bool waitForListener(quint16 port) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 10000) {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    if (s.waitForConnected(200))
      return true;
    QThread::msleep(20);
  }
  return false;
}

QStringList sendArguments(quint16 port, const QStringList &files) {
  return QStringList{QStringLiteral("-aec"), QStringLiteral("QUENDRIL"),
                     QStringLiteral("127.0.0.1"), QString::number(port)} +
         files;
}

// For comparison only: how long storescp's files take to reach the disk afterwards, one
// flush each, as the workstation flushes each image before answering it.
double flushAll(const QString &folder) {
  QElapsedTimer t;
  t.start();
  for (const QFileInfo &f : QDir(folder).entryInfoList(QDir::Files)) {
    const int fd = ::open(QFile::encodeName(f.absoluteFilePath()).constData(), O_RDONLY);
    if (fd < 0 || ::fdatasync(fd) != 0)
      fail(QStringLiteral("cannot flush ") + f.absoluteFilePath());
    ::close(fd);
  }
  return t.nsecsElapsed() / 1e6;
}

// (a) storescp writing files: storescu's run from start to end, one association.
// `flushMs`: the flush of its files afterwards (see flushAll).
double storescpRun(const QString &work, const QStringList &files, double &flushMs) {
  const QString out = work + QStringLiteral("/storescp-out");
  QDir(out).removeRecursively();
  QDir().mkpath(out);
  const quint16 port = freePort();
  QProcess server;
  server.setProcessEnvironment(toolEnvironment());
  server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  server.start(QStringLiteral("storescp"), {QStringLiteral("-od"), out, QString::number(port)});
  if (!server.waitForStarted() || !waitForListener(port))
    fail(QStringLiteral("storescp did not listen"));
  QProcess sender;
  sender.setProcessEnvironment(toolEnvironment());
  ::sync(); // the set-up's writes are on the disk before the clock starts
  QElapsedTimer t;
  t.start();
  sender.start(QStringLiteral("storescu"), sendArguments(port, files));
  if (!sender.waitForFinished(600000) || sender.exitCode() != 0)
    fail(QStringLiteral("storescu to storescp failed: ") +
         QString::fromLocal8Bit(sender.readAll()));
  const double ms = t.nsecsElapsed() / 1e6;
  server.kill();
  server.waitForFinished();
  if (QDir(out).entryList(QDir::Files).size() != files.size())
    fail(QStringLiteral("storescp did not write every image"));
  flushMs = flushAll(out);
  return ms;
}

} // namespace

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("TCP_NODELAY", "1");
  QTemporaryDir work;
  qputenv("XDG_CONFIG_HOME", (work.path() + QStringLiteral("/xdg")).toUtf8());
  QApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
  const int count = argc > 2 ? std::max(1, atoi(argv[2])) : 100;

  const QString home = work.path() + QStringLiteral("/station");
  copyFolderTree(bench::shippedData(), home);
  log::setProgramFolder(home);
  ScriptedMessageService messages;
  RunningStation run(home, messages);
  Station &station = run.station;
  WorkstationParts &parts = run.parts;
  MainWindow &window = run.window;

  const quint16 port = freePort();
  station.settings.ReceivingPort = port;
  ImageReceiver &receiver = parts.receiver();
  QString why;
  if (!receiver.startListening(&why))
    fail(QStringLiteral("the receiver did not listen: ") + why);

  std::vector<double> reference, flushed, ours, received, gaps;
  double megabytes = 0;
  for (int round = 0; round < rounds; ++round) {
    const QStringList files = writeImages(work.path() + QStringLiteral("/outbox"), count, round);
    megabytes = 0;
    for (const QString &f : files)
      megabytes += QFileInfo(f).size() / 1e6;
    double flushMs = 0;
    reference.push_back(storescpRun(work.path(), files, flushMs));
    flushed.push_back(reference.back() + flushMs);

    // (b) ours: until every image is stored and its row committed.
    const int before = station.records->countAllImages();
    QProcess sender;
    sender.setProcessEnvironment(toolEnvironment());
    bench::LoopWatch watch;
    QEventLoop loop;
    QTimer poll;
    int rows = before;
    double sentMs = 0;
    QElapsedTimer t;
    QObject::connect(&sender, &QProcess::finished, [&] { sentMs = t.nsecsElapsed() / 1e6; });
    // storescp's files and the outbox are on the disk before the clock starts, so that
    // the kernel's write-back of them does not run into the workstation's flushes.
    ::sync();
    QObject::connect(&poll, &QTimer::timeout, [&] {
      rows = station.records->countAllImages();
      if (rows - before >= count && sender.state() == QProcess::NotRunning)
        loop.quit();
    });
    t.start();
    watch.start();
    sender.start(QStringLiteral("storescu"), sendArguments(port, files));
    // Looked at often, so that the end is seen within a few milliseconds, as storescp's is.
    poll.start(2);
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    loop.exec();
    ours.push_back(t.nsecsElapsed() / 1e6);
    received.push_back(sentMs);
    gaps.push_back(watch.stop());
    poll.stop();
    if (sender.exitCode() != 0 || rows - before < count)
      fail(QStringLiteral("the workstation did not take every image (%1 of %2 rows): %3")
               .arg(rows - before)
               .arg(count)
               .arg(QString::fromLocal8Bit(sender.readAll())));
  }

  bench::report(QStringLiteral("storescu -> storescp, %1 images (files only)").arg(count),
                reference, 0);
  bench::report(QStringLiteral("storescu -> workstation, stored and registered"), ours, 0);
  bench::report(QStringLiteral("  of which storescu's own run (all images answered)"), received, 0);
  const double refRate = megabytes / (bench::median(reference) / 1000);
  const double ourRate = megabytes / (bench::median(ours) / 1000);
  std::printf("  throughput: storescp %.1f MB/s, workstation %.1f MB/s (%.1f MB per round)\n",
              refRate, ourRate, megabytes);
  std::printf("  ratio workstation/storescp: %.2f  target >= 0.9  %s\n", ourRate / refRate,
              ourRate / refRate >= 0.9 ? "PASS" : "UNDER");
  bench::report(QStringLiteral("  for comparison: storescp, then its files flushed"), flushed, 0);
  std::printf("  ratio workstation/(storescp and flush): %.2f  (no target; the workstation flushes "
              "each image before it answers)\n",
              bench::median(flushed) / bench::median(ours));
  bench::report(QStringLiteral("  longest interface-thread gap while receiving"), gaps, 50);
  receiver.stopListening();
  window.mnuExit_Click();
  return 0;
}
