/*
 * Holds the current patient's panel entries, the image comment and the open study; every setter
 * replaces values and emits changed or studyChanged, and read packs the entries with the open
 * study order's issuer into one record.
 */
#include "records/PatientContext.h"

namespace quendril {

PatientContext::PatientContext(QObject *parent) : QObject(parent) {}

void PatientContext::setEntry(PanelEntry e, const QString &value) {
  // PanelEntry values start at 1, so the slot is one lower: Sex (5) is entries_[4].
  entries_[std::size_t(int(e) - 1)] = value;
  emit changed();
}

void PatientContext::setImageComment(const QString &comment) {
  comment_ = comment;
  emit changed();
}

PatientRecord PatientContext::read() const {
  PatientRecord r;
  r.LastName = entry(PanelEntry::LastName);
  r.PATID = entry(PanelEntry::PatientId);
  r.FirstName = entry(PanelEntry::FirstName);
  r.Birthdate = entry(PanelEntry::Birthdate);
  // One character, blank-padded: "Male" gives "M", an empty entry gives " ".
  r.Sex = entry(PanelEntry::Sex).left(1).leftJustified(1, QLatin1Char(' '));
  r.AccessionNumber = entry(PanelEntry::AccessionNumber);
  r.Bodypart = entry(PanelEntry::Bodypart);
  r.StudyDescription = entry(PanelEntry::StudyDescription);
  r.IssuerOfPatientID = study_.order.issuerOfPatientId;
  return r;
}

void PatientContext::makeCurrent(const PatientRecord &r) {
  // The list order must follow PanelEntry numbering; trimming undoes the blank that read pads onto
  // an empty sex.
  entries_ = {r.LastName,      r.PATID,           r.FirstName, r.Birthdate,
              r.Sex.trimmed(), r.AccessionNumber, r.Bodypart,  r.StudyDescription};
  emit changed();
}

void PatientContext::correct(const PatientRecord &patient) {
  makeCurrent(patient);
}

void PatientContext::clear() {
  entries_.fill(QString());
  emit changed();
}

void PatientContext::openStudy(const CurrentStudy &study) {
  study_ = study;
  emit studyChanged();
}

void PatientContext::closeStudy() {
  // Kept before the reset clears study_; studyClosed fires only if a study was open.
  const QString closed = study_.studyUid;
  study_ = CurrentStudy{};
  emit studyChanged();
  if (!closed.isEmpty())
    emit studyClosed(closed);
}

int PatientContext::countExposure() {
  ++study_.imageCounter;
  emit studyChanged();
  return study_.imageCounter;
}

} // namespace quendril
