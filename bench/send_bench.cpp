// Sending a study to the archive: 100 CR images of about 2 MB (1024 x 1024, 16 bits
// allocated) to one storescp on 127.0.0.1, by our storage user over one association,
// set against DCMTK's storescu sending the same files over one association with
// TCP_NODELAY=1 to the same kind of storescp; medians of several runs and the ratio of
// the throughputs (target: ours at least 0.9 times storescu's). Then the same images
// through the send controller, as the send key runs it, while a 10 ms timer on the
// interface thread records its largest gap (target: at most 50 ms).
//
// Usage: bench_send [images] [runs] [side]
#include "BenchData.h"
#include "LoopWatch.h"

#include "config/Settings.h"
#include "dicom/DicomObject.h"
#include "dicomnet/SendController.h"
#include "dimse/NetworkLimits.h"
#include "dimse/StoreUser.h"
#include "lang/Language.h"
#include "lang/MessageService.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace quendril;

namespace {

// Lets the system choose an unused loopback port by listening on port 0. The probe server closes
// when the function returns, which leaves the port free for storescp. Returns 0 when listening
// fails.
quint16 freePort() {
  QTcpServer probe;
  if (!probe.listen(QHostAddress::LocalHost, 0))
    return 0;
  return probe.serverPort();
}

// Returns true when something accepts a TCP connection on the loopback port within 200 ms. abort
// drops the connection at once rather than closing it gracefully.
bool listening(quint16 port) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, port);
  const bool up = socket.waitForConnected(200);
  socket.abort();
  return up;
}

/// storescp on a free port, receiving every image in full and dropping it, so that the
/// disk of the machine does not weigh on either sender.
class Archive {
public:
  // Makes up to five attempts, each on a fresh port. Each attempt starts storescp and polls every
  // 20 ms, for up to 5 s, until the port accepts connections. If storescp exits or never listens,
  // for instance because the port was taken between freePort and its bind, it is killed and the
  // next attempt begins. A process that fails to start at all ends the attempts with false.
  bool start() {
    for (int attempt = 0; attempt < 5; ++attempt) {
      port_ = freePort();
      // storescp's error output appears on this program's stderr, while its standard output is
      // thrown away.
      process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
      process_.setStandardOutputFile(QProcess::nullDevice());
      process_.start(QStringLiteral("storescp"),
                     {QStringLiteral("--ignore"), QString::number(port_)});
      if (!process_.waitForStarted(5000))
        return false;
      QElapsedTimer clock;
      clock.start();
      while (clock.elapsed() < 5000 && process_.state() == QProcess::Running) {
        if (listening(port_))
          return true;
        QThread::msleep(20);
      }
      process_.kill();
      process_.waitForFinished();
    }
    return false;
  }
  // Kills and reaps storescp whether or not start succeeded, so no receiver outlives the
  // benchmark.
  ~Archive() {
    process_.kill();
    process_.waitForFinished();
  }
  quint16 port() const { return port_; }

private:
  QProcess process_;
  quint16 port_ = 0;
};

// Writes count files, named img000.dcm, img001.dcm and so on, each holding side x side 16-bit
// greys. Each file gets a new instance UID from newUid, but all share one study UID and one series
// UID. Pixel values are (x*31 + y*17 + i*101) & 0xFFFF, so the images differ; for example, pixel
// (2,1) of image 1 is 62+17+101 = 180.
QStringList makeImages(const QString &folder, int count, int side) {
  QStringList files;
  for (int i = 0; i < count; ++i) {
    imaging::PixelImage p;
    p.width = side;
    p.height = side;
    p.bitsStored = 16;
    // side is cast to size_t before multiplying, so side*side cannot overflow int for large sides.
    p.grey.resize(size_t(side) * side);
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x)
        p.grey[size_t(y) * side + x] = uint16_t((x * 31 + y * 17 + i * 101) & 0xFFFF);
    dicom::DicomObject o;
    o.setText(dicom::Tag{0x0008, 0x0016}, QStringLiteral("1.2.840.10008.5.1.4.1.1.1"));
    o.setText(dicom::Tag{0x0008, 0x0018}, dicom::newUid());
    o.setText(dicom::Tag{0x0008, 0x0060}, QStringLiteral("CR"));
    o.setText(dicom::Tag{0x0010, 0x0010}, QStringLiteral("Bench^Patient"));
    o.setText(dicom::Tag{0x0010, 0x0020}, QStringLiteral("BENCH"));
    o.setText(dicom::Tag{0x0020, 0x000D}, QStringLiteral("1.2.826.0.1.3680043.2.1143.7"));
    o.setText(dicom::Tag{0x0020, 0x000E}, QStringLiteral("1.2.826.0.1.3680043.2.1143.7.1"));
    o.setPixels(p);
    const QString path = folder + QStringLiteral("/img%1.dcm").arg(i, 3, 10, QLatin1Char('0'));
    o.write(path);
    files << path;
  }
  return files;
}

/// What the send controller needs from a window: the images as ticked tiles.
class BenchSite : public SendSite {
public:
  explicit BenchSite(QStringList files) : files_(std::move(files)) {}
  int tileCount() override { return int(files_.size()); }
  // Every file becomes a ticked tile, numbered from 1 in file order. The other hooks report no
  // shown image and do nothing, so the controller sends exactly these files.
  QList<SendTile> tickedTiles() override {
    QList<SendTile> t;
    for (int i = 0; i < files_.size(); ++i)
      t.append(SendTile{i + 1, files_[i]});
    return t;
  }
  bool viewerHasImage() override { return false; }
  std::optional<dicom::DicomObject> shownImage() override { return std::nullopt; }
  QString shownInstanceUid() override { return QString(); }
  void updateDicomImages(dicom::DicomObject &) override {}
  dicom::DicomObject makeOrientationPermanent(dicom::DicomObject image) override { return image; }
  // Counts untick calls. main compares the count with the number of images after each run, as
  // evidence that every image went out.
  void untick(int) override { ++unticked; }
  void showArchived() override {}
  void markArchived(const QString &) override {}
  void setStatusText(const QString &) override {}
  void setBusy(bool) override {}
  QWidget *owner() override { return nullptr; }
  bool emergencyPatient() override { return false; }
  void openWorklistForEmergency() override {}
  void openPatientEditor() override {}
  void refreshLabels() override {}
  int unticked = 0;

private:
  QStringList files_;
};

} // namespace

// count is at least 1 (default 100), runs at least 1 (default 5) and side at least 16 (default
// 1024). A non-numeric argument reads as 0 through atoi, so it falls back to the minimum.
int main(int argc, char **argv) {
  // Set before anything else runs, so the storescp and storescu children started later inherit it.
  qputenv("TCP_NODELAY", "1");
  QApplication app(argc, argv);
  const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 100;
  const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
  const int side = argc > 3 ? std::max(16, atoi(argv[3])) : 1024;

  QTemporaryDir work;
  const QStringList files = makeImages(work.path(), count, side);
  qint64 bytes = 0;
  for (const QString &f : files)
    bytes += QFileInfo(f).size();
  // Megabytes are decimal (1e6 bytes), here and in every MB/s figure below.
  const double megabytes = double(bytes) / 1e6;
  std::printf("send: %d images of %.2f MB (%d x %d, 16 bits), %d runs\n", count, megabytes / count,
              side, side, runs);

  Archive archive;
  if (!archive.start()) {
    std::fprintf(stderr, "storescp did not start\n");
    return 1;
  }
  dimse::prepareNetwork();

  // allStored collects results over all runs. Calling storeFile before && means every file is
  // still sent after a failure, so the timings stay comparable.
  bool allStored = true;
  std::vector<double> ours, reference;
  for (int r = 0; r < runs; ++r) {
    // Ours and storescu take turns, so that both meet the same state of the machine.
    QElapsedTimer clock;
    clock.start();
    {
      // The StoreUser lives inside this block, so association set-up, close and destruction all
      // fall inside the timed span.
      dimse::StoreUser user(dimse::StoreNode{QStringLiteral("127.0.0.1"), archive.port(),
                                             QStringLiteral("QUENDRIL"),
                                             QStringLiteral("ARCHIVE")});
      for (const QString &f : files)
        allStored = user.storeFile(f).stored && allStored;
      user.close();
    }
    ours.push_back(double(clock.nsecsElapsed()) / 1e6);

    QProcess storescu;
    storescu.setProcessChannelMode(QProcess::ForwardedChannels);
    clock.restart();
    QStringList args{QStringLiteral("-aet"),      QStringLiteral("STORESCU"),
                     QStringLiteral("-aec"),      QStringLiteral("ARCHIVE"),
                     QStringLiteral("127.0.0.1"), QString::number(archive.port())};
    args << files;
    storescu.start(QStringLiteral("storescu"), args);
    // storescu gets up to 600000 ms (ten minutes). A timeout or a nonzero exit ends the benchmark
    // with 1 before any report is printed.
    if (!storescu.waitForFinished(600000) || storescu.exitCode() != 0) {
      std::fprintf(stderr, "storescu failed\n");
      return 1;
    }
    reference.push_back(double(clock.nsecsElapsed()) / 1e6);
  }
  // The check comes only after every run, so a lost image still fails the whole benchmark, before
  // any figure is reported.
  if (!allStored) {
    std::fprintf(stderr, "an image was not stored\n");
    return 1;
  }
  bench::report(QStringLiteral("StoreUser, %1 images, one association").arg(count), ours, 0);
  bench::report(QStringLiteral("storescu, %1 images, one association").arg(count), reference, 0);
  // Throughput is megabytes divided by the median seconds. For example, 200 MB with a median of
  // 2000 ms gives 100 MB/s. The ratio of ours to storescu's prints PASS at 0.9 or more.
  const double oursMBs = megabytes / (bench::median(ours) / 1000.0);
  const double refMBs = megabytes / (bench::median(reference) / 1000.0);
  const double ratio = oursMBs / refMBs;
  std::printf("throughput: ours %.1f MB/s, storescu %.1f MB/s, ratio %.2f  target >= 0.90  %s\n",
              oursMBs, refMBs, ratio, ratio >= 0.9 ? "PASS" : "UNDER");

  // The same images through the send controller, as the send key runs it.
  Settings settings;
  settings.LocalAET = QStringLiteral("QUENDRIL");
  // The first remote node points at the same storescp, so the controller sends where StoreUser
  // sent.
  settings.Remote[0] = RemoteNode{QStringLiteral("ARCHIVE"), QStringLiteral("127.0.0.1"),
                                  QString::number(archive.port())};
  Language language(bench::shippedData() + QStringLiteral("/GUI/guilang.dat"), 1);
  language.LoadMessages();
  ScriptedMessageService messages;
  std::vector<double> gaps, batch;
  for (int r = 0; r < runs; ++r) {
    // A fresh site and controller for each run start the untick count at 0.
    BenchSite site(files);
    SendController controller(settings, language, messages, QStringLiteral("Quendril"), site);
    QElapsedTimer clock;
    bench::LoopWatch watch;
    QEventLoop loop;
    // sendFinished quits the local loop. While the loop runs, the watch's timer keeps firing, and
    // the largest gap between its ticks is what stop returns.
    QObject::connect(&controller, &SendController::sendFinished, &loop, &QEventLoop::quit);
    clock.start();
    watch.start();
    // A zero-delay timer defers SendImage until loop.exec is running. This way the send happens
    // inside the watched loop, and sendFinished cannot arrive before the loop is listening.
    QTimer::singleShot(0, &controller, [&] { controller.SendImage(); });
    loop.exec();
    gaps.push_back(watch.stop());
    batch.push_back(double(clock.nsecsElapsed()) / 1e6);
    if (site.unticked != count) {
      std::fprintf(stderr, "the controller sent %d of %d images\n", site.unticked, count);
      return 1;
    }
  }
  bench::report(QStringLiteral("send controller, %1 images").arg(count), batch, 0);
  bench::report(QStringLiteral("largest gap of a 10 ms interface timer during the send"), gaps, 50);
  // The controller's throughput, worked out the same way as above, together with its share of
  // storescu's throughput.
  std::printf("throughput through the controller: %.1f MB/s (%.2f of storescu)\n",
              megabytes / (bench::median(batch) / 1000.0),
              (megabytes / (bench::median(batch) / 1000.0)) / refMBs);
  return 0;
}
