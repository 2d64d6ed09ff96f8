#include "dicomnet/SendWorker.h"

#include "config/Settings.h"

#include <limits>

namespace quendril {

QList<SendNode> configuredNodes(const Settings &settings) {
  QList<SendNode> nodes;
  for (int i = 0; i < 3; ++i) {
    const RemoteNode &r = settings.Remote[i];
    if (!r.AET.isEmpty() && !r.IP.isEmpty() && !r.Port.isEmpty())
      nodes.append(SendNode{i + 1, r.AET, r.IP, r.Port});
  }
  return nodes;
}

void SendWorker::begin(const QList<SendNode> &nodes, const QString &localAeTitle) {
  finish();
  for (const SendNode &n : nodes) {
    Target t;
    t.node = n;
    bool ok = false;
    const qint64 port = n.port.trimmed().toLongLong(&ok);
    // A port that is not a whole number in the 32-bit range cannot be dialled; the node
    // then fails each image with that reason.
    if (ok && port >= std::numeric_limits<qint32>::min() &&
        port <= std::numeric_limits<qint32>::max())
      t.user = std::make_unique<dimse::StoreUser>(
          dimse::StoreNode{n.host, int(port), localAeTitle, n.aeTitle});
    targets_.push_back(std::move(t));
  }
}

void SendWorker::send(const dicom::DicomObject &image,
                      const std::function<void(const SendNode &)> &starting,
                      const std::function<void(const NodeOutcome &)> &done) {
  for (Target &t : targets_) {
    starting(t.node);
    NodeOutcome o;
    o.node = t.node;
    if (t.user) {
      // A store that fails by throwing counts as a failed store of this node.
      try {
        o.result = t.user->store(image);
      } catch (const std::exception &e) {
        o.result = dimse::StoreResult{};
        o.result.failure = dimse::StoreFailure::Aborted;
        o.result.reason = QString::fromUtf8(e.what());
        t.user->close();
      }
    } else {
      o.result.failure = dimse::StoreFailure::NoConnection;
      o.result.reason = QStringLiteral("port \"%1\" is not a number").arg(t.node.port);
    }
    done(o);
  }
}

void SendWorker::finish() {
  for (Target &t : targets_)
    if (t.user)
      t.user->close();
  targets_.clear();
}

} // namespace quendril
