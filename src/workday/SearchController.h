#pragma once
// The search panel of the main window: cmdSearch runs the search on a worker (its own
// connection to the local database) and the results fill lvDatabase when they come
// back; the columns sort on click; the context menu makes a found patient current or
// opens the image browser of a patient or study.
#include "records/PatientSearch.h"
#include "workday/ImageBrowser.h"

#include <QObject>
#include <QVector>
#include <functional>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace quendril {

class Language;
class MessageService;
class SettingsStore;
struct Settings;

struct SearchWidgets {
  QLineEdit *name = nullptr; ///< txtSearch(0)
  QLineEdit *id = nullptr;   ///< txtSearch(1)
  QRadioButton *byPatient = nullptr;
  QRadioButton *byStudy = nullptr;
  QComboBox *period = nullptr;
  QLabel *periodLabel = nullptr;
  QPushButton *search = nullptr;
  QTreeWidget *list = nullptr;
  QMenu *popup = nullptr;
  QAction *setPatient = nullptr;
  QAction *openImages = nullptr;
};

struct SearchHooks {
  /// PopDBSet: close the open study and make `patient` current.
  std::function<void(const PatientRecord &patient)> makeCurrent;
  /// The image browser for `request`, captioned `caption`.
  std::function<void(const BrowserRequest &request, const QString &caption)> openBrowser;
};

class SearchController : public QObject {
  Q_OBJECT
public:
  SearchController(const SearchWidgets &widgets, QString databasePath, Settings &settings,
                   SettingsStore &store, Language &language, MessageService &messages,
                   SearchHooks hooks, QObject *parent = nullptr);

  /// cmdSearch_Click: starts the search; a click while one runs does nothing.
  void cmdSearch_Click();
  bool searching() const { return searching_; }
  /// optSearchBy_Click: the mode is saved; the period choice shows in study mode only.
  void optSearchBy_Click();
  /// Shows the saved search mode (`SearchByPatient`): run when the settings are loaded,
  /// which is after the window is built.
  void showSearchMode();
  void lvDatabase_ColumnClick(int column);
  void lvDatabase_DblClick();
  void PopDBSet_Click();
  /// The mode the shown results were found in.
  SearchMode resultMode() const { return resultMode_; }

signals:
  /// The results are in the list (or the search failed and was logged).
  void searchFinished();

private:
  void showPeriodChoice(bool byPatient);
  void showResults(const QList<SearchResultRow> &rows, SearchMode mode, const QString &failure);
  const SearchResultRow *selectedRow() const;

  SearchWidgets w_;
  QString databasePath_;
  Settings &settings_;
  SettingsStore &store_;
  Language &language_;
  MessageService &messages_;
  SearchHooks hooks_;
  bool searching_ = false;
  SearchMode resultMode_ = SearchMode::Patient;
  Qt::SortOrder order_ = Qt::AscendingOrder; ///< the list's order before the first click
};

} // namespace quendril
