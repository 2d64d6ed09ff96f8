/*
 * A dialog that lists the images its ImageBrowser loads in a sortable grid, previews the current
 * selected image's thumbnail, and passes Open, Continue, Assign, double click and Delete on to the
 * browser. rows_ keeps the loaded BrowserRow values, and each grid line carries its instance UID
 * in the hidden column. selectedRows, rowDoubleClicked and the updates after deleting or assigning
 * use that UID to find the matching rows_ entry, because sorting moves lines away from their load
 * positions. After remove or assignToCurrent returns the UIDs it changed, both rows_ and the grid
 * lines are updated so the two stay in step. The window's geometry is read in twips when the
 * dialog loads and saved once when it closes.
 */
#include "workday/ImagesForm.h"

#include "config/DateText.h"
#include "config/Twips.h"
#include "config/WindowGeometry.h"
#include "lang/Language.h"
#include "lang/MessageService.h"
#include "log/Failure.h"
#include "log/Log.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>

namespace quendril {
namespace {

// The settings key for the stored geometry, which differs from the object name "ImagesForm".
const QString kWindowName = QStringLiteral("ImageListForm");
constexpr int kColumns = 5;
// Lookups by UID read this hidden column, because a line's position changes whenever the grid is
// sorted.
constexpr int kUidColumn = 4;
constexpr int kWhenColumn = 1;

// A grid row whose "Date - time" sorts by the moment, not by its text (the short date of
// German or English does not sort as text).
class GridRow : public QTreeWidgetItem {
public:
  // For the date column this compares the seconds stored under Qt::UserRole in Form_Load. Every
  // other column, and any item not yet in a widget, uses the default comparison of display data,
  // so the int in column 0 sorts numerically.
  bool operator<(const QTreeWidgetItem &other) const override {
    if (treeWidget() && treeWidget()->sortColumn() == kWhenColumn)
      return data(kWhenColumn, Qt::UserRole).toLongLong() <
             other.data(kWhenColumn, Qt::UserRole).toLongLong();
    return QTreeWidgetItem::operator<(other);
  }
};

} // namespace

ImagesForm::ImagesForm(std::unique_ptr<ImageBrowser> browser, const BrowserRequest &request,
                       const QString &caption, Language &language, MessageService &messages,
                       SettingsStore &store, QWidget *parent)
    : QDialog(parent), browser_(std::move(browser)), language_(language), messages_(messages),
      store_(store) {
  setObjectName(QStringLiteral("ImagesForm"));
  setWindowTitle(caption);
  lvImgList_ = new QTreeWidget(this);
  lvImgList_->setObjectName(QStringLiteral("lvImgList"));
  lvImgList_->setFont(QFont(QStringLiteral("Tahoma")));
  lvImgList_->setColumnCount(kColumns);
  QStringList headers;
  // The four visible headers come from the language texts, and the fifth names the hidden UID
  // column.
  for (int i = 1; i <= 4; ++i)
    headers << language_.TitleText(QStringLiteral("lvImgList.Column_%1").arg(i));
  headers << QStringLiteral("InstanceUID");
  lvImgList_->setHeaderLabels(headers);
  lvImgList_->setColumnHidden(kUidColumn, true);
  lvImgList_->setRootIsDecorated(false);
  lvImgList_->setUniformRowHeights(true);
  lvImgList_->setAllColumnsShowFocus(true);
  lvImgList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lvImgList_->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvImgList_->setSortingEnabled(true);
  // The filter sends Ctrl+A and Delete in the grid to eventFilter.
  lvImgList_->installEventFilter(this);
  picPreview_ = new QLabel(this);
  picPreview_->setObjectName(QStringLiteral("picPreview"));
  picPreview_->setFixedSize(160, 160);
  picPreview_->setAlignment(Qt::AlignCenter);
  cmdOpen_ = new QPushButton(language_.ComponentText(QStringLiteral("cmdOpen")), this);
  cmdOpen_->setObjectName(QStringLiteral("cmdOpen"));
  cmdClose_ = new QPushButton(language_.ComponentText(QStringLiteral("ImagesForm.cmdClose")), this);
  cmdClose_->setObjectName(QStringLiteral("cmdClose"));
  cmdAssign_ =
      new QPushButton(language_.ComponentText(QStringLiteral("ImagesForm.cmdAssign")), this);
  cmdAssign_->setObjectName(QStringLiteral("cmdAssign"));
  // Assign stays off until a selection contains at least one image whose identity is marked.
  cmdAssign_->setEnabled(false);
  cmdContinue_ =
      new QPushButton(language_.ComponentText(QStringLiteral("ImagesForm.cmdContinue")), this);
  cmdContinue_->setObjectName(QStringLiteral("cmdContinue"));

  auto *side = new QVBoxLayout;
  side->addWidget(picPreview_);
  side->addStretch(1);
  side->addWidget(cmdOpen_);
  side->addWidget(cmdContinue_);
  side->addWidget(cmdAssign_);
  side->addWidget(cmdClose_);
  auto *layout = new QHBoxLayout(this);
  layout->addWidget(lvImgList_, 1);
  layout->addLayout(side);
  resize(640, 420);

  connect(cmdOpen_, &QPushButton::clicked, this, [this] { cmdOpen_Click(); });
  connect(cmdContinue_, &QPushButton::clicked, this, [this] { cmdContinue_Click(); });
  connect(cmdClose_, &QPushButton::clicked, this, [this] { reject(); });
  connect(cmdAssign_, &QPushButton::clicked, this, [this] { cmdAssign_Click(); });
  connect(lvImgList_, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem *item) { rowDoubleClicked(item); });
  // Each change of selection refreshes both the preview and whether Assign is available.
  connect(lvImgList_, &QTreeWidget::itemSelectionChanged, this, [this] {
    showPreview();
    const QList<BrowserRow> selected = selectedRows();
    cmdAssign_->setEnabled(std::any_of(selected.cbegin(), selected.cend(), [](const BrowserRow &r) {
      return r.identity != IdentityMark::None;
    }));
  });
  Form_Load(request);
}

double ImagesForm::dpi() const {
  // Falls back to 96 when no positive DPI is reported. Both directions of the twips conversion use
  // this value.
  return logicalDpiX() > 0 ? logicalDpiX() : 96;
}

void ImagesForm::Form_Load(const BrowserRequest &request) {
  runLoggedAndGoOn(QStringLiteral("ImagesForm Form_Load"), [&] {
    const WindowGeometry g = GetWindowSettings(store_, kWindowName);
    // Stored geometry replaces the constructor's 640 x 420 default only when it is usable.
    if (g.usable()) {
      const double d = dpi();
      resize(twips::toPixels(g.width, d), twips::toPixels(g.height, d));
      move(twips::toPixels(g.left, d), twips::toPixels(g.top, d));
    }
  });
  rows_ = browser_->load(request);
  const QIcon sent = style()->standardIcon(QStyle::SP_DialogApplyButton);
  // Sorting is off while lines are added so that items are not re-sorted one by one. Sorting on
  // column 0 afterwards restores the load order, which is newest first.
  lvImgList_->setSortingEnabled(false);
  QList<QTreeWidgetItem *> items;
  for (qsizetype i = 0; i < rows_.size(); ++i) {
    const BrowserRow &r = rows_[i];
    auto *item = new GridRow;
    // Column 0 holds the 1-based load position as an int, so it sorts as a number.
    item->setData(0, Qt::DisplayRole, int(i + 1));
    // The study's day and the image's time, as the operator reads them.
    const QDate day = r.studyDate.date();
    item->setText(kWhenColumn, toShortDateTime(day, r.imageTime, language_.languageSetting()));
    // The sort key is the Julian day times 86400 plus the image time in seconds, and a missing
    // part counts as 0. Example: Julian day 2460000 at 08:30:15 gives 212544000000 + 30615 =
    // 212544030615. A row with no valid date sorts before every dated row.
    item->setData(kWhenColumn, Qt::UserRole,
                  (day.isValid() ? day.toJulianDay() * 86400 : 0) +
                      (r.imageTime.isValid() ? r.imageTime.msecsSinceStartOfDay() / 1000 : 0));
    item->setText(2, r.bodypart);
    // Questioned images get a warning icon and a tooltip that names which kind of question
    // applies.
    if (r.identity != IdentityMark::None) {
      item->setIcon(2, style()->standardIcon(QStyle::SP_MessageBoxWarning));
      item->setToolTip(2, language_.TitleText(r.identity == IdentityMark::Unidentified
                                                  ? QStringLiteral("Identity.Unidentified")
                                                  : QStringLiteral("Identity.Conflict")));
    }
    if (r.archived)
      item->setIcon(3, sent);
    // The archived flag is stored whether or not the icon is shown.
    item->setData(3, Qt::UserRole, r.archived);
    item->setText(kUidColumn, r.instanceUid);
    items << item;
  }
  lvImgList_->addTopLevelItems(items);
  lvImgList_->setSortingEnabled(true);
  lvImgList_->sortByColumn(0, Qt::AscendingOrder);
  for (int c = 0; c < 4; ++c)
    lvImgList_->resizeColumnToContents(c);
  // The preview stays hidden until a selection gives it a picture.
  picPreview_->hide();
}

// Walks the grid in its current visual order, so the result follows the grid's order rather than
// the order of rows_. Each line matches the first rows_ entry that has its UID.
QList<BrowserRow> ImagesForm::selectedRows() const {
  QList<BrowserRow> selected;
  for (int i = 0; i < lvImgList_->topLevelItemCount(); ++i) {
    QTreeWidgetItem *item = lvImgList_->topLevelItem(i);
    if (!item->isSelected())
      continue;
    const QString uid = item->text(kUidColumn);
    for (const BrowserRow &r : rows_)
      if (r.instanceUid == uid) {
        selected << r;
        break;
      }
  }
  return selected;
}

void ImagesForm::showPreview() {
  runLoggedAndGoOn(QStringLiteral("ImagesForm lvImgList_ItemClick"), [&] {
    QTreeWidgetItem *item = lvImgList_->currentItem();
    const QString thumb =
        item && item->isSelected() ? browser_->thumbnailFile(item->text(kUidColumn)) : QString();
    const QPixmap picture = thumb.isEmpty() ? QPixmap() : QPixmap(thumb);
    if (picture.isNull()) {
      picPreview_->hide();
      return;
    }
    // The picture is fitted into the fixed 160 x 160 label and keeps its aspect ratio.
    picPreview_->setPixmap(
        picture.scaled(picPreview_->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    picPreview_->show();
  });
}

void ImagesForm::cmdOpen_Click() {
  // The button is off while open runs, and open may show messages.
  cmdOpen_->setEnabled(false);
  browser_->open(selectedRows());
  cmdOpen_->setEnabled(true);
}

void ImagesForm::cmdContinue_Click() {
  cmdContinue_->setEnabled(false);
  browser_->open(selectedRows(), true);
  cmdContinue_->setEnabled(true);
}

void ImagesForm::cmdAssign_Click() {
  // Only images that the browser reports as given lose their mark in rows_ and their warning icon.
  // The others keep both.
  const QStringList given = browser_->assignToCurrent(selectedRows());
  for (BrowserRow &r : rows_)
    if (given.contains(r.instanceUid))
      r.identity = IdentityMark::None;
  for (int i = 0; i < lvImgList_->topLevelItemCount(); ++i) {
    QTreeWidgetItem *item = lvImgList_->topLevelItem(i);
    if (given.contains(item->text(kUidColumn))) {
      item->setIcon(2, QIcon());
      item->setToolTip(2, QString());
    }
  }
  // Assign stays off until the next change of selection enables it again.
  cmdAssign_->setEnabled(false);
}

void ImagesForm::rowDoubleClicked(QTreeWidgetItem *item) {
  if (!item)
    return;
  const QString uid = item->text(kUidColumn);
  // Finds the row by the line's UID, and a null item does nothing.
  for (const BrowserRow &r : rows_)
    if (r.instanceUid == uid) {
      browser_->openOne(r);
      return;
    }
}

void ImagesForm::deleteSelected() {
  const QList<BrowserRow> selected = selectedRows();
  // With nothing selected, no question is asked.
  if (selected.isEmpty())
    return;
  // Deleted images cannot be brought back: Enter keeps them.
  if (messages_.show(MessageIcon::Question, language_.message(MessageId::DeleteImagesQuestion),
                     MessageButtons::YesNoDefaultNo) != MessageAnswer::Yes)
    return;
  const QStringList gone = browser_->remove(selected);
  // The loop walks backwards so that removing an item does not shift the indexes still to be
  // visited. rows_ is then pruned to match, and the preview is refreshed because the current line
  // may be gone.
  for (int i = lvImgList_->topLevelItemCount() - 1; i >= 0; --i)
    if (gone.contains(lvImgList_->topLevelItem(i)->text(kUidColumn)))
      delete lvImgList_->takeTopLevelItem(i);
  rows_.erase(std::remove_if(rows_.begin(), rows_.end(),
                             [&gone](const BrowserRow &r) { return gone.contains(r.instanceUid); }),
              rows_.end());
  showPreview();
}

bool ImagesForm::eventFilter(QObject *watched, QEvent *event) {
  if (watched == lvImgList_ && event->type() == QEvent::KeyPress) {
    auto *key = static_cast<QKeyEvent *>(event);
    // Each shortcut needs exactly its modifiers: Ctrl alone for A, and none for Delete. A handled
    // key is consumed.
    if (key->key() == Qt::Key_A && key->modifiers() == Qt::ControlModifier) {
      lvImgList_->selectAll();
      return true;
    }
    if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier) {
      deleteSelected();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void ImagesForm::done(int result) {
  // done can run more than once, for example through accept and reject, but the geometry is saved
  // only the first time. Pixels become whole twips at 1440 per inch: 640 pixels at 96 DPI give
  // 9600.
  if (!geometryStored_) {
    geometryStored_ = true;
    const double d = dpi();
    auto tw = [d](int pixels) { return qint32(std::lround(twips::fromPixels(pixels, d))); };
    runLoggedAndGoOn(QStringLiteral("ImagesForm Form_Unload"), [&] {
      SaveWindowSettings(store_, kWindowName, tw(pos().x()), tw(pos().y()), tw(width()),
                         tw(height()));
    });
  }
  QDialog::done(result);
}

} // namespace quendril
