#include "app/MainWindow.h"
#include "app/OptionForm.h"
#include "app/OptionFormSave.h"
#include "app/Station.h"
#include "app/WorkdayWiring.h"
#include "config/PasswordCheck.h"
#include "dicomnet/PrinterList.h"
#include "log/Failure.h"

#include <QAction>

namespace quendril {
namespace {

/// The options command of the settings menu. The password check lives as long as the
/// window, so closing and reopening the dialog does not reset the count of wrong tries.
class OptionsCommand : public QObject {
public:
  explicit OptionsCommand(MainWindow &window) : QObject(&window), window_(window) {
    setObjectName(QStringLiteral("OptionsCommand"));
  }

  void open() {
    runLoggedAndGoOn(QStringLiteral("Mainform mnuOptions_Click"), [this] {
      Station &st = window_.station();
      PrinterSettings printers(*st.store);
      MainWindow &window = window_;
      OptionForm form(st.settings,
                      OptionFormContext{*st.language, *st.messages, st.programTitle, printers,
                                        gate_,
                                        [&window](const OptionValues &values) {
                                          return saveOptions(window, values);
                                        }},
                      &window_);
      form.setWindowIcon(window_.windowIcon());
      form.exec();
    });
  }

private:
  MainWindow &window_;
  PasswordGate gate_;
};

} // namespace

void wireOptions(MainWindow &window, QSet<QObject *> &built) {
  QAction *entry = window.ui().mnuOptions;
  if (!entry)
    return;
  auto *command = new OptionsCommand(window);
  QObject::connect(entry, &QAction::triggered, command, [command] { command->open(); });
  built.insert(entry);
}

} // namespace quendril
