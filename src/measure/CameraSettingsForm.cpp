/*
 * A modal dialog that edits the camera and measuring settings. The constructor builds one widget
 * per setting from the given values. cmdOK_Click validates the pixel size, writes the widgets'
 * values into video_ and measure_, and accepts. Cancel rejects without writing anything. The
 * picture-control sliders exist only when the videobalance plug-in is installed; otherwise those
 * four values keep their earlier settings.
 */
#include "measure/CameraSettingsForm.h"

#include "lang/Language.h"
#include "lang/MessageService.h"
#include "measure/CameraDevices.h"
#include "measure/CameraGrabber.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

namespace quendril {
namespace {

// Sets the object name and returns the same pointer, so a widget can be created, named and stored
// in one expression.
template <typename W> W *named(W *widget, const char *name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

} // namespace

// The range -100 to 100 matches the division by 100 in CameraGrabber::chainFor; QSlider clamps an
// out-of-range stored value.
QSlider *CameraSettingsForm::control(const QString &name, int value) {
  auto *slider = new QSlider(Qt::Horizontal, this);
  slider->setObjectName(name);
  slider->setRange(-100, 100);
  slider->setValue(value);
  return slider;
}

CameraSettingsForm::CameraSettingsForm(Language &language, MessageService &messages,
                                       const QString &programTitle, const MeasureSettings &measure,
                                       const VideoSettings &video, QWidget *parent)
    : QDialog(parent), language_(language), messages_(messages), programTitle_(programTitle),
      measure_(measure), video_(video) {
  setObjectName(QStringLiteral("frmSettings"));
  setModal(true);
  auto text = [&language](const char *key) {
    return language.ComponentText(QString::fromLatin1(key));
  };
  setWindowTitle(text("frmSettings.Caption"));
  auto *form = new QFormLayout;

  cboDevice_ = named(new QComboBox(this), "cboDevice");
  // Uses the default device and sysfs folders.
  for (const CameraDevice &camera : listCameras()) {
    // The test pattern shows its translated label, an unnamed camera its path, and a named one
    // "name (path)".
    const QString shown = camera.device == kTestPatternDevice ? text("frmSettings.TestPattern")
                          : camera.name.isEmpty()
                              ? camera.device
                              : QStringLiteral("%1 (%2)").arg(camera.name, camera.device);
    cboDevice_->addItem(shown, camera.device);
  }
  // A chosen camera that is not connected now stays chosen, so that it is not
  // replaced unnoticed.
  if (!video.device.isEmpty() && cboDevice_->findData(video.device) < 0)
    cboDevice_->addItem(video.device, video.device);
  // With no match, e.g. an empty device, index 0 is chosen, which is the test pattern because
  // listCameras puts it first.
  cboDevice_->setCurrentIndex(std::max(0, cboDevice_->findData(video.device)));
  form->addRow(text("frmSettings.lblDevice"), cboDevice_);

  cboFormat_ = named(new QComboBox(this), "cboFormat");
  for (const QString &format : formatChoices())
    cboFormat_->addItem(format.isEmpty() ? text("frmSettings.AnyFormat") : format, format);
  cboFormat_->setCurrentIndex(std::max(0, cboFormat_->findData(video.format)));
  form->addRow(text("frmSettings.lblFormat"), cboFormat_);

  cboFrameSize_ = named(new QComboBox(this), "cboFrameSize");
  cboFrameSize_->addItems(frameSizeChoices());
  const QString size =
      QStringLiteral("%1x%2").arg(video.frameSize.width()).arg(video.frameSize.height());
  // A size not in the list, such as "-1x-1" from an invalid QSize, falls back to the third entry.
  cboFrameSize_->setCurrentIndex(cboFrameSize_->findText(size) >= 0 ? cboFrameSize_->findText(size)
                                                                    : 2);
  form->addRow(text("frmSettings.lblFrameSize"), cboFrameSize_);

  // When this is false the slider pointers are not set here, and cmdOK_Click leaves the four
  // values untouched because it tests brightness_.
  if (CameraGrabber::pictureControlsAvailable()) {
    brightness_ = control(QStringLiteral("sldBrightness"), video.brightness);
    contrast_ = control(QStringLiteral("sldContrast"), video.contrast);
    saturation_ = control(QStringLiteral("sldSaturation"), video.saturation);
    hue_ = control(QStringLiteral("sldHue"), video.hue);
    form->addRow(text("frmSettings.lblBrightness"), brightness_);
    form->addRow(text("frmSettings.lblContrast"), contrast_);
    form->addRow(text("frmSettings.lblSaturation"), saturation_);
    form->addRow(text("frmSettings.lblHue"), hue_);
  }

  optBox_ = named(new QRadioButton(text("frmSettings.optDisplayMode_item1"), this), "optBox");
  optStretch_ =
      named(new QRadioButton(text("frmSettings.optDisplayMode_item3"), this), "optStretch");
  (video.stretch ? optStretch_ : optBox_)->setChecked(true);
  auto *modes = new QHBoxLayout;
  modes->addWidget(optBox_);
  modes->addWidget(optStretch_);
  form->addRow(text("frmSettings.lblDisplayMode"), modes);

  txtPSize_ = named(new QLineEdit(measure.Pixelsize, this), "txtPSize");
  form->addRow(text("frmSettings.lblPSize"), txtPSize_);
  chkMess_ = named(new QCheckBox(text("chkMess"), this), "chkMess");
  chkShowMSG_ = named(new QCheckBox(text("chkShowMSG"), this), "chkShowMSG");
  chkSpeaking_ = named(new QCheckBox(text("chkSpeaking"), this), "chkSpeaking");
  chkMess_->setChecked(measure.Mess);
  chkShowMSG_->setChecked(measure.ShowMSG);
  // ShowMSG can be changed only while Mess is checked; the connection below keeps the two in step.
  chkShowMSG_->setEnabled(measure.Mess);
  chkSpeaking_->setChecked(measure.Speaking);
  connect(chkMess_, &QCheckBox::toggled, chkShowMSG_, &QWidget::setEnabled);
  form->addRow(chkMess_);
  form->addRow(chkShowMSG_);
  form->addRow(chkSpeaking_);
  sliderLine_ = named(new QSlider(Qt::Horizontal, this), "SliderLine");
  sliderLine_->setRange(1, 10);
  // The slider's 1 to 10 stands for sweep intervals. The conversions to and from MessRate are
  // sliderForSweepInterval and sweepIntervalForSlider.
  sliderLine_->setValue(sliderForSweepInterval(measure.MessRate));
  form->addRow(text("frmSettings.lblSliderLine"), sliderLine_);

  auto *ok = named(new QPushButton(text("frmSettings.cmdOK"), this), "cmdOK");
  auto *cancel = named(new QPushButton(text("frmSettings.cmdCancel"), this), "cmdCancel");
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &CameraSettingsForm::cmdOK_Click);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(buttons);
}

void CameraSettingsForm::cmdOK_Click() {
  // Nothing is written while the pixel size is invalid. The dialog stays open with the text
  // selected for correction.
  if (!validPixelSize(txtPSize_->text())) {
    messages_.show(MessageIcon::Warning, language_.message(MessageId::BadPixelSize),
                   MessageButtons::Ok, programTitle_);
    txtPSize_->setFocus();
    txtPSize_->selectAll();
    return;
  }
  // The item data holds the device path, not the label shown.
  video_.device = cboDevice_->currentData().toString();
  video_.format = cboFormat_->currentData().toString();
  // The frame size is parsed from the combo's text, since those items carry no data.
  video_.frameSize = parseFrameSize(cboFrameSize_->currentText());
  if (brightness_) {
    video_.brightness = brightness_->value();
    video_.contrast = contrast_->value();
    video_.saturation = saturation_->value();
    video_.hue = hue_->value();
  }
  video_.stretch = optStretch_->isChecked();
  // Stored trimmed, as validated.
  measure_.Pixelsize = txtPSize_->text().trimmed();
  measure_.Mess = chkMess_->isChecked();
  measure_.ShowMSG = chkShowMSG_->isChecked();
  measure_.Speaking = chkSpeaking_->isChecked();
  measure_.MessRate = sweepIntervalForSlider(sliderLine_->value());
  accept();
}

} // namespace quendril
