#include "app/OptionFormSave.h"

#include "app/AppointmentProgram.h"
#include "app/MainWindow.h"
#include "app/Station.h"
#include "app/StationParts.h"
#include "config/OptionValues.h"
#include "config/Twips.h"
#include "log/Failure.h"
#include "log/Log.h"

namespace quendril {
namespace {

const QString kWhere = QStringLiteral("OptionForm cmdSave");

} // namespace

bool saveOptions(MainWindow &window, const OptionValues &values) {
  Station &st = window.station();
  const Settings before = st.settings;
  Settings next = before;
  applyOptionValues(values, next);
  const double dpi = window.logicalDpiX() > 0 ? window.logicalDpiX() : 96;
  const double left = twips::fromPixels(window.x(), dpi);
  const double top = twips::fromPixels(window.y(), dpi);
  if (!SaveSettings(*st.store, st.folder.root(), next, left, top)) {
    // One of the two files could not be written: the other one goes back to the
    // previous settings too, so the store never holds half of this change.
    Settings previous = before;
    SaveSettings(*st.store, st.folder.root(), previous, before.PositionX, before.PositionY);
    const QString where =
        st.store->folder() + QStringLiteral(", ") + settingsLockFile(st.folder.root());
    log::LogError(kErrFileSystem, QStringLiteral("Settings could not be written: %1").arg(where),
                  kWhere);
    st.messages->show(MessageIcon::Critical,
                      st.language->message(MessageId::SettingsNotSaved).arg(where),
                      MessageButtons::Ok, st.programTitle);
    return false;
  }
  st.settings = next;

  if (languagePosition(before.Language) != next.Language)
    st.message(MessageId::LanguageAfterRestart, MessageIcon::Information);
  runLoggedAndGoOn(kWhere,
                   [&st] { runAppointmentProgram(st, AppointmentRule::MatchTheSetting, kWhere); });
  // Who may send counts from the receiver's next start: a change restarts it.
  const bool admissionChanged =
      next.LocalAET != before.LocalAET || next.AcceptAnyCalledAET != before.AcceptAnyCalledAET ||
      next.KnownCallers != before.KnownCallers || next.IdleTimeout != before.IdleTimeout;
  if (next.ReceivingPort != before.ReceivingPort || next.AutoListen != before.AutoListen ||
      admissionChanged) {
    QString why;
    if (!window.parts().applyReceiverPort(&why))
      st.messages->show(
          MessageIcon::Critical,
          st.language->message(MessageId::ReceiverCannotListen).arg(next.ReceivingPort).arg(why),
          MessageButtons::Ok, st.programTitle);
  }
  runLoggedAndGoOn(kWhere, [&] { window.showTouchPanel(next.TouchScreen == 1); });
  // The secondary display follows its switch at once, and says so when it has no monitor.
  if (next.SecDisp != before.SecDisp)
    runLoggedAndGoOn(kWhere, [&] {
      if (next.SecDisp != 1)
        window.parts().closeSecondaryDisplay();
      else if (!window.parts().showSecondaryDisplay())
        st.message(MessageId::NoSecondaryMonitor, MessageIcon::Information);
    });
  return true;
}

} // namespace quendril
