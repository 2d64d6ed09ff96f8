#include "app/NetworkWiring.h"

namespace quendril {

void wirePrinting(MainWindow & /*window*/, QSet<QObject *> & /*built*/) {}

} // namespace quendril
