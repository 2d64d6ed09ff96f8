#pragma once
// The rows of the worklist window: one scheduled examination each, from a worklist
// provider's answer or from the local appointment list, with the cells the operator
// reads and the order's study that applying the row opens.
#include "records/Records.h"

#include <QList>
#include <QString>
#include <vector>

namespace quendril {
namespace dicom {
class DicomObject;
}

/// The list's columns, in the order shown.
enum class WorklistColumn {
  Time = 0,
  LastName,
  FirstName,
  MiddleName,
  Birthdate,
  PatientId,
  Sex,
  Accession,
  Bodypart,
  StudyDescription,
  ProcedureCode ///< Code Value of the Requested Procedure Code
};
inline constexpr int kWorklistColumns = 11;

struct WorklistRow {
  QString cells[kWorklistColumns];
  /// The order as the provider scheduled it; its Study Instance UID is empty when the
  /// provider sent none or one that could not name a file. Empty for a local appointment.
  ScheduledOrder order;

  QString &operator[](WorklistColumn c) { return cells[int(c)]; }
  const QString &operator[](WorklistColumn c) const { return cells[int(c)]; }
};

/// SaveData: one row per answer, in the order received. A missing attribute,
/// sequence or item leaves its cell empty; nothing in an answer stops the others.
/// `language` chooses the short date format of the birth date.
QList<WorklistRow> worklistRowsFromAnswers(const std::vector<dicom::DicomObject> &answers,
                                           int language);

/// The row of one local appointment.
WorklistRow worklistRowFromAppointment(const AppointmentRow &appointment);

/// A time as the list shows it, "hh:mm:ss", from DICOM text ("HHMMSS.ffffff", "HHMM",
/// "HH:MM:SS") or database text ("HH:mm:ss", a date with a time); a text that is
/// none of these is shown as it stands.
QString worklistTimeText(const QString &text);

/// Sorts by `column` (0 to 9) in ascending order of the texts; rows with equal texts
/// keep their order.
void sortWorklistRows(QList<WorklistRow> &rows, int column);

} // namespace quendril
