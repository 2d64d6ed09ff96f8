#pragma once
// Which study an order applied from the worklist opens: the study in which the patient
// already has images of the accession (the operator decides, message 63), the order's
// own study, or a new one. A study that holds another patient's images of the accession
// is never joined: the operator is told whose they are (message 250), and the order
// gets a study of its own.
#include <QString>

namespace quendril {

class LocalRecords;
class MessageService;
class Language;

/// How the study of the applied row was chosen.
enum class WorklistStudy {
  Unchanged,     ///< no order study: an ordinary apply leaves none open, an emergency
                 ///< apply keeps the open one
  OrderStudy,    ///< the study the provider named for the order
  ExistingStudy, ///< images of the accession exist and the operator joined their study
  NewStudy,      ///< images of the accession exist and the operator began a new study, or
                 ///< they are another patient's and the order's study holds them too
  NotApplied,    ///< a step the patient depends on failed: nothing changed, the operator
                 ///< was told
};

struct StudyChoice {
  WorklistStudy how = WorklistStudy::Unchanged;
  QString studyUid; ///< the study to open; empty for Unchanged
};

struct StudyQuestion {
  LocalRecords &records;
  MessageService &messages;
  Language &language;
  QString programTitle;
};

/// The study for patient `patId` applied with `accession` and the order's study
/// `orderStudyUid` (empty when the provider named none). `keepOpenStudy`: an emergency
/// apply whose open study already holds exposures keeps it unless the patient's own
/// study of the accession is joined. Throws Failure when the database cannot be read.
StudyChoice chooseWorklistStudy(const StudyQuestion &question, const QString &patId,
                                const QString &accession, const QString &orderStudyUid,
                                bool keepOpenStudy);

} // namespace quendril
