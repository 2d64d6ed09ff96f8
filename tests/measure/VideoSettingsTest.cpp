// The camera's settings, its device list and the capture chain built from them.
#include "measure/VideoSettings.h"
#include "config/Settings.h"
#include "config/SettingsStore.h"
#include "measure/CameraDevices.h"
#include "measure/CameraGrabber.h"
#include "support/TempStation.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quendril;

// The cases follow interval = 110 - 10 * slider. Going back, the slider is 11 - interval / 10,
// rounded and held to 1..10. For example, 3 gives 10.7, held to 10; 45 gives 6.5, rounded to the
// even 6; 100000 falls far below 1 and is held at 1.
TEST(VideoSettings, TheSweepSpeedSliderAndTheTimerIntervalMapBothWays) {
  struct Case {
    int slider, interval;
  } cases[] = {{1, 100}, {5, 60}, {10, 10}};
  for (const Case &c : cases) {
    EXPECT_EQ(sweepIntervalForSlider(c.slider), c.interval);
    EXPECT_EQ(sliderForSweepInterval(c.interval), c.slider);
  }
  EXPECT_EQ(sliderForSweepInterval(3), 10) << "the default interval is faster than the slider";
  EXPECT_EQ(sliderForSweepInterval(45), 6) << "11 - 4.5 = 6.5: an exact half goes to the even step";
  EXPECT_EQ(sliderForSweepInterval(100000), 1);
}

TEST(VideoSettings, StoredChoicesComeBackAndNonsenseFallsBack) {
  test::TempStation st;
  SettingsStore store(st.root());
  // An empty store gives no device and the preselected frame size 704x576.
  VideoSettings v = loadVideoSettings(store);
  EXPECT_TRUE(v.device.isEmpty());
  EXPECT_EQ(v.frameSize, QSize(704, 576)) << "the third frame size is preselected";
  v.device = kTestPatternDevice;
  v.format = QStringLiteral("YUY2");
  v.frameSize = QSize(352, 288);
  v.brightness = -20;
  v.hue = 30;
  v.stretch = true;
  // Every field set here must come back unchanged after saving and loading.
  ASSERT_TRUE(saveVideoSettings(store, v));
  const VideoSettings back = loadVideoSettings(store);
  EXPECT_EQ(back.device, v.device);
  EXPECT_EQ(back.format, v.format);
  EXPECT_EQ(back.frameSize, v.frameSize);
  EXPECT_EQ(back.brightness, -20);
  EXPECT_EQ(back.hue, 30);
  EXPECT_TRUE(back.stretch);

  // Values are written straight into the store, past saveVideoSettings, the way a hand-edited
  // store would hold them. The frame size out of range falls back to 704x576, the format holding
  // chain syntax comes back empty, and a contrast of 500 comes back as 100.
  store.setValue(kAppQuendril, QStringLiteral("Video"), QStringLiteral("FrameSize"),
                 QStringLiteral("9x99999"));
  store.setValue(kAppQuendril, QStringLiteral("Video"), QStringLiteral("Format"),
                 QStringLiteral("YUY2,width=1 ! filesink"));
  store.setValue(kAppQuendril, QStringLiteral("Video"), QStringLiteral("Contrast"),
                 QStringLiteral("500"));
  const VideoSettings odd = loadVideoSettings(store);
  EXPECT_EQ(odd.frameSize, QSize(704, 576));
  EXPECT_TRUE(odd.format.isEmpty());
  EXPECT_EQ(odd.contrast, 100);
}

TEST(VideoSettings, PixelSizesAreEmptyOrPositiveNumbers) {
  // Empty is allowed, surrounding spaces are trimmed, and a comma counts as the decimal point.
  // Zero, negatives, two values, mixed separators, nan and inf are refused.
  for (const char *good : {"", "0.1", " 0,25 ", "2"})
    EXPECT_TRUE(validPixelSize(QString::fromUtf8(good))) << good;
  for (const char *bad : {"abc", "0", "-1", "0.1\\0.1", "1,2.3", "nan", "inf"})
    EXPECT_FALSE(validPixelSize(QString::fromUtf8(bad))) << bad;
}

TEST(CameraDevices, TheTestPatternComesFirstThenTheDeviceNodesInOrder) {
  // dev and sys stand for the device folder and the sysfs class folder. Only "video" followed by
  // digits counts, so videoX and audio0 are skipped. The order is numeric, 2 before 10, not text
  // order. The name is read from sys/video2/name without its newline; video10 has no name file.
  QTemporaryDir dev, sys;
  for (const char *name : {"video10", "video2", "videoX", "audio0"}) {
    QFile f(dev.filePath(QString::fromLatin1(name)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  QDir(sys.path()).mkpath(QStringLiteral("video2"));
  QFile name(sys.filePath(QStringLiteral("video2/name")));
  ASSERT_TRUE(name.open(QIODevice::WriteOnly));
  name.write("USB Camera\n");
  name.close();
  const QList<CameraDevice> cameras = listCameras(dev.path(), sys.path());
  ASSERT_EQ(cameras.size(), 3);
  EXPECT_EQ(cameras[0].device, kTestPatternDevice);
  EXPECT_EQ(cameras[1].device, dev.filePath(QStringLiteral("video2")));
  EXPECT_EQ(cameras[1].name, QStringLiteral("USB Camera"));
  EXPECT_EQ(cameras[2].device, dev.filePath(QStringLiteral("video10")));
  EXPECT_TRUE(cameraPresent(kTestPatternDevice));
  // cameraPresent is true for the test-pattern device even though it has no node.
  EXPECT_FALSE(cameraPresent(QStringLiteral("/dev/video97")));
}

TEST(CameraGrabber, OnlyDeviceNodesAndTheTestPatternBecomeACaptureChain) {
  VideoSettings v;
  v.device = QStringLiteral("/dev/video3");
  v.format = QStringLiteral("MJPG");
  v.frameSize = QSize(640, 480);
  // An MJPG format becomes image/jpeg caps followed by jpegdec. The appsink keeps at most two
  // buffers and drops older ones without syncing to a clock. With false as the second argument, no
  // videobalance element appears.
  const QString chain = CameraGrabber::chainFor(v, false);
  EXPECT_TRUE(chain.startsWith(QStringLiteral("v4l2src device=/dev/video3 ! image/jpeg,width=640,"
                                              "height=480 ! jpegdec")))
      << chain.toStdString();
  EXPECT_TRUE(
      chain.endsWith(QStringLiteral("appsink name=frames max-buffers=2 drop=true sync=false")));
  EXPECT_FALSE(chain.contains(QStringLiteral("videobalance")));
  v.brightness = 50;
  // With true, brightness 50 appears in the chain as 0.50, two decimals.
  EXPECT_TRUE(
      CameraGrabber::chainFor(v, true).contains(QStringLiteral("videobalance brightness=0.50")));
  // A device holding chain syntax, a node that is not a video node, an empty string and a bare
  // name all give an empty chain, so no capture can be built from them.
  for (const char *bad : {"/dev/video0 ! filesink location=/tmp/x", "/dev/sda", "", "video0"}) {
    v.device = QString::fromLatin1(bad);
    EXPECT_TRUE(CameraGrabber::chainFor(v, false).isEmpty()) << bad;
  }
}
