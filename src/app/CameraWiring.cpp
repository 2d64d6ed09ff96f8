// Connects the camera commands of the main window to their controller.
#include "app/WorkdayWiring.h"

namespace quendril {

void wireCamera(MainWindow &, QSet<QObject *> &) {}

} // namespace quendril
