// The grabber on the test pattern: pictures of the chosen size, a source that ends
// (a camera unplugged) and a device that is not there.
#include "measure/CameraGrabber.h"
#include "measure/CameraDevices.h"
#include "support/TimeScale.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace quendril;

namespace {

// Only the device and the frame size are set; every other field keeps the VideoSettings default,
// so brightness and the rest start neutral. With no size given, 352x288 is used.
VideoSettings testPattern(QSize size = QSize(352, 288)) {
  VideoSettings v;
  v.device = kTestPatternDevice;
  v.frameSize = size;
  return v;
}

} // namespace

TEST(CameraGrabber, TheTestPatternDeliversPicturesOfTheChosenSize) {
  CameraGrabber grabber;
  // Both spies are attached before start(), so signals sent during or right after start are
  // counted too.
  QSignalSpy frames(&grabber, &CameraGrabber::frameReady);
  QSignalSpy failed(&grabber, &CameraGrabber::failed);
  QString why;
  ASSERT_TRUE(grabber.start(testPattern(QSize(320, 240)), &why)) << why.toStdString();
  EXPECT_TRUE(grabber.running());
  // QTRY_VERIFY_WITH_TIMEOUT runs the event loop while it polls, so queued frame signals are
  // delivered. Three frames rather than one show that the source keeps delivering.
  QTRY_VERIFY_WITH_TIMEOUT(grabber.frameCount() >= 3, test::scaledMs(5000));
  const QImage frame = grabber.latestFrame();
  EXPECT_EQ(frame.size(), QSize(320, 240));
  EXPECT_GT(frames.count(), 0);
  // The pattern is not one flat colour.
  EXPECT_NE(frame.pixel(5, 5), frame.pixel(315, 5));
  grabber.stop();
  EXPECT_FALSE(grabber.running());
  // stop() does not clear the last picture; it keeps the size it was grabbed at.
  EXPECT_EQ(grabber.latestFrame().size(), QSize(320, 240)) << "the last picture stays";
  EXPECT_EQ(failed.count(), 0);
}

TEST(CameraGrabber, ASourceThatEndsIsReportedAndStopsTheGrabber) {
  CameraGrabber grabber;
  QSignalSpy failed(&grabber, &CameraGrabber::failed);
  VideoSettings v = testPattern();
  // A frameLimit of 5 makes the source run out after a few frames. The grabber must then report
  // failed exactly once and stop by itself.
  v.frameLimit = 5;
  ASSERT_TRUE(grabber.start(v, nullptr));
  // The count is compared with exactly 1, so a second failed signal for the same end would also
  // fail the test.
  QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, test::scaledMs(5000));
  EXPECT_FALSE(grabber.running());
  // The first argument of failed is the message, and an ending source must give one.
  EXPECT_FALSE(failed.first().first().toString().isEmpty());
}

TEST(CameraGrabber, AMissingCameraIsRefusedAtOnce) {
  CameraGrabber grabber;
  QElapsedTimer clock;
  clock.start();
  // One grabber is reused for a node that is not there, an empty string and a path that is not a
  // device node. Each refusal must leave it stopped.
  for (const char *device : {"/dev/video97", "", "/tmp/not-a-camera"}) {
    VideoSettings v = testPattern();
    v.device = QString::fromLatin1(device);
    QString why;
    EXPECT_FALSE(grabber.start(v, &why)) << device;
    // This only fails when the reason is empty and the device string is not. An empty device
    // string may be refused without a reason.
    EXPECT_FALSE(why.isEmpty() && *device) << device;
    EXPECT_FALSE(grabber.running());
  }
  // All three refusals together must take under a second. Refusing may not wait for a capture
  // chain to time out.
  EXPECT_LT(clock.elapsed(), test::scaledMs(1000));
}

TEST(CameraGrabber, ColoursArriveUnswappedAndThePictureControlsActOnThem) {
  ASSERT_TRUE(CameraGrabber::pictureControlsAvailable())
      << "videobalance comes with gstreamer1.0-plugins-good";
  // Each grab gets its own grabber, so the brightness holds from the first frame. The grab returns
  // a null image if two frames do not come in time, and the ASSERTs below catch that.
  auto grab = [](int brightness) -> QImage {
    CameraGrabber grabber;
    VideoSettings v = testPattern(QSize(350, 100));
    v.brightness = brightness;
    EXPECT_TRUE(grabber.start(v, nullptr));
    if (!QTest::qWaitFor([&grabber] { return grabber.frameCount() >= 2; }, test::scaledMs(5000)))
      return {};
    return grabber.latestFrame();
  };
  // The colour bars: the second is yellow, the sixth red (seven bars of 50 pixels).
  const QImage plain = grab(0);
  ASSERT_FALSE(plain.isNull());
  // The picture is 350 pixels wide with seven 50-pixel bars, so x=75 is mid second bar and x=275
  // mid sixth bar. If red and blue were swapped, yellow (high red and green, low blue) would read
  // with high blue and low red, and these checks would fail.
  const QRgb yellow = plain.pixel(75, 20), red = plain.pixel(275, 20);
  EXPECT_GT(qRed(yellow), 150);
  EXPECT_GT(qGreen(yellow), 150);
  EXPECT_LT(qBlue(yellow), 60);
  EXPECT_GT(qRed(red), 150);
  EXPECT_LT(qGreen(red), 60);
  EXPECT_LT(qBlue(red), 60);
  const QImage darker = grab(-60);
  ASSERT_FALSE(darker.isNull());
  // x=25 is in the first bar. At brightness -60 its grey level must fall by more than 50 below the
  // grey level at brightness 0.
  EXPECT_LT(qGray(darker.pixel(25, 20)), qGray(plain.pixel(25, 20)) - 50);
}
