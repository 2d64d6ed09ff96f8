#pragma once
// The widget tree of the main window ("MainForm"): viewer, study strip, the default and
// the touch control panels, the tab control with patient data, search and body parts,
// four toolbars, the menu bar, the context menus and the status bar.
//
// This class only creates and arranges; it connects nothing and reads no settings. Every
// object is named after its control (control arrays: name + "_" + index), and every text
// that comes from the language tables is marked with the dynamic properties "langKey" and
// "langTable" ("components" or "titles"); combo boxes carry "langItems", the search list
// "langColumns". Design texts stay empty: a key without a text gives an empty caption.
//
// The large areas (SSTab1, picDefault, picTouch, frmImage, PicturePreview, Scrollbar1,
// DV, the strip's step buttons) are children of centralWidget without a layout manager:
// they are placed by explicit geometry when the window is resized. So are the
// measurement buttons, the snapshot button and the video preview, which a measurement
// run places over the viewer.
#include "app/StatusLine.h"
#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QListWidget>

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QString>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVector>
#include <QWidget>

namespace quendril {

namespace viewer {
class ViewerWidget;
}

class MainFormUi {
public:
  /// Builds the tree into `window`. Toolbar icons are read from `iconFolder` as
  /// key + ".png"; the X-ray key starts with "xraygray" (no patient yet, not ready).
  void setupUi(QMainWindow *window, const QString &iconFolder);

  /// Every action created here: menu entries, toolbar keys and context-menu entries
  /// (not the actions that stand for submenus).
  QList<QAction *> allActions() const { return actions_; }

  /// The action of `key` on toolbar `toolbar` ("tbImage", "pan"), or nullptr.
  QAction *toolbarAction(const QString &toolbar, const QString &key) const;

  // Window frame
  QWidget *centralWidget = nullptr;
  QMenuBar *menuBar = nullptr;
  QStatusBar *StatusBar1 = nullptr;
  /// Panels 1..4 (index 0 unused, nullptr): 1 intake and transfer status, 2 image count,
  /// 3 exposure index, 4 notice line.
  QVector<QLabel *> StatusBar1Panel; ///< 1 activity, 2 image count, 3 exposure, 4 notice
  /// The status bar's panels by what they show.
  StatusPanels statusPanels() const;

  // Toolbars; action object names are toolbar + "_" + key, data() is the key.
  QToolBar *tbGeneral = nullptr; ///< notfall, worklist, exit
  QToolBar *tbImage = nullptr;   ///< left .. reset, print
  QToolBar *tbLayout = nullptr;  ///< disp1, disp2, disp4
  QToolBar *tbXRay = nullptr;    ///< xray, send

  // Large areas, placed by geometry (bottom to top in stacking order)
  QFrame *frmImage = nullptr;
  QFrame *picDefault = nullptr;
  QFrame *picTouch = nullptr;
  QFrame *PicturePreview = nullptr;   ///< visible window of the study strip
  QWidget *PicturePreview1 = nullptr; ///< scrolled container of the tiles, no layout
  QFrame *Shape1 = nullptr;           ///< selection rectangle inside PicturePreview1, hidden
  QScrollBar *Scrollbar1 = nullptr;
  viewer::ViewerWidget *DV = nullptr; ///< the image viewer
  QPushButton *cmdTouchPreviewUp = nullptr;
  QPushButton *cmdTouchPreviewDown = nullptr;
  QTabWidget *SSTab1 = nullptr;
  QWidget *VideoCapture1 = nullptr; ///< video preview placeholder, hidden
  QVector<QPushButton *> cmdMess;   ///< 0 start, 1 first mark, 2 second mark; hidden
  QPushButton *cmdClick = nullptr;  ///< video snapshot; hidden

  // SSTab1 pages (object names and keys "SSTab1_0" .. "SSTab1_2")
  QWidget *tabPatientData = nullptr;
  QWidget *tabSearch = nullptr;
  QWidget *tabImageTools = nullptr;

  // Tab 0: patient data
  QTreeWidget *ListView1 = nullptr; ///< 8 rows: heading (column 0), value (column 1)
  QLabel *lblImageComment = nullptr;
  QLineEdit *txtImageComment = nullptr;
  QPushButton *cmdNewPatient = nullptr;
  QPushButton *cmdEditPatient = nullptr;
  QPushButton *cmdNewStudy = nullptr;

  // Tab 1: patient search
  QVector<QLabel *> lblSearch;    ///< 0 name, 1 ID
  QVector<QLineEdit *> txtSearch; ///< 0 name pattern, 1 ID pattern
  QLabel *lblSearchBy = nullptr;
  QVector<QRadioButton *> optSearchBy; ///< 0 patients, 1 studies
  QLabel *lblPeriod = nullptr;
  QComboBox *cboPeriod = nullptr;
  QPushButton *cmdSearch = nullptr;
  QTreeWidget *lvDatabase = nullptr; ///< ID, last name, first name, birth or study date

  // Tab 2: image tools (body-part list for touch use)
  QLabel *lblCurFilter = nullptr; ///< the selected body part's name
  QListWidget *lstBodypart = nullptr;

  // picDefault
  QLabel *lblBodypart = nullptr;
  QComboBox *cmbBodypart = nullptr;
  QPushButton *cmdListUp = nullptr;
  QPushButton *cmdListDown = nullptr;
  QPushButton *cmdApply = nullptr;
  QPushButton *cmdEditSettings = nullptr;
  QLabel *lblImgEnhancement = nullptr;
  QVector<QPushButton *> cmdImgEnhancement; ///< levels 0..2
  QPushButton *cmdFilterPreview = nullptr;
  QPushButton *cmdSendIMGs = nullptr;

  // picTouch
  QPushButton *cmdTouchXRay = nullptr;
  QPushButton *cmdTouchSend = nullptr;
  QPushButton *cmdTouchWkl = nullptr;
  QPushButton *cmdTouchEmergency = nullptr;
  QPushButton *cmdTouchNewPat = nullptr;
  QPushButton *cmdTouchExit = nullptr;
  QPushButton *cmdTouchEditSettings = nullptr;
  QToolButton *cmdTouchFilter = nullptr; ///< checkable: opens and closes picFilter
  QFrame *picFilter = nullptr;           ///< enhancement levels and preset confirmation; hidden
  QPushButton *cmdTouchFilterStrong = nullptr;
  QPushButton *cmdTouchFilterMedium = nullptr;
  QPushButton *cmdTouchFilterSoft = nullptr;
  QPushButton *cmdTouchFilterOK = nullptr;
  QPushButton *cmdTouchRCW = nullptr;
  QPushButton *cmdTouchRCCW = nullptr;
  QPushButton *cmdTouchFlipHori = nullptr;
  QPushButton *cmdTouchFlipVert = nullptr;
  QPushButton *cmdTouchZoomIn = nullptr;
  QPushButton *cmdTouchZoomOut = nullptr;
  QPushButton *cmdTouchReset = nullptr;
  QPushButton *cmdTouchCrop = nullptr;
  QPushButton *cmdTouchMagnify = nullptr;
  QPushButton *cmdTouchWL = nullptr;
  QPushButton *cmdTouchPan = nullptr;
  QPushButton *cmdTouchROIWL = nullptr;

  // Menus
  QMenu *mnuFile = nullptr;
  QMenu *mnuFileImport = nullptr;
  QMenu *mnuFileExport = nullptr;
  QMenu *mnuFileSource = nullptr;
  QMenu *mnuImage = nullptr; ///< also the viewer's context menu
  QMenu *mnuZoom = nullptr;
  QMenu *mnuImageMarker = nullptr;
  QMenu *mnuImageFilter = nullptr;
  QMenu *mnuView = nullptr;
  QMenu *mnuTools = nullptr;
  QMenu *mnuVarianModeSelect = nullptr; ///< detector modes, filled at run time
  QMenu *mnuSettings = nullptr;
  QMenu *mnuHelpMenu = nullptr;

  // mnuFile
  QAction *mnuFileNew = nullptr;
  QAction *mnuFileOpen = nullptr;
  QAction *mnuFileImportDicom = nullptr;
  QAction *mnuFileExportDicom = nullptr;
  QAction *mnuFileExportEmail = nullptr;
  QAction *mnuFileSend = nullptr;
  QVector<QAction *> mnuFileSourceOption;     ///< 0 ICR scanner, 1 detector, 2 TWAIN; checkable
  QActionGroup *mnuFileSourceGroup = nullptr; ///< keeps one source checked
  QAction *mnuPrint = nullptr;
  QAction *mnuExit = nullptr;

  // mnuImage
  QAction *mnuLeft = nullptr;
  QAction *mnuRight = nullptr;
  QAction *mnuHoriz = nullptr;
  QAction *mnuVert = nullptr;
  QAction *mnuInvert = nullptr;
  QAction *mnuPan = nullptr;
  QAction *mnuMag = nullptr;
  QAction *mnuROI = nullptr;
  QAction *mnuROIWL = nullptr;
  QAction *mnuFit = nullptr;
  QAction *mnuZoom50 = nullptr;
  QAction *mnuZoom100 = nullptr;
  QAction *mnuZoom150 = nullptr;
  QAction *mnuZoom200 = nullptr;
  QAction *mnuZoomCustom = nullptr;
  QAction *mnuImageMarkerR = nullptr;
  QAction *mnuImageMarkerL = nullptr;
  QAction *mnuImageRemove = nullptr;
  QAction *mnuImageFilterWeak = nullptr;
  QAction *mnuImageFilterMedium = nullptr;
  QAction *mnuImageFilterStrong = nullptr;
  QAction *mnuProcessingPreview = nullptr;

  // mnuView
  QAction *mnuViewCleanUp = nullptr;
  QAction *mnuViewEditBodypart = nullptr;
  QAction *mnuViewRcvStatus = nullptr;

  // mnuTools
  QAction *mnuNewPatient = nullptr;
  QAction *mnuWorklist = nullptr;
  QAction *mnuXRay = nullptr;
  QVector<QAction *> mnuVarianMode; ///< entries of mnuVarianModeSelect; 0 is the design entry

  // mnuSettings, mnuHelpMenu
  QAction *mnuOptions = nullptr;
  QAction *mnuSettingsQuendril = nullptr;
  QAction *mnuHelp = nullptr;
  QAction *mnuInfoAbout = nullptr;

  // Context menu of the study strip's tiles
  QMenu *PreviewPopup = nullptr;
  QAction *PreviewPopupCheck = nullptr;
  QAction *PreviewPopupUncheck = nullptr;
  QAction *PreviewPopupCheckOriginals = nullptr;
  QAction *PreviewPopupSep = nullptr;
  QAction *PreviewPopupDelete = nullptr;
  QAction *PreviewPopupDeleteChecked = nullptr;

  // Context menu of the search results
  QMenu *PopDB = nullptr;
  QAction *PopDBSet = nullptr;
  QAction *PopDBImages = nullptr;

private:
  void setupToolbars(QMainWindow *window, const QString &iconFolder);
  void setupMenus(QMainWindow *window);
  void buildMenuBar();
  void setupSourceMenu();
  void setupModeMenu();
  void setupContextMenus(QMainWindow *window);
  void setupStatusBar(QMainWindow *window);
  void setupCentral(QMainWindow *window);
  void setupTabs();
  void setupPatientTab();
  void setupSearchTab();
  void setupToolsTab();
  void setupDefaultPanel();
  void setupTouchPanel();

  /// A menu entry; its caption key is `key`, or its name when `key` is empty.
  QAction *addEntry(QMenu *menu, const QString &name, const QString &key = QString());
  QAction *addKey(QToolBar *toolbar, const QString &key, const QString &iconFolder,
                  const QString &iconName);

  QList<QAction *> actions_;
};

} // namespace quendril
