#pragma once
// The network of one service page. A page that is not from the network
// (local files, resources, blank and data pages) reaches no network
// address; a request leaving the service's origin carries no Referer (the
// service's addresses hold session identifiers and passwords); a POST that
// a page of the service sends to the service is reported with its body.

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QUrl>

#include "client/conferences/web/service_origin.h"

class ServiceNetworkManager : public QNetworkAccessManager {
  Q_OBJECT

 public:
  explicit ServiceNetworkManager(QObject* parent = nullptr) : QNetworkAccessManager(parent) {}

  void setOrigin(const ServiceOrigin& origin);
  const ServiceOrigin& origin() const { return origin_; }
  // The window's own load of the main frame: allowed from any page.
  void expectLoad(const QUrl& url) { expected_ = url; }

  static bool isNetworkAddress(const QUrl& url);

 signals:
  void servicePost(const QNetworkRequest& request, QNetworkReply* reply, const QByteArray& body);
  // A request refused because its page is local.
  void refused(const QUrl& url);

 protected:
  QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* outgoingData) override;

 private:
  ServiceOrigin origin_;
  QList<QSslCertificate> authorities_;
  QUrl expected_;
};

// A reply that ends at once with "access denied" and no data.
class RefusedReply : public QNetworkReply {
  Q_OBJECT

 public:
  RefusedReply(QNetworkAccessManager::Operation op, const QNetworkRequest& request, QObject* parent);
  void abort() override {}
  qint64 bytesAvailable() const override { return 0; }
  bool isSequential() const override { return true; }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
};
