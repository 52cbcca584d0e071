#pragma once
// The SIP sign-in settings, apart from the XMPP connection's: the
// registrar's host and port and the transport to it.
//
//   "connection.sip.server"       registrar host
//   "connection.sip.server.port"  its port; absent or 0: 5060, 5061 for TLS
//   "connection.sip.transport"    "auto" (the engine's routes in turn, the
//                                 default), "udp", "tcp" or "tls"

#include <QString>

class OptionStore;

struct SipSettings {
  static constexpr quint16 kDefaultPort = 5060;
  static constexpr quint16 kDefaultTlsPort = 5061;
  static const char kServerKey[];
  static const char kPortKey[];
  static const char kTransportKey[];

  QString registrar;
  quint16 port = kDefaultPort;
  QString transport = "auto";

  // Reads the settings; false with the reason for a port outside 1-65535
  // or a transport it does not know.
  static bool read(const OptionStore& store, SipSettings& out, QString* error);
  // The engine's signalling route for the transport ("Udp", "Tcp",
  // "ssltcp"); empty for "auto".
  QString engineRoute() const;
};
