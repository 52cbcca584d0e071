#pragma once

// What the signalling engine gives the XMPP client for one login.

#include <cstdint>
#include <string>

#include "engine/signalling/xmpp/base/secret_text.h"
#include "engine/transport/transport_channel.h"

namespace xmpp {

struct XmppClientSettings {
  std::string user;
  std::string host;
  xbase::SecretText pass;
  std::string resource;
  bool use_tls = true;
  Norvan::tsSockAddress server;
  // PLAIN authentication over an unencrypted link: only for a trusted local
  // link, and logged when used.
  bool allow_plain = false;
  // A login that has not opened the stream after this long ends with a
  // network time-out; 0 turns the limit off.
  uint32_t login_timeout_ms = 30000;
};

}  // namespace xmpp
