#pragma once
// The network side of a send: runs on its own thread and keeps one storage user, and
// so one association, per archive node for the whole batch. It never touches the
// window; it reports each step back to the interface thread through callbacks that
// the controller posts there.
#include "dimse/StoreUser.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace quendril {

struct Settings;

/// A configured archive node: number 1 to 3 and its three settings as text.
struct SendNode {
  int number = 0;
  QString aeTitle;
  QString host;
  QString port; ///< as stored; made a number only when the image is sent
};

/// Nodes 1 to 3 of the settings whose AE title, address and port are all given.
QList<SendNode> configuredNodes(const Settings &settings);

/// What one node made of one image.
struct NodeOutcome {
  SendNode node;
  dimse::StoreResult result;
};

class SendWorker : public QObject {
  Q_OBJECT
public:
  /// Opens nothing yet: a node's association opens with its first image.
  void begin(const QList<SendNode> &nodes, const QString &localAeTitle);
  /// Sends `image` to every node in node order; `starting` is called before each node
  /// and `done` after it, both on this worker's thread.
  void send(const dicom::DicomObject &image, const std::function<void(const SendNode &)> &starting,
            const std::function<void(const NodeOutcome &)> &done);
  /// Releases every association of the batch.
  void finish();

private:
  struct Target {
    SendNode node;
    std::unique_ptr<dimse::StoreUser> user; ///< none when the port is not a number
  };
  std::vector<Target> targets_;
};

} // namespace quendril
