#pragma once
// The main window: it owns the widget tree, fills its captions, lays it out on
// resize, keeps its geometry in the settings and routes every command to the part
// that carries it out. The work itself is done elsewhere.
#include "app/MainFormUi.h"

#include <QMainWindow>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>

namespace quendril {

struct Station;
class StationParts;
class Workspace;
class PatientDialogSite;
class WindowPatientSite;

class MainWindow : public QMainWindow {
  Q_OBJECT
public:
  MainWindow(Station &station, StationParts &parts, QWidget *parent = nullptr);
  ~MainWindow() override;

  MainFormUi &ui() { return ui_; }
  Workspace &workspace() { return *workspace_; }
  Station &station() { return station_; }
  StationParts &parts() { return parts_; }
  /// The patient dialogs bound to this window.
  PatientDialogSite &patientSite();

  /// While set, resizing neither lays out nor stores the geometry.
  void setLoading(bool loading) { loading_ = loading; }
  bool isLoading() const { return loading_; }

  /// Sets every language-dependent text of the window (InitFormControls).
  void InitFormControls();
  /// Fills both body-part lists and selects `selected` (-1 for none).
  void fillBodypartLists(const QStringList &names, int selected);
  /// Shows the touch panel or the default panel.
  void showTouchPanel(bool touch);
  /// The restored geometry of the last run, applied before the window is shown.
  void restoreGeometryFromSettings();
  /// Shows the window as restored (maximised unless the settings say otherwise).
  void showRestored();
  /// Lays the large areas out for the current size.
  void applyLayout();

  /// Viewer layout: 1, 2 or 4 image cells.
  int layoutCells() const { return layoutCells_; }

  /// The orderly exit (mnuExit_Click). Emits exitFinished() at its end.
  void mnuExit_Click();
  bool isExiting() const { return exiting_; }

  // Commands whose rules live here so that tests can run them directly.
  /// The worklist command: message 6 unless a worklist source is configured.
  void openWorklist();
  /// The worklist dialog itself, without the configuration check; `emergency` keeps the
  /// current study when an entry is applied (the send command's emergency patient).
  void openWorklistDialog(bool emergency);
  /// Set by the worklist service when it wires itself.
  void setWorklistDialog(std::function<void(bool emergency)> open) {
    worklistDialog_ = std::move(open);
  }
  bool hasWorklistDialog() const { return bool(worklistDialog_); }
  void chooseSource(int index);
  void startHelp();
  void setLayoutCells(int cells);
  void moveBodypartSelection(int step);

signals:
  void exitFinished();

protected:
  void closeEvent(QCloseEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void moveEvent(QMoveEvent *event) override;
  void changeEvent(QEvent *event) override;

private:
  void wireCommands();
  void disableUnbuiltCommands();
  void setPatientPanelHeadings();
  void storeGeometry();
  void bodypartChosen(int index, bool fromTouchList);
  double dpi() const;

  Station &station_;
  StationParts &parts_;
  MainFormUi ui_;
  Workspace *workspace_ = nullptr;
  std::unique_ptr<WindowPatientSite> patientSite_;
  bool loading_ = true;
  bool exiting_ = false;
  bool fillingLists_ = false;
  int layoutCells_ = 1;
  std::function<void(bool)> worklistDialog_;
  QSet<QObject *> networkBuilt_; ///< commands the network and working-day services wired
};

} // namespace quendril
