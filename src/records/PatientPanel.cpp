/*
 * Holds the panel's eight entries and the image comment, and calls `changed` after every write
 * when it is set.
 */
#include "records/PatientPanel.h"

namespace quendril {

void PatientPanel::setEntry(PanelEntry e, const QString &value) {
  // PanelEntry numbers start at 1, so LastName is stored at index 0.
  entries_[std::size_t(int(e) - 1)] = value;
  if (changed)
    changed();
}

void PatientPanel::setImageComment(const QString &comment) {
  comment_ = comment;
  if (changed)
    changed();
}

PatientRecord PatientPanel::read() const {
  PatientRecord r;
  r.LastName = entry(PanelEntry::LastName);
  r.PATID = entry(PanelEntry::PatientId);
  r.FirstName = entry(PanelEntry::FirstName);
  r.Birthdate = entry(PanelEntry::Birthdate);
  // "Female" becomes "F", and an empty entry becomes " ".
  r.Sex = entry(PanelEntry::Sex).left(1).leftJustified(1, QLatin1Char(' '));
  r.AccessionNumber = entry(PanelEntry::AccessionNumber);
  r.Bodypart = entry(PanelEntry::Bodypart);
  r.StudyDescription = entry(PanelEntry::StudyDescription);
  return r;
}

void PatientPanel::show(const PatientRecord &r) {
  // Trimming turns the blank sex from read() back into an empty entry; the order follows
  // PanelEntry.
  entries_ = {r.LastName,      r.PATID,           r.FirstName, r.Birthdate,
              r.Sex.trimmed(), r.AccessionNumber, r.Bodypart,  r.StudyDescription};
  if (changed)
    changed();
}

void PatientPanel::clear() {
  // Only the entries are emptied: the comment and study are left as they are.
  entries_.fill(QString());
  if (changed)
    changed();
}

} // namespace quendril
