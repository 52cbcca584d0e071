/*
 * Holds one presence for both directions: PresenceOutTask writes a stanza from it and
 * PresencePushTask fills it from one.
 */
#pragma once

// One presence as the presence tasks exchange it.

#include <string>

#include "engine/signalling/xmpp/xml/jid.h"

namespace xmpp {

struct Status {
  enum Show {
    SHOW_NONE = 0,
    SHOW_OFFLINE = 1,
    SHOW_XA = 2,
    SHOW_AWAY = 3,
    SHOW_DND = 4,
    SHOW_ONLINE = 5,
    SHOW_CHAT = 6,
  };

  Jid jid;
  int priority = 0;
  int show = SHOW_NONE;
  std::string status;
  // When false, the remaining fields are neither sent nor filled in on receipt.
  bool available = false;
  std::string name;
  std::string data;
  bool know_capabilities = false;
  bool voice = false;
  bool share = false;
  // On receipt, voice, share and caps_version are filled only when this is set.
  bool own_caps_node = false;
  std::string caps_version;
  std::string time_stamp;
};

}  // namespace xmpp
