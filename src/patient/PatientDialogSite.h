#pragma once
// What the patient dialogs need of the station they run in: the patient rules bound to
// the open window (panel, database, study strip, caption, X-ray key), the interface
// language, the message service, the settings and the window they are modal to. The
// main window provides it; tests may provide their own.
#include "records/PatientEntry.h"

#include <QString>
#include <functional>
#include <memory>

class QWidget;

namespace quendril {

class Language;
class MessageService;
class SettingsStore;
struct Settings;

class PatientDialogSite {
public:
  virtual ~PatientDialogSite() = default;
  /// The patient rules of the open window; `startExposure` is the X-ray command.
  virtual std::unique_ptr<PatientEntry> makeEntry(PatientEntryMode mode,
                                                  std::function<void()> startExposure) = 0;
  virtual Language &language() = 0;
  virtual MessageService &messages() = 0;
  virtual const Settings &settings() const = 0;
  /// Where the dialogs keep their geometry.
  virtual SettingsStore &store() = 0;
  virtual QString programTitle() const = 0;
  /// The window the dialogs are modal to and centred on.
  virtual QWidget *owner() = 0;
};

} // namespace quendril
