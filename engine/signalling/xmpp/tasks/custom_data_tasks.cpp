#include "engine/signalling/xmpp/tasks/custom_data_tasks.h"

#include "engine/signalling/xmpp/stream/xmpp_client.h"
#include "engine/signalling/xmpp/tasks/roster_fetch_task.h"
#include "engine/signalling/xmpp/xml/xmpp_constants.h"

namespace xmpp {

const QName QN_TANDEMO_INFO_QUERY(true, ns_tandemo_customdata(), "query");
const QName QN_TANDEMO_INFO_NAME(true, ns_tandemo_customdata(), "name");
const QName QN_TANDEMO_INFO_DATA(true, ns_tandemo_customdata(), "data");

namespace {
XmlElement* Text(const QName& name, const std::string& text, bool declare) {
  auto* e = new XmlElement(name, declare);
  e->SetBodyText(text);
  return e;
}
}  // namespace

void CustomDataOutTask::SendData(const CustomDataSend& item) {
  auto* child = new SendCustomDataTask(this, item);
  child->Start();
}

int CustomDataOutTask::ProcessStart() {
  const XmlElement* stanza = NextStanza();
  if (!stanza) return STATE_BLOCKED;
  if (!stanza->FirstNamed(QN_TANDEMO_INFO_QUERY)) return STATE_START;
  SignalCustomDataAccepted(Jid(stanza->Attr(QN_FROM)));
  return STATE_DONE;
}

int CustomDataOutTask::SendCustomDataTask::ProcessStart() {
  std::unique_ptr<XmlElement> iq(MakeIq(STR_SET, item_.jid, task_id()));
  auto* query = new XmlElement(QN_TANDEMO_INFO_QUERY, true);
  query->AddElement(Text(QN_TANDEMO_INFO_NAME, item_.name, true));
  query->AddElement(Text(QN_TANDEMO_INFO_DATA, item_.data, true));
  iq->AddElement(query);
  if (SendStanza(iq.get()) != XMPP_RETURN_OK) return STATE_ERROR;
  return STATE_RESPONSE;
}

bool CustomDataOutTask::SendCustomDataTask::HandleStanza(const XmlElement* stanza) {
  // Only the peer we asked may acknowledge.
  if (!MatchResponseIq(stanza, item_.jid, task_id())) return false;
  if (stanza->Attr(QN_TYPE) != STR_RESULT) return false;
  owner_->QueueStanza(stanza);
  done_ = true;
  Wake();
  return true;
}

XmppStatus CustomDataAcceptTask::SendAccept(const Jid& to, const std::string& name) {
  if (GetState() != STATE_INIT) return XMPP_RETURN_BADSTATE;
  auto* iq = MakeIq(STR_RESULT, to, task_id());
  iq->AddAttr(QN_FROM, GetClient() ? GetClient()->jid().Str() : std::string());
  auto* query = new XmlElement(QN_TANDEMO_INFO_QUERY, true);
  query->AddElement(Text(QN_TANDEMO_INFO_NAME, name, true));
  iq->AddElement(query);
  stanza_.reset(iq);
  return XMPP_RETURN_OK;
}

int CustomDataAcceptTask::ProcessStart() {
  if (!stanza_) return STATE_ERROR;
  return SendStanza(stanza_.get()) == XMPP_RETURN_OK ? STATE_DONE : STATE_ERROR;
}

bool CustomDataInTask::HandleStanza(const XmlElement* stanza) {
  if (!MatchRequestIq(stanza, STR_SET, QN_TANDEMO_INFO_QUERY)) return false;
  QueueStanza(stanza);
  return true;
}

int CustomDataInTask::ProcessStart() {
  const XmlElement* stanza = NextStanza();
  if (!stanza) return STATE_BLOCKED;
  Jid from(stanza->Attr(QN_FROM));
  // Custom data comes from a peer: a stanza without a valid sender is dropped.
  if (stanza->Attr(QN_FROM).empty() || !from.IsValid()) return STATE_START;
  std::string name;
  const XmlElement* query = stanza->FirstNamed(QN_TANDEMO_INFO_QUERY);
  const XmlElement* n = query->FirstNamed(QN_TANDEMO_INFO_NAME);
  const XmlElement* d = query->FirstNamed(QN_TANDEMO_INFO_DATA);
  if (n && d) {
    CustomDataSend item{from, n->BodyText(), d->BodyText()};
    SignalCustomData(item);
    name = item.name;
  }
  auto* accept = new CustomDataAcceptTask(this);
  accept->set_task_id(stanza->Attr(QN_ID));
  accept->SendAccept(from, name);
  accept->Start();
  return STATE_START;
}

XmlElement* ContactTask::TranslateContactInfo(const Jid& jid, const std::string& name,
                                              const std::string& subscription, const std::string& group) {
  auto* iq = MakeIq(STR_SET, JID_EMPTY, task_id());
  auto* query = new XmlElement(QN_ROSTER_QUERY, true);
  auto* item = new XmlElement(QN_ROSTER_ITEM);
  item->AddAttr(QN_JID, jid.Str());
  if (!name.empty()) item->AddAttr(QN_NAME, name);
  if (!subscription.empty()) item->AddAttr(QN_SUBSCRIPTION, subscription);
  if (!group.empty()) item->AddElement(Text(QN_ROSTER_GROUP, group, false));
  query->AddElement(item);
  iq->AddElement(query);
  return iq;
}

XmppStatus ContactTask::Prepare(XmlElement* stanza) {
  if (GetState() != STATE_INIT) {
    delete stanza;
    return XMPP_RETURN_BADSTATE;
  }
  stanza_.reset(stanza);
  return XMPP_RETURN_OK;
}

XmppStatus ContactTask::AddContact(const Jid& jid) {
  if (GetState() != STATE_INIT) return XMPP_RETURN_BADSTATE;
  return Prepare(TranslateContactInfo(jid, std::string(), std::string(), std::string()));
}

XmppStatus ContactTask::RemoveContact(const Jid& jid) {
  if (GetState() != STATE_INIT) return XMPP_RETURN_BADSTATE;
  return Prepare(TranslateContactInfo(jid, std::string(), STR_REMOVE, std::string()));
}

XmppStatus ContactTask::SetContactInfo(const Jid& jid, const std::string& name, const std::string& group) {
  if (GetState() != STATE_INIT) return XMPP_RETURN_BADSTATE;
  return Prepare(TranslateContactInfo(jid, name, std::string(), group));
}

int ContactTask::ProcessStart() {
  if (!stanza_) return STATE_ERROR;
  if (SendStanza(stanza_.get()) != XMPP_RETURN_OK) return STATE_ERROR;
  return STATE_RESPONSE;
}

bool ContactTask::HandleStanza(const XmlElement* stanza) {
  // Genuine only from the user's own account.
  if (!GetClient() || !IsOwnRosterPush(stanza, GetClient()->jid())) return false;
  push_.reset(new XmlElement(*stanza));
  done_ = true;
  Wake();
  return true;
}

}  // namespace xmpp
