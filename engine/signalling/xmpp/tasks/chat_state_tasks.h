#pragma once

// Chat states of one-to-one chats (http://jabber.org/protocol/chatstates):
// a state sent alone in a message of type "chat", and the states that
// arrive without a body.

#include <memory>
#include <string>

#include "engine/signalling/xmpp/stream/xmpp_task.h"

namespace xmpp {

enum ChatState {
  CHAT_STATE_NONE = 0,
  CHAT_STATE_ACTIVE = 1,
  CHAT_STATE_COMPOSING = 2,
  CHAT_STATE_PAUSED = 3,
  CHAT_STATE_INACTIVE = 4,
  CHAT_STATE_GONE = 5,
};

// The first chat state child of a message, CHAT_STATE_NONE without one.
ChatState ChatStateOf(const XmlElement* message);

class ChatStateOutTask : public XmppTask {
 public:
  explicit ChatStateOutTask(xbase::Task* parent) : XmppTask(parent, XmppEngine::HL_NONE) {}
  // A state other than NONE; the stanza goes when the task starts.
  XmppStatus Send(const Jid& to, ChatState state);
  const XmlElement* stanza() const { return stanza_.get(); }

 protected:
  int ProcessStart() override;

 private:
  std::unique_ptr<XmlElement> stanza_;
};

// Looks at every message: one that is neither an error nor a room's and
// carries a state but no body gives its sender and state. The message goes
// on to the other handlers.
class ChatStatePushTask : public XmppTask {
 public:
  explicit ChatStatePushTask(xbase::Task* parent) : XmppTask(parent, XmppEngine::HL_PEEK) {}
  bool HandleStanza(const XmlElement* stanza) override;
  sigs::signal2<const Jid&, int> SignalChatState;

 protected:
  int ProcessStart() override { return STATE_BLOCKED; }
};

}  // namespace xmpp
