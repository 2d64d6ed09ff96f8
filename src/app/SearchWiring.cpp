#include "app/MainWindow.h"
#include "app/WorkdayWiring.h"

namespace quendril {

// Not wired yet: the commands of the patient search and the image browser stay disabled.
void wireSearch(MainWindow & /*window*/, QSet<QObject *> & /*built*/) {}

} // namespace quendril
