#include "engine/signalling/xmpp/tasks/message_tasks.h"

#include "engine/signalling/xmpp/tasks/custom_data_names.h"
#include "engine/signalling/xmpp/xml/xmpp_constants.h"

namespace xmpp {
namespace {
XmlElement* Text(const QName& name, const std::string& text, bool declare) {
  auto* e = new XmlElement(name, declare);
  e->SetBodyText(text);
  return e;
}
}  // namespace

XmppStatus MessageOutTask::SendTextMessage(const Jid& to, const std::string& nick, const std::string& body,
                                           const std::string& type) {
  if (GetState() != STATE_INIT) return XMPP_RETURN_BADSTATE;
  auto* message = new XmlElement(QN_MESSAGE, true);
  message->AddAttr(QN_TO, to.Str());
  if (!type.empty()) message->AddAttr(QN_TYPE, type);
  message->AddAttr(QN_ID, task_id());
  message->AddElement(Text(QN_BODY, body, true));
  message->AddElement(Text(kQnNickname, nick, true));
  stanza_.reset(message);
  return XMPP_RETURN_OK;
}

XmppStatus ModerationMessageOutTask::SendTextMessage(const Jid& to, const std::string& nick,
                                                     const std::string& name, const std::string& data,
                                                     const std::string& type) {
  if (GetState() != STATE_INIT) return XMPP_RETURN_BADSTATE;
  auto* message = new XmlElement(QN_MESSAGE);
  message->AddAttr(QN_TO, to.Str());
  if (!type.empty()) message->AddAttr(QN_TYPE, type);
  message->AddAttr(QN_ID, task_id());
  message->AddElement(Text(QN_TANDEMO_INFO_NAME, name, false));
  message->AddElement(Text(QN_TANDEMO_INFO_DATA, data, false));
  message->AddElement(Text(kQnNickname, nick, false));
  stanza_.reset(message);
  return XMPP_RETURN_OK;
}

int MessageOutTask::ProcessStart() {
  if (!stanza_) return STATE_ERROR;
  return SendStanza(stanza_.get()) == XMPP_RETURN_OK ? STATE_DONE : STATE_ERROR;
}

bool MessagePushTask::HandleStanza(const XmlElement* stanza) {
  if (stanza->ElementName() != QN_MESSAGE) return false;
  senders_.push_back(rooms_ && stanza->Attr(QN_TYPE) == "groupchat" ? rooms_->RealSender(stanza)
                                                                    : Jid());
  QueueStanza(stanza);
  return true;
}

int MessagePushTask::ProcessStart() {
  const XmlElement* stanza = NextStanza();
  if (!stanza) return STATE_BLOCKED;
  if (!senders_.empty()) {
    roomSender_ = senders_.front();
    senders_.pop_front();
  }
  HandleMessage(stanza);
  roomSender_ = Jid();
  return STATE_START;
}

void MessagePushTask::HandleMessage(const XmlElement* stanza) {
  // A bounce of something we sent, not a message to show.
  if (stanza->Attr(QN_TYPE) == STR_ERROR) return;
  std::string stamp;
  if (const XmlElement* x = stanza->FirstNamed(kQnDelayX))
    stamp = x->Attr(kQnStamp);
  else if (const XmlElement* d = stanza->FirstNamed(kQnDelay))
    stamp = d->Attr(kQnStamp);
  std::string nick = stanza->TextNamed(kQnNickname);
  Jid from(stanza->Attr(QN_FROM));
  const std::string& type = stanza->Attr(QN_TYPE);
  if (const XmlElement* body = stanza->FirstNamed(QN_BODY))
    SignalTextMessage(from, nick.c_str(), stamp.c_str(), body->BodyText().c_str(), type.c_str());
  const XmlElement* name = stanza->FirstNamed(QN_TANDEMO_INFO_NAME);
  const XmlElement* data = stanza->FirstNamed(QN_TANDEMO_INFO_DATA);
  if (name && data)
    SignalModerationMessage(from, nick.c_str(), stamp.c_str(), name->BodyText().c_str(), data->BodyText().c_str(),
                            type.c_str());
}

}  // namespace xmpp
