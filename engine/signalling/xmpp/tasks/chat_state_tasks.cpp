#include "engine/signalling/xmpp/tasks/chat_state_tasks.h"

#include "engine/signalling/xmpp/xml/xmpp_constants.h"

namespace xmpp {

namespace {
const QName* StateName(ChatState state) {
  switch (state) {
    case CHAT_STATE_ACTIVE:
      return &QN_CS_ACTIVE;
    case CHAT_STATE_COMPOSING:
      return &QN_CS_COMPOSING;
    case CHAT_STATE_PAUSED:
      return &QN_CS_PAUSED;
    case CHAT_STATE_INACTIVE:
      return &QN_CS_INACTIVE;
    case CHAT_STATE_GONE:
      return &QN_CS_GONE;
    default:
      return nullptr;
  }
}
}  // namespace

ChatState ChatStateOf(const XmlElement* message) {
  if (!message) return CHAT_STATE_NONE;
  for (const XmlElement* e = message->FirstElement(); e; e = e->NextElement()) {
    if (e->ElementName().NamespaceName() != NS_CHATSTATE) continue;
    for (int s = CHAT_STATE_ACTIVE; s <= CHAT_STATE_GONE; ++s)
      if (e->ElementName() == *StateName(ChatState(s))) return ChatState(s);
  }
  return CHAT_STATE_NONE;
}

XmppStatus ChatStateOutTask::Send(const Jid& to, ChatState state) {
  if (GetState() != STATE_INIT) return XMPP_RETURN_BADSTATE;
  const QName* name = StateName(state);
  if (!name || !to.IsValid()) return XMPP_RETURN_BADARGUMENT;
  auto* message = new XmlElement(QN_MESSAGE, true);
  message->AddAttr(QN_TO, to.Str());
  message->AddAttr(QN_TYPE, "chat");
  message->AddAttr(QN_ID, task_id());
  message->AddElement(new XmlElement(*name, true));
  stanza_.reset(message);
  return XMPP_RETURN_OK;
}

int ChatStateOutTask::ProcessStart() {
  if (!stanza_) return STATE_ERROR;
  return SendStanza(stanza_.get()) == XMPP_RETURN_OK ? STATE_DONE : STATE_ERROR;
}

bool ChatStatePushTask::HandleStanza(const XmlElement* stanza) {
  if (stanza->ElementName() != QN_MESSAGE) return false;
  const std::string& type = stanza->Attr(QN_TYPE);
  if (type == STR_ERROR || type == "groupchat" || stanza->FirstNamed(QN_BODY)) return false;
  const ChatState state = ChatStateOf(stanza);
  Jid from(stanza->Attr(QN_FROM));
  if (state != CHAT_STATE_NONE && from.IsValid() && !from.Node().empty())
    SignalChatState(from, int(state));
  return false;
}

}  // namespace xmpp
