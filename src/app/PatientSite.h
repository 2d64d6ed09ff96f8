#pragma once
// The patient dialogs bound to the main window: the patient rules act on its panel,
// database, study strip, caption and X-ray key.
#include "patient/PatientDialogSite.h"

namespace quendril {

class MainWindow;

class WindowPatientSite : public PatientDialogSite {
public:
  explicit WindowPatientSite(MainWindow &window) : window_(window) {}

  std::unique_ptr<PatientEntry> makeEntry(PatientEntryMode mode,
                                          std::function<void()> startExposure) override;
  Language &language() override;
  MessageService &messages() override;
  const Settings &settings() const override;
  SettingsStore &store() override;
  QString programTitle() const override;
  QWidget *owner() override;

private:
  MainWindow &window_;
};

} // namespace quendril
