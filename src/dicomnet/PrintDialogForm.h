#pragma once
// The print dialog ("Print Preview"): choose a configured printer, see the film with
// its labels, print it. The film is sent on a worker thread; meanwhile the dialog
// shows the busy pointer, stays responsive, ignores Print and stays open.
#include "dicomnet/PrintJob.h"
#include "dicomnet/PrintPreview.h"
#include "dicomnet/PrinterList.h"

#include <QDialog>
#include <QFutureWatcher>
#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace quendril {

struct Settings;
class SettingsStore;
class Language;
class MessageService;
namespace viewer {
class ViewerWidget;
class ViewerImage;
} // namespace viewer

struct PrintDialogContext {
  SettingsStore &store;
  const Settings &settings; ///< LocalAET, the label font, the language
  Language &language;
  MessageService &messages;
  std::shared_ptr<viewer::ViewerImage> shown; ///< the image on display
  QString imageComment;                       ///< the main window's image comment
};

class PrintDialogForm : public QDialog {
  Q_OBJECT
public:
  explicit PrintDialogForm(const PrintDialogContext &context, QWidget *parent = nullptr);
  ~PrintDialogForm() override;

  QComboBox *cboPrinter = nullptr;
  QLineEdit *txtIP = nullptr;
  QLineEdit *txtPort = nullptr;
  QLineEdit *txtAET = nullptr;
  QLineEdit *txtFilmSize = nullptr;
  QLineEdit *txtBit = nullptr;
  QLineEdit *txtMagnification = nullptr;
  QCheckBox *chkPrintLabels = nullptr;
  QCheckBox *chkImgCom = nullptr;
  viewer::ViewerWidget *PrintViewer = nullptr;
  QPushButton *cmdPrint = nullptr;
  QPushButton *cmdClose = nullptr;

  void cboPrinter_Click();
  void chkPrintLabels_Click();
  void chkImgCom_Click();
  /// Starts printing the preview on the chosen printer; ignored while a print runs.
  void cmdPrint_Click();

  /// Close and Escape: ignored while a film is on its way, so that its answer is seen.
  void reject() override;

  bool printing() const { return busy_; }
  /// The preview, or nullptr when it could not be built.
  FilmPreview *preview() const { return preview_.get(); }
  /// What the last press of Print sent (tests read it).
  const FilmJob &lastJob() const { return job_; }

  inline static const QString kWhereLoad = QStringLiteral("PrintDialogForm Form_Load");
  inline static const QString kWhereLabels = QStringLiteral("PrintDialogForm chkPrintLabels_Click");
  inline static const QString kWherePrint = QStringLiteral("PrintDialogForm cmdPrint_Click");

signals:
  /// A print ended: the film is out, or the operator was told why not.
  void printFinished(bool printed);

protected:
  void closeEvent(QCloseEvent *event) override;

private:
  void Form_Load();
  void fillTexts();
  void buildPreview();
  void printDone();

  PrintDialogContext context_;
  PrinterSettings printers_;
  std::unique_ptr<FilmPreview> preview_;
  QFutureWatcher<FilmJobOutcome> watcher_;
  FilmJob job_;
  bool busy_ = false;
};

} // namespace quendril
