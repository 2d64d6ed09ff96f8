#pragma once
// The worklist window: today's scheduled examinations from the worklist provider and
// the local appointment list; Apply takes the chosen one as the current patient. A
// thin window over WorklistSession (the filling) and applyWorklistRow (the apply).
#include "dicomnet/WorklistApply.h"
#include "dicomnet/WorklistSession.h"

#include <QDialog>

class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QWidget;

namespace quendril {

class Language;
class MessageService;
class SettingsStore;

class WorklistForm : public QDialog {
  Q_OBJECT
public:
  struct Setup {
    WorklistSession::Options options;
    Language &language;
    MessageService &messages;
    SettingsStore &store;
    bool showLogTab = false; ///< the general Debug setting
    WorklistApplyContext apply;
    WorklistApplyHooks hooks;
    bool emergency = false; ///< opened by the send command for the emergency patient
  };

  WorklistForm(Setup setup, QWidget *parent);
  ~WorklistForm() override;

  /// Form_Activate and cmdRefresh: captions, then a new filling of the list. Ignored
  /// while a filling runs.
  void Form_Activate();
  void cmdRefresh_Click() { Form_Activate(); }
  /// Takes the selected row as the current patient and closes the window.
  void cmdApply_Click();
  /// Sorts by the clicked column (from 0), ascending.
  void lvWorklist_ColumnClick(int column);
  /// Lays out the tab control, list, log and buttons for the window's size.
  void Form_Resize();

  QTreeWidget *list() const { return lvWorklist_; }
  const QList<WorklistRow> &rows() const { return rows_; }
  bool busy() const { return session_.running(); }
  /// How the last apply chose the study.
  WorklistStudy appliedStudy() const { return applied_; }

signals:
  /// A filling ended (the list is shown, message 22 or 23 was given).
  void filled();

protected:
  void showEvent(QShowEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void done(int result) override;

private:
  void buildControls();
  void fillCaptions();
  void showRows(const QList<WorklistRow> &rows, const QString &error);
  void setBusy(bool busy);
  void restoreWindowGeometry();
  void storeWindowGeometry();
  double dpi() const;

  Setup setup_;
  WorklistSession session_;
  QList<WorklistRow> rows_;
  QTabWidget *SSTab1_ = nullptr;
  QTreeWidget *lvWorklist_ = nullptr;
  QPlainTextEdit *DicomLog1_ = nullptr;
  QWidget *buttons_ = nullptr;
  QPushButton *cmdApply_ = nullptr;
  QPushButton *cmdRefresh_ = nullptr;
  QPushButton *cmdCancel_ = nullptr;
  bool activated_ = false;
  bool closed_ = false; ///< a filling that ends after the window closed shows nothing
  bool cursorShown_ = false;
  bool geometryStored_ = false;
  WorklistStudy applied_ = WorklistStudy::Unchanged;
};

} // namespace quendril
