#pragma once

// Profiles as vcard-temp (XEP-0054) keeps them on the server: a contact's
// or the user's own card asked for, and the user's own card stored.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/signalling/xmpp/stream/xmpp_task.h"

namespace xmpp {

// A card's texts by path ("FN", "N/GIVEN", "EMAIL/USERID", "ADR/CTRY" ...,
// the names of vCardFields()), and its photo's bytes and type.
struct VCard {
  std::map<std::string, std::string> fields;
  std::string photo;
  std::string photo_type;
};

// The paths a card is read from and written with, in the order written.
const std::vector<std::string>& VCardFields();

// A received card: its known texts, and its photo when the Base64 text
// decodes to at most max_photo bytes (else none, with photo_refused set).
VCard ParseVCard(const XmlElement* vcard, size_t max_photo, bool* photo_refused = nullptr);
// The element that stores the card; empty texts are left out.
XmlElement* MakeVCard(const VCard& card);

// Asks for the card of `jid` (the empty JID: the user's own). Ends with the
// answer: SignalCard(cookie, jid, card, found); found is false for an error
// answer other than "item-not-found" (which gives an empty card).
class VCardGetTask : public XmppTask {
 public:
  VCardGetTask(xbase::Task* parent, const Jid& jid, size_t max_photo, uint32_t cookie = 0)
      : XmppTask(parent, XmppEngine::HL_SINGLE),
        jid_(jid),
        max_photo_(max_photo),
        cookie_(cookie) {}
  bool HandleStanza(const XmlElement* stanza) override;
  sigs::signal4<uint32_t, const Jid&, const VCard&, bool> SignalCard;

 protected:
  int ProcessStart() override;
  int ProcessResponse() override { return answered_ ? STATE_DONE : STATE_BLOCKED; }

 private:
  Jid jid_;
  size_t max_photo_;
  uint32_t cookie_;
  bool answered_ = false;
};

// Stores the user's own card; SignalStored(cookie, ok) with the server's
// answer.
class VCardSetTask : public XmppTask {
 public:
  VCardSetTask(xbase::Task* parent, const VCard& card, uint32_t cookie = 0)
      : XmppTask(parent, XmppEngine::HL_SINGLE), card_(card), cookie_(cookie) {}
  bool HandleStanza(const XmlElement* stanza) override;
  sigs::signal2<uint32_t, bool> SignalStored;

 protected:
  int ProcessStart() override;
  int ProcessResponse() override { return answered_ ? STATE_DONE : STATE_BLOCKED; }

 private:
  VCard card_;
  uint32_t cookie_;
  bool answered_ = false;
};

}  // namespace xmpp
