/*
 * Modal dialog for the e-mail export. The constructor builds the named widgets, fills their texts
 * from the language database and selects "Maximal", then routes EmailExport's progress to the bar.
 * The quality list and the slider follow each other, each under a signal blocker so neither update
 * starts the other again; the JPEG quality is always read from the slider. Send runs the whole
 * export synchronously under a wait cursor and then closes the dialog, keeping the result in
 * outcome_.
 */
#include "export/ExportForm.h"

#include "lang/Language.h"

#include <QComboBox>
#include <QCursor>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

namespace quendril {
namespace {

// The object name is how fillTexts later finds the labels with findChild.
template <typename W> W *named(W *widget, const char *name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

} // namespace

ExportForm::ExportForm(const ProgramFolder &folder, const QStringList &files, Language &language,
                       MessageService &messages, QWidget *parent)
    : QDialog(parent), files_(files), language_(language), export_(folder, language, messages) {
  setObjectName(QStringLiteral("ExportForm"));
  setModal(true);
  buildControls();
  fillTexts();
  // Not a user action, so cboQuality_Click (connected to activated) does not run; the slider's
  // valueChanged does reach Slider1_Scroll, which keeps index 3 for position 10.
  cboQuality_->setCurrentIndex(kQualityMaximal);
  Slider1_->setValue(kQualityEntries[kQualityMaximal].position);
  // Runs while send holds the GUI thread; repaint paints at once, without the event loop.
  export_.setProgress([this](int done, int total) {
    pbExport_->setMaximum(total);
    pbExport_->setValue(done);
    pbExport_->repaint();
  });
}

void ExportForm::buildControls() {
  txtSubject_ = named(new QLineEdit(this), "txtSubject");
  txtBody_ = named(new QPlainTextEdit(this), "txtBody");
  cboQuality_ = named(new QComboBox(this), "cboQuality");
  Slider1_ = named(new QSlider(Qt::Horizontal, this), "Slider1");
  Slider1_->setRange(kSliderMinimum, kSliderMaximum);
  Slider1_->setPageStep(1);
  Slider1_->setTickPosition(QSlider::TicksBelow);
  pbExport_ = named(new QProgressBar(this), "pbExport");
  pbExport_->setValue(0);
  cmdSend_ = named(new QPushButton(this), "cmdSend");
  cmdCancel_ = named(new QPushButton(this), "cmdCancel");
  cmdSend_->setDefault(true);

  auto *grid = new QGridLayout;
  grid->addWidget(named(new QLabel(this), "lblSubject"), 0, 0);
  grid->addWidget(txtSubject_, 0, 1, 1, 3);
  grid->addWidget(named(new QLabel(this), "lblBody"), 1, 0, Qt::AlignTop);
  grid->addWidget(txtBody_, 1, 1, 1, 3);
  grid->addWidget(named(new QLabel(this), "lblQuality"), 2, 0);
  grid->addWidget(cboQuality_, 2, 1, 1, 3);
  grid->addWidget(named(new QLabel(this), "lblSmallFile"), 3, 1);
  grid->addWidget(Slider1_, 3, 2);
  grid->addWidget(named(new QLabel(this), "lblBigFile"), 3, 3);
  grid->setColumnStretch(2, 1);

  auto *buttons = new QHBoxLayout;
  buttons->addWidget(pbExport_, 1);
  buttons->addWidget(cmdSend_);
  buttons->addWidget(cmdCancel_);

  auto *layout = new QVBoxLayout(this);
  layout->addLayout(grid, 1);
  layout->addLayout(buttons);
  resize(sizeHint().expandedTo(QSize(480, 320)));

  connect(cmdSend_, &QPushButton::clicked, this, &ExportForm::cmdSend_Click);
  connect(cmdCancel_, &QPushButton::clicked, this, &QDialog::reject);
  // Only the operator's choices: a selection made by the slider must not move it.
  connect(cboQuality_, &QComboBox::activated, this, &ExportForm::cboQuality_Click);
  connect(Slider1_, &QSlider::valueChanged, this, &ExportForm::Slider1_Scroll);
}

void ExportForm::fillTexts() {
  // The database is opened here and closed afterwards only when it was not already open.
  const bool wasOpen = language_.isOpen();
  language_.OpenLanguageDb();
  const auto closeAfter = qScopeGuard([&] {
    if (!wasOpen)
      language_.CloseLanguageDb();
  });
  setWindowTitle(language_.ComponentText(QStringLiteral("ExportForm.Caption")));
  cmdSend_->setText(language_.ComponentText(QStringLiteral("cmdSend")));
  cmdCancel_->setText(language_.ComponentText(QStringLiteral("ExportForm.cmdCancel")));
  for (const char *name : {"lblSubject", "lblBody", "lblQuality", "lblSmallFile", "lblBigFile"})
    if (auto *label = findChild<QLabel *>(QString::fromLatin1(name)))
      label->setText(language_.TitleText(QString::fromLatin1(name)));
  const QSignalBlocker quiet(cboQuality_);
  cboQuality_->clear();
  for (const QualityEntry &entry : kQualityEntries)
    cboQuality_->addItem(language_.ComponentText(QString::fromLatin1(entry.key)), entry.position);
}

int ExportForm::quality() const {
  return jpegQuality(Slider1_->value());
}

void ExportForm::cboQuality_Click(int index) {
  // activated can report -1 when there is no item; that index is ignored.
  if (index < 0)
    return;
  // Blocked rather than marked: setting an unchanged value sends no signal, so a
  // mark would swallow the operator's next move of the slider.
  const QSignalBlocker quiet(Slider1_);
  Slider1_->setValue(cboQuality_->itemData(index).toInt());
}

void ExportForm::Slider1_Scroll(int position) {
  const QSignalBlocker quiet(cboQuality_);
  // Position 6 selects Medium; below the lowest entry the current selection stays.
  cboQuality_->setCurrentIndex(qualityEntryFor(position, cboQuality_->currentIndex()));
}

void ExportForm::cmdSend_Click() {
  cmdSend_->setEnabled(false);
  cmdCancel_->setEnabled(false);
  pbExport_->setValue(0);
  // At least 1, so an empty file list does not give a 0-to-0 bar, which Qt shows as busy.
  pbExport_->setMaximum(qMax(1, int(files_.size())));
  QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  {
    // The guard restores the cursor even if send throws.
    const auto restore = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
    outcome_ = export_.send(files_, quality(), txtSubject_->text(), txtBody_->toPlainText());
  }
  // The dialog is accepted whatever send achieved; the caller reads outcome_ to decide whether to
  // start the mail program.
  accept();
}

} // namespace quendril
