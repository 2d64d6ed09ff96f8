#include "app/MainWindow.h"
#include "app/NetworkWiring.h"
#include "app/Station.h"
#include "app/Workspace.h"
#include "dicomnet/PrintDialogForm.h"
#include "review/ViewerTools.h"

#include <QAction>
#include <QMenu>

namespace quendril {
namespace {

/// Film printing from the main window: the "Print ..." menu entry and the image
/// toolbar's print key open the print dialog for the image on display.
class PrintCommand : public QObject {
public:
  explicit PrintCommand(MainWindow &window) : QObject(&window), window_(window) {}

  void open() {
    Station &st = window_.station();
    const std::shared_ptr<viewer::ViewerImage> shown = window_.workspace().tools().current();
    if (!shown) {
      st.message(MessageId::NoImageSelected, MessageIcon::Information);
      return;
    }
    PrintDialogForm form(PrintDialogContext{*st.store, st.settings, *st.language, *st.messages,
                                            shown, window_.workspace().panel().imageComment()},
                         &window_);
    form.setWindowIcon(window_.windowIcon());
    form.exec();
  }

private:
  MainWindow &window_;
};

} // namespace

void wirePrinting(MainWindow &window, QSet<QObject *> &built) {
  auto *command = new PrintCommand(window);
  MainFormUi &ui = window.ui();
  for (QAction *action :
       {ui.mnuPrint, ui.toolbarAction(QStringLiteral("tbImage"), QStringLiteral("print"))}) {
    if (!action)
      continue;
    QObject::connect(action, &QAction::triggered, command, [command] { command->open(); });
    built.insert(action);
  }
  // The menu entry is offered only while the viewer holds an image.
  if (ui.mnuFile && ui.mnuPrint)
    QObject::connect(ui.mnuFile, &QMenu::aboutToShow, command, [&window, &ui] {
      ui.mnuPrint->setEnabled(window.workspace().tools().current() != nullptr);
    });
}

} // namespace quendril
