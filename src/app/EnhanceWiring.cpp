// Connects the enhancement commands of the main window to their controller.
#include "app/WorkdayWiring.h"

namespace quendril {

void wireEnhancement(MainWindow &, QSet<QObject *> &) {}

} // namespace quendril
