#include "app/MainWindow.h"
#include "app/WorkdayWiring.h"

namespace quendril {

// Not wired yet: the commands of the options dialog and its settings lock stay disabled.
void wireOptions(MainWindow & /*window*/, QSet<QObject *> & /*built*/) {}

} // namespace quendril
