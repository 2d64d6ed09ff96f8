#include "app/MainWindow.h"
#include "app/WorkdayWiring.h"

namespace quendril {

// Not wired yet: the commands of the touch window/level pad and the secondary display stay
// disabled.
void wireTouchPad(MainWindow & /*window*/, QSet<QObject *> & /*built*/) {}

} // namespace quendril
