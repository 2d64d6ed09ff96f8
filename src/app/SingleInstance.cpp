/*
 * Lets one run per program folder and user own a local socket. A later run connects and sends an
 * activation line, and the listening run emits activationRequested. The socket name comes from a
 * hash of the folder's absolute path and the user id, so another folder or user gets its own name.
 */
#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

namespace quendril {
namespace {

const QByteArray kActivate = "activate\n";

} // namespace

SingleInstance::SingleInstance(const QString &programFolder, QObject *parent) : QObject(parent) {
  const QString canonical = QFileInfo(programFolder).absoluteFilePath();
  // A different folder or user gives a different key, and so a different name.
  const QByteArray key = canonical.toUtf8() + '|' + QByteArray::number(uint(::getuid()));
  name_ =
      QStringLiteral("quendril-") +
      QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(20));
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::activateRunningInstance(int timeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(name_);
  if (!socket.waitForConnected(timeoutMs))
    return false;
  socket.write(kActivate);
  // The line is written before disconnecting; the return value only says a server was reached.
  socket.waitForBytesWritten(timeoutMs);
  socket.disconnectFromServer();
  return true;
}

bool SingleInstance::listen() {
  server_ = new QLocalServer(this);
  // UserAccessOption limits the socket to the same user.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(name_)) {
    // A socket left behind by a crashed run; nobody answered on it.
    QLocalServer::removeServer(name_);
    // If listening fails again, the caller is told with false.
    if (!server_->listen(name_))
      return false;
  }
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket *peer = server_->nextPendingConnection()) {
      connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
        // Any read containing "activate" counts. The peer is then disconnected and deleted once
        // its disconnect arrives.
        if (peer->readAll().contains("activate"))
          emit activationRequested();
        peer->disconnectFromServer();
      });
      connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
    }
  });
  return true;
}

} // namespace quendril
