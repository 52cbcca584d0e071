/*
 * Loads a PEM certificate and key, listens on the loopback address, and wraps each accepted
 * descriptor in a QSslSocket carrying that pair, which the subclass gets through Serve.
 */
#include "platform/conference_service/tls_loopback_server.h"

#include <QFile>
#include <QHostAddress>
#include <QSslSocket>

namespace confd {

bool TlsLoopbackServer::Listen(const QString& certificateFile, const QString& keyFile, quint16 port,
                               const char* what, QString* error) {
  QFile cert(certificateFile), key(keyFile);
  if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) {
    *error = "cannot read " + certificateFile + " or " + keyFile;
    return false;
  }
  certificate_ = QSslCertificate(&cert, QSsl::Pem);
  key_ = QSslKey(&key, QSsl::Rsa, QSsl::Pem);
  if (certificate_.isNull() || key_.isNull()) {
    *error = QString("the %1 certificate or key is not usable").arg(what);
    return false;
  }
  if (!listen(QHostAddress::LocalHost, port)) {
    *error = errorString();
    return false;
  }
  return true;
}

void TlsLoopbackServer::incomingConnection(qintptr descriptor) {
  auto* socket = new QSslSocket(this);
  if (!socket->setSocketDescriptor(descriptor)) {
    delete socket;
    return;
  }
  socket->setLocalCertificate(certificate_);
  socket->setPrivateKey(key_);
  // The server is also the parent, so a socket that never reports disconnected is still deleted
  // with the server.
  connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
  // Serve comes before the handshake starts, so signals the subclass connects there are in place
  // before any handshake result.
  Serve(socket);
  socket->startServerEncryption();
}

}  // namespace confd
