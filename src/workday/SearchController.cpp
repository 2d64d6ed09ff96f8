/*
 * Runs the main window's search panel. cmdSearch_Click builds a query from the fields and the
 * saved mode, then runs it on a thread-pool worker that opens its own LocalDatabase. showResults
 * fills the list back on the main thread. searching_ blocks a second search until the results
 * arrive. resultMode_ records the mode the shown results were found in, so a double click builds a
 * browser request that fits those rows whatever the radio buttons now say. The context menu and
 * the double click read the SearchResultRow stored in the selected ResultItem and pass it on
 * through SearchHooks.
 */
#include "workday/SearchController.h"

#include "config/Settings.h"
#include "config/SettingsStore.h"
#include "lang/Language.h"
#include "lang/MessageService.h"
#include "log/Failure.h"
#include "log/Log.h"
#include "records/LocalDatabase.h"
#include "records/LocalRecords.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QThreadPool>
#include <QTreeWidget>

namespace quendril {
namespace {

// Location names passed to the error log by the handlers below.
const QString kWhereSearch = QStringLiteral("MainForm Database cmdSearch_click");
const QString kWhereDouble = QStringLiteral("MainForm lvDatabase_DblClick");
const QString kWhereSet = QStringLiteral("MainForm PopDBSet_Click");

/// A result line that sorts by its column's kind.
class ResultItem : public QTreeWidgetItem {
public:
  /// `questionedText` is what the mark of a questioned patient says.
  ResultItem(const SearchResultRow &row, const QString &questionedText) : row_(row) {
    // Keeps a copy of the row. showResults titles column 3 according to the search mode, and the
    // study UID appears as a tooltip when there is one.
    setText(0, row.id);
    setText(1, row.lastName);
    setText(2, row.firstName);
    setText(3, row.fourth);
    if (!row.studyUid.isEmpty())
      setToolTip(0, row.studyUid);
    if (row.questioned) {
      setIcon(0, QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning));
      setToolTip(1, questionedText);
    }
  }
  const SearchResultRow &row() const { return row_; }
  // The sort column is clamped to 0..3 before resultLess compares the stored rows. The static_cast
  // relies on every line being a ResultItem, which holds because showResults adds only
  // ResultItems.
  bool operator<(const QTreeWidgetItem &other) const override {
    const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    return resultLess(ResultColumn(std::clamp(column, 0, 3)), row_,
                      static_cast<const ResultItem &>(other).row_);
  }

private:
  SearchResultRow row_;
};

} // namespace

SearchController::SearchController(const SearchWidgets &widgets, QString databasePath,
                                   Settings &settings, SettingsStore &store, Language &language,
                                   MessageService &messages, SearchHooks hooks, QObject *parent)
    : QObject(parent), w_(widgets), databasePath_(std::move(databasePath)), settings_(settings),
      store_(store), language_(language), messages_(messages), hooks_(std::move(hooks)) {
  showSearchMode();
  // When no period is chosen, the first entry is selected.
  if (w_.period->currentIndex() < 0 && w_.period->count() > 0)
    w_.period->setCurrentIndex(0);
  w_.list->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(w_.search, &QPushButton::clicked, this, [this] { cmdSearch_Click(); });
  // Both radio buttons call the same handler, which reads only byPatient.
  for (QRadioButton *option : {w_.byPatient, w_.byStudy})
    connect(option, &QRadioButton::clicked, this, [this] { optSearchBy_Click(); });
  connect(w_.list->header(), &QHeaderView::sectionClicked, this,
          [this](int column) { lvDatabase_ColumnClick(column); });
  connect(w_.list, &QTreeWidget::itemDoubleClicked, this, [this] { lvDatabase_DblClick(); });
  connect(w_.list, &QWidget::customContextMenuRequested, this, [this](QPoint at) {
    // A right click on empty space shows no menu. On a line, it makes that line current and
    // selected so that the actions act on it.
    QTreeWidgetItem *item = w_.list->itemAt(at);
    if (!item)
      return;
    w_.list->setCurrentItem(item);
    item->setSelected(true);
    w_.popup->popup(w_.list->viewport()->mapToGlobal(at));
  });
  connect(w_.setPatient, &QAction::triggered, this, [this] { PopDBSet_Click(); });
  connect(w_.openImages, &QAction::triggered, this, [this] { lvDatabase_DblClick(); });
}

void SearchController::showSearchMode() {
  const bool byPatient = settings_.SearchByPatient == 1;
  w_.byPatient->setChecked(byPatient);
  w_.byStudy->setChecked(!byPatient);
  showPeriodChoice(byPatient);
  // resultMode_ follows the setting only while the list is empty, so results already shown keep
  // the mode they were found in.
  if (w_.list->topLevelItemCount() == 0)
    resultMode_ = byPatient ? SearchMode::Patient : SearchMode::Study;
}

// The period applies only to study searches, so in patient mode it is hidden and disabled.
void SearchController::showPeriodChoice(bool byPatient) {
  w_.period->setEnabled(!byPatient);
  w_.period->setVisible(!byPatient);
  w_.periodLabel->setEnabled(!byPatient);
  w_.periodLabel->setVisible(!byPatient);
}

void SearchController::optSearchBy_Click() {
  const bool byPatient = w_.byPatient->isChecked();
  showPeriodChoice(byPatient);
  // The in-memory setting changes first, then the stored one.
  settings_.SearchByPatient = byPatient ? 1 : 0;
  runLoggedAndGoOn(QStringLiteral("MainForm optSearchBy_Click"), [&] {
    store_.setValue(kAppDorivel, QStringLiteral("Query"), QStringLiteral("SearchByPatient"),
                    QString::number(settings_.SearchByPatient));
  });
}

void SearchController::cmdSearch_Click() {
  if (searching_)
    return;
  // An empty name field is filled with "*" before the query is built, and the field keeps it.
  if (w_.name->text().isEmpty())
    w_.name->setText(QStringLiteral("*"));
  const SearchMode mode = w_.byPatient->isChecked() ? SearchMode::Patient : SearchMode::Study;
  const SearchQuery query = searchQuery(w_.name->text(), w_.id->text(), mode,
                                        w_.period->currentIndex(), QDate::currentDate());
  searching_ = true;
  w_.search->setEnabled(false);
  QApplication::setOverrideCursor(Qt::BusyCursor);
  // The worker has a connection of its own; the rows come back to the window's thread.
  QPointer<SearchController> self(this);
  const QString path = databasePath_;
  const int language = settings_.Language;
  QThreadPool::globalInstance()->start([self, path, query, language] {
    QList<SearchResultRow> rows;
    QString failure;
    // A Failure or std::exception becomes the failure text and leaves rows empty.
    try {
      LocalDatabase db(path);
      LocalRecords records(db);
      rows = runSearch(records, query, language);
      db.CloseDatabase();
    } catch (const Failure &f) {
      failure = f.description();
    } catch (const std::exception &e) {
      failure = QString::fromUtf8(e.what());
    }
    // With qApp as context and a queued connection, the lambda runs on qApp's thread.
    QMetaObject::invokeMethod(
        qApp,
        [self, rows = std::move(rows), mode = query.mode, failure] {
          if (self)
            self->showResults(rows, mode, failure);
        },
        Qt::QueuedConnection);
  });
}

void SearchController::showResults(const QList<SearchResultRow> &rows, SearchMode mode,
                                   const QString &failure) {
  QTreeWidget *list = w_.list;
  list->setUpdatesEnabled(false);
  list->clear();
  if (failure.isEmpty()) {
    resultMode_ = mode;
    list->headerItem()->setText(3, mode == SearchMode::Patient
                                       ? language_.TitleText(QStringLiteral("ListView1.Item(4)"))
                                       : language_.TitleText(QStringLiteral("StudyDate")));
    QList<QTreeWidgetItem *> items;
    items.reserve(rows.size());
    const QString questioned = language_.TitleText(QStringLiteral("Identity.Questioned"));
    for (const SearchResultRow &r : rows)
      items << new ResultItem(r, questioned);
    list->addTopLevelItems(items);
    // The new lines are in name order: no column's arrow claims otherwise, and the
    // next click on a column starts from that order again.
    list->header()->setSortIndicatorShown(false);
    // order_ goes back to ascending, so the first column click after new results sorts descending.
    list->header()->setSortIndicator(-1, Qt::AscendingOrder);
    order_ = Qt::AscendingOrder;
  } else {
    log::LogError(kErrDatabase, failure, kWhereSearch);
  }
  list->setUpdatesEnabled(true);
  QApplication::restoreOverrideCursor();
  w_.search->setEnabled(true);
  searching_ = false;
  emit searchFinished();
}

void SearchController::lvDatabase_ColumnClick(int column) {
  if (column < 0 || column > 3)
    return;
  // A single order_ serves every column. Each click flips it, so clicking column 1 and then column
  // 2 gives descending and then ascending.
  order_ = order_ == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
  w_.list->header()->setSortIndicatorShown(true);
  w_.list->sortItems(column, order_);
}

const SearchResultRow *SearchController::selectedRow() const {
  const QList<QTreeWidgetItem *> selected = w_.list->selectedItems();
  // The first selected item is used, otherwise the current one. The result is null for an empty
  // list and points into the item, so it lasts only as long as the list line does.
  QTreeWidgetItem *item = selected.isEmpty() ? w_.list->currentItem() : selected.first();
  return item ? &static_cast<const ResultItem *>(item)->row() : nullptr;
}

void SearchController::lvDatabase_DblClick() {
  runLoggedAndGoOn(kWhereDouble, [&] {
    const SearchResultRow *row = selectedRow();
    if (!row)
      return;
    BrowserRequest request;
    // The mode comes from resultMode_, so the request matches the kind of row shown.
    request.byStudy = resultMode_ == SearchMode::Study;
    request.patientId = row->id;
    request.lastName = row->lastName;
    request.firstName = row->firstName;
    request.studyUid = row->studyUid;
    const QString caption =
        row->lastName + QStringLiteral(", ") + row->firstName + QStringLiteral(" - ") + row->id;
    if (hooks_.openBrowser)
      hooks_.openBrowser(request, caption);
  });
}

void SearchController::PopDBSet_Click() {
  runLoggedAndGoOn(kWhereSet, [&] {
    const SearchResultRow *row = selectedRow();
    if (!row)
      return;
    // The tag's first section is the birth date and the rest is the sex: "b|MALE" gives "b" and
    // "M". A tag with no bar gives an empty sex, which is stored as a single space.
    const QString birth = row->tag.section(QLatin1Char('|'), 0, 0);
    const QString sex = row->tag.section(QLatin1Char('|'), 1);
    const QString question = language_.message(MessageId::NewStudyQuestion) +
                             QStringLiteral("\n\n") + row->lastName + QStringLiteral(", ") +
                             row->firstName + QStringLiteral(", ") + birth;
    // Unlike the delete question, this one has no default of No.
    if (messages_.show(MessageIcon::Question, question, MessageButtons::YesNo) !=
        MessageAnswer::Yes)
      return;
    PatientRecord patient;
    patient.LastName = row->lastName;
    patient.PATID = row->id;
    patient.FirstName = row->firstName;
    patient.Birthdate = birth;
    patient.Sex = sex.left(1).leftJustified(1, QLatin1Char(' '));
    if (hooks_.makeCurrent)
      hooks_.makeCurrent(patient);
  });
}

} // namespace quendril
