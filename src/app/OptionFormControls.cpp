// The controls of the options dialog, tab by tab. Object names are the control names
// the language tables are keyed by.
#include "app/Captions.h"
#include "app/OptionForm.h"
#include "dicomnet/PrinterListWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QVBoxLayout>

namespace quendril {
namespace {

// Builds a numbered object name: `indexed("txtRemoteAET", 2)` gives "txtRemoteAET_2". The language
// tables and `findChild` look controls up by these names.
QString indexed(const char *name, int index) {
  return QString::fromLatin1(name) + QLatin1Char('_') + QString::number(index);
}

// Returns the same pointer it was given. That lets a control be created, named and stored in its
// member within one expression.
template <typename W> W *named(W *widget, const QString &name) {
  widget->setObjectName(name);
  return widget;
}

// A check box uses its bare name as caption key, while labels and frames take the "OptionForm."
// prefix.
QCheckBox *checkBox(const char *name) {
  auto *box = named(new QCheckBox, QString::fromLatin1(name));
  setCaptionKey(box, QString::fromLatin1(name));
  return box;
}

QLineEdit *lineEdit(const QString &name) {
  return named(new QLineEdit, name);
}

/// A label whose text is "OptionForm." + key in the titles table.
QLabel *label(const QString &key) {
  auto *l = named(new QLabel, key);
  setCaptionKey(l, QStringLiteral("OptionForm.") + key, true);
  return l;
}

QGroupBox *frame(const char *name) {
  auto *box = named(new QGroupBox, QString::fromLatin1(name));
  setCaptionKey(box, QStringLiteral("OptionForm.") + QString::fromLatin1(name), true);
  return box;
}

// The items are fixed at build time. `choose` may append a stored value that is missing from the
// list.
QComboBox *fixedList(const char *name, const QStringList &items) {
  auto *combo = named(new QComboBox, QString::fromLatin1(name));
  combo->addItems(items);
  return combo;
}

/// Typing filter: only the digits 0 to 9 (Backspace and the cursor keys still work).
void digitsOnly(QLineEdit *field) {
  // The pattern allows an empty text, so a field can be cleared. The validator is the field's
  // child and goes away with it.
  field->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), field));
}

// Wraps a tab's content with a stretch below it, so the content sits at the top of the page rather
// than spreading over it.
QWidget *page(QWidget *content) {
  auto *p = new QWidget;
  auto *layout = new QVBoxLayout(p);
  layout->addWidget(content);
  layout->addStretch();
  return p;
}

} // namespace

QWidget *OptionForm::buildGeneralTab() {
  auto *content = new QWidget;
  auto *layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);

  // Clean-up frame: the week count sits between two labels on one row, followed by the three
  // delete options.
  auto *cleanUp = frame("fraCleanUp");
  auto *cleanUpLayout = new QVBoxLayout(cleanUp);
  cmbMonth = fixedList("cmbMonth", weekChoices());
  auto *weeks = new QHBoxLayout;
  weeks->addWidget(label(QStringLiteral("lblStudyDelete")));
  weeks->addWidget(cmbMonth);
  weeks->addWidget(label(QStringLiteral("lblWeeks")));
  weeks->addStretch();
  cleanUpLayout->addLayout(weeks);
  cleanUpLayout->addWidget(chkAutoDelete = checkBox("chkAutoDelete"));
  cleanUpLayout->addWidget(chkRequestDelete = checkBox("chkRequestDelete"));
  cleanUpLayout->addWidget(chkDeletePatient = checkBox("chkDeletePatient"));
  layout->addWidget(cleanUp);

  auto *image = frame("fraImage");
  auto *imageLayout = new QFormLayout(image);
  imageLayout->addRow(chkUniqueID = checkBox("chkUniqueID"));
  imageLayout->addRow(chkAutoCheck = checkBox("chkAutoCheck"));
  imageLayout->addRow(chkImgEdge = checkBox("chkImgEdge"));
  imageLayout->addRow(label(QStringLiteral("lblInstitution")),
                      txtInstitution = lineEdit(QStringLiteral("txtInstitution")));
  imageLayout->addRow(label(QStringLiteral("lblMod")), cboMod = fixedList("cboMod", modChoices()));
  imageLayout->addRow(label(QStringLiteral("lblModality")),
                      cboModality = fixedList("cboModality", modalityChoices()));
  layout->addWidget(image);

  auto *storage = frame("fraStorage");
  auto *storageLayout = new QHBoxLayout(storage);
  storageLayout->addWidget(label(QStringLiteral("lblImageStorageDir")));
  // Stretch factor 1 gives the path field the room the label and the browse button leave free.
  storageLayout->addWidget(txtImageStorageDir = lineEdit(QStringLiteral("txtImageStorageDir")), 1);
  cmdBrowseStorage = named(new QPushButton, QStringLiteral("cmdBrowseStorage"));
  setCaptionKey(cmdBrowseStorage, QStringLiteral("cmdBrowseStorage"));
  storageLayout->addWidget(cmdBrowseStorage);
  layout->addWidget(storage);
  return page(content);
}

QWidget *OptionForm::buildDetectorTab() {
  // The whole tab is `picVarian`, the panel `panelOf(1)` returns, so the lock enables or disables
  // the tab's controls as one.
  picVarian = named(new QWidget, QStringLiteral("picVarian"));
  auto *layout = new QVBoxLayout(picVarian);
  layout->setContentsMargins(0, 0, 0, 0);
  auto *scanner = frame("fraScanner");
  auto *form = new QFormLayout(scanner);
  form->addRow(chkScanUI = checkBox("chkScanUI"));
  txtDPI = lineEdit(QStringLiteral("txtDPI"));
  digitsOnly(txtDPI);
  form->addRow(label(QStringLiteral("lblDPI")), txtDPI);
  form->addRow(label(QStringLiteral("lblColorType")),
               cboColorType = fixedList("cboColorType", colorTypeChoices()));
  layout->addWidget(scanner);
  // One row per acquisition mode of the detector program, filled when the dialog opens.
  auto *modes = frame("fraDetectorModes");
  // Row 0 of this grid holds the column headers. `fillDetectorModes` puts mode rows from row 1
  // down.
  grdDetectorModes = new QGridLayout(modes);
  grdDetectorModes->addWidget(label(QStringLiteral("lblModeName")), 0, 0);
  grdDetectorModes->addWidget(label(QStringLiteral("lblModePitch")), 0, 1);
  grdDetectorModes->addWidget(label(QStringLiteral("lblModeCalibrated")), 0, 2);
  layout->addWidget(modes);
  return page(picVarian);
}

void OptionForm::fillDetectorModes(const OptionValues &v) {
  // The rows of an earlier fill are deleted first, so filling again replaces the rows rather than
  // stacking new ones under them.
  for (QLineEdit *pitch : std::as_const(txtModePitch))
    delete pitch;
  for (QCheckBox *calibrated : std::as_const(chkModeCalibrated))
    delete calibrated;
  for (QLabel *name : std::as_const(lblModeNames))
    delete name;
  txtModePitch.clear();
  chkModeCalibrated.clear();
  lblModeNames.clear();
  // The three vectors are appended in row order, so index i of each belongs to
  // `v.detectorModes[i]`. `values()` relies on that pairing. For example, modes ["A","B"] give
  // grid rows 1 and 2, with names lblModeName_0 and lblModeName_1.
  for (int row = 0; row < v.detectorModes.size(); ++row) {
    const QString &mode = v.detectorModes[row];
    // A mode with no stored pitch gets a default-constructed `DetectorPitch`.
    const DetectorPitch pitch = v.detectorPitches.value(mode);
    auto *name = named(new QLabel(mode), indexed("lblModeName", row));
    auto *edit = lineEdit(modePitchControl(row));
    edit->setText(pitch.pitch);
    auto *calibrated = named(new QCheckBox, indexed("chkModeCalibrated", row));
    calibrated->setChecked(pitch.calibrated);
    grdDetectorModes->addWidget(name, row + 1, 0);
    grdDetectorModes->addWidget(edit, row + 1, 1);
    grdDetectorModes->addWidget(calibrated, row + 1, 2);
    lblModeNames.append(name);
    txtModePitch.append(edit);
    chkModeCalibrated.append(calibrated);
  }
}

QWidget *OptionForm::buildNodesTab() {
  // `picDicomNodes` is the lockable panel of tab 2, so the archive nodes, receiving and
  // procedure-step fields are locked together.
  picDicomNodes = named(new QWidget, QStringLiteral("picDicomNodes"));
  auto *layout = new QVBoxLayout(picDicomNodes);
  layout->setContentsMargins(0, 0, 0, 0);
  auto *archive = frame("fraArchive");
  auto *grid = new QGridLayout(archive);
  grid->addWidget(label(QStringLiteral("lblLocalAET")), 0, 0);
  grid->addWidget(txtLocalAET = lineEdit(QStringLiteral("txtLocalAET")), 0, 1);
  // The column headers are in row 1, columns 1 to 3. Node i goes in row i+2, so node 0 is in row
  // 2, below its headers.
  grid->addWidget(label(QStringLiteral("lblRemoteAET")), 1, 1);
  grid->addWidget(label(QStringLiteral("lblRemoteIP")), 1, 2);
  grid->addWidget(label(QStringLiteral("lblRemotePort")), 1, 3);
  for (int i = 0; i < 3; ++i) {
    grid->addWidget(label(indexed("lblNode", i)), i + 2, 0);
    grid->addWidget(txtRemoteAET[i] = lineEdit(indexed("txtRemoteAET", i)), i + 2, 1);
    grid->addWidget(txtRemoteIP[i] = lineEdit(indexed("txtRemoteIP", i)), i + 2, 2);
    grid->addWidget(txtRemotePort[i] = lineEdit(indexed("txtRemotePort", i)), i + 2, 3);
    // All port fields on this tab accept digits only.
    digitsOnly(txtRemotePort[i]);
  }
  layout->addWidget(archive);
  auto *receive = frame("fraReceive");
  auto *form = new QFormLayout(receive);
  txtRcvPort = lineEdit(QStringLiteral("txtRcvPort"));
  digitsOnly(txtRcvPort);
  form->addRow(label(QStringLiteral("lblRcvPort")), txtRcvPort);
  form->addRow(chkAutoListen = checkBox("chkAutoListen"));
  form->addRow(chkAcceptAnyCalledAET = checkBox("chkAcceptAnyCalledAET"));
  form->addRow(label(QStringLiteral("lblKnownCallers")),
               txtKnownCallers = lineEdit(QStringLiteral("txtKnownCallers")));
  txtIdleTimeout = lineEdit(QStringLiteral("txtIdleTimeout"));
  digitsOnly(txtIdleTimeout);
  form->addRow(label(QStringLiteral("lblIdleTimeout")), txtIdleTimeout);
  layout->addWidget(receive);
  auto *steps = frame("fraMpps");
  auto *stepsForm = new QFormLayout(steps);
  stepsForm->addRow(label(QStringLiteral("lblMppsAET")),
                    txtMppsAET = lineEdit(QStringLiteral("txtMppsAET")));
  stepsForm->addRow(label(QStringLiteral("lblMppsIP")),
                    txtMppsIP = lineEdit(QStringLiteral("txtMppsIP")));
  txtMppsPort = lineEdit(QStringLiteral("txtMppsPort"));
  digitsOnly(txtMppsPort);
  stepsForm->addRow(label(QStringLiteral("lblMppsPort")), txtMppsPort);
  layout->addWidget(steps);
  return page(picDicomNodes);
}

QWidget *OptionForm::buildWorklistTab() {
  picWorklist = named(new QWidget, QStringLiteral("picWorklist"));
  auto *layout = new QVBoxLayout(picWorklist);
  layout->setContentsMargins(0, 0, 0, 0);
  auto *node = frame("fraWorklist");
  auto *form = new QFormLayout(node);
  // Four worklist fields, numbered 0 to 3 to match `txtWorklist`.
  for (int i = 0; i < 4; ++i)
    form->addRow(label(indexed("lblWorklist", i)),
                 txtWorklist[i] = lineEdit(indexed("txtWorklist", i)));
  form->addRow(chkWorklistLog = checkBox("chkWorklistLog"));
  form->addRow(chkLocalGDT = checkBox("chkLocalGDT"));
  layout->addWidget(node);
  return page(picWorklist);
}

QWidget *OptionForm::buildQueryTab() {
  auto *content = new QWidget;
  auto *layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  auto *query = frame("fraDicomQuery");
  auto *form = new QFormLayout(query);
  // These two boxes and the four query fields below are what `updateQueryFields` links together.
  form->addRow(chkDcmQuery = checkBox("chkDcmQuery"));
  form->addRow(chkUseServer = checkBox("chkUseServer"));
  form->addRow(label(QStringLiteral("lblDBServer")),
               txtDBServer = lineEdit(QStringLiteral("txtDBServer")));
  for (int i = 0; i < 4; ++i)
    form->addRow(label(indexed("lblQuery", i)), txtQuery[i] = lineEdit(indexed("txtQuery", i)));
  layout->addWidget(query);
  auto *patient = frame("fraPatientQuery");
  auto *patientForm = new QFormLayout(patient);
  patientForm->addRow(label(QStringLiteral("lblQuAET")),
                      txtQuAET = lineEdit(QStringLiteral("txtQuAET")));
  patientForm->addRow(label(QStringLiteral("lblQuIP")),
                      txtQuIP = lineEdit(QStringLiteral("txtQuIP")));
  patientForm->addRow(label(QStringLiteral("lblQuPort")),
                      txtQuPort = lineEdit(QStringLiteral("txtQuPort")));
  layout->addWidget(patient);
  return page(content);
}

QWidget *OptionForm::buildDisplayTab() {
  auto *content = new QWidget;
  auto *layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  auto *language = frame("fraLanguage");
  auto *languageForm = new QFormLayout(language);
  // A fixed list: nothing can be typed into it.
  cboLanguage = named(new QComboBox, QStringLiteral("cboLanguage"));
  // The list gets no items here. It carries the caption keys of its three items in the "langItems"
  // property instead.
  cboLanguage->setProperty("langItems", QStringList{QStringLiteral("cboLanguage_item1"),
                                                    QStringLiteral("cboLanguage_item2"),
                                                    QStringLiteral("cboLanguage_item3")});
  languageForm->addRow(label(QStringLiteral("lblLanguage")), cboLanguage);
  languageForm->addRow(label(QStringLiteral("lblLanguageNote")));
  cboTab = named(new QComboBox, QStringLiteral("cboTab"));
  // Same as the language list: its three item keys go in "langItems". `fill` selects a start tab
  // only when its index is below the item count.
  cboTab->setProperty("langItems",
                      QStringList{QStringLiteral("cboTab_item1"), QStringLiteral("cboTab_item2"),
                                  QStringLiteral("cboTab_item3")});
  languageForm->addRow(label(QStringLiteral("lblStartTab")), cboTab);
  layout->addWidget(language);

  auto *display = frame("fraDisplay");
  auto *displayLayout = new QVBoxLayout(display);
  displayLayout->addWidget(chkSecDisp = checkBox("chkSecDisp"));
  displayLayout->addWidget(chkUpdateSecDisp = checkBox("chkUpdateSecDisp"));
  displayLayout->addWidget(chkVerticalRuler = checkBox("chkVerticalRuler"));
  displayLayout->addWidget(chkTouchScreen = checkBox("chkTouchScreen"));
  displayLayout->addWidget(chkPatCaptions = checkBox("chkPatCaptions"));
  layout->addWidget(display);

  auto *font = frame("fraPrintFont");
  auto *fontForm = new QFormLayout(font);
  // The font name comes from the font chooser only.
  txtFontType = lineEdit(QStringLiteral("txtFontType"));
  // Read-only, so `cmdEditFont_Click` is the only way to change the family.
  txtFontType->setReadOnly(true);
  fontForm->addRow(label(QStringLiteral("lblFontType")), txtFontType);
  txtFontSize = lineEdit(QStringLiteral("txtFontSize"));
  digitsOnly(txtFontSize);
  fontForm->addRow(label(QStringLiteral("lblFontSize")), txtFontSize);
  cmdEditFont = named(new QPushButton, QStringLiteral("cmdEditFont"));
  setCaptionKey(cmdEditFont, QStringLiteral("cmdEditFont"));
  fontForm->addRow(cmdEditFont);
  layout->addWidget(font);
  return page(content);
}

QWidget *OptionForm::buildAdminTab() {
  // The whole administrator tab is `picAdmin`. `SSTabOptions_Click` shows or hides it according to
  // the lock.
  picAdmin = named(new QWidget, QStringLiteral("picAdmin"));
  auto *layout = new QVBoxLayout(picAdmin);
  layout->setContentsMargins(0, 0, 0, 0);
  auto *lock = frame("fraLock");
  auto *lockLayout = new QVBoxLayout(lock);
  lockLayout->addWidget(chkEnableVarian = checkBox("chkEnableVarian"));
  lockLayout->addWidget(chkEnableDicom = checkBox("chkEnableDicom"));
  lockLayout->addWidget(chkEnableWorklist = checkBox("chkEnableWorklist"));
  lockLayout->addWidget(chkEnablePrinter = checkBox("chkEnablePrinter"));
  lockLayout->addWidget(chkModalityLUT = checkBox("chkModalityLUT"));
  layout->addWidget(lock);
  return page(picAdmin);
}

void OptionForm::buildControls() {
  SSTabOptions = named(new QTabWidget(this), QStringLiteral("SSTabOptions"));
  // All eight tabs stay in sight: the administrator tab is never hidden behind arrows.
  SSTabOptions->setUsesScrollButtons(false);
  // The position in this array is the tab number, which the lock and `panelOf` use. Slot 6 is
  // filled just below, before the loop names every page, so the loop never meets null.
  QWidget *pages[8] = {buildGeneralTab(), buildDetectorTab(), buildNodesTab(), buildWorklistTab(),
                       buildQueryTab(),   buildDisplayTab(),  nullptr,         buildAdminTab()};
  picPrinter = new PrinterListWidget(context_.printers, context_.language, context_.messages);
  pages[6] = page(picPrinter);
  for (int i = 0; i < 8; ++i) {
    // Each page is named SSTabOptions_0 to SSTabOptions_7. The tab text starts empty and is filled
    // by the caption set under that key.
    pages[i]->setObjectName(indexed("SSTabOptions", i));
    setCaptionKey(pages[i], indexed("SSTabOptions", i));
    SSTabOptions->addTab(pages[i], QString());
  }

  picSettingsLabel = named(new QLabel(this), QStringLiteral("picSettingsLabel"));
  setCaptionKey(picSettingsLabel, QStringLiteral("OptionForm.lblSettingsLocked"), true);
  QPalette p = picSettingsLabel->palette();
  // Red text. The label stays hidden until `SSTabOptions_Click` meets a tab whose view asks for
  // it.
  p.setColor(QPalette::WindowText, QColor(255, 0, 0));
  picSettingsLabel->setPalette(p);
  picSettingsLabel->hide();
  cmdOK = named(new QPushButton(this), QStringLiteral("cmdOK"));
  setCaptionKey(cmdOK, QStringLiteral("OptionForm.cmdOK"));
  // The default button, so Enter runs the OK check.
  cmdOK->setDefault(true);
  cmdCancel = named(new QPushButton(this), QStringLiteral("cmdCancel"));
  setCaptionKey(cmdCancel, QStringLiteral("OptionForm.cmdCancel"));

  auto *buttons = new QHBoxLayout;
  // The lock label sits at the left, and the stretch pushes OK and Cancel to the right.
  buttons->addWidget(picSettingsLabel);
  buttons->addStretch();
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(SSTabOptions);
  layout->addLayout(buttons);
}

} // namespace quendril
