#pragma once
// The options dialog (`OptionForm`): every setting an operator may change, on tabs 0
// to 7, with the administrator's lock on tabs 1, 2, 3 and 6 and the password on
// tab 7. The dialog only shows and edits values; OK checks them and hands them to
// `save`, which stores them; the dialog closes only when that succeeded.
#include "config/OptionTabLock.h"
#include "config/OptionValues.h"

#include <QDialog>
#include <QFont>
#include <QVector>

#include <array>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace quendril {

class Language;
class MessageService;
class PasswordForm;
class PasswordGate;
class PrinterListWidget;
class PrinterSettings;

struct OptionFormContext {
  Language &language;
  MessageService &messages;
  QString programTitle;
  PrinterSettings &printers;
  PasswordGate &gate;
  /// Stores the accepted values; false keeps the dialog open (it has told the operator).
  std::function<bool(const OptionValues &)> save;
};

class OptionForm : public QDialog {
  Q_OBJECT
public:
  OptionForm(const Settings &settings, OptionFormContext context, QWidget *parent = nullptr);
  ~OptionForm() override;

  // Tabs and panels
  QTabWidget *SSTabOptions = nullptr;
  QWidget *picVarian = nullptr, *picDicomNodes = nullptr, *picWorklist = nullptr,
          *picAdmin = nullptr;
  PrinterListWidget *picPrinter = nullptr;
  QLabel *picSettingsLabel = nullptr;
  // Tab 0
  QComboBox *cmbMonth = nullptr;
  QCheckBox *chkAutoDelete = nullptr, *chkRequestDelete = nullptr, *chkUniqueID = nullptr,
            *chkDeletePatient = nullptr, *chkAutoCheck = nullptr, *chkImgEdge = nullptr;
  QLineEdit *txtInstitution = nullptr;
  QComboBox *cboMod = nullptr, *cboModality = nullptr;
  QLineEdit *txtImageStorageDir = nullptr;
  QPushButton *cmdBrowseStorage = nullptr;
  // Tab 1
  QCheckBox *chkScanUI = nullptr;
  QLineEdit *txtDPI = nullptr;
  QGridLayout *grdDetectorModes = nullptr;
  QVector<QLabel *> lblModeNames;
  QVector<QLineEdit *> txtModePitch; ///< a mode's pixel pitch, mm
  QVector<QCheckBox *> chkModeCalibrated;
  QComboBox *cboColorType = nullptr;
  // Tab 2
  QLineEdit *txtLocalAET = nullptr;
  std::array<QLineEdit *, 3> txtRemoteAET{}, txtRemoteIP{}, txtRemotePort{};
  QLineEdit *txtRcvPort = nullptr;
  QCheckBox *chkAutoListen = nullptr;
  QCheckBox *chkAcceptAnyCalledAET = nullptr;
  QLineEdit *txtKnownCallers = nullptr;
  QLineEdit *txtIdleTimeout = nullptr;
  // Tab 3
  std::array<QLineEdit *, 4> txtWorklist{};
  QCheckBox *chkWorklistLog = nullptr, *chkLocalGDT = nullptr;
  // Tab 4
  QCheckBox *chkDcmQuery = nullptr, *chkUseServer = nullptr;
  QLineEdit *txtDBServer = nullptr;
  std::array<QLineEdit *, 4> txtQuery{};
  QLineEdit *txtQuAET = nullptr, *txtQuIP = nullptr, *txtQuPort = nullptr;
  QLineEdit *txtMppsAET = nullptr, *txtMppsIP = nullptr, *txtMppsPort = nullptr;
  // Tab 5
  QComboBox *cboLanguage = nullptr, *cboTab = nullptr;
  QCheckBox *chkSecDisp = nullptr, *chkUpdateSecDisp = nullptr, *chkVerticalRuler = nullptr,
            *chkTouchScreen = nullptr, *chkPatCaptions = nullptr;
  QLineEdit *txtFontType = nullptr, *txtFontSize = nullptr;
  QPushButton *cmdEditFont = nullptr;
  // Tab 7
  QCheckBox *chkEnableVarian = nullptr, *chkEnableDicom = nullptr, *chkEnableWorklist = nullptr,
            *chkEnablePrinter = nullptr, *chkModalityLUT = nullptr;
  QPushButton *cmdOK = nullptr, *cmdCancel = nullptr;

  /// Runs the password dialog modally; tests replace it to type and press a button.
  std::function<int(PasswordForm &)> runPasswordForm;
  /// The folder chooser of "..." (empty: nothing chosen).
  std::function<QString(const QString &title, const QString &start)> chooseFolder;
  /// The font chooser of "Edit" (nothing: cancelled).
  std::function<std::optional<QFont>(const QFont &start)> chooseFont;

  /// What the controls hold now.
  OptionValues values() const;
  const OptionTabLock &lock() const { return lock_; }

  void SSTabOptions_Click(int tab);
  /// Checks and stores; true when the dialog closed.
  bool cmdOK_Click();
  void cmdCancel_Click();
  void cmdBrowseStorage_Click();
  void cmdEditFont_Click();

private:
  void buildControls();
  QWidget *buildGeneralTab();
  QWidget *buildDetectorTab();
  QWidget *buildNodesTab();
  QWidget *buildWorklistTab();
  QWidget *buildQueryTab();
  QWidget *buildDisplayTab();
  QWidget *buildAdminTab();
  void fill(const OptionValues &v);
  void fillDetectorModes(const OptionValues &v);
  void updateQueryFields();
  void showProblem(const OptionProblem &problem);
  void leaveAdminTab();
  QWidget *panelOf(int tab) const;

  OptionFormContext context_;
  OptionValues opened_;
  OptionTabLock lock_;
  bool fontBold_ = false;
  bool fontItalic_ = false;
};

} // namespace quendril
