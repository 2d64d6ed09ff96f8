/*
 * Runs the modal patient data dialog: the constructor builds the widgets, restores the saved
 * geometry, fills the texts and loads the fields from the PatientEntry. An event filter routes
 * focus loss, double-clicks and typing in the sex list to the dialog's handlers, and Apply passes
 * the boxes to the entry, closing the dialog only on Applied. A patient query runs on a worker
 * thread whose QFutureWatcher signals queryDone; done drops a running query and stores the
 * geometry once.
 */
#include "patient/FieldEditForm.h"

#include "config/Settings.h"
#include "config/Twips.h"
#include "config/WindowGeometry.h"
#include "dicomnet/PatientQueryForm.h"
#include "lang/Language.h"
#include "lang/MessageService.h"
#include "log/Failure.h"
#include "log/Log.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QVBoxLayout>
#include <QtConcurrent>
#include <cmath>

namespace quendril {
namespace {

const QString kWindowName = QStringLiteral("FieldEditForm");
const QString kWhereLoad = QStringLiteral("FieldEditForm Form_Load");
const QString kWhereApply = QStringLiteral("FieldEditForm cmdApply");
const QString kWhereQuery = QStringLiteral("FieldEditForm cmdQuery_Click");

// Index of the date hint label, one past the sex caption at 7; buildControls creates labels 0
// through 8.
constexpr int kDateHint = 8;

template <typename W> W *named(W *widget, const QString &name) {
  widget->setObjectName(name);
  return widget;
}

double dpiOf(const QWidget *w) {
  // A non-positive logical DPI falls back to 96, so the twips conversions never use 0.
  return w->logicalDpiX() > 0 ? w->logicalDpiX() : 96;
}

} // namespace

bool openPatientDialog(PatientDialogSite &site, PatientEntryMode mode) {
  FieldEditForm form(site, mode);
  // True only when cmdApply_Click accepted the dialog; Cancel, Escape or closing the window give
  // Rejected.
  return form.exec() == QDialog::Accepted;
}

void startEmergency(PatientDialogSite &site, const std::function<void()> &startExposure) {
  // The entry lives only for this call, and its emergency step gets the localised emergency button
  // text.
  const std::unique_ptr<PatientEntry> entry = site.makeEntry(PatientEntryMode::New, startExposure);
  entry->emergency(site.language().ComponentText(QStringLiteral("cmdTouchEmergency")));
}

FieldEditForm::FieldEditForm(PatientDialogSite &site, PatientEntryMode mode)
    : QDialog(site.owner()), site_(site), entry_(site.makeEntry(mode, {})) {
  setObjectName(kWindowName);
  setModal(true);
  // The widgets must exist before the load steps, which fill and read them.
  buildControls();
  runLoggedAndGoOn(kWhereLoad, [this] {
    restoreWindowGeometry();
    // fillTexts clears and refills the sex list, so setFields must come after it or the loaded sex
    // would be reset to the empty entry.
    fillTexts();
    // fillTexts sets only labels 0 to 7, so the date hint label gets its text here.
    Label1_[kDateHint]->setText(entry_->dateHint());
    setFields(entry_->load());
    input(EntryBox::PatientId)->setEnabled(entry_->idEditable());
  });
}

FieldEditForm::~FieldEditForm() = default;

void FieldEditForm::buildControls() {
  auto *grid = new QGridLayout;
  for (int i = 0; i <= kDateHint; ++i)
    Label1_ << named(new QLabel(this), QStringLiteral("Label1_%1").arg(i));
  for (int i = 0; i < kEntryBoxes; ++i) {
    txtInput_ << named(new QLineEdit(this), QStringLiteral("txtInput_%1").arg(i));
    grid->addWidget(Label1_[i], i, 0);
    grid->addWidget(txtInput_[i], i, 1);
    Label1_[i]->setBuddy(txtInput_[i]);
    txtInput_[i]->installEventFilter(this);
  }
  grid->addWidget(Label1_[kDateHint], int(EntryBox::Birthdate), 2);
  cboSex_ = named(new QComboBox(this), QStringLiteral("cboSex"));
  cboSex_->setEditable(false);
  cboSex_->installEventFilter(this);
  cboSex_->view()->installEventFilter(this); // the open list searches by letter too
  grid->addWidget(Label1_[7], kEntryBoxes, 0);
  // The sex list goes on the row after the last input box and is captioned by label 7.
  grid->addWidget(cboSex_, kEntryBoxes, 1, Qt::AlignLeft);
  Label1_[7]->setBuddy(cboSex_);
  for (QLabel *label : Label1_)
    label->installEventFilter(this);
  grid->setColumnStretch(1, 1);

  Label2_ = named(new QLabel(this), QStringLiteral("Label2"));
  QFont heading = Label2_->font();
  heading.setBold(true);
  Label2_->setFont(heading);
  Label2_->installEventFilter(this);

  cmdQuery_ = named(new QPushButton(this), QStringLiteral("cmdQuery"));
  // With Apply as the only default button, Enter in any box applies rather than starting a query.
  cmdQuery_->setAutoDefault(false);
  connect(cmdQuery_, &QPushButton::clicked, this, &FieldEditForm::cmdQuery_Click);
  queryWatcher_ = new QFutureWatcher<QueryOutcome>(this);
  connect(queryWatcher_, &QFutureWatcher<QueryOutcome>::finished, this, &FieldEditForm::queryDone);
  // The default match chooser opens the query result list modally over this dialog and returns the
  // picked row, if any.
  showMatches = [this](const QList<PatientQueryRow> &rows) {
    PatientQueryForm form(site_.language(), rows, this);
    form.exec();
    return form.chosen();
  };
  cmdApply_ = named(new QPushButton(this), QStringLiteral("cmdApply"));
  cmdApply_->setDefault(true);
  cmdCancel_ = named(new QPushButton(this), QStringLiteral("cmdCancel"));
  cmdCancel_->setAutoDefault(false);
  connect(cmdApply_, &QPushButton::clicked, this, &FieldEditForm::cmdApply_Click);
  connect(cmdCancel_, &QPushButton::clicked, this, &QDialog::reject);

  auto *buttons = new QHBoxLayout;
  buttons->addWidget(cmdQuery_);
  buttons->addStretch(1);
  buttons->addWidget(cmdApply_);
  buttons->addWidget(cmdCancel_);

  auto *layout = new QVBoxLayout(this);
  layout->addWidget(Label2_);
  layout->addLayout(grid);
  layout->addStretch(1);
  layout->addLayout(buttons);
  resize(sizeHint().expandedTo(QSize(440, 320)));
}

void FieldEditForm::fillTexts() {
  Language &lang = site_.language();
  const bool wasOpen = lang.isOpen();
  lang.OpenLanguageDb();
  // The language database is closed again only if it was closed on entry, so a caller that had it
  // open keeps it open.
  const auto closeAfter = qScopeGuard([&] {
    if (!wasOpen)
      lang.CloseLanguageDb();
  });
  setWindowTitle(lang.ComponentText(QStringLiteral("FieldEditForm.Caption")));
  for (int i = 0; i < kDateHint; ++i)
    Label1_[i]->setText(lang.TitleText(QStringLiteral("FieldEditForm.Label1_%1").arg(i)));
  Label2_->setText(lang.TitleText(QStringLiteral("FieldEditForm.Label2")));
  cmdApply_->setText(lang.ComponentText(QStringLiteral("FieldEditForm.cmdApply")));
  cmdCancel_->setText(lang.ComponentText(QStringLiteral("FieldEditForm.cmdCancel")));
  cmdQuery_->setText(lang.ComponentText(QStringLiteral("cmdQuery")));
  // The codes are DICOM's and the same in every language. The first entry is empty and
  // chosen at first, so that the patient query finds a patient of either sex.
  cboSex_->clear();
  cboSex_->addItem(QString());
  cboSex_->addItems(sexCodes());
  cboSex_->setCurrentIndex(0);
}

PatientEntryFields FieldEditForm::fields() const {
  PatientEntryFields f;
  for (int i = 0; i < kEntryBoxes; ++i)
    f.boxes[std::size_t(i)] = txtInput_[i]->text();
  f.sex = cboSex_->currentText();
  return f;
}

void FieldEditForm::setFields(const PatientEntryFields &f) {
  for (int i = 0; i < kEntryBoxes; ++i)
    txtInput_[i]->setText(f.boxes[std::size_t(i)]);
  cboSex_->setCurrentIndex(sexIndex(f.sex) + 1); // an unknown code shows the empty entry
}

void FieldEditForm::txtInput_LostFocus() {
  QLineEdit *birth = input(EntryBox::Birthdate);
  // Only the birth date box is rewritten, whichever box lost focus; setText is skipped when
  // nothing changed, since it would reset that box's cursor and undo history.
  const QString shown = entry_->normaliseBirthdate(birth->text());
  if (shown != birth->text())
    birth->setText(shown);
}

void FieldEditForm::Label1_DblClick() {
  input(EntryBox::Birthdate)->setText(entry_->today());
}

void FieldEditForm::Label2_DblClick() {
  // The test patient is chosen by the language in the settings.
  PatientEntryFields test = testPatient(site_.settings().Language);
  if (!input(EntryBox::PatientId)->isEnabled())
    test[EntryBox::PatientId] = input(EntryBox::PatientId)->text(); // the counter's number stays
  setFields(test);
}

void FieldEditForm::cmdApply_Click() {
  // Pressing Enter in the birth date box applies without a FocusOut, so the date is normalised
  // here first.
  txtInput_LostFocus();
  if (entry_->apply(fields()) == ApplyResult::Applied)
    accept();
}

void FieldEditForm::cmdQuery_Click() {
  if (queryRunning_)
    return;
  PatientQueryInput in;
  in.lastName = input(EntryBox::LastName)->text();
  in.patientId = input(EntryBox::PatientId)->text();
  in.firstName = input(EntryBox::FirstName)->text();
  in.birthDate = input(EntryBox::Birthdate)->text();
  in.sex = cboSex_->currentText();
  if (!patientQueryAllowed(in)) {
    site_.messages().show(MessageIcon::Warning,
                          site_.language().message(MessageId::QueryNeedsThreeCharacters));
    return;
  }
  queryRunning_ = true;
  cmdQuery_->setEnabled(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The worker gets copies of the settings and the input, so it reads nothing of the dialog or the
  // site while it runs.
  const Settings settings = site_.settings();
  queryWatcher_->setFuture(QtConcurrent::run([settings, in] {
    QueryOutcome outcome;
    // An exception from the query becomes the outcome's error text, which queryDone logs and
    // shows.
    try {
      outcome.rows = QueryPatient(settings, in);
    } catch (const std::exception &e) {
      outcome.error = QString::fromUtf8(e.what());
    }
    return outcome;
  }));
}

void FieldEditForm::queryDone() {
  const QueryOutcome outcome = queryWatcher_->result();
  // The wait state is undone before any message or match list opens, so those modal windows get
  // the normal cursor and the query button works again.
  QApplication::restoreOverrideCursor();
  cmdQuery_->setEnabled(true);
  queryRunning_ = false;
  if (!outcome.error.isEmpty()) {
    log::LogError(kErrGeneral, outcome.error, kWhereQuery);
    site_.messages().show(
        MessageIcon::Critical,
        site_.language().message(MessageId::PatientQueryFailed).arg(outcome.error),
        MessageButtons::Ok, site_.programTitle());
  } else if (showMatches) {
    // When nothing is chosen, the boxes stay as typed.
    if (const std::optional<PatientQueryRow> match = showMatches(outcome.rows))
      takeMatch(*match);
  }
  emit queryFinished();
}

void FieldEditForm::takeMatch(const PatientQueryRow &match) {
  input(EntryBox::LastName)->setText(match.lastName);
  input(EntryBox::PatientId)->setText(match.patientId);
  input(EntryBox::FirstName)->setText(match.firstName);
  input(EntryBox::Birthdate)->setText(match.birthDate);
  // Unlike setFields, an unknown sex code in the match leaves the current choice in place.
  if (const int index = sexIndex(match.sex); index >= 0)
    cboSex_->setCurrentIndex(index + 1);
}

bool FieldEditForm::eventFilter(QObject *watched, QEvent *event) {
  switch (event->type()) {
  case QEvent::FocusOut:
    if (txtInput_.contains(watched))
      txtInput_LostFocus();
    break;
  case QEvent::MouseButtonDblClick:
    if (watched == Label2_) {
      Label2_DblClick();
      return true;
    }
    if (Label1_.contains(watched)) {
      // Every caption, including the sex caption and the date hint, puts today's date into the
      // birth date box.
      Label1_DblClick();
      return true;
    }
    break;
  case QEvent::KeyPress:
    if (watched == cboSex_ || watched == cboSex_->view()) {
      // Typing would pick an entry by its first letter; only choosing counts.
      const auto *key = static_cast<QKeyEvent *>(event);
      // Only printable keys are swallowed: M no longer jumps to an entry, while arrows, Enter and
      // Escape carry no printable text and still work.
      if (!key->text().isEmpty() && key->text().at(0).isPrint())
        return true;
    }
    break;
  default:
    break;
  }
  return QDialog::eventFilter(watched, event);
}

void FieldEditForm::restoreWindowGeometry() {
  const WindowGeometry g = GetWindowSettings(site_.store(), kWindowName);
  const double dpi = dpiOf(this);
  if (g.usable()) {
    // Stored values are in twips (1/1440 inch) and are turned into pixels at this widget's DPI.
    resize(twips::toPixels(g.width, dpi), twips::toPixels(g.height, dpi));
    move(twips::toPixels(g.left, dpi), twips::toPixels(g.top, dpi));
    return;
  }
  // Without usable stored geometry the dialog is centred on the owner's screen: in a 1920x1040
  // area at 0,0, a dialog 440 pixels wide moves to x 740.
  if (const QScreen *s = site_.owner() ? site_.owner()->screen() : nullptr) {
    const QRect area = s->availableGeometry();
    move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
  }
}

void FieldEditForm::storeWindowGeometry() {
  // The flag makes only the first call write the geometry.
  if (geometryStored_)
    return;
  geometryStored_ = true;
  const double dpi = dpiOf(this);
  auto tw = [dpi](int pixels) { return qint32(std::lround(twips::fromPixels(pixels, dpi))); };
  SaveWindowSettings(site_.store(), kWindowName, tw(pos().x()), tw(pos().y()), tw(width()),
                     tw(height()));
}

void FieldEditForm::done(int result) {
  if (queryRunning_) {
    // The answer of a query still under way has nowhere to go.
    queryWatcher_->disconnect(this);
    // queryDone will no longer run, so the wait cursor set by cmdQuery_Click is restored here.
    QApplication::restoreOverrideCursor();
    queryRunning_ = false;
  }
  // Accept, reject, Escape and closing the window all pass through done, so the geometry is stored
  // on every way of closing.
  storeWindowGeometry();
  QDialog::done(result);
}

} // namespace quendril
