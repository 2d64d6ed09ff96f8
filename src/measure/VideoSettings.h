#pragma once
// The camera's picture settings (application Quendril, section Video): which device,
// which pixel format and frame size it delivers, and the picture controls. The
// measurement's own settings (section General) are MeasureSettings in config.
#include <QSize>
#include <QString>
#include <QStringList>

namespace quendril {

class SettingsStore;

struct VideoSettings {
  QString device;            ///< "/dev/videoN" or the test pattern; empty: none chosen
  QString format;            ///< a pixel format the device offers ("YUY2", "MJPG"); empty: any
  QSize frameSize{704, 576}; ///< the third entry of the frame size list
  int brightness = 0;        ///< picture controls, -100..100, 0 leaves the picture as is
  int contrast = 0;
  int saturation = 0;
  int hue = 0;
  bool stretch = false; ///< the preview fills its area instead of keeping the aspect
  int frameLimit = -1;  ///< the test pattern ends after this many frames (-1: never)
};

/// The frame sizes a camera is asked for, as the list shows them.
QStringList frameSizeChoices();
/// The pixel formats the list offers; the first (empty) is "any".
QStringList formatChoices();
/// "704x576" as a size; invalid for anything else.
QSize parseFrameSize(const QString &text);

VideoSettings loadVideoSettings(const SettingsStore &store);
bool saveVideoSettings(SettingsStore &store, const VideoSettings &video);

/// The sweep speed slider (1..10) and the sweep timer's interval: interval =
/// 110 - 10 x slider, and back, rounded to the nearest slider step within 1..10.
int sweepIntervalForSlider(int slider);
int sliderForSweepInterval(int intervalMs);

} // namespace quendril

namespace quendril {
/// The pixel size typed in the settings: empty (no pixel spacing) or one positive
/// number of millimetres, with "." or a single "," as the decimal separator.
bool validPixelSize(const QString &text);
} // namespace quendril
