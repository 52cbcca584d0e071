/*
 * Filters and adjusts each request of a service page before Qt sends it. Local addresses pass
 * straight through; a network address needs a requesting page from the network or must be the one
 * load announced by expectLoad(). Requests that pass are adjusted by whether the target lies in
 * the origin set with setOrigin(), and POSTs within the service are also reported through
 * servicePost.
 */
#include "client/conferences/web/service_network.h"

#include <QBuffer>
#include <QSslConfiguration>
#include <QDebug>
#include <QTimer>
#include <QWebFrame>

namespace {

// The page a request comes from: its frame's address, or the nearest
// parent's while a new frame has none yet.
QUrl contextOf(const QNetworkRequest& request) {
  // A request without a frame gives an empty address, which counts as local.
  auto* frame = qobject_cast<QWebFrame*>(request.originatingObject());
  for (; frame; frame = frame->parentFrame()) {
    const QUrl url = frame->url();
    if (!url.isEmpty() && url != QUrl(QStringLiteral("about:blank"))) return url;
  }
  return QUrl();
}

}  // namespace

void ServiceNetworkManager::setOrigin(const ServiceOrigin& origin) {
  origin_ = origin;
  authorities_ = origin.caFile.isEmpty() ? QList<QSslCertificate>()
                                         : QSslCertificate::fromPath(origin.caFile, QSsl::Pem);
}

bool ServiceNetworkManager::isNetworkAddress(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  // Schemes not listed here count as network, so an unfamiliar one is held to the same checks.
  return !(scheme == QLatin1String("file") || scheme == QLatin1String("qrc") || scheme == QLatin1String("about") ||
           scheme == QLatin1String("data") || scheme.isEmpty());
}

QNetworkReply* ServiceNetworkManager::createRequest(Operation op, const QNetworkRequest& request,
                                                    QIODevice* outgoingData) {
  const QUrl target = request.url();
  if (!isNetworkAddress(target)) return QNetworkAccessManager::createRequest(op, request, outgoingData);
  const QUrl context = contextOf(request);
  const bool own = expected_.isValid() && target == expected_;
  // The permission is used up by the first match; a second request for the same address is judged
  // by its page.
  if (own) expected_ = QUrl();
  if (!own && !isNetworkAddress(context)) {
    qDebug().noquote() << "GUI: web request refused, not from a network page:" << loggedAddress(target);
    emit refused(target);
    return new RefusedReply(op, request, this);
  }
  QNetworkRequest sent = request;
  // A null value removes the header instead of sending it empty.
  if (!origin_.holds(target)) sent.setRawHeader("Referer", QByteArray());
  if (origin_.holds(target) && !authorities_.isEmpty()) {
    QSslConfiguration tls = sent.sslConfiguration();
    tls.setCaCertificates(tls.caCertificates() + authorities_);
    sent.setSslConfiguration(tls);
  }
  if (op != PostOperation || !origin_.holds(target) || !origin_.holds(context) || !outgoingData)
    return QNetworkAccessManager::createRequest(op, sent, outgoingData);
  // Reading drains the device, so the request is sent from a buffer, which the reply then owns to
  // keep it alive during the upload.
  const QByteArray body = outgoingData->readAll();
  auto* copy = new QBuffer;
  copy->setData(body);
  copy->open(QIODevice::ReadOnly);
  QNetworkReply* reply = QNetworkAccessManager::createRequest(op, sent, copy);
  copy->setParent(reply);
  emit servicePost(sent, reply, body);
  return reply;
}

RefusedReply::RefusedReply(QNetworkAccessManager::Operation op, const QNetworkRequest& request, QObject* parent)
    : QNetworkReply(parent) {
  setRequest(request);
  setUrl(request.url());
  setOperation(op);
  setError(ContentAccessDenied, QStringLiteral("Refused"));
  open(QIODevice::ReadOnly);
  setFinished(true);
  // Deferred to the event loop so the caller can connect to the signals first; the timer is
  // dropped if the reply is deleted before.
  QTimer::singleShot(0, this, [this] {
    emit errorOccurred(ContentAccessDenied);
    emit finished();
  });
}
