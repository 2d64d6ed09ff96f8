/*
 * Builds the options dialog, loads it with the values taken from the settings, and on OK checks
 * and saves them. The constructor appends the detector program's current modes to `opened_`,
 * builds the controls, sets their captions and then fills them, in that order, because `fill`
 * writes into controls that must already exist and lays out one row per mode. `values()` starts
 * from a copy of `opened_` and overwrites only what the controls hold, so any value without a
 * control is saved unchanged. Every tab change goes through `lock_`, which decides whether the
 * lock label shows, whether a password is asked for, and which panels can be edited.
 */
#include "app/OptionForm.h"

#include "app/Captions.h"
#include "app/PasswordForm.h"
#include "config/PasswordCheck.h"
#include "dicomnet/PrinterListWidget.h"
#include "intake/AcquisitionModes.h"
#include "lang/Language.h"
#include "lang/MessageService.h"
#include "log/Failure.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

namespace quendril {
namespace {

const QString kWhereLoad = QStringLiteral("OptionForm Form_Load");

/// Shows `text` in a fixed list; a stored value the list does not offer is added, so
/// that opening and confirming the dialog never changes it.
void choose(QComboBox *combo, const QString &text) {
  if (text.isEmpty()) {
    combo->setCurrentIndex(-1);
    return;
  }
  int index = combo->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive);
  if (index < 0) {
    combo->addItem(text);
    index = combo->count() - 1;
  }
  combo->setCurrentIndex(index);
}

void setChecked(QCheckBox *box, bool on) {
  box->setChecked(on);
}

// Turns a label caption into a name that can go inside a message. Trims the text, then removes
// every trailing colon, so "Port::" becomes "Port".
QString labelText(Language &language, const QString &key) {
  QString text = language.TitleText(key).trimmed();
  while (text.endsWith(QLatin1Char(':')))
    text.chop(1);
  return text;
}

} // namespace

OptionForm::OptionForm(const Settings &settings, OptionFormContext context, QWidget *parent)
    : QDialog(parent), context_(std::move(context)), opened_(optionValuesFrom(settings)),
      lock_(settings.Lock) {
  setObjectName(QStringLiteral("OptionForm"));
  setModal(true);
  setCaptionKey(this, QStringLiteral("OptionForm.Caption"));
  // These are the defaults for the interactive parts of the dialog. Tests may replace them before
  // they press the buttons.
  runPasswordForm = [](PasswordForm &form) { return form.exec(); };
  chooseFolder = [this](const QString &title, const QString &start) {
    return QFileDialog::getExistingDirectory(this, title, start);
  };
  chooseFont = [this](const QFont &start) -> std::optional<QFont> {
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, start, this);
    // A cancelled font dialog gives nothing, so `cmdEditFont_Click` leaves the font fields as they
    // were.
    return ok ? std::optional<QFont>(chosen) : std::nullopt;
  };
  // The modes the detector program offers now, each with the pitch kept for it.
  for (const DetectorMode &mode : LoadVarianModeSelectMenu(settings.VarianPath))
    opened_.detectorModes << mode.caption;
  buildControls();
  applyCaptions(this, context_.language, kWhereLoad);
  // `fill` runs inside `runLoggedAndGoOn`, under the same place name the captions use.
  runLoggedAndGoOn(kWhereLoad, [this] { fill(opened_); });

  // These connections are made after `fill`, so filling the check boxes does not run
  // `updateQueryFields`; `fill` calls it itself at its end.
  connect(chkDcmQuery, &QCheckBox::toggled, this, [this] { updateQueryFields(); });
  connect(chkUseServer, &QCheckBox::toggled, this, [this] { updateQueryFields(); });
  connect(cmdBrowseStorage, &QPushButton::clicked, this, [this] { cmdBrowseStorage_Click(); });
  connect(cmdEditFont, &QPushButton::clicked, this, [this] { cmdEditFont_Click(); });
  connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
  // Tab 0 is selected before `currentChanged` is connected, so no signal fires here. The direct
  // call applies the lock's view for tab 0 once.
  SSTabOptions->setCurrentIndex(0);
  SSTabOptions_Click(0);
  connect(SSTabOptions, &QTabWidget::currentChanged, this,
          [this](int tab) { SSTabOptions_Click(tab); });
}

OptionForm::~OptionForm() = default;

void OptionForm::fill(const OptionValues &v) {
  choose(cmbMonth, v.weeks);
  setChecked(chkAutoDelete, v.autoDelete);
  setChecked(chkRequestDelete, v.requestDelete);
  setChecked(chkUniqueID, v.uniqueId);
  setChecked(chkDeletePatient, v.deletePatient);
  setChecked(chkAutoCheck, v.autoCheck);
  setChecked(chkImgEdge, v.imgEdge);
  txtInstitution->setText(v.institution);
  choose(cboMod, v.mod);
  choose(cboModality, v.modalityText);
  txtImageStorageDir->setText(v.imageStorageDir);
  setChecked(chkScanUI, v.scanUI);
  txtDPI->setText(v.dpi);
  choose(cboColorType, v.colorType);
  // Rebuilds the pitch rows for `v.detectorModes`. This must come after the mode captions were
  // appended in the constructor.
  fillDetectorModes(v);
  txtLocalAET->setText(v.localAet);
  for (int i = 0; i < 3; ++i) {
    txtRemoteAET[i]->setText(v.remoteAet[i]);
    txtRemoteIP[i]->setText(v.remoteIp[i]);
    txtRemotePort[i]->setText(v.remotePort[i]);
  }
  txtRcvPort->setText(v.rcvPort);
  setChecked(chkAutoListen, v.autoListen);
  setChecked(chkAcceptAnyCalledAET, v.acceptAnyCalled);
  txtKnownCallers->setText(v.knownCallers);
  txtIdleTimeout->setText(v.idleTimeout);
  for (int i = 0; i < 4; ++i) {
    txtWorklist[i]->setText(v.worklist[i]);
    txtQuery[i]->setText(v.query[i]);
  }
  setChecked(chkWorklistLog, v.worklistLog);
  setChecked(chkLocalGDT, v.localGdt);
  setChecked(chkDcmQuery, v.dcmQuery);
  setChecked(chkUseServer, v.useServer);
  txtDBServer->setText(v.dbServer);
  txtQuAET->setText(v.quAet);
  txtMppsAET->setText(v.mppsAet);
  txtMppsIP->setText(v.mppsIp);
  txtMppsPort->setText(v.mppsPort);
  txtQuIP->setText(v.quIp);
  txtQuPort->setText(v.quPort);
  cboLanguage->setCurrentIndex(v.language);
  // A stored start tab outside the list's range leaves nothing selected. `values()` then keeps the
  // opened value.
  cboTab->setCurrentIndex(v.startTab >= 0 && v.startTab < cboTab->count() ? v.startTab : -1);
  setChecked(chkSecDisp, v.secDisp);
  setChecked(chkUpdateSecDisp, v.updateSecDisp);
  setChecked(chkVerticalRuler, v.verticalRuler);
  setChecked(chkTouchScreen, v.touchScreen);
  setChecked(chkPatCaptions, v.patCaptions);
  txtFontType->setText(v.fontType);
  txtFontSize->setText(v.fontSize);
  fontBold_ = v.fontBold;
  fontItalic_ = v.fontItalic;
  setChecked(chkEnableVarian, v.enableVarian);
  setChecked(chkEnableDicom, v.enableDicom);
  setChecked(chkEnableWorklist, v.enableWorklist);
  setChecked(chkEnablePrinter, v.enablePrinter);
  setChecked(chkModalityLUT, v.modalityLut);
  // This call is needed because the toggled signals are not connected yet during the constructor's
  // fill.
  updateQueryFields();
}

OptionValues OptionForm::values() const {
  OptionValues v = opened_;
  // No selected week gives an empty string, not the text of a current item.
  v.weeks = cmbMonth->currentIndex() >= 0 ? cmbMonth->currentText() : QString();
  v.autoDelete = chkAutoDelete->isChecked();
  v.requestDelete = chkRequestDelete->isChecked();
  v.uniqueId = chkUniqueID->isChecked();
  v.deletePatient = chkDeletePatient->isChecked();
  v.autoCheck = chkAutoCheck->isChecked();
  v.imgEdge = chkImgEdge->isChecked();
  v.institution = txtInstitution->text();
  v.mod = cboMod->currentText();
  // With nothing selected, the modality index and text keep their opened values.
  if (cboModality->currentIndex() >= 0) {
    v.modalityIndex = cboModality->currentIndex();
    v.modalityText = cboModality->currentText();
  }
  v.imageStorageDir = txtImageStorageDir->text();
  v.scanUI = chkScanUI->isChecked();
  v.dpi = txtDPI->text();
  v.colorType = cboColorType->currentText();
  // Each row's pitch is stored under the mode caption at the same row, and the loop stops at the
  // shorter of the two lists. For example, modes ["A","B"] with two rows insert "A" and "B".
  // Pitches stored for modes that are no longer offered stay in the map.
  for (int row = 0; row < v.detectorModes.size() && row < txtModePitch.size(); ++row)
    v.detectorPitches.insert(
        v.detectorModes[row],
        DetectorPitch{txtModePitch[row]->text().trimmed(), chkModeCalibrated[row]->isChecked()});
  v.localAet = txtLocalAET->text();
  for (int i = 0; i < 3; ++i) {
    v.remoteAet[i] = txtRemoteAET[i]->text();
    v.remoteIp[i] = txtRemoteIP[i]->text();
    v.remotePort[i] = txtRemotePort[i]->text();
  }
  v.rcvPort = txtRcvPort->text();
  v.autoListen = chkAutoListen->isChecked();
  v.acceptAnyCalled = chkAcceptAnyCalledAET->isChecked();
  v.knownCallers = txtKnownCallers->text();
  v.idleTimeout = txtIdleTimeout->text();
  for (int i = 0; i < 4; ++i) {
    v.worklist[i] = txtWorklist[i]->text();
    v.query[i] = txtQuery[i]->text();
  }
  v.worklistLog = chkWorklistLog->isChecked();
  v.localGdt = chkLocalGDT->isChecked();
  v.dcmQuery = chkDcmQuery->isChecked();
  v.useServer = chkUseServer->isChecked();
  v.dbServer = txtDBServer->text();
  v.quAet = txtQuAET->text();
  v.mppsAet = txtMppsAET->text();
  v.mppsIp = txtMppsIP->text();
  v.mppsPort = txtMppsPort->text();
  v.quIp = txtQuIP->text();
  v.quPort = txtQuPort->text();
  // The language and start tab are overwritten only when the list has a selection.
  if (cboLanguage->currentIndex() >= 0)
    v.language = cboLanguage->currentIndex();
  if (cboTab->currentIndex() >= 0)
    v.startTab = cboTab->currentIndex();
  v.secDisp = chkSecDisp->isChecked();
  v.updateSecDisp = chkUpdateSecDisp->isChecked();
  v.verticalRuler = chkVerticalRuler->isChecked();
  v.touchScreen = chkTouchScreen->isChecked();
  v.patCaptions = chkPatCaptions->isChecked();
  v.fontType = txtFontType->text();
  v.fontSize = txtFontSize->text();
  // Bold and italic have no controls. They come from the last font choice, or from the opened
  // values.
  v.fontBold = fontBold_;
  v.fontItalic = fontItalic_;
  v.enableVarian = chkEnableVarian->isChecked();
  v.enableDicom = chkEnableDicom->isChecked();
  v.enableWorklist = chkEnableWorklist->isChecked();
  v.enablePrinter = chkEnablePrinter->isChecked();
  v.modalityLut = chkModalityLUT->isChecked();
  return v;
}

void OptionForm::updateQueryFields() {
  // The query fields are the query node only while the archive's node is not used.
  const bool query = chkDcmQuery->isChecked();
  // The "use server" box can be changed only while the query is on.
  chkUseServer->setEnabled(query);
  // For example, query on and server off makes the fields editable. Query off, or server on,
  // disables them whatever the other box says.
  const bool own = query && !chkUseServer->isChecked();
  for (QLineEdit *field : txtQuery) {
    field->setEnabled(own);
    QPalette p = field->palette();
    // Disabled fields take the button colour as their background, so their locked state is
    // visible.
    p.setColor(QPalette::Base, own ? QColor(Qt::white) : p.color(QPalette::Button));
    field->setPalette(p);
  }
}

// Maps a tab number to the panel the lock enables or disables. Tabs without a lockable panel give
// null. The loop in `SSTabOptions_Click` asks only for 1, 2, 3 and 6, which all have one.
QWidget *OptionForm::panelOf(int tab) const {
  switch (tab) {
  case 1:
    return picVarian;
  case 2:
    return picDicomNodes;
  case 3:
    return picWorklist;
  case 6:
    return picPrinter;
  case OptionTabLock::kAdminTab:
    return picAdmin;
  default:
    return nullptr;
  }
}

void OptionForm::SSTabOptions_Click(int tab) {
  // The label is hidden first, so it shows only while the chosen tab's view asks for it.
  picSettingsLabel->hide();
  const OptionTabLock::TabView view = lock_.tabSelected(tab);
  if (view.lockedLabel)
    picSettingsLabel->show();
  if (view.askPassword) {
    // While the gate is locked out, the operator is told so and no password dialog opens. The
    // administrator state then stays as it is.
    if (context_.gate.lockedOut()) {
      PasswordForm::tellLockedOut(context_.gate, context_.language, context_.messages,
                                  context_.programTitle);
    } else {
      PasswordForm form(context_.gate, context_.language, context_.messages, context_.programTitle,
                        this);
      runPasswordForm(form);
      // The password dialog's outcome decides the administrator right for the rest of this opening
      // of the dialog.
      lock_.setAdministrator(form.administrator());
    }
  }
  picAdmin->setVisible(lock_.adminPanelShown());
  // Only panels whose lock flag is 0 have their enabled state set here. The others keep their
  // state.
  for (int t : {1, 2, 3, 6})
    if (lock_.flag(t) == 0)
      panelOf(t)->setEnabled(lock_.panelEnabled(t));
}

void OptionForm::showProblem(const OptionProblem &problem) {
  QStringList names;
  // The first placeholder takes the field names joined by " / ", and each further argument fills
  // the next one. For example, key "lblRcvPort" with the title "Port:" and the message "%1 must be
  // %2" with the argument "a number" gives "Port must be a number".
  for (const QString &key : problem.labelKeys)
    names << labelText(context_.language, key);
  QString text = context_.language.message(problem.message);
  if (!names.isEmpty())
    text = text.arg(names.join(QStringLiteral(" / ")));
  for (const QString &arg : problem.args)
    text = text.arg(arg);
  // The field is found by object name. If none matches, the tab stays put and nothing gets focus.
  auto *field = findChild<QLineEdit *>(problem.control);
  // The tab that holds the field comes to the front, with the field ready to correct.
  for (QWidget *w = field; w; w = w->parentWidget()) {
    const int tab = SSTabOptions->indexOf(w);
    if (tab >= 0) {
      // The tab change goes through `SSTabOptions_Click`, so the lock rules of that tab apply.
      SSTabOptions->setCurrentIndex(tab);
      break;
    }
  }
  context_.messages.show(MessageIcon::Warning, text, MessageButtons::Ok, context_.programTitle);
  // Focus is set after the message box closes. The selected text is then ready to be typed over.
  if (field) {
    field->setFocus();
    field->selectAll();
  }
}

void OptionForm::leaveAdminTab() {
  // The administrator tab is never the first thing shown on the next opening.
  if (SSTabOptions->currentIndex() == OptionTabLock::kAdminTab)
    SSTabOptions->setCurrentIndex(0);
}

bool OptionForm::cmdOK_Click() {
  const OptionValues v = values();
  // The new values are checked against those the dialog opened with. On a problem the dialog stays
  // open on the offending field.
  if (const auto problem = checkOptionValues(v, opened_)) {
    showProblem(*problem);
    return false;
  }
  // With no `save` set, nothing is stored and the dialog still closes. A failed save keeps it
  // open.
  if (context_.save && !context_.save(v))
    return false;
  // The administrator right does not outlast a closing, whether by OK or by Cancel.
  lock_.setAdministrator(false);
  leaveAdminTab();
  hide();
  accept();
  return true;
}

void OptionForm::cmdCancel_Click() {
  lock_.setAdministrator(false);
  leaveAdminTab();
  reject();
}

void OptionForm::cmdBrowseStorage_Click() {
  const QString title = context_.language.TitleText(QStringLiteral("OptionForm.SelectPath"));
  // An empty answer means nothing was chosen, and the path is kept.
  const QString chosen = chooseFolder(title, txtImageStorageDir->text());
  if (!chosen.isEmpty())
    txtImageStorageDir->setText(chosen);
}

void OptionForm::cmdEditFont_Click() {
  // The start font is built from the fields. The size is used only if it parses as a positive
  // integer, so "0" or an empty field leaves the font's default size.
  QFont start(txtFontType->text());
  bool ok = false;
  const int size = txtFontSize->text().toInt(&ok);
  if (ok && size > 0)
    start.setPointSize(size);
  start.setBold(fontBold_);
  start.setItalic(fontItalic_);
  const std::optional<QFont> chosen = chooseFont(start);
  if (!chosen)
    return;
  txtFontType->setText(chosen->family());
  // A font with no point size gives a non-positive value here. The old size text is then kept.
  if (chosen->pointSize() > 0)
    txtFontSize->setText(QString::number(chosen->pointSize()));
  fontBold_ = chosen->bold();
  fontItalic_ = chosen->italic();
}

} // namespace quendril
