/*
 * Runs the tasks of one login from messages on the wake thread and relays the client's state
 * changes to the notify object. WakeTasks posts a message, OnMessage runs the tasks under the
 * lock, and RunAndArmTimeout then schedules a poll for the nearest task time-out. The client can
 * end before the pump does, so its last error is copied when it goes.
 */
#include "engine/signalling/xmpp/stream/xmpp_pump.h"

#include "engine/signalling/xmpp/base/time_utils.h"
#include "engine/signalling/xmpp/base/xmpp_log.h"

namespace xmpp {

XmppTaskPump::XmppTaskPump(xbase::Thread* wake_thread, XmppPumpNotify* notify,
                           kelvo::intrusive_ptr<Norvan::tNorvanLog> log, xbase::Thread* client_thread)
    : notify_(notify), wake_thread_(wake_thread), client_thread_(client_thread), log_(log) {
  client_ = new XmppClient(this, log, client_thread);
  client_->SignalClientGone.connect(this, &XmppTaskPump::OnClientGone);
}

// The error must be read here, while the client still exists; GetError answers from this copy
// afterwards.
void XmppTaskPump::OnClientGone(XmppClient* client) {
  if (client != client_) return;
  final_error_ = client_->GetError(&final_subcode_);
  client_ = nullptr;
}

XmppEngine::Error XmppTaskPump::GetError(int* subcode) const {
  if (client_) return client_->GetError(subcode);
  if (subcode) *subcode = final_subcode_;
  return final_error_;
}

XmppTaskPump::~XmppTaskPump() {
  // Queued messages point to this pump, so they are removed before anything else is torn down.
  if (wake_thread_) wake_thread_->Clear(this, xbase::kAnyMessageId);
  // The task runner's destruction aborts and deletes the client and tasks;
  // their last events must not come back here.
  if (client_) {
    client_->SignalEngineState.disconnect(this);
    client_->SignalClientGone.disconnect(this);
  }
  notify_ = nullptr;
  // A client that was never started is not the runner's to delete.
  if (client_ && !client_started_) delete client_;
  client_ = nullptr;
}

void XmppTaskPump::DoLogin(const XmppClientSettings& settings, AsyncSocket* socket) {
  XmppLog(log_, "XMPP: pump DoLogin");
  xbase::CritScope lock(&lock_);
  OnStateChange(XmppEngine::STATE_START);
  if (client_ && !client_->IsDone()) {
    client_->SignalEngineState.connect(this, &XmppTaskPump::OnStateChange);
    client_->Connect(settings, std::string(), socket, client_thread_);
    client_->Start();
    client_started_ = true;
  } else {
    // The socket is handed over with the call, so it is freed here when there is no client left to
    // use it.
    delete socket;
  }
}

void XmppTaskPump::DoDisconnect() {
  XmppLog(log_, "XMPP: pump DoDisconnect");
  xbase::CritScope lock(&lock_);
  RunTasks();
  // RunTasks may have ended the client and cleared the pointer, so it is tested only after the
  // tasks have run.
  if (client_ && !client_->IsDone()) client_->Disconnect();
  OnStateChange(XmppEngine::STATE_CLOSED);
}

void XmppTaskPump::OnStateChange(XmppEngine::State state) {
  XmppLog(log_, "XMPP: pump OnStateChange %d", static_cast<int>(state));
  // Repeated states are dropped, so the explicit STATE_CLOSED from DoDisconnect causes no second
  // notice if the client has already reported it.
  if (state == state_) return;
  state_ = state;
  if (notify_) notify_->OnStateChange(state);
}

void XmppTaskPump::WakeTasks() {
  if (wake_thread_) wake_thread_->Post(this, MSG_RUN);
}

int64_t XmppTaskPump::CurrentTime() { return xbase::MonotonicMs(); }

void XmppTaskPump::RunAndArmTimeout() {
  RunTasks();
  // Task time-outs take effect even when nothing else wakes the task.
  int64_t deadline = next_task_timeout();
  if (deadline == 0 || !wake_thread_) return;
  // An earlier poll is enough, because its handler comes back here and arms the later deadline.
  if (poll_armed_for_ != 0 && poll_armed_for_ <= deadline) return;
  // The extra millisecond puts the poll just past the deadline: with a deadline of 5000 and a time
  // of 4200 the delay is 801. An overdue deadline of 4000 gives -199, which becomes 0.
  int64_t delay = deadline - CurrentTime() + 1;
  if (delay < 0) delay = 0;
  poll_armed_for_ = deadline;
  wake_thread_->PostDelayed(static_cast<uint32_t>(delay), this, MSG_POLL);
}

void XmppTaskPump::OnMessage(xbase::Message* message) {
  xbase::CritScope lock(&lock_);
  if (message->message_id == MSG_POLL) {
    // Cleared before the tasks run, or the spent poll would still count as armed and block the
    // next one.
    poll_armed_for_ = 0;
    PollTasks();
  }
  delete message->data;
  message->data = nullptr;
  RunAndArmTimeout();
}

}  // namespace xmpp
