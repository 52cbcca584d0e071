#pragma once

// Sending one chat or moderation message, and reporting every incoming one.

#include <deque>
#include <memory>
#include <string>

#include "engine/signalling/xmpp/stream/xmpp_task.h"
#include "engine/signalling/xmpp/tasks/roster_fetch_task.h"

namespace xmpp {

class MessageOutTask : public XmppTask {
 public:
  explicit MessageOutTask(xbase::Task* parent) : XmppTask(parent, XmppEngine::HL_NONE) {}
  XmppStatus SendTextMessage(const Jid& to, const std::string& nick, const std::string& body,
                             const std::string& type);
  const XmlElement* stanza() const { return stanza_.get(); }

 protected:
  int ProcessStart() override;
  std::unique_ptr<XmlElement> stanza_;
};

class ModerationMessageOutTask : public MessageOutTask {
 public:
  explicit ModerationMessageOutTask(xbase::Task* parent) : MessageOutTask(parent) {}
  XmppStatus SendTextMessage(const Jid& to, const std::string& nick, const std::string& name,
                             const std::string& data, const std::string& type);
};

class MessagePushTask : public XmppTask {
 public:
  explicit MessagePushTask(xbase::Task* parent) : XmppTask(parent, XmppEngine::HL_ALL) {}

  // from, nick, stamp, body, type
  sigs::signal5<const Jid&, const char*, const char*, const char*, const char*> SignalTextMessage;
  // from, nick, stamp, name, data, type
  sigs::signal6<const Jid&, const char*, const char*, const char*, const char*, const char*>
      SignalModerationMessage;

  bool HandleStanza(const XmlElement* stanza) override;
  void HandleMessage(const XmlElement* stanza);

  // The rooms' occupants, asked for a group message's writer when it
  // arrives (later presences do not change it); not owned.
  void SetRoomSenders(const RoomRoleTask* rooms) { rooms_ = rooms; }
  // While a signal runs: the real bare address of the group message's
  // writer, empty when the room did not tell it.
  const Jid& RoomSender() const { return roomSender_; }

 protected:
  int ProcessStart() override;

 private:
  const RoomRoleTask* rooms_ = nullptr;
  std::deque<Jid> senders_;
  Jid roomSender_;
};

}  // namespace xmpp
