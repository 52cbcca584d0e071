/*
 * Supplies canned server stanzas and matching client settings, with which a test plays the server
 * by hand. It feeds the header and a feature list, reads what the client wrote, and uses LastId to
 * put the client's own id into the reply. The feature lists are alternatives for different login
 * steps.
 */
#pragma once

// The server side of a login without TLS, shared by tests and fuzz targets.

#include <string>

#include "engine/signalling/xmpp/stream/xmpp_client_settings.h"

namespace xmpp_test {

inline const char kServerHeader[] =
    "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
    "id='s1' from='example.com' version='1.0'>";
inline const char kTlsFeatures[] =
    "<stream:features><starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'><required/></starttls>"
    "</stream:features>";
inline const char kSaslFeatures[] =
    "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
    "<mechanism>SCRAM-SHA-1</mechanism><mechanism>PLAIN</mechanism></mechanisms></stream:features>";
inline const char kBindSessionFeatures[] =
    "<stream:features><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/>"
    "<session xmlns='urn:ietf:params:xml:ns:xmpp-session'/></stream:features>";
inline const char kBindOnlyFeatures[] =
    "<stream:features><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/></stream:features>";
// Differs from kBindSessionFeatures only in the optional mark inside the session element.
inline const char kBindOptionalSessionFeatures[] =
    "<stream:features><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/>"
    "<session xmlns='urn:ietf:params:xml:ns:xmpp-session'><optional/></session></stream:features>";

// The value of the last id="..." in the text.
inline std::string LastId(const std::string& text) {
  // The leading space keeps attributes that merely end in id from matching. For <iq type="set"
  // id="b7"/> the match is five characters long, and the text up to the next quote is b7. Only
  // double quotes are recognised.
  size_t at = text.rfind(" id=\"");
  if (at == std::string::npos) return std::string();
  at += 5;
  return text.substr(at, text.find('"', at) - at);
}

// alice@example.com over plain text, resource "norvan".
inline xmpp::XmppClientSettings PlainSettings() {
  xmpp::XmppClientSettings s;
  s.user = "alice";
  s.host = "example.com";
  s.pass = xbase::SecretText::FromPlain("s3cret");
  s.resource = "norvan";
  s.use_tls = false;
  s.allow_plain = true;
  s.server = Norvan::tsSockAddress(0x7F000001, 5222);
  return s;
}

}  // namespace xmpp_test
