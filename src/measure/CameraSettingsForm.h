#pragma once
// The camera and measurement settings (frmSettings): the picture source, its format
// and frame size, the picture controls, the preview's display mode, and the
// measurement run's own settings (pixel size, measurement on or off, result box,
// dictation, sweep speed). OK checks the pixel size and hands the values back.
#include "config/Settings.h"
#include "measure/VideoSettings.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;
class QSlider;

namespace quendril {

class Language;
class MessageService;

class CameraSettingsForm : public QDialog {
  Q_OBJECT
public:
  CameraSettingsForm(Language &language, MessageService &messages, const QString &programTitle,
                     const MeasureSettings &measure, const VideoSettings &video,
                     QWidget *parent = nullptr);

  MeasureSettings measure() const { return measure_; }
  VideoSettings video() const { return video_; }
  /// True when the picture controls are offered (the installed plug-ins have them).
  bool hasPictureControls() const { return brightness_ != nullptr; }

  void cmdOK_Click();

private:
  QSlider *control(const QString &name, int value);

  Language &language_;
  MessageService &messages_;
  QString programTitle_;
  MeasureSettings measure_;
  VideoSettings video_;
  QComboBox *cboDevice_ = nullptr;
  QComboBox *cboFormat_ = nullptr;
  QComboBox *cboFrameSize_ = nullptr;
  QSlider *brightness_ = nullptr;
  QSlider *contrast_ = nullptr;
  QSlider *saturation_ = nullptr;
  QSlider *hue_ = nullptr;
  QRadioButton *optBox_ = nullptr;
  QRadioButton *optStretch_ = nullptr;
  QLineEdit *txtPSize_ = nullptr;
  QCheckBox *chkMess_ = nullptr;
  QCheckBox *chkShowMSG_ = nullptr;
  QCheckBox *chkSpeaking_ = nullptr;
  QSlider *sliderLine_ = nullptr;
};

} // namespace quendril
