#pragma once
// Loopback HTTPS servers for the web page tests, with certificates of the
// test's own authority made by openssl at first use.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QUrl>
#include <functional>

struct HttpRequest {
  QByteArray method;
  QByteArray target;  // path and query as sent
  QHash<QByteArray, QByteArray> headers;  // names in lower case
  QByteArray body;
  QUrl url() const { return QUrl(QString::fromLatin1(target)); }
};

struct HttpResponse {
  int status = 200;
  QByteArray type = "text/html; charset=utf-8";
  QByteArray body;
  QList<QPair<QByteArray, QByteArray>> headers;
};

struct TestIdentity {
  QSslCertificate certificate;
  QSslKey key;
};

// The authority the client trusts (made the default CA list of the
// process) and identities for 127.0.0.1: one it signed, one self-signed.
struct TestAuthority {
  QSslCertificate ca;
  TestIdentity server;
  TestIdentity stranger;
  bool ok = false;
};
const TestAuthority& testAuthority();
// Trust only the test's authority from now on.
void trustTestAuthority();

class LoopbackHttpsServer : public QTcpServer {
  Q_OBJECT

 public:
  explicit LoopbackHttpsServer(const TestIdentity& identity, QObject* parent = nullptr);

  // Answers every complete request; 404 without a handler.
  std::function<HttpResponse(const HttpRequest&)> handler;
  QList<HttpRequest> requests;
  int connections = 0;
  int encrypted = 0;

  QString origin() const;  // "https://127.0.0.1:port"
  QUrl url(const QString& pathAndQuery) const { return QUrl(origin() + pathAndQuery); }
  // Requests whose path is the given one.
  QList<HttpRequest> requestsTo(const QString& path) const;

 protected:
  void incomingConnection(qintptr descriptor) override;

 private:
  TestIdentity identity_;
};
