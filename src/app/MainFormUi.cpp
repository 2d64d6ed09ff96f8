#include "app/MainFormUi.h"
#include "enhance/EnhanceLevels.h"

#include "viewer/ViewerWidget.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QSizePolicy>
#include <QStringList>
#include <QStyle>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

namespace quendril {
namespace {

// Touch buttons must be hit reliably with a gloved finger on the clinic screen; two rows
// of them fill the panel band under the viewer (1300 twips, 87 px at 96 dpi).
constexpr int kTouchHeight = 38;
constexpr int kTouchWidth = 84;
// Buttons of the default panel and the tabs: mouse first, but still touch-capable.
constexpr int kButtonHeight = 40;
constexpr int kFieldHeight = 32;
// Patient panel: last name, ID, first name, birth date, sex, accession number, body part,
// study description.
constexpr int kPatientRows = 8;
constexpr int kPeriodChoices = 5; // all, today, yesterday, last week, last 23 days
constexpr int kSearchColumns = 4; // ID, last name, first name, birth date or study date

void setKey(QObject *object, const QString &key, bool titles = false) {
  object->setProperty("langKey", key);
  object->setProperty("langTable",
                      titles ? QStringLiteral("titles") : QStringLiteral("components"));
}

template <typename W> W *named(W *widget, const QString &name) {
  widget->setObjectName(name);
  return widget;
}

QString indexed(const QString &name, int index) {
  return name + QLatin1Char('_') + QString::number(index);
}

QStringList numberedKeys(const QString &prefix, int count) {
  QStringList keys;
  for (int i = 1; i <= count; ++i)
    keys << prefix + QString::number(i);
  return keys;
}

// A button whose caption comes from the components table under its own name.
QPushButton *captionButton(QWidget *parent, const QString &name, const QString &key = {}) {
  auto *button = named(new QPushButton(parent), name);
  setKey(button, key.isEmpty() ? name : key);
  return button;
}

QPushButton *panelButton(QWidget *parent, const QString &name, const QString &key = {}) {
  auto *button = captionButton(parent, name, key);
  button->setMinimumHeight(kButtonHeight);
  return button;
}

QPushButton *touchButton(QWidget *parent, const QString &name, const QString &key = {}) {
  auto *button = captionButton(parent, name, key);
  button->setMinimumSize(kTouchWidth, kTouchHeight);
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  return button;
}

// Buttons that only show an arrow; they carry no language text.
QPushButton *arrowButton(QWidget *parent, const QString &name, QStyle::StandardPixmap arrow,
                         int size) {
  auto *button = named(new QPushButton(parent), name);
  button->setIcon(parent->style()->standardIcon(arrow));
  button->setMinimumSize(size, size);
  return button;
}

QLabel *titleLabel(QWidget *parent, const QString &name) {
  auto *label = named(new QLabel(parent), name);
  setKey(label, name, true);
  return label;
}

QMenu *topMenu(QMenuBar *bar, const QString &name) {
  auto *menu = named(new QMenu(bar), name);
  setKey(menu, name);
  bar->addMenu(menu);
  return menu;
}

QMenu *subMenu(QMenu *parent, const QString &name) {
  auto *menu = named(new QMenu(parent), name);
  setKey(menu, name);
  parent->addMenu(menu);
  return menu;
}

QToolBar *toolbar(QMainWindow *window, const QString &name) {
  auto *bar = named(new QToolBar(window), name);
  bar->setMovable(false);
  bar->setFloatable(false);
  bar->setIconSize(QSize(32, 32));
  // The image tools are many and recognised by their pictures; their names show as tips.
  const bool iconsOnly = name == QLatin1String("tbImage") || name == QLatin1String("tbLayout");
  bar->setToolButtonStyle(iconsOnly ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextUnderIcon);
  window->addToolBar(Qt::TopToolBarArea, bar);
  return bar;
}

} // namespace

QAction *MainFormUi::toolbarAction(const QString &toolbar, const QString &key) const {
  const QString name = toolbar + QLatin1Char('_') + key;
  for (QAction *action : actions_) {
    if (action->objectName() == name)
      return action;
  }
  return nullptr;
}

QAction *MainFormUi::addEntry(QMenu *menu, const QString &name, const QString &key) {
  auto *action = named(new QAction(menu), name);
  setKey(action, key.isEmpty() ? name : key);
  menu->addAction(action);
  actions_.append(action);
  return action;
}

QAction *MainFormUi::addKey(QToolBar *bar, const QString &key, const QString &iconFolder,
                            const QString &iconName) {
  auto *action = named(new QAction(bar), bar->objectName() + QLatin1Char('_') + key);
  action->setData(key);
  action->setIcon(QIcon(iconFolder + QLatin1Char('/') + iconName + QStringLiteral(".png")));
  setKey(action, action->objectName());
  bar->addAction(action);
  actions_.append(action);
  return action;
}

void MainFormUi::setupUi(QMainWindow *window, const QString &iconFolder) {
  if (window->objectName().isEmpty())
    window->setObjectName(QStringLiteral("MainForm"));
  window->resize(1600, 900);
  actions_.clear();

  setupToolbars(window, iconFolder);
  setupMenus(window);
  setupStatusBar(window);
  setupCentral(window);
}

void MainFormUi::setupToolbars(QMainWindow *window, const QString &iconFolder) {
  tbGeneral = toolbar(window, QStringLiteral("tbGeneral"));
  for (const char *key : {"notfall", "worklist", "exit"})
    addKey(tbGeneral, QLatin1String(key), iconFolder, QLatin1String(key));

  // The X-ray key starts grey: there is no patient to expose yet.
  tbXRay = toolbar(window, QStringLiteral("tbXRay"));
  addKey(tbXRay, QStringLiteral("xray"), iconFolder, QStringLiteral("xraygray"));
  addKey(tbXRay, QStringLiteral("send"), iconFolder, QStringLiteral("send"));

  tbImage = toolbar(window, QStringLiteral("tbImage"));
  for (const char *key : {"left", "right", "fliph", "flipv", "zoomin", "zoomout", "pan", "roi",
                          "roiwl", "magnify", "invert", "reset", "print"})
    addKey(tbImage, QLatin1String(key), iconFolder, QLatin1String(key));

  tbLayout = toolbar(window, QStringLiteral("tbLayout"));
  for (const char *key : {"disp1", "disp2", "disp4"})
    addKey(tbLayout, QLatin1String(key), iconFolder, QLatin1String(key));
}

namespace {

/// One line of the menu bar's table: a top menu, a submenu of the menu above it, its
/// end, an entry, a separator, or an enhancement level's entry (captioned by the level).
enum class MenuKind { Top, Sub, EndSub, Entry, Separator, Level };

struct MenuRow {
  MenuKind kind;
  const char *name = nullptr;
  QMenu *MainFormUi::*menu = nullptr;     ///< Top and Sub: the member it fills
  QAction *MainFormUi::*action = nullptr; ///< Entry and Level: the member it fills
  const char *key = nullptr;              ///< a caption key other than the name
  int level = 0;                          ///< Level: which enhancement level
};

using UI = MainFormUi;
using K = MenuKind;

// The menu bar as the operator reads it, top to bottom.
const MenuRow kMenuBar[] = {
    {K::Top, "mnuFile", &UI::mnuFile},
    {K::Entry, "mnuFileNew", nullptr, &UI::mnuFileNew},
    {K::Entry, "mnuFileOpen", nullptr, &UI::mnuFileOpen},
    {K::Sub, "mnuFileImport", &UI::mnuFileImport},
    {K::Entry, "mnuFileImportDicom", nullptr, &UI::mnuFileImportDicom},
    {K::EndSub},
    {K::Sub, "mnuFileExport", &UI::mnuFileExport},
    {K::Entry, "mnuFileExportDicom", nullptr, &UI::mnuFileExportDicom},
    {K::Entry, "mnuFileExportEmail", nullptr, &UI::mnuFileExportEmail},
    {K::EndSub},
    {K::Separator},
    {K::Entry, "mnuFileSend", nullptr, &UI::mnuFileSend},
    {K::Entry, "mnuPrint", nullptr, &UI::mnuPrint},
    {K::Separator},
    // The image sources are filled in after the table: they form one exclusive group.
    {K::Sub, "mnuFileSource", &UI::mnuFileSource},
    {K::EndSub},
    {K::Separator},
    {K::Entry, "mnuExit", nullptr, &UI::mnuExit},

    {K::Top, "mnuImage", &UI::mnuImage},
    {K::Entry, "mnuLeft", nullptr, &UI::mnuLeft},
    {K::Entry, "mnuRight", nullptr, &UI::mnuRight},
    {K::Entry, "mnuHoriz", nullptr, &UI::mnuHoriz},
    {K::Entry, "mnuVert", nullptr, &UI::mnuVert},
    {K::Entry, "mnuInvert", nullptr, &UI::mnuInvert},
    {K::Separator},
    // The pan entry shares its caption with the pan toolbar key.
    {K::Entry, "mnuPan", nullptr, &UI::mnuPan, "tbImage_pan"},
    {K::Entry, "mnuMag", nullptr, &UI::mnuMag},
    {K::Entry, "mnuROI", nullptr, &UI::mnuROI},
    {K::Entry, "mnuROIWL", nullptr, &UI::mnuROIWL},
    {K::Separator},
    {K::Entry, "mnuFit", nullptr, &UI::mnuFit},
    {K::Sub, "mnuZoom", &UI::mnuZoom},
    {K::Entry, "mnuZoom50", nullptr, &UI::mnuZoom50},
    {K::Entry, "mnuZoom100", nullptr, &UI::mnuZoom100},
    {K::Entry, "mnuZoom150", nullptr, &UI::mnuZoom150},
    {K::Entry, "mnuZoom200", nullptr, &UI::mnuZoom200},
    {K::Separator},
    {K::Entry, "mnuZoomCustom", nullptr, &UI::mnuZoomCustom},
    {K::EndSub},
    {K::Separator},
    {K::Sub, "mnuImageMarker", &UI::mnuImageMarker},
    {K::Entry, "mnuImageMarkerR", nullptr, &UI::mnuImageMarkerR},
    {K::Entry, "mnuImageMarkerL", nullptr, &UI::mnuImageMarkerL},
    {K::EndSub},
    {K::Sub, "mnuImageFilter", &UI::mnuImageFilter},
    // The levels by their one name, as on the buttons.
    {K::Level, "mnuImageFilterWeak", nullptr, &UI::mnuImageFilterWeak, nullptr, 0},
    {K::Level, "mnuImageFilterMedium", nullptr, &UI::mnuImageFilterMedium, nullptr, 1},
    {K::Level, "mnuImageFilterStrong", nullptr, &UI::mnuImageFilterStrong, nullptr, 2},
    {K::Separator},
    {K::Entry, "mnuProcessingPreview", nullptr, &UI::mnuProcessingPreview, "ImgProcPreview"},
    {K::EndSub},
    {K::Separator},
    {K::Entry, "mnuImageRemove", nullptr, &UI::mnuImageRemove},

    {K::Top, "mnuView", &UI::mnuView},
    {K::Entry, "mnuViewCleanUp", nullptr, &UI::mnuViewCleanUp},
    {K::Entry, "mnuViewEditBodypart", nullptr, &UI::mnuViewEditBodypart},
    {K::Entry, "mnuViewRcvStatus", nullptr, &UI::mnuViewRcvStatus},

    {K::Top, "mnuTools", &UI::mnuTools},
    {K::Entry, "mnuNewPatient", nullptr, &UI::mnuNewPatient},
    {K::Entry, "mnuWorklist", nullptr, &UI::mnuWorklist},
    {K::Separator},
    {K::Entry, "mnuXRay", nullptr, &UI::mnuXRay},
    // One entry per acquisition mode folder of the detector program, filled in after
    // the table.
    {K::Sub, "mnuVarianModeSelect", &UI::mnuVarianModeSelect},
    {K::EndSub},

    {K::Top, "mnuSettings", &UI::mnuSettings},
    {K::Entry, "mnuOptions", nullptr, &UI::mnuOptions},
    {K::Entry, "mnuSettingsQuendril", nullptr, &UI::mnuSettingsQuendril},

    {K::Top, "mnuHelpMenu", &UI::mnuHelpMenu},
    {K::Entry, "mnuHelp", nullptr, &UI::mnuHelp},
    {K::Separator},
    {K::Entry, "mnuInfoAbout", nullptr, &UI::mnuInfoAbout},
};

} // namespace

void MainFormUi::setupMenus(QMainWindow *window) {
  menuBar = named(new QMenuBar(window), QStringLiteral("menuBar"));
  window->setMenuBar(menuBar);
  buildMenuBar();
  setupSourceMenu();
  setupModeMenu();
  setupContextMenus(window);
}

void MainFormUi::buildMenuBar() {
  QMenu *top = nullptr;
  QMenu *current = nullptr;
  for (const MenuRow &row : kMenuBar) {
    const QString name = QString::fromLatin1(row.name);
    switch (row.kind) {
    case MenuKind::Top:
      top = current = this->*(row.menu) = topMenu(menuBar, name);
      break;
    case MenuKind::Sub:
      current = this->*(row.menu) = subMenu(top, name);
      break;
    case MenuKind::EndSub:
      current = top;
      break;
    case MenuKind::Separator:
      current->addSeparator();
      break;
    case MenuKind::Entry:
      this->*(row.action) =
          row.key ? addEntry(current, name, QString::fromLatin1(row.key)) : addEntry(current, name);
      break;
    case MenuKind::Level:
      this->*(row.action) = addEntry(current, name, enhance::levelKey(row.level));
      break;
    }
  }
}

void MainFormUi::setupSourceMenu() {
  mnuFileSourceGroup = named(new QActionGroup(mnuFileSource), QStringLiteral("mnuFileSourceGroup"));
  mnuFileSourceGroup->setExclusive(true);
  mnuFileSourceOption.clear();
  for (int i = 0; i < 3; ++i) {
    const QString name = indexed(QStringLiteral("mnuFileSourceOption"), i);
    QAction *option = addEntry(mnuFileSource, name);
    option->setCheckable(true);
    mnuFileSourceGroup->addAction(option);
    mnuFileSourceOption.append(option);
  }
}

void MainFormUi::setupModeMenu() {
  // Until the acquisition modes are listed the menu holds its single design entry.
  mnuVarianMode.clear();
  QAction *designMode = addEntry(mnuVarianModeSelect, indexed(QStringLiteral("mnuVarianMode"), 0));
  designMode->setCheckable(true);
  mnuVarianMode.append(designMode);
}

void MainFormUi::setupContextMenus(QMainWindow *window) {
  // Context menus are not in the menu bar; they only need their entries' captions.
  PreviewPopup = named(new QMenu(window), QStringLiteral("PreviewPopup"));
  PreviewPopupCheck = addEntry(PreviewPopup, QStringLiteral("PreviewPopupCheck"));
  PreviewPopupUncheck = addEntry(PreviewPopup, QStringLiteral("PreviewPopupUncheck"));
  PreviewPopupCheckOriginals = addEntry(PreviewPopup, QStringLiteral("PreviewPopupCheckOriginals"));
  PreviewPopupSep = named(new QAction(PreviewPopup), QStringLiteral("PreviewPopupSep"));
  PreviewPopupSep->setSeparator(true);
  PreviewPopup->addAction(PreviewPopupSep);
  actions_.append(PreviewPopupSep);
  PreviewPopupDelete = addEntry(PreviewPopup, QStringLiteral("PreviewPopupDelete"));
  PreviewPopupDeleteChecked = addEntry(PreviewPopup, QStringLiteral("PreviewPopupDeleteChecked"));

  PopDB = named(new QMenu(window), QStringLiteral("PopDB"));
  PopDBSet = addEntry(PopDB, QStringLiteral("PopDBSet"));
  PopDBImages = addEntry(PopDB, QStringLiteral("PopDBImages"));
}

void MainFormUi::setupStatusBar(QMainWindow *window) {
  StatusBar1 = named(new QStatusBar(window), QStringLiteral("StatusBar1"));
  window->setStatusBar(StatusBar1);
  StatusBar1Panel.fill(nullptr, 5);
  // 1 intake and transfer progress, 2 image count, 3 exposure index, 4 notice line.
  const int stretch[5] = {0, 3, 0, 0, 2};
  for (int i = 1; i <= 4; ++i) {
    auto *panel = named(new QLabel(StatusBar1), indexed(QStringLiteral("StatusBar1Panel"), i));
    if (stretch[i] == 0)
      panel->setMinimumWidth(140);
    StatusBar1->addWidget(panel, stretch[i]);
    StatusBar1Panel[i] = panel;
  }
}

StatusPanels MainFormUi::statusPanels() const {
  return {StatusBar1Panel.value(1), StatusBar1Panel.value(2), StatusBar1Panel.value(3),
          StatusBar1Panel.value(4)};
}

void MainFormUi::setupCentral(QMainWindow *window) {
  centralWidget = named(new QWidget(window), QStringLiteral("centralWidget"));
  window->setCentralWidget(centralWidget);

  // Created bottom to top: the image frame lies under the strip and the viewer, and the
  // measurement buttons are placed over the viewer during a run.
  frmImage = named(new QFrame(centralWidget), QStringLiteral("frmImage"));
  frmImage->setFrameShape(QFrame::StyledPanel);

  picDefault = named(new QFrame(centralWidget), QStringLiteral("picDefault"));
  picTouch = named(new QFrame(centralWidget), QStringLiteral("picTouch"));
  setupDefaultPanel();
  setupTouchPanel();

  PicturePreview = named(new QFrame(centralWidget), QStringLiteral("PicturePreview"));
  PicturePreview->setFrameShape(QFrame::StyledPanel);
  PicturePreview->setFrameShadow(QFrame::Sunken);
  // The tiles sit in PicturePreview1 at explicit positions; scrolling moves its top.
  PicturePreview1 = named(new QWidget(PicturePreview), QStringLiteral("PicturePreview1"));
  Shape1 = named(new QFrame(PicturePreview1), QStringLiteral("Shape1"));
  Shape1->setFrameShape(QFrame::Box);
  Shape1->setFrameShadow(QFrame::Plain);
  Shape1->setLineWidth(3);
  // The frame is drawn over the selected tile; clicks must still reach the tile.
  Shape1->setAttribute(Qt::WA_TransparentForMouseEvents);
  Shape1->hide();

  Scrollbar1 = named(new QScrollBar(Qt::Vertical, centralWidget), QStringLiteral("Scrollbar1"));
  Scrollbar1->setRange(0, 0);

  cmdTouchPreviewUp = arrowButton(centralWidget, QStringLiteral("cmdTouchPreviewUp"),
                                  QStyle::SP_ArrowUp, kButtonHeight);
  cmdTouchPreviewDown = arrowButton(centralWidget, QStringLiteral("cmdTouchPreviewDown"),
                                    QStyle::SP_ArrowDown, kButtonHeight);

  DV = named(new viewer::ViewerWidget(centralWidget), QStringLiteral("DV"));

  SSTab1 = named(new QTabWidget(centralWidget), QStringLiteral("SSTab1"));
  setupTabs();

  VideoCapture1 = named(new QWidget(centralWidget), QStringLiteral("VideoCapture1"));
  VideoCapture1->hide();

  // Measurement run: start, first mark, second mark; shown one after the other.
  cmdMess.clear();
  for (int i = 0; i < 3; ++i) {
    auto *button = captionButton(centralWidget, indexed(QStringLiteral("cmdMess"), i));
    button->resize(2 * kTouchWidth, kTouchHeight);
    button->hide();
    cmdMess.append(button);
  }
  cmdClick = captionButton(centralWidget, QStringLiteral("cmdClick"));
  cmdClick->resize(2 * kTouchWidth, kTouchHeight);
  cmdClick->hide();
}

void MainFormUi::setupTabs() {
  tabPatientData = named(new QWidget(SSTab1), QStringLiteral("SSTab1_0"));
  tabSearch = named(new QWidget(SSTab1), QStringLiteral("SSTab1_1"));
  tabImageTools = named(new QWidget(SSTab1), QStringLiteral("SSTab1_2"));
  for (QWidget *page : {tabPatientData, tabSearch, tabImageTools}) {
    setKey(page, page->objectName());
    SSTab1->addTab(page, QString());
  }

  setupPatientTab();
  setupSearchTab();
  setupToolsTab();
}

void MainFormUi::setupPatientTab() {
  // The current patient, the image comment and the patient commands.
  auto *patient = new QVBoxLayout(tabPatientData);
  patient->setContentsMargins(6, 6, 6, 6);
  patient->setSpacing(6);
  ListView1 = named(new QTreeWidget(tabPatientData), QStringLiteral("ListView1"));
  ListView1->setColumnCount(2);
  ListView1->setHeaderHidden(true);
  ListView1->setRootIsDecorated(false);
  ListView1->setUniformRowHeights(true);
  ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
  ListView1->header()->setStretchLastSection(true);
  ListView1->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  for (int row = 0; row < kPatientRows; ++row)
    new QTreeWidgetItem(ListView1, QStringList{QString(), QString()});
  patient->addWidget(ListView1, 1);
  lblImageComment = titleLabel(tabPatientData, QStringLiteral("lblImageComment"));
  patient->addWidget(lblImageComment);
  txtImageComment = named(new QLineEdit(tabPatientData), QStringLiteral("txtImageComment"));
  txtImageComment->setMinimumHeight(kFieldHeight);
  patient->addWidget(txtImageComment);
  patient->addSpacing(6);
  cmdNewPatient = panelButton(tabPatientData, QStringLiteral("cmdNewPatient"));
  cmdEditPatient = panelButton(tabPatientData, QStringLiteral("cmdEditPatient"));
  cmdNewStudy = panelButton(tabPatientData, QStringLiteral("cmdNewStudy"));
  patient->addWidget(cmdNewPatient);
  patient->addWidget(cmdEditPatient);
  patient->addWidget(cmdNewStudy);
}

void MainFormUi::setupSearchTab() {
  // Search of the local database by name and ID, patients or studies.
  auto *search = new QGridLayout(tabSearch);
  search->setContentsMargins(6, 6, 6, 6);
  search->setSpacing(6);
  lblSearch.clear();
  txtSearch.clear();
  for (int i = 0; i < 2; ++i) {
    QLabel *label = titleLabel(tabSearch, indexed(QStringLiteral("lblSearch"), i));
    auto *text = named(new QLineEdit(tabSearch), indexed(QStringLiteral("txtSearch"), i));
    text->setMinimumHeight(kFieldHeight);
    search->addWidget(label, i, 0);
    search->addWidget(text, i, 1);
    lblSearch.append(label);
    txtSearch.append(text);
  }
  lblSearchBy = titleLabel(tabSearch, QStringLiteral("lblSearchBy"));
  search->addWidget(lblSearchBy, 2, 0, 1, 2);
  auto *searchBy = new QHBoxLayout;
  optSearchBy.clear();
  for (int i = 0; i < 2; ++i) {
    auto *option = named(new QRadioButton(tabSearch), indexed(QStringLiteral("optSearchBy"), i));
    setKey(option, QStringLiteral("optSearchBy_item") + QString::number(i + 1));
    option->setMinimumHeight(kFieldHeight);
    searchBy->addWidget(option);
    optSearchBy.append(option);
  }
  search->addLayout(searchBy, 3, 0, 1, 2);
  lblPeriod = titleLabel(tabSearch, QStringLiteral("lblPeriod"));
  cboPeriod = named(new QComboBox(tabSearch), QStringLiteral("cboPeriod"));
  cboPeriod->setMinimumHeight(kFieldHeight);
  const QStringList periodKeys = numberedKeys(QStringLiteral("cboPeriod_item"), kPeriodChoices);
  cboPeriod->setProperty("langItems", periodKeys);
  for (int i = 0; i < kPeriodChoices; ++i)
    cboPeriod->addItem(QString());
  search->addWidget(lblPeriod, 4, 0);
  search->addWidget(cboPeriod, 4, 1);
  cmdSearch = panelButton(tabSearch, QStringLiteral("cmdSearch"));
  search->addWidget(cmdSearch, 5, 0, 1, 2);
  lvDatabase = named(new QTreeWidget(tabSearch), QStringLiteral("lvDatabase"));
  lvDatabase->setColumnCount(kSearchColumns);
  lvDatabase->setHeaderLabels(QStringList(kSearchColumns, QString()));
  lvDatabase->setProperty("langColumns",
                          numberedKeys(QStringLiteral("lvDatabase.Column_"), kSearchColumns));
  lvDatabase->setRootIsDecorated(false);
  lvDatabase->setUniformRowHeights(true);
  lvDatabase->setAllColumnsShowFocus(true);
  lvDatabase->setAlternatingRowColors(true);
  lvDatabase->setSelectionMode(QAbstractItemView::SingleSelection);
  lvDatabase->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Sorting follows each column's kind (numbers, text, dates) and is done on click.
  lvDatabase->setSortingEnabled(false);
  lvDatabase->header()->setSectionsClickable(true);
  // The date column is as wide as its dates and its caption; ID and names share the
  // rest and shorten their texts, so the list fits the panel without scrolling sideways.
  lvDatabase->header()->setStretchLastSection(false);
  for (int c = 0; c < kSearchColumns; ++c)
    lvDatabase->header()->setSectionResizeMode(
        c, c == kSearchColumns - 1 ? QHeaderView::ResizeToContents : QHeaderView::Stretch);
  search->addWidget(lvDatabase, 6, 0, 1, 2);
  search->setRowStretch(6, 1);
  search->setColumnStretch(1, 1);
}

void MainFormUi::setupToolsTab() {
  // The body-part list for finger use and the selected body part.
  auto *tools = new QVBoxLayout(tabImageTools);
  tools->setContentsMargins(6, 6, 6, 6);
  tools->setSpacing(6);
  // Shows the selected body part's name; the caption is what shows while none is chosen.
  lblCurFilter = titleLabel(tabImageTools, QStringLiteral("lblCurFilter"));
  QFont bold = lblCurFilter->font();
  bold.setBold(true);
  if (bold.pointSizeF() > 0)
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
  lblCurFilter->setFont(bold);
  tools->addWidget(lblCurFilter);
  lstBodypart = named(new QListWidget(tabImageTools), QStringLiteral("lstBodypart"));
  lstBodypart->setSelectionMode(QAbstractItemView::SingleSelection);
  lstBodypart->setUniformItemSizes(true);
  lstBodypart->setStyleSheet(QStringLiteral("QListWidget::item { min-height: 40px; }"));
  tools->addWidget(lstBodypart, 1);
}

void MainFormUi::setupDefaultPanel() {
  auto *row = new QHBoxLayout(picDefault);
  row->setContentsMargins(6, 4, 6, 4);
  row->setSpacing(6);

  // Body part of the next exposure and its preset.
  auto *bodypart = new QGridLayout;
  bodypart->setSpacing(4);
  lblBodypart = titleLabel(picDefault, QStringLiteral("lblBodypart"));
  cmbBodypart = named(new QComboBox(picDefault), QStringLiteral("cmbBodypart"));
  cmbBodypart->setMinimumSize(200, kButtonHeight);
  cmdListUp =
      arrowButton(picDefault, QStringLiteral("cmdListUp"), QStyle::SP_ArrowUp, kButtonHeight);
  cmdListDown =
      arrowButton(picDefault, QStringLiteral("cmdListDown"), QStyle::SP_ArrowDown, kButtonHeight);
  cmdApply = panelButton(picDefault, QStringLiteral("cmdApply"));
  cmdEditSettings = panelButton(picDefault, QStringLiteral("cmdEditSettings"));
  bodypart->addWidget(lblBodypart, 0, 0, 1, 5);
  bodypart->addWidget(cmbBodypart, 1, 0);
  bodypart->addWidget(cmdListUp, 1, 1);
  bodypart->addWidget(cmdListDown, 1, 2);
  bodypart->addWidget(cmdApply, 1, 3);
  bodypart->addWidget(cmdEditSettings, 1, 4);
  row->addLayout(bodypart);
  row->addSpacing(24);

  // Reprocessing of the exposure at three strengths, and their side-by-side preview.
  auto *enhancement = new QGridLayout;
  enhancement->setSpacing(4);
  lblImgEnhancement = titleLabel(picDefault, QStringLiteral("lblImgEnhancement"));
  enhancement->addWidget(lblImgEnhancement, 0, 0, 1, 4);
  cmdImgEnhancement.clear();
  for (int i = 0; i < 3; ++i) {
    QPushButton *button = panelButton(picDefault, indexed(QStringLiteral("cmdImgEnhancement"), i),
                                      enhance::levelKey(i));
    enhancement->addWidget(button, 1, i);
    cmdImgEnhancement.append(button);
  }
  cmdFilterPreview =
      panelButton(picDefault, QStringLiteral("cmdFilterPreview"), QStringLiteral("ImgProcPreview"));
  enhancement->addWidget(cmdFilterPreview, 1, 3);
  row->addLayout(enhancement);

  row->addStretch(1);
  cmdSendIMGs = panelButton(picDefault, QStringLiteral("cmdSendIMGs"));
  cmdSendIMGs->setMinimumWidth(140);
  row->addWidget(cmdSendIMGs, 0, Qt::AlignBottom);
}

void MainFormUi::setupTouchPanel() {
  auto *grid = new QGridLayout(picTouch);
  grid->setContentsMargins(2, 2, 2, 2);
  grid->setSpacing(3);
  // Two rows: patient and acquisition first, then the viewer commands paired as
  // opposites, then the mouse tools.
  const struct {
    QPushButton *MainFormUi::*member;
    const char *name;
    int row, column;
  } buttons[] = {
      {&MainFormUi::cmdTouchXRay, "cmdTouchXRay", 0, 0},
      {&MainFormUi::cmdTouchSend, "cmdTouchSend", 1, 0},
      {&MainFormUi::cmdTouchEmergency, "cmdTouchEmergency", 0, 1},
      {&MainFormUi::cmdTouchNewPat, "cmdTouchNewPat", 1, 1},
      {&MainFormUi::cmdTouchWkl, "cmdTouchWkl", 0, 2},
      {&MainFormUi::cmdTouchEditSettings, "cmdTouchEditSettings", 1, 2},
      {&MainFormUi::cmdTouchRCCW, "cmdTouchRCCW", 0, 3},
      {&MainFormUi::cmdTouchRCW, "cmdTouchRCW", 1, 3},
      {&MainFormUi::cmdTouchFlipHori, "cmdTouchFlipHori", 0, 4},
      {&MainFormUi::cmdTouchFlipVert, "cmdTouchFlipVert", 1, 4},
      {&MainFormUi::cmdTouchZoomIn, "cmdTouchZoomIn", 0, 5},
      {&MainFormUi::cmdTouchZoomOut, "cmdTouchZoomOut", 1, 5},
      {&MainFormUi::cmdTouchPan, "cmdTouchPan", 0, 6},
      {&MainFormUi::cmdTouchMagnify, "cmdTouchMagnify", 1, 6},
      {&MainFormUi::cmdTouchWL, "cmdTouchWL", 0, 7},
      {&MainFormUi::cmdTouchROIWL, "cmdTouchROIWL", 1, 7},
      {&MainFormUi::cmdTouchCrop, "cmdTouchCrop", 0, 8},
      {&MainFormUi::cmdTouchReset, "cmdTouchReset", 1, 8},
  };
  for (const auto &b : buttons) {
    QPushButton *button = touchButton(picTouch, QString::fromLatin1(b.name));
    this->*(b.member) = button;
    grid->addWidget(button, b.row, b.column);
  }

  // The filter key opens a small panel with the three strengths and the preset
  // confirmation; while it is closed the panel takes no room.
  cmdTouchFilter = named(new QToolButton(picTouch), QStringLiteral("cmdTouchFilter"));
  setKey(cmdTouchFilter, cmdTouchFilter->objectName());
  cmdTouchFilter->setCheckable(true);
  cmdTouchFilter->setToolButtonStyle(Qt::ToolButtonTextOnly);
  cmdTouchFilter->setMinimumSize(kTouchWidth, kTouchHeight);
  cmdTouchFilter->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  grid->addWidget(cmdTouchFilter, 0, 9, 2, 1);

  picFilter = named(new QFrame(picTouch), QStringLiteral("picFilter"));
  picFilter->setFrameShape(QFrame::StyledPanel);
  auto *filter = new QGridLayout(picFilter);
  filter->setContentsMargins(2, 2, 2, 2);
  filter->setSpacing(4);
  cmdTouchFilterStrong =
      touchButton(picFilter, QStringLiteral("cmdTouchFilterStrong"), enhance::levelKey(2));
  cmdTouchFilterMedium =
      touchButton(picFilter, QStringLiteral("cmdTouchFilterMedium"), enhance::levelKey(1));
  cmdTouchFilterSoft =
      touchButton(picFilter, QStringLiteral("cmdTouchFilterSoft"), enhance::levelKey(0));
  cmdTouchFilterOK = touchButton(picFilter, QStringLiteral("cmdTouchFilterOK"));
  filter->addWidget(cmdTouchFilterStrong, 0, 0);
  filter->addWidget(cmdTouchFilterMedium, 0, 1);
  filter->addWidget(cmdTouchFilterSoft, 1, 0);
  filter->addWidget(cmdTouchFilterOK, 1, 1);
  picFilter->hide();
  grid->addWidget(picFilter, 0, 10, 2, 1);

  // Exit stands apart so that it is not hit by a slip from the image commands.
  grid->setColumnMinimumWidth(11, 24);
  cmdTouchExit = touchButton(picTouch, QStringLiteral("cmdTouchExit"));
  grid->addWidget(cmdTouchExit, 1, 12);
}

} // namespace quendril
