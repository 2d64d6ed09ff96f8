#pragma once
// The main window's load: from an empty window to the ready workstation. Every step
// runs even when an earlier one failed; each failure is logged as "MainForm Form_Load".
#include <QString>
#include <QStringList>

namespace quendril {

struct Station;
class MainWindow;
class StationParts;

struct MainFormLoadReport {
  QStringList leftoverScans;   ///< files of an earlier run moved to scans/failed
  QStringList heldScans;       ///< exposures of an earlier run waiting for the operator
  QString databaseSetAside;    ///< a damaged local.mdb kept under this name
  bool databaseLocked = false; ///< local.mdb is held by another program
  bool logsWritable = true;
};

class MainFormLoad {
public:
  MainFormLoad(Station &station, MainWindow &window, StationParts &parts);

  /// Steps 1 to 19: folders, settings, database, captions, lists, geometry, showing the
  /// window, low-disk check, appointment import program, secondary display.
  void run();
  /// Step 20: the new patient dialog, modal to the main window.
  void openPatientDialog();

  const MainFormLoadReport &report() const { return report_; }

private:
  void step(void (MainFormLoad::*fn)());
  void prepareWindow();  // 1, 4
  void outputFolders();  // 2, 3
  void placeWindow();    // 5
  void scratchFolders(); // 6, 7
  void intakeFolders();  // 8
  void localDatabase();
  void finishInterruptedWork(); // 9
  void captions();              // 10
  void bodyparts();             // 11
  void receiver();              // 12
  void panelAndGeometry();      // 13, 14, 15
  void showWindow();            // 16
  void tellOperator();          // what the operator must know about this start
  void diskSpace();             // 17
  void appointmentImport();     // 18
  void secondaryDisplay();      // 19

  Station &station_;
  MainWindow &window_;
  StationParts &parts_;
  MainFormLoadReport report_;
};

} // namespace quendril
