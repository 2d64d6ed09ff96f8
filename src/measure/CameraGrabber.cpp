/*
 * Runs a GStreamer pipeline built as a text description from VideoSettings. The pipeline ends in
 * an appsink named "frames" that holds BGRx pictures. start checks the device, initialises
 * GStreamer once, then parses and plays the pipeline. From then on a 10 ms timer calls poll on the
 * interface thread. poll pulls without waiting, turns the newest sample into a copied QImage,
 * emits frameReady, and reads the bus for an error or end of stream, which stops the grabber and
 * emits failed. Chain holds the pipeline, sink and bus references and releases them when
 * destroyed, so stopping is resetting it.
 */
#include "measure/CameraGrabber.h"

#include "measure/CameraDevices.h"

#include <QRegularExpression>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

namespace quendril {
namespace {

bool ensureGstreamer(QString *why) {
  // Set only after a successful init. A failure is not remembered, so the next call tries again.
  static bool ready = false;
  if (ready)
    return true;
  GError *error = nullptr;
  if (!gst_init_check(nullptr, nullptr, &error)) {
    if (why)
      *why = error ? QString::fromUtf8(error->message) : QStringLiteral("GStreamer");
    if (error)
      g_error_free(error);
    return false;
  }
  ready = true;
  return true;
}

// Returns the error text of a GStreamer error message, or empty when it carries none, and frees
// both the GError and the debug string.
QString messageText(GstMessage *message) {
  GError *error = nullptr;
  gchar *debug = nullptr;
  gst_message_parse_error(message, &error, &debug);
  QString text = error ? QString::fromUtf8(error->message) : QString();
  if (error)
    g_error_free(error);
  g_free(debug);
  return text;
}

QString number(double v) {
  // QString::number ignores the locale, so the decimal separator is always a dot, e.g. 0.25.
  return QString::number(v, 'f', 2);
}

} // namespace

struct CameraGrabber::Chain {
  GstElement *pipeline = nullptr;
  GstElement *sink = nullptr;
  GstBus *bus = nullptr;

  // The pipeline is brought to the NULL state before the references are dropped. The sink and bus
  // references were taken separately, so each is released on its own.
  ~Chain() {
    if (pipeline)
      gst_element_set_state(pipeline, GST_STATE_NULL);
    if (bus)
      gst_object_unref(bus);
    if (sink)
      gst_object_unref(sink);
    if (pipeline)
      gst_object_unref(pipeline);
  }
};

CameraGrabber::CameraGrabber(QObject *parent) : QObject(parent) {
  // Fast enough for a smooth preview; each tick takes only what is already there.
  poll_.setInterval(10);
  connect(&poll_, &QTimer::timeout, this, &CameraGrabber::poll);
}

CameraGrabber::~CameraGrabber() {
  stop();
}

bool CameraGrabber::pictureControlsAvailable() {
  if (!ensureGstreamer(nullptr))
    return false;
  GstElementFactory *factory = gst_element_factory_find("videobalance");
  if (!factory)
    return false;
  // Only the factory's presence matters; the reference find returned is released at once.
  gst_object_unref(factory);
  return true;
}

QString CameraGrabber::chainFor(const VideoSettings &video, bool pictureControls) {
  // Anchored, so only /dev/video followed by one to three digits passes. Any other device string
  // yields an empty chain and reaches no pipeline text.
  static const QRegularExpression node(QStringLiteral("^/dev/video[0-9]{1,3}$"));
  QString source;
  if (video.device == kTestPatternDevice) {
    source = QStringLiteral("videotestsrc is-live=true");
    // num-buffers ends the test pattern after frameLimit pictures, which poll then reports as end
    // of stream.
    if (video.frameLimit > 0)
      source += QStringLiteral(" num-buffers=%1").arg(video.frameLimit);
  } else if (node.match(video.device).hasMatch()) {
    source = QStringLiteral("v4l2src device=%1").arg(video.device);
  } else {
    return {};
  }
  // An invalid frame size falls back to 704x576.
  const QSize size = video.frameSize.isValid() ? video.frameSize : QSize(704, 576);
  const QString dims = QStringLiteral("width=%1,height=%2").arg(size.width()).arg(size.height());
  QString chain = source;
  const bool testPattern = video.device == kTestPatternDevice;
  // MJPG from a camera gets JPEG caps and a decoder. The test pattern with MJPG falls to the last
  // branch, raw with size only. Format "YUY2" gives "video/x-raw,format=YUY2,width=…,height=…"; an
  // empty format also takes the last branch.
  if (video.format == QLatin1String("MJPG") && !testPattern)
    chain += QStringLiteral(" ! image/jpeg,%1 ! jpegdec").arg(dims);
  else if (!video.format.isEmpty() && video.format != QLatin1String("MJPG"))
    chain += QStringLiteral(" ! video/x-raw,format=%1,%2").arg(video.format, dims);
  else
    chain += QStringLiteral(" ! video/x-raw,%1").arg(dims);
  chain += QStringLiteral(" ! videoconvert");
  // The settings are divided by 100. Brightness 25 gives 0.25, contrast -40 gives 0.60, saturation
  // 50 gives 1.50, and hue stays centred on 0.
  if (pictureControls)
    chain += QStringLiteral(" ! videobalance brightness=%1 contrast=%2 saturation=%3 hue=%4 ! "
                            "videoconvert")
                 .arg(number(video.brightness / 100.0), number(1.0 + video.contrast / 100.0),
                      number(1.0 + video.saturation / 100.0), number(video.hue / 100.0));
  // BGRx matches the 32-bit layout poll hands to QImage::Format_RGB32. The sink keeps at most two
  // pictures, dropping older ones, and does not wait on the clock.
  chain += QStringLiteral(" ! video/x-raw,format=BGRx ! appsink name=frames max-buffers=2 "
                          "drop=true sync=false");
  return chain;
}

bool CameraGrabber::start(const VideoSettings &video, QString *why) {
  // A running chain is replaced. The count and the picture are cleared so that they refer to this
  // start only.
  stop();
  frames_ = 0;
  latest_ = QImage();
  if (!cameraPresent(video.device)) {
    if (why)
      *why = video.device;
    return false;
  }
  if (!ensureGstreamer(why))
    return false;
  const QString description = chainFor(video, pictureControlsAvailable());
  if (description.isEmpty()) {
    if (why)
      *why = video.device;
    return false;
  }
  GError *error = nullptr;
  GstElement *pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
  // A pipeline may come back together with an error; both are released and nothing runs.
  if (error) {
    if (why)
      *why = QString::fromUtf8(error->message);
    g_error_free(error);
    if (pipeline)
      gst_object_unref(pipeline);
    return false;
  }
  // Owned from here, so the early return below destroys the chain, stopping and unreferencing it.
  auto chain = std::make_unique<Chain>();
  chain->pipeline = pipeline;
  chain->sink = gst_bin_get_by_name(GST_BIN(pipeline), "frames");
  chain->bus = gst_element_get_bus(pipeline);
  if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    QString reason;
    // Does not wait. When no error message is on the bus yet, the device name is the reason.
    if (GstMessage *m = gst_bus_pop_filtered(chain->bus, GST_MESSAGE_ERROR)) {
      reason = messageText(m);
      gst_message_unref(m);
    }
    if (why)
      *why = reason.isEmpty() ? video.device : reason;
    return false;
  }
  // chain_ is set only on success, so running() is true only after a start that reached PLAYING.
  chain_ = std::move(chain);
  poll_.start();
  return true;
}

void CameraGrabber::stop() {
  poll_.stop();
  chain_.reset();
}

bool CameraGrabber::running() const {
  return bool(chain_);
}

void CameraGrabber::poll() {
  if (!chain_)
    return;
  // The newest picture only: older ones delivered meanwhile are dropped.
  GstSample *newest = nullptr;
  // A timeout of 0 never blocks. Each later sample replaces and releases the one before, so one
  // tick handles all that arrived.
  while (GstSample *sample = gst_app_sink_try_pull_sample(GST_APP_SINK(chain_->sink), 0)) {
    if (newest)
      gst_sample_unref(newest);
    newest = sample;
  }
  if (newest) {
    GstVideoInfo info;
    GstBuffer *buffer = gst_sample_get_buffer(newest);
    GstMapInfo map;
    if (buffer && gst_video_info_from_caps(&info, gst_sample_get_caps(newest)) &&
        gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      // Plane 0's stride may exceed width×4 because of row padding, and it is passed as QImage's
      // bytes per line. For 704×576 with stride 2816 the buffer needs 1,622,016 bytes. frames_
      // counts each mapped sample, including one too small to become a picture.
      const int stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
      if (map.size >= gsize(stride) * gsize(info.height))
        latest_ = QImage(map.data, info.width, info.height, stride, QImage::Format_RGB32).copy();
      gst_buffer_unmap(buffer, &map);
      ++frames_;
    }
    gst_sample_unref(newest);
    if (!latest_.isNull())
      emit frameReady();
  }
  // Checked again because a slot on frameReady may have called stop.
  if (!chain_)
    return;
  GstMessage *m =
      gst_bus_pop_filtered(chain_->bus, GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
  if (!m)
    return;
  const QString reason =
      GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR ? messageText(m) : QStringLiteral("end of stream");
  gst_message_unref(m);
  // Stopped before the signal, so a handler of failed sees running() false and may start again.
  stop();
  emit failed(reason);
}

} // namespace quendril
