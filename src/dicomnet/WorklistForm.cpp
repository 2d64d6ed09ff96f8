/*
 * Builds the modal worklist window and drives it from a WorklistSession. The first show calls
 * Form_Activate, which clears the list and starts session_.refresh(). The session's finished
 * signal lands in showRows, busyChanged sets the wait cursor and buttons, and logLine feeds the
 * log tab. rows_ is kept in the same order as the tree items, so Apply maps the current item's
 * index straight into rows_. done() marks the window closed, saves its geometry once and drops the
 * cursor.
 */
#include "dicomnet/WorklistForm.h"

#include "config/Twips.h"
#include "config/WindowGeometry.h"
#include "lang/Language.h"
#include "lang/MessageService.h"
#include "log/Failure.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTabWidget>
#include <QTreeWidget>

#include <cmath>

namespace quendril {
namespace {

const QString kWindowName = QStringLiteral("WorklistForm");
/// The log keeps the last lines only, as the old log control did.
constexpr int kLogLines = 1000;

// Returns the widget, so creating and naming it fit in one expression.
template <typename W> W *named(W *widget, const QString &name) {
  widget->setObjectName(name);
  return widget;
}

} // namespace

// session_ is built from setup_.options; this works only because setup_ is declared before
// session_ and members initialise in that order.
WorklistForm::WorklistForm(Setup setup, QWidget *parent)
    : QDialog(parent), setup_(std::move(setup)), session_(setup_.options) {
  setObjectName(kWindowName);
  setModal(true);
  buildControls();
  connect(&session_, &WorklistSession::finished, this, &WorklistForm::showRows);
  connect(&session_, &WorklistSession::busyChanged, this, &WorklistForm::setBusy);
  connect(&session_, &WorklistSession::logLine, this,
          [this](const QString &line) { DicomLog1_->appendPlainText(line); });
  // A failure while reading stored geometry is logged, and the window still opens.
  runLoggedAndGoOn(QStringLiteral("WorklistForm Form_Load"), [this] {
    restoreWindowGeometry();
    SSTab1_->setTabVisible(1, setup_.showLogTab);
  });
}

WorklistForm::~WorklistForm() {
  // Pops a wait cursor still pushed by a running filling, even when the window goes without
  // done().
  setBusy(false);
}

void WorklistForm::buildControls() {
  SSTab1_ = named(new QTabWidget(this), QStringLiteral("SSTab1"));
  lvWorklist_ = named(new QTreeWidget, QStringLiteral("lvWorklist"));
  lvWorklist_->setRootIsDecorated(false);
  lvWorklist_->setUniformRowHeights(true);
  lvWorklist_->setSelectionMode(QAbstractItemView::SingleSelection);
  lvWorklist_->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvWorklist_->setColumnCount(kWorklistColumns);
  lvWorklist_->header()->setSectionsClickable(true);
  lvWorklist_->header()->setSortIndicatorShown(false);
  DicomLog1_ = named(new QPlainTextEdit, QStringLiteral("DicomLog1"));
  DicomLog1_->setReadOnly(true);
  DicomLog1_->setMaximumBlockCount(kLogLines);
  DicomLog1_->setLineWrapMode(QPlainTextEdit::NoWrap);
  // The list and the log sit in their tabs at fixed places, sized by Form_Resize.
  auto *page0 = new QWidget;
  auto *page1 = new QWidget;
  // The pages have no layouts: Form_Resize places the list and log by hand.
  lvWorklist_->setParent(page0);
  DicomLog1_->setParent(page1);
  SSTab1_->addTab(page0, QStringLiteral("Query"));
  SSTab1_->addTab(page1, QStringLiteral("DICOM"));

  buttons_ = new QWidget(this);
  cmdApply_ = named(new QPushButton(buttons_), QStringLiteral("cmdApply"));
  cmdRefresh_ = named(new QPushButton(buttons_), QStringLiteral("cmdRefresh"));
  cmdCancel_ = named(new QPushButton(buttons_), QStringLiteral("cmdCancel"));
  cmdApply_->setDefault(true);
  auto *row = new QHBoxLayout(buttons_);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(cmdApply_);
  row->addWidget(cmdRefresh_);
  row->addWidget(cmdCancel_);
  connect(cmdApply_, &QPushButton::clicked, this, &WorklistForm::cmdApply_Click);
  connect(cmdRefresh_, &QPushButton::clicked, this, &WorklistForm::cmdRefresh_Click);
  connect(cmdCancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(lvWorklist_, &QTreeWidget::itemDoubleClicked, this, [this] { cmdApply_Click(); });
  connect(lvWorklist_->header(), &QHeaderView::sectionClicked, this,
          &WorklistForm::lvWorklist_ColumnClick);
  fillCaptions();
  resize(720, 420);
}

void WorklistForm::fillCaptions() {
  Language &lang = setup_.language;
  // The language store is closed again only if it was closed before; the guard also runs when a
  // lookup throws.
  const bool wasOpen = lang.isOpen();
  lang.OpenLanguageDb();
  const auto closeAfter = qScopeGuard([&] {
    if (!wasOpen)
      lang.CloseLanguageDb();
  });
  setWindowTitle(lang.ComponentText(QStringLiteral("WorklistForm.Caption")));
  SSTab1_->setTabText(0, lang.ComponentText(QStringLiteral("WorklistForm.SSTab1_0")));
  SSTab1_->setTabText(1, lang.ComponentText(QStringLiteral("WorklistForm.SSTab1_1")));
  cmdApply_->setText(lang.ComponentText(QStringLiteral("WorklistForm.cmdApply")));
  cmdRefresh_->setText(lang.ComponentText(QStringLiteral("cmdRefresh")));
  cmdCancel_->setText(lang.ComponentText(QStringLiteral("WorklistForm.cmdCancel")));
  QStringList headings;
  // Column 4 (counting from 1) keeps the fixed caption; the others read "lvWorklist.Column_1"
  // onward.
  for (int c = 1; c <= kWorklistColumns; ++c)
    headings << (c == 4 ? QStringLiteral("M.I.") // the design caption stays
                        : lang.TitleText(QStringLiteral("lvWorklist.Column_%1").arg(c)));
  lvWorklist_->setHeaderLabels(headings);
}

void WorklistForm::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // Only the first show starts a filling; later shows keep the list as it is.
  if (!activated_) {
    activated_ = true;
    Form_Activate();
  }
}

void WorklistForm::Form_Activate() {
  if (session_.running())
    return; // the filling in progress stands
  fillCaptions();
  lvWorklist_->clear();
  rows_.clear();
  session_.refresh();
}

void WorklistForm::setBusy(bool busy) {
  // cursorShown_ keeps pushes and pops of the override cursor paired, although showRows, done and
  // the destructor all call setBusy(false).
  if (busy == cursorShown_)
    return;
  cursorShown_ = busy;
  if (busy)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
  cmdRefresh_->setEnabled(!busy);
  cmdApply_->setEnabled(!busy);
}

void WorklistForm::showRows(const QList<WorklistRow> &rows, const QString &error) {
  // The cursor is restored before the closed_ check, so a late result still leaves no wait cursor.
  setBusy(false);
  if (closed_)
    return;
  // A failed query is reported and the window closes; filled is emitted first.
  if (!error.isEmpty()) {
    setup_.messages.show(MessageIcon::Critical,
                         error + QStringLiteral("\n\n") +
                             setup_.language.message(MessageId::WorklistQueryFailed),
                         MessageButtons::Ok, setup_.apply.programTitle);
    emit filled();
    reject();
    return;
  }
  rows_ = rows;
  // With no rows, the window stays open, so the operator can refresh.
  if (rows_.isEmpty()) {
    lvWorklist_->clear();
    setup_.messages.show(MessageIcon::Information,
                         setup_.language.message(MessageId::NothingScheduledToday),
                         MessageButtons::Ok, setup_.apply.programTitle);
    emit filled();
    return;
  }
  // Sorts by the first column and builds the items from rows_.
  lvWorklist_ColumnClick(0);
  lvWorklist_->setCurrentItem(lvWorklist_->topLevelItem(0));
  for (int c = 0; c < kWorklistColumns; ++c)
    lvWorklist_->resizeColumnToContents(c);
  lvWorklist_->setFocus();
  emit filled();
}

void WorklistForm::lvWorklist_ColumnClick(int column) {
  // rows_ itself is sorted, not only the view, so item index and row index stay equal for
  // cmdApply_Click.
  sortWorklistRows(rows_, column);
  lvWorklist_->setUpdatesEnabled(false);
  // The guard turns repainting back on at every exit, even if building the items throws.
  const auto thaw = qScopeGuard([this] { lvWorklist_->setUpdatesEnabled(true); });
  lvWorklist_->clear();
  QList<QTreeWidgetItem *> items;
  for (const WorklistRow &row : rows_) {
    QStringList cells;
    for (const QString &cell : row.cells)
      cells << cell;
    items << new QTreeWidgetItem(cells);
  }
  lvWorklist_->addTopLevelItems(items);
  if (!items.isEmpty())
    lvWorklist_->setCurrentItem(items.first());
}

void WorklistForm::cmdApply_Click() {
  // A filling in progress may replace rows_, so Apply waits for it.
  if (rows_.isEmpty() || session_.running())
    return;
  const int index = lvWorklist_->indexOfTopLevelItem(lvWorklist_->currentItem());
  // No current item gives -1, which is rejected here.
  if (index < 0 || index >= rows_.size())
    return;
  // applied_ keeps the result for appliedStudy(); NotApplied leaves the window open.
  applied_ = applyWorklistRow(setup_.apply, setup_.hooks, rows_.at(index), setup_.emergency);
  // Not applied: the operator was told why, and may try again or close the window.
  if (applied_ != WorklistStudy::NotApplied)
    accept();
}

void WorklistForm::resizeEvent(QResizeEvent *event) {
  QDialog::resizeEvent(event);
  Form_Resize();
}

double WorklistForm::dpi() const {
  // Falls back to 96 when the widget reports no positive DPI.
  return logicalDpiX() > 0 ? logicalDpiX() : 96;
}

// Sizes are in twips converted for the DPI. Width follows the window only above 520 twips, and
// height only above 1420; otherwise the tab keeps its size. Example: a window 9000 by 6000 twips
// gives a tab 8900 by 4770, and a list 8850 by 4270.
void WorklistForm::Form_Resize() {
  const double d = dpi();
  auto px = [d](double tw) { return twips::toPixels(tw, d); };
  QRect tab = SSTab1_->geometry();
  tab.moveTopLeft(QPoint(px(50), px(50)));
  if (width() > px(520))
    tab.setWidth(width() - px(100));
  if (height() > px(1420))
    tab.setHeight(height() - px(1230));
  SSTab1_->setGeometry(tab);
  QSize inner(tab.width() - px(50), tab.height() - px(500));
  // Keeps list and log at least 1 by 1 when the tab is smaller than its margins.
  inner = inner.expandedTo(QSize(1, 1));
  lvWorklist_->setGeometry(QRect(QPoint(0, 0), inner));
  DicomLog1_->setGeometry(QRect(QPoint(0, 0), inner));
  const QSize b = buttons_->sizeHint();
  // Right-aligns the buttons to the tab's right edge (right() is left + width − 1, hence the +1),
  // 100 twips below the tab.
  buttons_->setGeometry(tab.right() - b.width() + 1, tab.bottom() + px(100), b.width(), b.height());
}

void WorklistForm::restoreWindowGeometry() {
  const WindowGeometry g = GetWindowSettings(setup_.store, kWindowName);
  const double d = dpi();
  // Stored geometry is used only when usable(); otherwise the window is centred on the parent's
  // screen, or its own.
  if (g.usable()) {
    resize(twips::toPixels(g.width, d), twips::toPixels(g.height, d));
    move(twips::toPixels(g.left, d), twips::toPixels(g.top, d));
    return;
  }
  if (const QScreen *s = parentWidget() ? parentWidget()->screen() : screen()) {
    const QRect area = s->availableGeometry();
    move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
  }
}

void WorklistForm::storeWindowGeometry() {
  // done() may run more than once; the geometry is saved only the first time.
  if (geometryStored_)
    return;
  geometryStored_ = true;
  const double d = dpi();
  // Pixels become twips, rounded to the nearest whole number.
  auto tw = [d](int pixels) { return qint32(std::lround(twips::fromPixels(pixels, d))); };
  runLoggedAndGoOn(QStringLiteral("WorklistForm Form_QueryUnload"), [&] {
    SaveWindowSettings(setup_.store, kWindowName, tw(pos().x()), tw(pos().y()), tw(width()),
                       tw(height()));
  });
}

void WorklistForm::done(int result) {
  // Set first, so a filling that ends later is ignored by showRows.
  closed_ = true;
  storeWindowGeometry();
  setBusy(false);
  QDialog::done(result);
}

} // namespace quendril
