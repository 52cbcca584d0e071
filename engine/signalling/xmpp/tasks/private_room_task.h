#pragma once

// Chat rooms a client makes for itself. The room is asked about first: one
// that does not exist yet is entered with the owner's form right behind the
// entry, making it members-only, hidden and temporary before the server
// takes anyone else's entry (servers that do not lock a new room take
// entries at once); one that exists is entered only when it is members-only
// (a room made for us, as a conference's is), since an open one, made by
// anyone, would show who entered it. A room of ours that refuses the form,
// or an open one someone made in between, is reported so that it is left.

#include <functional>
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

// Whether a room's disco#info answer names the members-only feature.
bool IsMembersOnly(const XmlElement* info);

class PrivateRoomTask : public XmppTask {
 public:
  // makeEntry: the entry presence to an occupant address (owned by the
  // caller), sent by this task so that the form follows it on the wire.
  PrivateRoomTask(xbase::Task* parent, std::function<XmlElement*(const Jid&)> makeEntry)
      : XmppTask(parent, XmppEngine::HL_PEEK), makeEntry_(std::move(makeEntry)) {}
  bool HandleStanza(const XmlElement* stanza) override;
  // Enters the room with the occupant address (room@service/nick) once it
  // is known to be safe (SignalEnter then).
  void Enter(const Jid& occupant);
  // On leaving: answers still on their way change nothing.
  void Forget(const Jid& room);

  // The entry presence to this occupant address went out.
  sigs::signal1<const Jid&> SignalEnter;
  // The room is ours and configured.
  sigs::signal1<const Jid&> SignalRoomConfigured;
  // An open room that is not entered.
  sigs::signal1<const Jid&> SignalRoomAvoided;
  // A room we are in that is not ours alone; it should be left.
  sigs::signal1<const Jid&> SignalRoomRefused;

 protected:
  int ProcessStart() override { return STATE_BLOCKED; }

 private:
  enum Ask { kProbe, kForm, kCheck };
  struct Room {
    Jid occupant;
    bool entered = false;  // the entry presence went out
    bool created = false;  // our entry made it (status 201)
    bool self = false;     // our own presence in it arrived
  };
  struct Asked {
    std::string room;  // bare address
    Ask ask;
  };

  bool HandlePresence(const XmlElement* stanza);
  bool HandleAnswer(const XmlElement* stanza);
  void Send(const std::string& room, Ask ask);

  void SendEntry(Room& room);

  std::function<XmlElement*(const Jid&)> makeEntry_;
  std::map<std::string, Room> rooms_;
  // Request id to what it asked.
  std::map<std::string, Asked> asked_;
  unsigned next_ = 0;
};

}  // namespace xmpp
