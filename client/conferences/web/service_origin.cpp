/*
 * Builds the service's origin from the agent's options, tests whether an address lies within it
 * and composes addresses on it.
 */
#include "client/conferences/web/service_origin.h"

#include "client/app/agent_options.h"

ServiceOrigin ServiceOrigin::configured() {
  ServiceOrigin origin;
  AgentOptions* options = AgentOptions::instance();
  origin.host = options->getOption(QStringLiteral("connection.domain")).toString().trimmed();
  bool ok = false;
  const int port = options->getOption(QStringLiteral("connection.conference.port")).toInt(&ok);
  // Text that is not a number, 0 or 70000 all end up as 443.
  origin.port = ok && port > 0 && port < 65536 ? port : 443;
  origin.caFile = options->getOption(QStringLiteral("engine.transport.tls.caFile")).toString();
  return origin;
}

bool ServiceOrigin::holds(const QUrl& url) const {
  return isValid() && url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
         url.host().compare(host, Qt::CaseInsensitive) == 0 && url.port(443) == port;
}

QUrl ServiceOrigin::address(const QString& path, const QUrlQuery& query) const {
  QUrl url;
  url.setScheme(QStringLiteral("https"));
  url.setHost(host);
  url.setPort(port);
  url.setPath(path);
  url.setQuery(query);
  return url;
}

QString loggedAddress(const QUrl& url) {
  return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}
