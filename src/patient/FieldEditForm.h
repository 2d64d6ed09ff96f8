#pragma once
// The patient data dialog, opened as "New Patient" or "Edit Patient": seven input
// boxes, the sex list and Apply/Cancel. The rules live in PatientEntry; the dialog
// shows the fields, keeps the birth date in short-date form while the operator moves
// between boxes and hands Apply to the rules.
#include "dicomnet/PatientQuery.h"
#include "patient/PatientDialogSite.h"
#include "records/PatientEntry.h"

#include <QDialog>
#include <QVector>
#include <functional>
#include <memory>
#include <optional>

template <typename T> class QFutureWatcher;

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quendril {

class FieldEditForm : public QDialog {
  Q_OBJECT
public:
  /// Form_Load: restores the geometry, fills the texts and the fields (edit mode from
  /// the patient panel, new mode with the next patient number when numbering is on).
  FieldEditForm(PatientDialogSite &site, PatientEntryMode mode);
  ~FieldEditForm() override;

  PatientEntry &entry() { return *entry_; }
  PatientEntryFields fields() const;
  void setFields(const PatientEntryFields &fields);
  QLineEdit *input(EntryBox box) const { return txtInput_[int(box)]; }

  /// Applies the entry; the dialog closes (accepted) when the patient was taken.
  void cmdApply_Click();
  /// Any box lost the focus: the birth date is shown in short-date form or emptied.
  void txtInput_LostFocus();
  /// A field caption was double-clicked: today as the birth date.
  void Label1_DblClick();
  /// The heading was double-clicked: the test patient.
  void Label2_DblClick();
  /// Looks the patient up on the patient query server with what is typed so far
  /// (message 69 when too little is typed). The query runs on a worker; the editor
  /// stays usable and the button ignores clicks until the answer is in.
  void cmdQuery_Click();
  bool queryRunning() const { return queryRunning_; }
  /// Copies a match into the boxes and the sex list, as if typed.
  void takeMatch(const PatientQueryRow &match);
  /// Shows the matches and returns the chosen one (the PatientQueryForm, modal to the
  /// editor); tests replace it.
  std::function<std::optional<PatientQueryRow>(const QList<PatientQueryRow> &)> showMatches;

signals:
  /// A patient query ended (matches shown, or the failure told).
  void queryFinished();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void done(int result) override;

private:
  void buildControls();
  void fillTexts();
  void restoreWindowGeometry();
  void storeWindowGeometry();
  void queryDone();

  PatientDialogSite &site_;
  std::unique_ptr<PatientEntry> entry_;
  QVector<QLineEdit *> txtInput_;
  QVector<QLabel *> Label1_; ///< 0..6 box captions, 7 sex caption, 8 today's date hint
  QLabel *Label2_ = nullptr;
  QComboBox *cboSex_ = nullptr;
  QPushButton *cmdApply_ = nullptr;
  QPushButton *cmdCancel_ = nullptr;
  QPushButton *cmdQuery_ = nullptr;
  bool geometryStored_ = false;
  bool queryRunning_ = false;
  struct QueryOutcome {
    QList<PatientQueryRow> rows;
    QString error;
  };
  QFutureWatcher<QueryOutcome> *queryWatcher_ = nullptr;
};

/// Opens the patient dialog modally with the site's window as owner. True when a
/// patient was applied.
bool openPatientDialog(PatientDialogSite &site, PatientEntryMode mode);

/// The emergency command: the emergency patient becomes current and registered, then
/// `startExposure` (the X-ray command) runs.
void startEmergency(PatientDialogSite &site, const std::function<void()> &startExposure = {});

} // namespace quendril
