// The real workstation with a stand-in for the radiographer at the new-patient dialog:
// when the dialog would open at start-up, the patient named by QUENDRIL_OPERATOR_PATIENT
// (default "CRASH-1") is typed in and confirmed, exactly as the dialog's OK does. Tests
// that kill and restart the program while exposures arrive use it, since exposures are
// taken only for a current patient; the clean-up at exit runs as the workstation's
// own. The stand-in answers every question No (Cancel where there is no No): it gives
// no waiting exposure to the patient typed in and lets nothing unsent be deleted. Once
// the patient is current the file ".operator-ready" appears in the program folder.
#include "app/MainWindow.h"
#include "app/ProgramEntry.h"
#include "app/Station.h"
#include "app/StationParts.h"
#include "config/DateText.h"
#include "patient/FieldEditForm.h"
#include "patient/PatientDialogSite.h"
#include "records/PatientEntry.h"
#include "workday/CleanUpService.h"

#include "lang/MessageService.h"

#include <QDate>
#include <QFile>

using namespace quendril;

namespace {

class TypedPatient : public StationParts {
public:
  bool openNewPatientDialog(QWidget *owner) override {
    auto &window = static_cast<MainWindow &>(*owner);
    const QString id = qEnvironmentVariableIsSet("QUENDRIL_OPERATOR_PATIENT")
                           ? qEnvironmentVariable("QUENDRIL_OPERATOR_PATIENT")
                           : QStringLiteral("CRASH-1");
    std::unique_ptr<PatientEntry> entry = window.patientSite().makeEntry(PatientEntryMode::New, {});
    PatientEntryFields f = entry->load();
    f[EntryBox::LastName] = QStringLiteral("Lindqvist");
    f[EntryBox::FirstName] = QStringLiteral("Maja");
    f[EntryBox::PatientId] = id;
    f[EntryBox::Birthdate] = toShortDate(QDate(1970, 5, 6), window.station().settings.Language);
    f.sex = QStringLiteral("F");
    const bool applied = entry->apply(f) == ApplyResult::Applied;
    QFile ready(window.station().folder.path(QStringLiteral(".operator-ready")));
    ready.open(QIODevice::WriteOnly);
    return applied;
  }

  // The clean-up of old studies runs as in the workstation itself.
  void offerCleanUp(QWidget *owner, bool askFirst) override {
    if (auto *cleanUp = owner ? owner->findChild<CleanUpService *>() : nullptr)
      cleanUp->offer(askFirst);
  }
};

} // namespace

int main(int argc, char **argv) {
  TypedPatient operatorAtTheDialog;
  ScriptedMessageService answersEveryBox;
  answersEveryBox.answerBy = [](const ScriptedMessageService::Shown &box) {
    return std::optional(ScriptedMessageService::defaultAnswer(box.buttons));
  };
  return runWorkstation(argc, argv, &operatorAtTheDialog, &answersEveryBox);
}
