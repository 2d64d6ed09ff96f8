#pragma once
// Taking a worklist row as the current patient (cmdApply of the worklist window): the
// operator's choice makes that patient current, fills the patient panel, opens the
// order's study and registers the patient.
#include "dicomnet/WorklistRows.h"
#include "dicomnet/WorklistStudyChoice.h"

#include <QDateTime>
#include <functional>

namespace quendril {

class PatientContext;
class Registration;
class LocalRecords;
class MessageService;
class Language;
class StoreJournal;

struct WorklistApplyContext {
  PatientContext &panel;
  Registration &registration;
  LocalRecords &records;
  MessageService &messages;
  Language &language;
  QString programTitle;
  QString versionText;
  /// The image store and its journal: an emergency apply moves the exposures already
  /// taken to the chosen patient, in their files as in their rows.
  const StoreJournal *journal = nullptr;
  QString imageStorageDir;
  int dateLanguage = 0; ///< GUI/Language, for the dates written into those files
};

/// What applying asks of the main window; an empty function is skipped.
struct WorklistApplyHooks {
  std::function<void()> clearStudy;                ///< close the open study (strip, viewer)
  std::function<void(const QString &)> setCaption; ///< main window caption
  std::function<void()> showXrayReady;             ///< the X-ray key shows "xray"
  std::function<QStringList()> stripFiles;         ///< image files of the open study's tiles
  /// The exposures of patient `oldId` now belong to `patient` (images held in memory
  /// follow).
  std::function<void(const QString &oldId, const PatientRecord &patient)> patientCorrected;
};

/// cmdApply_Click for `row`. `emergency` (the send command's emergency patient) keeps
/// the open study and strip, and the exposures the emergency patient has in it become
/// the chosen patient's, so that they reach the archive under the right name. Where the provider
/// named the order's study, that study takes the place of a new one; when this patient already has
/// images of the accession the operator is asked (message 63) whether the new images join them;
/// another patient's images of it are never joined (see chooseWorklistStudy). The open study keeps
/// the row's order. Single steps that fail are logged and the next runs.
WorklistStudy applyWorklistRow(const WorklistApplyContext &context, const WorklistApplyHooks &hooks,
                               const WorklistRow &row, bool emergency,
                               const QDateTime &now = QDateTime::currentDateTime());

} // namespace quendril
