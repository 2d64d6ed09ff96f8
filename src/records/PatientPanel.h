#pragma once
// The current patient as the operator sees it: the eight entries of the patient
// panel (the master copy while the operator works), the image comment, and the
// current study. The main window's list shows and edits these values.
#include "records/Records.h"

#include <QString>
#include <array>
#include <functional>

namespace quendril {

/// Entries of the patient panel, numbered as the operator reads them.
enum class PanelEntry {
  LastName = 1,
  PatientId = 2,
  FirstName = 3,
  Birthdate = 4,
  Sex = 5,
  AccessionNumber = 6,
  Bodypart = 7,
  StudyDescription = 8
};
inline constexpr int kPanelEntries = 8;

/// The open study: empty UIDs mean that no study is open yet.
struct CurrentStudy {
  QString studyUid;
  QString seriesUid;
  QString studyDate; ///< "yyyymmdd"
  QString studyTime; ///< "hhmmss"
  int imageCounter = 0;
  /// The worklist order the study is performed for; empty for a study begun by hand.
  ScheduledOrder order;
  bool isOpen() const { return !studyUid.isEmpty(); }
};

class PatientPanel {
public:
  QString entry(PanelEntry e) const { return entries_[std::size_t(int(e) - 1)]; }
  void setEntry(PanelEntry e, const QString &value);
  QString imageComment() const { return comment_; }
  void setImageComment(const QString &comment);

  /// ReadCurrentPatient: the entries as a record; the sex is one character, left
  /// justified and blank-padded.
  PatientRecord read() const;
  /// Shows a record in the entries.
  void show(const PatientRecord &record);
  /// ClearPatientInformation: every entry empty; the study stays open.
  void clear();

  CurrentStudy study;

  /// Called after any entry or the comment changed (the window refreshes its list).
  std::function<void()> changed;

private:
  std::array<QString, kPanelEntries> entries_;
  QString comment_;
};

} // namespace quendril
