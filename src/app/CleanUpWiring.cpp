#include "app/MainWindow.h"
#include "app/WorkdayWiring.h"

namespace quendril {

// Not wired yet: the commands of the clean-up of old studies stay disabled.
void wireCleanUp(MainWindow & /*window*/, QSet<QObject *> & /*built*/) {}

} // namespace quendril
