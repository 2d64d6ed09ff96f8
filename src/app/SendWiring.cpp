#include "app/NetworkWiring.h"

namespace quendril {

void wireSending(MainWindow & /*window*/, QSet<QObject *> & /*built*/) {}

} // namespace quendril
