#pragma once
// The materials' HTTPS endpoint on loopback: GET /materials/TOKEN sends a
// material, PUT /materials/TOKEN stores one; each token is a ticket the
// records issued, good for one transfer.

#include <QByteArray>
#include <QString>

#include <functional>

#include "platform/conference_service/conference_records.h"
#include "platform/conference_service/tls_loopback_server.h"

namespace confd {

struct RequestHead {
  QByteArray method;
  QString token;
  qint64 length = 0;  // Content-Length, 0 when absent
};

// Reads "METHOD /materials/TOKEN HTTP/1.x" and its header lines (up to the
// blank line). False for anything else.
bool ParseRequestHead(const QByteArray& head, RequestHead* out);

class MaterialServer : public TlsLoopbackServer {
  Q_OBJECT

 public:
  // folder: where the stored copies live; send: pushes to other users.
  MaterialServer(ConferenceRecords* records, QString folder, std::function<void(const Message&)> send);
  bool Start(const QString& certificateFile, const QString& keyFile, QString* error);

 protected:
  void Serve(QSslSocket* socket) override;

 private:
  ConferenceRecords* records_;
  QString folder_;
  std::function<void(const Message&)> send_;
};

}  // namespace confd
