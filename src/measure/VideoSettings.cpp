/*
 * Loads and saves the camera settings in the Video section, checks frame size and pixel size
 * texts, and converts between the sweep speed slider and the sweep timer interval. Values read
 * back are checked: an unknown format or an unreadable size keeps the default, and a picture
 * control outside its range is clamped to the nearest limit.
 */
#include "measure/VideoSettings.h"

#include "config/OptionInput.h"

#include "config/Settings.h"
#include "config/SettingsStore.h"

#include <algorithm>
#include <cmath>

namespace quendril {
namespace {

const QString kSection = QStringLiteral("Video");

int control(const SettingsStore &store, const char *key) {
  bool ok = false;
  const int v =
      store.value(kAppQuendril, kSection, QString::fromLatin1(key), QStringLiteral("0")).toInt(&ok);
  // Text that is not a number gives 0, and numbers are clamped, so 150 reads as 100.
  return ok ? std::clamp(v, -100, 100) : 0;
}

} // namespace

QStringList frameSizeChoices() {
  return {QStringLiteral("720x576"), QStringLiteral("720x480"), QStringLiteral("704x576"),
          QStringLiteral("640x480"), QStringLiteral("352x288")};
}

QStringList formatChoices() {
  return {QString(),
          QStringLiteral("YUY2"),
          QStringLiteral("MJPG"),
          QStringLiteral("NV12"),
          QStringLiteral("I420"),
          QStringLiteral("RGB")};
}

QSize parseFrameSize(const QString &text) {
  // Only a lower-case x splits the text: " 704x576 " gives 704 by 576, but 704X576 and 704x576x1
  // are invalid, as is either side outside 16..8192.
  const QStringList parts = text.trimmed().split(QLatin1Char('x'));
  if (parts.size() != 2)
    return {};
  bool okW = false, okH = false;
  const int w = parts[0].toInt(&okW), h = parts[1].toInt(&okH);
  if (!okW || !okH || w < 16 || h < 16 || w > 8192 || h > 8192)
    return {};
  return {w, h};
}

VideoSettings loadVideoSettings(const SettingsStore &store) {
  VideoSettings v;
  v.device = store.value(kAppQuendril, kSection, QStringLiteral("Device"));
  const QString format = store.value(kAppQuendril, kSection, QStringLiteral("Format"));
  // A format outside the list leaves the empty default, which means any format.
  if (formatChoices().contains(format))
    v.format = format;
  const QSize size = parseFrameSize(
      store.value(kAppQuendril, kSection, QStringLiteral("FrameSize"), QStringLiteral("704x576")));
  if (size.isValid())
    v.frameSize = size;
  v.brightness = control(store, "Brightness");
  v.contrast = control(store, "Contrast");
  v.saturation = control(store, "Saturation");
  v.hue = control(store, "Hue");
  // Only the exact text 1 turns stretching on.
  v.stretch = store.value(kAppQuendril, kSection, QStringLiteral("Stretch")) == QLatin1String("1");
  return v;
}

bool saveVideoSettings(SettingsStore &store, const VideoSettings &v) {
  const QList<QPair<QString, QString>> values{
      {QStringLiteral("Device"), v.device},
      {QStringLiteral("Format"), v.format},
      {QStringLiteral("FrameSize"),
       QStringLiteral("%1x%2").arg(v.frameSize.width()).arg(v.frameSize.height())},
      {QStringLiteral("Brightness"), QString::number(v.brightness)},
      {QStringLiteral("Contrast"), QString::number(v.contrast)},
      {QStringLiteral("Saturation"), QString::number(v.saturation)},
      {QStringLiteral("Hue"), QString::number(v.hue)},
      {QStringLiteral("Stretch"), v.stretch ? QStringLiteral("1") : QStringLiteral("0")}};
  // All eight values go to the store in one call, and that call's result is returned.
  return store.setValues(kAppQuendril, kSection, values);
}

int sweepIntervalForSlider(int slider) {
  // Slider 1 gives 100 ms and slider 10 gives 10 ms; values outside 1..10 are clamped first, so 0
  // also gives 100 ms.
  return 110 - 10 * std::clamp(slider, 1, 10);
}

int sliderForSweepInterval(int intervalMs) {
  // For example, 47 ms gives 6.3, which rounds to slider 6 (50 ms), and 200 ms gives -9, which is
  // clamped to 1.
  const double slider = 11.0 - double(intervalMs) / 10.0;
  return std::clamp(int(std::nearbyint(slider)), 1, 10);
}

} // namespace quendril

namespace quendril {
bool validPixelSize(const QString &text) {
  // Blank or whitespace-only text is accepted as no pixel size.
  return text.trimmed().isEmpty() || option_input::millimetres(text).has_value();
}
} // namespace quendril
