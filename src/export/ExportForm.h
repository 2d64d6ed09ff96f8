#pragma once
// The "Send E-Mail" window: subject, message and picture quality for the e-mail
// export of the ticked exposures. Modal to the main window; after it has closed the
// main window reads whether a mail was requested and for which export folder.
#include "export/EmailExport.h"

#include <QDialog>
#include <QStringList>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSlider;

namespace quendril {

class Language;
class MessageService;

class ExportForm : public QDialog {
  Q_OBJECT
public:
  /// Slider range: position 12 gives JPEG quality 100.
  static constexpr int kSliderMinimum = 1;
  static constexpr int kSliderMaximum = 12;

  /// `files`: the DICOM files to mail, in strip order.
  ExportForm(const ProgramFolder &folder, const QStringList &files, Language &language,
             MessageService &messages, QWidget *parent = nullptr);

  bool mailRequested() const { return outcome_.mailRequested; }
  const QString &exportFolder() const { return outcome_.exportFolder; }
  /// The JPEG quality of the slider's position.
  int quality() const;

  /// The export logic (tests set its clock).
  EmailExport &exporter() { return export_; }

private slots:
  void cmdSend_Click();
  void cboQuality_Click(int index);
  void Slider1_Scroll(int position);

private:
  void buildControls();
  void fillTexts();

  QStringList files_;
  Language &language_;
  EmailExport export_;
  EmailExport::Outcome outcome_;
  QLineEdit *txtSubject_ = nullptr;
  QPlainTextEdit *txtBody_ = nullptr;
  QComboBox *cboQuality_ = nullptr;
  QSlider *Slider1_ = nullptr;
  QProgressBar *pbExport_ = nullptr;
  QPushButton *cmdSend_ = nullptr;
  QPushButton *cmdCancel_ = nullptr;
};

} // namespace quendril
