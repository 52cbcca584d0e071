// Parses arbitrary text as a JID and runs each preparation step over it.
// A valid JID printed and parsed again must give the same JID.

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/signalling/xmpp/xml/jid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  xmpp::Jid jid(text);
  if (jid.IsValid()) {
    xmpp::Jid again(jid.Str());
    if (!again.IsValid() || !(again == jid) || again.Compare(jid) != 0 || again.JidHash() != jid.JidHash())
      __builtin_trap();
    if (!jid.BareJid().BareEquals(jid)) __builtin_trap();
  }
  std::string out;
  xmpp::Jid::PrepNode(text, &out);
  xmpp::Jid::PrepDomain(text, &out);
  xmpp::Jid::PrepResource(text, &out);
  return 0;
}
