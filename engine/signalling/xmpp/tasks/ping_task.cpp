/*
 * Keeps one ping outstanding at a time and reruns PingTask::ProcessStart on each wake to take the
 * answer, test the deadline and send the next ping. HandleStanza queues the answer, and OnMessage
 * wakes the task when a delayed message falls due. PingAnswerTask works apart from this, turning
 * each queued request into a result.
 */
#include "engine/signalling/xmpp/tasks/ping_task.h"

#include <memory>

#include "engine/signalling/xmpp/base/time_utils.h"
#include "engine/signalling/xmpp/stream/xmpp_client.h"
#include "engine/signalling/xmpp/xml/xmpp_constants.h"

namespace xmpp {

PingTask::PingTask(xbase::Task* parent, xbase::Thread* thread, uint32_t period_ms, uint32_t timeout_ms)
    : XmppTask(parent, XmppEngine::HL_SINGLE), thread_(thread), period_(period_ms), timeout_(timeout_ms) {}

PingTask::~PingTask() {
  // Delayed messages may still be pending for this handler; the thread would deliver them to a
  // destroyed object.
  if (thread_) thread_->Clear(this, xbase::kAnyMessageId);
}

bool PingTask::HandleStanza(const XmlElement* stanza) {
  if (!MatchResponseIq(stanza, JID_EMPTY, task_id())) return false;
  const std::string& type = stanza->Attr(QN_TYPE);
  // An error counts as an answer too, since it also shows that the other end replies.
  if (type != STR_RESULT && type != STR_ERROR) return false;
  QueueStanza(stanza);
  return true;
}

void PingTask::OnMessage(xbase::Message* message) {
  delete message->data;
  message->data = nullptr;
  Wake();
}

uint32_t PingTask::Now() const { return xbase::Time(); }

int PingTask::ProcessStart() {
  // Each ping overwrites deadline_, so a period shorter than the time-out would replace a deadline
  // before it could pass.
  if (period_ < timeout_) return STATE_ERROR;
  // Taken before the deadline test, so an answer already queued counts even when the task runs
  // late. 0 means that no answer is awaited.
  if (NextStanza()) deadline_ = 0;
  uint32_t now = Now();
  if (deadline_ != 0 && deadline_ - 1 < now) {
    SignalPingTimeout();
    return STATE_ERROR;
  }
  // The first ping is due at once, whatever value the wrapping clock has.
  if (pinged_ && xbase::TimeDiff(now, next_ping_) < 0) return STATE_BLOCKED;
  pinged_ = true;
  if (!GetClient()) return STATE_ERROR;
  // A fresh id for each ping keeps a late answer to an earlier one from matching in HandleStanza.
  set_task_id(GetClient()->NextId());
  std::unique_ptr<XmlElement> ping(MakeIq(STR_GET, JID_EMPTY, task_id()));
  ping->AddElement(new XmlElement(QN_PING, true));
  SendStanza(ping.get());
  deadline_ = now + timeout_;
  next_ping_ = now + period_;
  if (thread_) {
    // One wake to test the deadline, one to send the next ping.
    thread_->PostDelayed(timeout_, this, 0);
    thread_->PostDelayed(period_, this, 0);
  }
  return STATE_BLOCKED;
}

bool PingAnswerTask::HandleStanza(const XmlElement* stanza) {
  if (!MatchRequestIq(stanza, STR_GET, QN_PING)) return false;
  QueueStanza(stanza);
  return true;
}

int PingAnswerTask::ProcessStart() {
  const XmlElement* request = NextStanza();
  if (!request) return STATE_BLOCKED;
  std::unique_ptr<XmlElement> result(MakeIqResult(request));
  SendStanza(result.get());
  // Runs again until the queue is empty, so several waiting requests are all answered.
  return STATE_START;
}

}  // namespace xmpp
