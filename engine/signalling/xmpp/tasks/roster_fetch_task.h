#pragma once

// The user's roster: asked for once at sign-in (so that roster pushes reach
// this session), and followed through the pushes the server sends after.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/signalling/xmpp/stream/xmpp_task.h"

namespace xmpp {

// One entry of the roster as the server holds it; subscription "remove"
// when a push takes it away.
struct RosterItem {
  Jid jid;
  std::string name;
  std::string subscription;
  bool asking = false;  // our subscription request waits for the peer
};

// The items of a roster query: those with a valid bare address.
std::vector<RosterItem> ParseRosterItems(const XmlElement* query);

// A roster push from the user's own account: no sender, the bare JID or
// the user's server.
bool IsOwnRosterPush(const XmlElement* stanza, const Jid& own);

// Asks for the roster once; ends with the answer, whatever it is. A result
// gives each item, then SignalRosterEnd.
class RosterFetchTask : public XmppTask {
 public:
  explicit RosterFetchTask(xbase::Task* parent) : XmppTask(parent, XmppEngine::HL_SINGLE) {}
  bool HandleStanza(const XmlElement* stanza) override;
  sigs::signal1<const RosterItem&> SignalRosterItem;
  sigs::signal<> SignalRosterEnd;

 protected:
  int ProcessStart() override;
  int ProcessResponse() override { return answered_ ? STATE_DONE : STATE_BLOCKED; }

 private:
  bool answered_ = false;
};

// Looks at every genuine roster push and gives its items; a contact task
// waiting for a push still takes it.
class RosterPushTask : public XmppTask {
 public:
  explicit RosterPushTask(xbase::Task* parent) : XmppTask(parent, XmppEngine::HL_PEEK) {}
  bool HandleStanza(const XmlElement* stanza) override;
  sigs::signal1<const RosterItem&> SignalRosterItem;

 protected:
  int ProcessStart() override { return STATE_BLOCKED; }
};

// Answers the genuine roster pushes no contact task took with a result.
class RosterPushAnswerTask : public XmppTask {
 public:
  explicit RosterPushAnswerTask(xbase::Task* parent) : XmppTask(parent, XmppEngine::HL_TYPE) {}
  bool HandleStanza(const XmlElement* stanza) override;

 protected:
  int ProcessStart() override { return STATE_BLOCKED; }
};

// Follows the occupants of the chat rooms this client joined, from the rooms'
// own presences: each occupant's role and real address (non-anonymous rooms
// give it), and the real address behind each occupant id the room announced.
class RoomRoleTask : public XmppTask {
 public:
  explicit RoomRoleTask(xbase::Task* parent) : XmppTask(parent, XmppEngine::HL_PEEK) {}
  bool HandleStanza(const XmlElement* stanza) override;
  // Our occupant address (room@service/nick) as an entry goes out; leaving
  // forgets everything of the room.
  void Join(const Jid& room);
  void Leave(const Jid& room);
  // True when the member (room@service/nick) of a joined room last announced
  // the moderator role.
  bool IsModerator(const Jid& member) const;
  // The real bare address of a joined room's message's writer, as the room
  // tells it: for a live message the occupant who holds the nickname now;
  // for a history message (delayed, before the room's subject) only what the
  // stanza carries (the service's "ofrom" address or an occupant id the room
  // gave one real address). Empty when the room does not tell.
  Jid RealSender(const XmlElement* message) const;

 protected:
  int ProcessStart() override { return STATE_BLOCKED; }

 private:
  struct Room {
    // Occupant address -> real bare address (empty when not given).
    std::map<std::string, std::string> occupants;
    // Occupant id -> real bare address; empty once two addresses claimed it.
    std::map<std::string, std::string> ids;
    // Our occupant address, as entered.
    Jid self;
    // Entries whose history has not yet ended with the subject (a refusal
    // ends one too); none: live.
    int histories = 1;
  };
  void Peek(const XmlElement* message);
  std::map<std::string, Room> rooms_;
  std::map<std::string, bool> moderators_;
};

}  // namespace xmpp
