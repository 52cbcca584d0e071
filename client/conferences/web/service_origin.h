#pragma once
// The conference service's web origin: https on the configured domain and
// conference port. Session identifiers and conference passwords go to it
// and nowhere else.

#include <QString>
#include <QUrl>
#include <QUrlQuery>

struct ServiceOrigin {
  QString host;
  int port = 443;
  // Authorities trusted for the service besides the system's (option
  // "engine.transport.tls.caFile", as for the server itself).
  QString caFile;

  // Options "connection.domain" and "connection.conference.port" (443 when
  // unset or out of range).
  static ServiceOrigin configured();

  bool isValid() const { return !host.isEmpty(); }
  // https, the same host (case aside) and the same port.
  bool holds(const QUrl& url) const;
  // https://host:port/path?query, the port always written.
  QUrl address(const QString& path, const QUrlQuery& query) const;
};

// A page address for the log: no query, no fragment, no user information.
QString loggedAddress(const QUrl& url);
