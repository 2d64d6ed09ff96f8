#include "app/NetworkWiring.h"

namespace quendril {

void wireReceiving(MainWindow & /*window*/, QSet<QObject *> & /*built*/) {}

} // namespace quendril
