#include "dicomnet/WorklistApply.h"

#include "config/Stamps.h"
#include "dicom/DicomObject.h"
#include "dicomnet/WorklistStudyChoice.h"
#include "lang/Language.h"
#include "lang/MessageService.h"
#include "log/Failure.h"
#include "log/Log.h"
#include "records/LocalDatabase.h"
#include "records/LocalRecords.h"
#include "records/PatientContext.h"
#include "records/PatientCorrection.h"
#include "records/PatientEntry.h"
#include "records/Registration.h"

#include <QFileInfo>

namespace quendril {
namespace {

const QString kWhere = QStringLiteral("WorklistForm cmdApply_Click");

PatientRecord patientOf(const WorklistRow &row) {
  PatientRecord p;
  p.LastName = row[WorklistColumn::LastName];
  p.PATID = row[WorklistColumn::PatientId];
  p.FirstName = row[WorklistColumn::FirstName];
  p.Birthdate = row[WorklistColumn::Birthdate];
  p.Sex = row[WorklistColumn::Sex];
  p.AccessionNumber = row[WorklistColumn::Accession];
  p.Bodypart = row[WorklistColumn::Bodypart];
  p.StudyDescription = row[WorklistColumn::StudyDescription];
  return p;
}

/// The study the next exposure joins: `studyUid` with a series of its own, begun now.
void openStudy(PatientContext &context, const QString &studyUid, const QDateTime &now) {
  CurrentStudy study = context.study();
  study.studyUid = studyUid;
  study.seriesUid = dicom::newUid();
  study.studyDate = DateStamp(now);
  study.studyTime = TimeStamp(now);
  study.imageCounter = 0;
  context.openStudy(study);
}

/// The exposures taken for the emergency patient in the open study are the chosen
/// patient's: their files and rows are corrected as the patient editor corrects a
/// wrong patient (other patients' images in the strip stay as they are).
void moveExposures(const WorklistApplyContext &ctx, const WorklistApplyHooks &hooks,
                   const QString &oldId, const PatientRecord &patient) {
  QStringList uids;
  if (hooks.stripFiles)
    for (const QString &file : hooks.stripFiles())
      uids << QFileInfo(file).completeBaseName();
  if (uids.isEmpty())
    return;
  if (!ctx.journal)
    throw Failure(kErrCondition, QStringLiteral("No journal of the image store: the emergency "
                                                "exposures cannot follow the patient"));
  ctx.records.database().EnsureDatabaseOpen();
  PatientCorrection(ctx.records, *ctx.journal, ctx.imageStorageDir, ctx.dateLanguage)
      .apply(oldId, patient, uids);
  if (hooks.patientCorrected)
    hooks.patientCorrected(oldId, patient);
}

} // namespace

// The steps that decide whose the images are come first: the study of the accession
// is looked up and an emergency patient's exposures are moved to the chosen patient
// before the panel shows anybody new. When one of them fails, nothing else happens:
// panel, study, files and rows stay as they were, and the operator is told.
WorklistStudy applyWorklistRow(const WorklistApplyContext &ctx, const WorklistApplyHooks &hooks,
                               const WorklistRow &row, bool emergency, const QDateTime &now) {
  const QString previousId = ctx.panel.entry(PanelEntry::PatientId).trimmed();
  const PatientRecord patient = patientOf(row);
  const auto notApplied = [&](const QString &cause) {
    ctx.records.database().CloseDatabase();
    ctx.messages.show(
        MessageIcon::Critical,
        ctx.language.message(MessageId::WorklistEntryNotApplied).arg(patient.PATID, cause),
        MessageButtons::Ok, ctx.programTitle);
    return WorklistStudy::NotApplied;
  };

  StudyChoice choice;
  QString cause;
  if (!runReported(
          kWhere,
          [&] {
            ctx.records.database().EnsureDatabaseOpen();
            // An emergency apply keeps a study that already holds the patient's exposures.
            choice = chooseWorklistStudy(
                {ctx.records, ctx.messages, ctx.language, ctx.programTitle}, patient.PATID,
                patient.AccessionNumber, row.order.studyInstanceUid,
                emergency && ctx.panel.study().isOpen());
          },
          [&](const QString &text) { cause = text; }))
    return notApplied(cause);
  if (emergency && !previousId.isEmpty() && previousId != patient.PATID.trimmed() &&
      !runReported(
          kWhere, [&] { moveExposures(ctx, hooks, previousId, patient); },
          [&](const QString &text) { cause = text; }))
    return notApplied(cause);

  if (!emergency) {
    runLoggedAndGoOn(kWhere, [&] {
      if (hooks.clearStudy)
        hooks.clearStudy();
    });
    ctx.panel.clear();
    ctx.panel.closeStudy();
  }
  ctx.panel.makeCurrent(patient);
  if (choice.how != WorklistStudy::Unchanged)
    openStudy(ctx.panel, choice.studyUid, now);
  // Every exposure of the study carries the order it is performed for.
  CurrentStudy study = ctx.panel.study();
  study.order = row.order;
  ctx.panel.openStudy(study);
  ctx.records.database().CloseDatabase();

  if (hooks.setCaption)
    runLoggedAndGoOn(kWhere, [&] {
      hooks.setCaption(patientWindowCaption(ctx.programTitle, ctx.versionText, patient, false));
    });
  if (hooks.showXrayReady)
    runLoggedAndGoOn(kWhere, [&] { hooks.showXrayReady(); });
  runLoggedAndGoOn(kWhere, [&] { ctx.registration.AddPatient2Database(ctx.panel); });
  ctx.records.database().CloseDatabase();
  return choice.how;
}

} // namespace quendril
