#pragma once
// The matches of a patient query; a double click takes one into the patient editor.
#include "dicomnet/PatientQuery.h"

#include <QDialog>
#include <optional>

class QTreeWidget;

namespace quendril {

class Language;

class PatientQueryForm : public QDialog {
  Q_OBJECT
public:
  /// Form_Load: the five columns with their captions; then the rows.
  PatientQueryForm(Language &language, const QList<PatientQueryRow> &rows, QWidget *parent);

  QTreeWidget *list() const { return lvQuery_; }
  /// lvQuery_DblClick: the selected row is chosen and the window closes.
  void lvQuery_DblClick();
  /// The match the operator chose; none when the window was closed otherwise.
  const std::optional<PatientQueryRow> &chosen() const { return chosen_; }

private:
  QList<PatientQueryRow> rows_;
  QTreeWidget *lvQuery_ = nullptr;
  std::optional<PatientQueryRow> chosen_;
};

} // namespace quendril
