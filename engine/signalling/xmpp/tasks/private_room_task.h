#pragma once

// Chat rooms a client makes for itself: when the server answers our entry
// with the room just created (status 201), the owner's form goes out at
// once making it members-only, hidden and temporary, while the server still
// keeps everyone else out. A room that refuses the form is reported so that
// it can be left, which ends it.

#include <map>
#include <string>

#include "engine/signalling/xmpp/stream/xmpp_task.h"

namespace xmpp {

// The owner's configuration form (muc#owner, muc#roomconfig) that makes
// the room members-only, not public and not persistent.
XmlElement* MakePrivateRoomConfig(const Jid& room, const std::string& id);

// The status codes (muc#user) of a room presence, "110 201" style; empty
// without any.
std::string RoomStatusCodes(const XmlElement* presence);

class PrivateRoomTask : public XmppTask {
 public:
  explicit PrivateRoomTask(xbase::Task* parent) : XmppTask(parent, XmppEngine::HL_PEEK) {}
  bool HandleStanza(const XmlElement* stanza) override;
  // Before the entry presence to the occupant address (room@service/nick).
  void Expect(const Jid& occupant);
  // On leaving: an answer still on its way changes nothing.
  void Forget(const Jid& room);

  // The room is ours and configured.
  sigs::signal1<const Jid&> SignalRoomConfigured;
  // The room was ours but refused the form; it should be left.
  sigs::signal1<const Jid&> SignalRoomRefused;

 protected:
  int ProcessStart() override { return STATE_BLOCKED; }

 private:
  bool HandlePresence(const XmlElement* stanza);
  bool HandleAnswer(const XmlElement* stanza);

  // Bare room address to the occupant address we enter it with.
  std::map<std::string, Jid> expected_;
  // Form id to the bare room address.
  std::map<std::string, std::string> forms_;
  unsigned next_ = 0;
};

}  // namespace xmpp
