/*
 * Answers version requests in two stages. HandleStanza claims and queues a matching get;
 * ProcessStart then takes the queue one request at a time and starts a child SendVersionTask for
 * each usable sender. The child has to be prepared while still in STATE_INIT, because its own
 * ProcessStart sends what answer_ holds and ends.
 */
#include "engine/signalling/xmpp/tasks/version_task.h"

#include "engine/signalling/xmpp/stream/xmpp_client.h"
#include "engine/signalling/xmpp/xml/xmpp_constants.h"

namespace xmpp {

// A function-local static, so it is ready when the QName constants below are initialised.
const std::string& ns_version() {
  static const std::string* s = new std::string("jabber:iq:version");
  return *s;
}
const QName QN_VERSION_QUERY(true, ns_version(), "query");
const QName QN_VERSION_CLIENT(true, ns_version(), "name");
const QName QN_VERSION_NUMBER(true, ns_version(), "version");
const QName QN_VERSION_OS(true, ns_version(), "os");

// Takes ownership of answer either way: it is kept for sending, or deleted when the task has
// already started.
XmppStatus SendAnswerTask::Prepare(XmlElement* answer) {
  if (GetState() != STATE_INIT) {
    delete answer;
    return XMPP_RETURN_BADSTATE;
  }
  answer_.reset(answer);
  return XMPP_RETURN_OK;
}

int SendAnswerTask::ProcessStart() {
  if (!answer_) return STATE_ERROR;
  return SendStanza(answer_.get()) == XMPP_RETURN_OK ? STATE_DONE : STATE_ERROR;
}

XmppStatus SendVersionTask::SendVersion(const Jid& to, const tVersionInfo& info) {
  if (GetState() != STATE_INIT) return XMPP_RETURN_BADSTATE;
  auto* iq = MakeIq(STR_RESULT, to, task_id());
  iq->AddAttr(QN_FROM, GetClient() ? GetClient()->jid().Str() : std::string());
  auto* query = new XmlElement(QN_VERSION_QUERY, true);
  auto add = [query](const QName& name, const std::string& text) {
    auto* e = new XmlElement(name);
    e->SetBodyText(text);
    query->AddElement(e);
  };
  add(QN_VERSION_CLIENT, info.client_name);
  add(QN_VERSION_NUMBER, info.client_version);
  add(QN_VERSION_OS, info.os);
  iq->AddElement(query);
  return Prepare(iq);
}

bool VersionTask::HandleStanza(const XmlElement* stanza) {
  if (!MatchRequestIq(stanza, STR_GET, QN_VERSION_QUERY)) return false;
  QueueStanza(stanza);
  return true;
}

int VersionTask::ProcessStart() {
  const XmlElement* request = NextStanza();
  if (!request) return STATE_BLOCKED;
  Jid from(request->Attr(QN_FROM));
  // A request without a valid sender gets no answer; STATE_START moves on to the next queued one.
  if (request->Attr(QN_FROM).empty() || !from.IsValid()) return STATE_START;
  auto* answer = new SendVersionTask(this);
  // Must come before SendVersion, which builds the answer with task_id(); the requester recognises
  // its answer by this id.
  answer->set_task_id(request->Attr(QN_ID));
  answer->SendVersion(from, info_);
  answer->Start();
  return STATE_START;
}

}  // namespace xmpp
