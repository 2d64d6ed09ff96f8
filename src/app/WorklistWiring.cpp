#include "app/NetworkWiring.h"

namespace quendril {

void wireWorklist(MainWindow & /*window*/, QSet<QObject *> & /*built*/) {}

} // namespace quendril
