/*
 * Builds the print dialog's widgets, fills them from the language database and the stored printer
 * list, and draws a film preview of the shown image. cmdPrint_Click copies the settings into a
 * FilmJob, sets busy_ and starts runFilmJob on a pool thread. When the job ends, the watcher's
 * finished signal runs printDone on the interface thread, which clears busy_, restores the pointer
 * and reports the outcome. While busy_ is set, Print, Close, Escape and the window's close button
 * do nothing, and the destructor waits for the job.
 */
#include "dicomnet/PrintDialogForm.h"

#include "config/Settings.h"
#include "lang/Language.h"
#include "lang/MessageService.h"
#include "log/Failure.h"
#include "log/Log.h"
#include "viewer/ViewerWidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace quendril {
namespace {

// Object names link the labels to their captions: fillTexts looks each label's caption up by its
// object name.
template <typename T> T *named(T *widget, const char *name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

QLineEdit *readOnlyBox(QWidget *parent, const char *name) {
  auto *box = named(new QLineEdit(parent), name);
  box->setReadOnly(true);
  return box;
}

} // namespace

PrintDialogForm::PrintDialogForm(const PrintDialogContext &context, QWidget *parent)
    : QDialog(parent), context_(context), printers_(context.store) {
  setObjectName(QStringLiteral("PrintDialogForm"));
  setModal(true);
  cboPrinter = named(new QComboBox(this), "cboPrinter");
  cboPrinter->setEditable(false);
  txtIP = readOnlyBox(this, "txtIP");
  txtPort = readOnlyBox(this, "txtPort");
  txtAET = readOnlyBox(this, "txtAET");
  txtFilmSize = readOnlyBox(this, "txtFilmSize");
  txtBit = readOnlyBox(this, "txtBit");
  txtMagnification = readOnlyBox(this, "txtMagnification");
  chkPrintLabels = named(new QCheckBox(this), "chkPrintLabels");
  chkPrintLabels->setChecked(true); // the labels are shown when the preview is built
  chkImgCom = named(new QCheckBox(this), "chkImgCom");
  chkImgCom->setChecked(true);
  PrintViewer = named(new viewer::ViewerWidget(this), "PrintViewer");
  PrintViewer->setMinimumSize(360, 440);
  cmdPrint = named(new QPushButton(this), "cmdPrint");
  cmdClose = named(new QPushButton(this), "cmdClose");

  auto *form = new QFormLayout;
  const std::pair<const char *, QWidget *> rows[] = {{"lblPrinter", cboPrinter},
                                                     {"lblIP", txtIP},
                                                     {"lblPort", txtPort},
                                                     {"lblAET", txtAET},
                                                     {"lblFilmSize", txtFilmSize},
                                                     {"lblBit", txtBit},
                                                     {"lblMagnification", txtMagnification}};
  // Each label takes its row's key as its name, e.g. "lblIP", and fillTexts later gives it the
  // TitleText of that name.
  for (const auto &[label, field] : rows)
    form->addRow(named(new QLabel(this), label), field);
  auto *left = new QVBoxLayout;
  left->addLayout(form);
  left->addWidget(chkPrintLabels);
  left->addWidget(chkImgCom);
  left->addStretch();
  auto *buttons = new QHBoxLayout;
  buttons->addWidget(cmdPrint);
  buttons->addWidget(cmdClose);
  left->addLayout(buttons);
  auto *layout = new QHBoxLayout(this);
  layout->addLayout(left);
  layout->addWidget(PrintViewer, 1);

  Form_Load();

  // Connected only after Form_Load, which calls cboPrinter_Click itself for the first choice.
  connect(cboPrinter, &QComboBox::currentIndexChanged, this, [this] { cboPrinter_Click(); });
  connect(chkPrintLabels, &QCheckBox::clicked, this, [this] { chkPrintLabels_Click(); });
  connect(chkImgCom, &QCheckBox::clicked, this, [this] { chkImgCom_Click(); });
  connect(cmdPrint, &QPushButton::clicked, this, [this] { cmdPrint_Click(); });
  connect(cmdClose, &QPushButton::clicked, this, [this] { reject(); });
  connect(&watcher_, &QFutureWatcher<FilmJobOutcome>::finished, this, [this] { printDone(); });
}

PrintDialogForm::~PrintDialogForm() {
  if (busy_) {
    // Only when the owner goes while a film is sent: the worker uses its own copies;
    // wait for it (within the network limits) so that nothing outlives the program.
    watcher_.waitForFinished();
    // Restores the busy pointer set in cmdPrint_Click, which printDone would otherwise have
    // undone.
    QApplication::restoreOverrideCursor();
  }
}

void PrintDialogForm::fillTexts() {
  Language &lang = context_.language;
  const bool wasOpen = lang.isOpen();
  lang.OpenLanguageDb();
  const auto closeAfter = qScopeGuard([&] {
    if (!wasOpen)
      lang.CloseLanguageDb();
  });
  setWindowTitle(lang.ComponentText(QStringLiteral("PrintDialogForm.Caption")));
  chkPrintLabels->setText(lang.ComponentText(QStringLiteral("chkPrintLabels")));
  chkImgCom->setText(lang.ComponentText(QStringLiteral("chkImgCom")));
  cmdPrint->setText(lang.ComponentText(QStringLiteral("cmdPrint")));
  cmdClose->setText(lang.ComponentText(QStringLiteral("PrintDialogForm.cmdClose")));
  // Every QLabel among the dialog's children takes the title text stored under its object name.
  for (QLabel *label : findChildren<QLabel *>())
    label->setText(lang.TitleText(label->objectName()));
}

void PrintDialogForm::Form_Load() {
  runLoggedAndGoOn(kWhereLoad, [this] { fillTexts(); });
  runLoggedAndGoOn(kWhereLoad, [this] {
    const QString lastUsed = printers_.lastUsed();
    const QStringList names = printers_.keyNames();
    {
      // Filling the list and setting the index run with signals blocked, so that cboPrinter_Click
      // runs just once, for the final choice.
      const QSignalBlocker quiet(cboPrinter);
      cboPrinter->addItems(names);
    }
    if (!names.isEmpty()) {
      // The last used printer is preselected; when it is no longer in the list, indexOf gives -1
      // and the first printer is taken.
      const int last = names.indexOf(lastUsed);
      {
        const QSignalBlocker quiet(cboPrinter);
        cboPrinter->setCurrentIndex(last >= 0 ? int(last) : 0);
      }
      cboPrinter_Click();
    }
  });
  // Print stays disabled when no printer is configured.
  cmdPrint->setEnabled(cboPrinter->count() > 0);
  runLoggedAndGoOn(kWhereLoad, [this] { buildPreview(); });
}

void PrintDialogForm::buildPreview() {
  // Throwing here leaves preview_ null. The label and comment boxes then do nothing, and Print
  // sends a PORTRAIT job without a film.
  if (!context_.shown)
    throw Failure(kErrGeneral, QStringLiteral("No image is shown"));
  const Settings &s = context_.settings;
  FilmLabelFont font{s.FontType, s.FontSize, s.FontBold, s.FontItalic};
  preview_ = std::make_unique<FilmPreview>(*context_.shown, font, s.Language, context_.imageComment,
                                           chkImgCom->isChecked());
  PrintViewer->clear();
  PrintViewer->append(preview_->image());
  PrintViewer->setCurrentIndex(1);
}

void PrintDialogForm::cboPrinter_Click() {
  const QString name = cboPrinter->currentText();
  // An empty list has no current index (-1), and the boxes keep their text.
  if (cboPrinter->currentIndex() < 0)
    return;
  const PrinterRow row = printers_.row(name);
  txtIP->setText(row.ip);
  txtPort->setText(row.port);
  txtAET->setText(row.aet);
  txtFilmSize->setText(row.filmSize);
  txtBit->setText(row.bit);
  txtMagnification->setText(row.magnification);
  // Every change of printer is stored as the last used one; a failed write is only logged.
  if (!printers_.setLastUsed(name))
    log::LogError(kErrFileSystem, QStringLiteral("LastUsed cannot be written"), kWhereLoad);
}

void PrintDialogForm::chkPrintLabels_Click() {
  runLoggedAndGoOn(kWhereLabels, [this] {
    if (!preview_)
      return;
    preview_->showLabels(chkPrintLabels->isChecked());
    PrintViewer->refresh();
  });
}

void PrintDialogForm::chkImgCom_Click() {
  if (!preview_)
    return;
  preview_->setComment(chkImgCom->isChecked(), context_.imageComment);
  PrintViewer->refresh();
}

void PrintDialogForm::cmdPrint_Click() {
  if (busy_ || cboPrinter->count() == 0)
    return;
  FilmJob job;
  job.printerName = cboPrinter->currentText();
  job.host = txtIP->text();
  job.port = txtPort->text();
  job.calledAeTitle = txtAET->text();
  job.callingAeTitle = context_.settings.LocalAET;
  job.orientation = preview_ ? preview_->orientation() : QStringLiteral("PORTRAIT");
  // The film size box shows what is sent: blanks removed, except in "Paper A3/A4".
  if (txtFilmSize->text() != QLatin1String("Paper A3/A4")) {
    QString compact = txtFilmSize->text();
    compact.remove(QLatin1Char(' '));
    txtFilmSize->setText(compact);
  }
  job.filmSizeId = printers::filmSizeId(txtFilmSize->text());
  job.magnificationType = printers::magnificationType(txtMagnification->text());
  if (preview_)
    job.film = preview_->snapshot();
  // job_ is kept for the failure text in printDone and for lastJob.
  job_ = job;

  busy_ = true;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  cmdPrint->setEnabled(false);
  cmdClose->setEnabled(false);
  // The lambda holds its own copy of the job, so the worker reads no widget of the dialog.
  watcher_.setFuture(QtConcurrent::run([job] { return runFilmJob(job); }));
}

void PrintDialogForm::printDone() {
  // Runs on the interface thread when the watcher's future finishes.
  const FilmJobOutcome outcome = watcher_.result();
  busy_ = false;
  QApplication::restoreOverrideCursor();
  cmdPrint->setEnabled(cboPrinter->count() > 0);
  cmdClose->setEnabled(true);
  // A printed film may still bring notes, which are logged as conditions. A failure is logged with
  // its number and shown to the operator.
  if (outcome.printed) {
    for (const QString &note : outcome.notes)
      log::LogError(kErrCondition, note, kWherePrint);
  } else {
    log::LogError(outcome.number, outcome.description, kWherePrint);
    context_.messages.show(MessageIcon::Critical,
                           filmFailureText(context_.language, job_, outcome));
  }
  // Emitted whether or not the film was printed.
  emit printFinished(outcome.printed);
}

void PrintDialogForm::closeEvent(QCloseEvent *event) {
  // A film on its way is not left without its answer.
  if (busy_) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void PrintDialogForm::reject() {
  // The Close button also comes here, so it is ignored while a film is on its way.
  if (!busy_)
    QDialog::reject();
}

} // namespace quendril
