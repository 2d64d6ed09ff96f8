/*
 * Chooses the study that a worklist row applied for a patient opens. It first looks for a study of
 * the accession that this patient already has, and asks the operator whether to join it. If there
 * is none, it checks whether other patients hold the accession, warns, and keeps the order away
 * from their study. Otherwise it falls back to the order's own study. orderOrNewStudy supplies
 * either the order's study or a freshly generated UID.
 */
#include "dicomnet/WorklistStudyChoice.h"

#include "dicom/DicomObject.h"
#include "lang/Language.h"
#include "lang/MessageService.h"
#include "records/LocalRecords.h"

#include <QStringList>

namespace quendril {
namespace {

/// "ID, Last / First" of each patient, one a line.
QString patientList(const QList<PatientRow> &patients) {
  QStringList lines;
  for (const PatientRow &p : patients)
    lines << QStringLiteral("%1, %2 / %3").arg(p.PATID, p.LastName, p.FirstName);
  return lines.join(QLatin1Char('\n'));
}

StudyChoice orderOrNewStudy(const QString &orderStudyUid) {
  if (!orderStudyUid.isEmpty())
    return {WorklistStudy::OrderStudy, orderStudyUid};
  return {WorklistStudy::NewStudy, dicom::newUid()};
}

} // namespace

StudyChoice chooseWorklistStudy(const StudyQuestion &q, const QString &patId,
                                const QString &accession, const QString &orderStudyUid,
                                bool keepOpenStudy) {
  if (!accession.isEmpty()) {
    QString existing;
    // Only the first study returned for this patient is kept; any later ones are ignored.
    for (const AccessionStudy &s : q.records.studiesOfAccession(accession, patId))
      if (existing.isEmpty())
        existing = s.StudyUID;
    // If that first study is the order's own, it is returned without a question.
    if (!existing.isEmpty() && existing == orderStudyUid)
      return {WorklistStudy::ExistingStudy, existing}; // the order's own study: nothing to ask
    if (!existing.isEmpty()) {
      const MessageAnswer answer = q.messages.show(
          MessageIcon::Question, q.language.message(MessageId::JoinExistingStudyQuestion),
          MessageButtons::YesNo);
      if (answer == MessageAnswer::Yes)
        return {WorklistStudy::ExistingStudy, existing};
      // If the operator declines, the order's study is used when the provider named one, and a new
      // UID is used otherwise.
      return orderOrNewStudy(orderStudyUid);
    }
    const QList<PatientRow> others = q.records.otherPatientsOfAccession(accession, patId);
    if (!others.isEmpty()) {
      // Joining would put two patients into one study, and the archive would spread it.
      q.messages.show(MessageIcon::Warning,
                      q.language.message(MessageId::AccessionOfOtherPatient)
                          .arg(accession, patientList(others)),
                      MessageButtons::Ok, q.programTitle);
      // An emergency apply keeps its open study, so an empty Unchanged choice is returned.
      if (keepOpenStudy)
        return {};
      // This call has no patId, so it lists every patient's studies of the accession. If the
      // order's own study is among them, a new study is made instead of joining one that holds
      // another patient's images.
      for (const AccessionStudy &s : q.records.studiesOfAccession(accession))
        if (s.StudyUID == orderStudyUid)
          return {WorklistStudy::NewStudy, dicom::newUid()};
      return orderOrNewStudy(orderStudyUid);
    }
  }
  // Reached when there is no accession or nothing of it is found. Without an order study, or on an
  // emergency apply, nothing changes.
  if (!orderStudyUid.isEmpty() && !keepOpenStudy)
    return {WorklistStudy::OrderStudy, orderStudyUid};
  return {};
}

} // namespace quendril
