/*
 * Connects the session manager to the XMPP stream with two kinds of task. One long-lived task
 * queues incoming session requests and feeds them to the manager; for each outgoing stanza a
 * SessionSendTask is started, which sends a copy and, for a request, waits for the matching
 * answer. Send has to come before Start, as a task without a stanza ends at once.
 */
#include "engine/signalling/xmpp/jingle/session_manager_task.h"

#include "engine/signalling/xmpp/stream/xmpp_client.h"
#include "engine/signalling/xmpp/xml/xmpp_constants.h"

namespace jingle {

using xmpp::XmlElement;

SessionManagerTask::SessionManagerTask(xbase::Task* parent, SessionManager* manager)
    : XmppTask(parent, xmpp::XmppEngine::HL_SINGLE), manager_(manager) {}

bool SessionManagerTask::HandleStanza(const XmlElement* stanza) {
  if (!SessionManager::IsSessionMessage(stanza)) return false;
  // Only queued here; the manager sees it when ProcessStart runs.
  QueueStanza(stanza);
  return true;
}

// Handles one stanza per run and asks to be run again, until the queue is empty and the task
// blocks.
int SessionManagerTask::ProcessStart() {
  const XmlElement* stanza = NextStanza();
  if (!stanza) return STATE_BLOCKED;
  manager_->OnIncomingMessage(stanza);
  return STATE_START;
}

void SessionManagerTask::OnOutgoingMessage(const XmlElement* stanza) {
  if (!parent()) return;
  auto* task = new SessionSendTask(parent(), manager_);
  task->Send(stanza);
  task->Start();
}

SessionSendTask::SessionSendTask(xbase::Task* parent, SessionManager* manager)
    : XmppTask(parent, xmpp::XmppEngine::HL_SINGLE), manager_(manager) {
  set_timeout_seconds(kTimeoutSeconds);
}

SessionSendTask::~SessionSendTask() { SignalDone(this); }

void SessionSendTask::Send(const XmlElement* stanza) {
  xbase::CritScope lock(&lock_);
  // The caller's stanza may die as soon as the signal returns, so the task keeps its own copy.
  stanza_.reset(new XmlElement(*stanza));
  // The task id and the stanza id must agree, because HandleStanza finds the answer by the task
  // id. An acknowledgement keeps the peer's id; a request without one gets the task's.
  if (stanza_->HasAttr(xmpp::QN_ID))
    set_task_id(stanza_->Attr(xmpp::QN_ID));
  else
    stanza_->AddAttr(xmpp::QN_ID, task_id());
}

int SessionSendTask::ProcessStart() {
  xbase::CritScope lock(&lock_);
  if (!stanza_) return STATE_DONE;
  SendStanza(stanza_.get());
  // Results and errors are answers themselves: nothing comes back for them.
  const std::string& type = stanza_->Attr(xmpp::QN_TYPE);
  if (type == xmpp::STR_RESULT || type == xmpp::STR_ERROR) return STATE_DONE;
  return STATE_RESPONSE;
}

bool SessionSendTask::HandleStanza(const XmlElement* stanza) {
  xbase::CritScope lock(&lock_);
  // Address and id must both match, and the type check below keeps a request from the peer with
  // the same id from passing as the answer.
  if (!stanza_ || !MatchResponseIq(stanza, xmpp::Jid(stanza_->Attr(xmpp::QN_TO)), task_id())) return false;
  const std::string& type = stanza->Attr(xmpp::QN_TYPE);
  if (type != xmpp::STR_RESULT && type != xmpp::STR_ERROR) return false;
  QueueStanza(stanza);
  return true;
}

int SessionSendTask::ProcessResponse() {
  // Once the stream is no longer open the task ends without telling the manager anything.
  if (!GetClient() || GetClient()->GetState() != xmpp::XmppEngine::STATE_OPEN) return STATE_DONE;
  const XmlElement* reply = NextStanza();
  if (!reply) return STATE_BLOCKED;
  xbase::CritScope lock(&lock_);
  if (reply->Attr(xmpp::QN_TYPE) == xmpp::STR_RESULT)
    manager_->OnIncomingResponse(stanza_.get(), reply);
  else
    manager_->OnFailedSend(stanza_.get(), reply);
  return STATE_DONE;
}

int SessionSendTask::OnTimeout() {
  xbase::CritScope lock(&lock_);
  // The null reply marks a timeout. OnFailedSend returns at once on it, so an initiate that is
  // merely unanswered does not end the call here.
  manager_->OnFailedSend(stanza_.get(), nullptr);
  return STATE_DONE;
}

}  // namespace jingle
