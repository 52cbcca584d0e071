#pragma once

// Asks the server for the roster once, so that roster pushes reach this
// session; ends with the answer, whatever it is.

#include <map>
#include <set>
#include <string>

#include "engine/signalling/xmpp/stream/xmpp_task.h"

namespace xmpp {

class RosterFetchTask : public XmppTask {
 public:
  explicit RosterFetchTask(xbase::Task* parent) : XmppTask(parent, XmppEngine::HL_SINGLE) {}
  bool HandleStanza(const XmlElement* stanza) override;

 protected:
  int ProcessStart() override;
  int ProcessResponse() override { return answered_ ? STATE_DONE : STATE_BLOCKED; }

 private:
  bool answered_ = false;
};

// Follows the roles members announce in the presences of the chat rooms
// this client joined, from the rooms' own occupant addresses.
class RoomRoleTask : public XmppTask {
 public:
  explicit RoomRoleTask(xbase::Task* parent) : XmppTask(parent, XmppEngine::HL_PEEK) {}
  bool HandleStanza(const XmlElement* stanza) override;
  // The room's bare address; leaving forgets every role in it.
  void Join(const Jid& room);
  void Leave(const Jid& room);
  // True when the member (room@service/nick) of a joined room last announced
  // the moderator role.
  bool IsModerator(const Jid& member) const;

 protected:
  int ProcessStart() override { return STATE_BLOCKED; }

 private:
  std::set<std::string> rooms_;
  std::map<std::string, bool> moderators_;
};

}  // namespace xmpp
