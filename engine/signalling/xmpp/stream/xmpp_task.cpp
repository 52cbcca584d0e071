#include "engine/signalling/xmpp/stream/xmpp_task.h"

#include "engine/signalling/xmpp/stream/xmpp_client.h"
#include "engine/signalling/xmpp/xml/xmpp_constants.h"

namespace xmpp {

XmppTask::XmppTask(xbase::Task* parent, XmppEngine::HandlerLevel level) : xbase::Task(parent) {
  xbase::Task* found = parent ? parent->GetParent(kXmppClientCode) : nullptr;
  client_ = static_cast<XmppClient*>(found);
  if (client_) {
    id_ = client_->NextId();
    client_->AddXmppTask(this, level);
    client_->SignalDisconnected.connect(this, &XmppTask::OnDisconnect);
  }
}

XmppTask::~XmppTask() { StopImpl(); }

void XmppTask::StopImpl() {
  stanza_queue_.clear();
  next_stanza_.reset();
  if (client_) {
    client_->RemoveXmppTask(this);
    client_->SignalDisconnected.disconnect(this);
    client_ = nullptr;
  }
}

void XmppTask::Stop() {
  StopImpl();
  xbase::Task::Stop();
}

XmppStatus XmppTask::SendStanza(const XmlElement* stanza) {
  if (!client_) return XMPP_RETURN_BADSTATE;
  return client_->SendStanza(stanza);
}

XmppStatus XmppTask::SendStanzaError(const XmlElement* original, XmppStanzaError code, const std::string& text) {
  if (!client_) return XMPP_RETURN_BADSTATE;
  return client_->SendStanzaError(original, code, text);
}

void XmppTask::QueueStanza(const XmlElement* stanza) {
  stanza_queue_.emplace_back(new XmlElement(*stanza));
  Wake();
}

const XmlElement* XmppTask::NextStanza() {
  next_stanza_.reset();
  if (stanza_queue_.empty()) return nullptr;
  next_stanza_ = std::move(stanza_queue_.front());
  stanza_queue_.pop_front();
  return next_stanza_.get();
}

void XmppTask::OnDisconnect() { Error(); }

XmlElement* XmppTask::MakeIq(const std::string& type, const Jid& to, const std::string& id) {
  auto* iq = new XmlElement(QN_IQ);
  if (!type.empty()) iq->AddAttr(QN_TYPE, type);
  if (to != JID_EMPTY) iq->AddAttr(QN_TO, to.Str());
  if (!id.empty()) iq->AddAttr(QN_ID, id);
  return iq;
}

XmlElement* XmppTask::MakeIqResult(const XmlElement* query) {
  auto* iq = new XmlElement(QN_IQ);
  iq->AddAttr(QN_TYPE, STR_RESULT);
  if (query->HasAttr(QN_FROM)) iq->AddAttr(QN_TO, query->Attr(QN_FROM));
  iq->AddAttr(QN_ID, query->Attr(QN_ID));
  return iq;
}

bool XmppTask::MatchResponseIq(const XmlElement* stanza, const Jid& to, const std::string& id) const {
  if (stanza->ElementName() != QN_IQ || stanza->Attr(QN_ID) != id) return false;
  Jid from(stanza->Attr(QN_FROM));
  if (from == to) return true;
  if (to != JID_EMPTY || !client_) return false;
  const Jid& own = client_->jid();
  return from == Jid(std::string(), own.Domain(), std::string()) || from == own.BareJid();
}

bool XmppTask::MatchRequestIq(const XmlElement* stanza, const std::string& type, const QName& name) {
  return stanza->ElementName() == QN_IQ && stanza->Attr(QN_TYPE) == type && stanza->FirstNamed(name) != nullptr;
}

}  // namespace xmpp
