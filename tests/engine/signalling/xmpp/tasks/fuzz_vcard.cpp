// Parses arbitrary text as a received vCard with a small photo bound, and
// writes what it read back: the card read again must be the same card.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/signalling/xmpp/tasks/chat_state_tasks.h"
#include "engine/signalling/xmpp/tasks/vcard_tasks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::unique_ptr<xmpp::XmlElement> e(xmpp::XmlElement::ForStr(text));
  if (!e) return 0;
  xmpp::ChatStateOf(e.get());
  bool refused = false;
  xmpp::VCard card = xmpp::ParseVCard(e.get(), 64, &refused);
  if (card.photo.size() > 64) __builtin_trap();
  std::unique_ptr<xmpp::XmlElement> written(xmpp::MakeVCard(card));
  std::unique_ptr<xmpp::XmlElement> again(xmpp::XmlElement::ForStr(written->Str()));
  if (!again) __builtin_trap();
  xmpp::VCard back = xmpp::ParseVCard(again.get(), 64);
  if (back.fields != card.fields || back.photo != card.photo) __builtin_trap();
  return 0;
}
