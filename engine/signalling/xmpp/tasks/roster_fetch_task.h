#pragma once

// Asks the server for the roster once, so that roster pushes reach this
// session; ends with the answer, whatever it is.

#include <map>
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

// Follows the roles members announce in their chat-room presences.
class RoomRoleTask : public XmppTask {
 public:
  explicit RoomRoleTask(xbase::Task* parent) : XmppTask(parent, XmppEngine::HL_PEEK) {}
  bool HandleStanza(const XmlElement* stanza) override;
  // True when the member (room@service/nick) last announced the moderator role.
  bool IsModerator(const Jid& member) const;

 protected:
  int ProcessStart() override { return STATE_BLOCKED; }

 private:
  std::map<std::string, bool> moderators_;
};

}  // namespace xmpp
