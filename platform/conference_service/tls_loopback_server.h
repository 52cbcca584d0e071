#pragma once
// An HTTPS endpoint on 127.0.0.1 with the server's own certificate and key:
// each accepted connection is encrypted and handed to the subclass.

#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTcpServer>

class QSslSocket;

namespace confd {

class TlsLoopbackServer : public QTcpServer {
  Q_OBJECT

 protected:
  // Reads the PEM certificate and RSA key and listens on 127.0.0.1:port
  // (0: any free port); `what` names the pair in an error.
  bool Listen(const QString& certificateFile, const QString& keyFile, quint16 port, const char* what,
              QString* error);
  // A connection, its server encryption about to start; owned by the
  // socket's own end.
  virtual void Serve(QSslSocket* socket) = 0;

 private:
  void incomingConnection(qintptr descriptor) final;

  QSslCertificate certificate_;
  QSslKey key_;
};

}  // namespace confd
