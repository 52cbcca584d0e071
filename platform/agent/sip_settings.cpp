/*
 * Turns three stored option values into a checked SipSettings and names the engine's route for its
 * transport. read() settles the transport first, since the default port depends on it, and
 * engineRoute() compares against the lower-case names that read() leaves.
 */
#include "platform/agent/sip_settings.h"

#include "platform/agent/option_store.h"

const char SipSettings::kServerKey[] = "connection.sip.server";
const char SipSettings::kPortKey[] = "connection.sip.server.port";
const char SipSettings::kTransportKey[] = "connection.sip.transport";

bool SipSettings::read(const OptionStore& store, SipSettings& out, QString* error) {
  // Filled apart from out, so a refused setting leaves the caller's struct as it was.
  SipSettings s;
  s.registrar = store.value(kServerKey).toString().trimmed();
  const QVariant transport = store.value(kTransportKey);
  if (transport.isValid() && !transport.toString().trimmed().isEmpty())
    s.transport = transport.toString().trimmed().toLower();
  if (s.transport != "auto" && s.transport != "udp" && s.transport != "tcp" &&
      s.transport != "tls") {
    if (error) *error = QString("unknown SIP transport \"%1\"").arg(transport.toString());
    return false;
  }
  s.port = s.transport == "tls" ? kDefaultTlsPort : kDefaultPort;
  const QVariant port = store.value(kPortKey);
  if (port.isValid() && !port.toString().trimmed().isEmpty()) {
    bool number = false;
    const int value = port.toString().trimmed().toInt(&number);
    if (!number || value < 0 || value > 65535) {
      if (error) *error = QString("SIP registrar port \"%1\" is not a port").arg(port.toString());
      return false;
    }
    // 0 keeps the default chosen above: "tls" with port 0 gives 5061, with 5070 it gives 5070.
    if (value) s.port = quint16(value);
  }
  out = s;
  return true;
}

QString SipSettings::engineRoute() const {
  if (transport == "udp") return "Udp";
  if (transport == "tcp") return "Tcp";
  if (transport == "tls") return "ssltcp";
  return QString();
}
