#include "engine/signalling/xmpp/stream/xmpp_thread.h"

#include <algorithm>
#include <vector>

namespace xbase {

Thread::Thread(Norvan::tiTaskManager* task_manager, kelvo::intrusive_ptr<Norvan::tNorvanLog> log)
    : Norvan::tiTask("XMPPThread"), task_manager_(task_manager), log_(log) {}

Thread::~Thread() {
  // Removal of a running entry only marks it; both answers other than
  // "removed" mean nothing of ours is queued any more.
  for (int i = 0; i < 1000 && task_manager_->RemoveTask(this) == Norvan::eTaskOk; ++i) {
  }
  stopping_ = true;
  Clear(nullptr, kAnyMessageId);
}

bool Thread::Matches(const Message& m, MessageHandler* handler, uint32_t id) {
  return (!handler || m.handler == handler) && (id == kAnyMessageId || m.message_id == id);
}

size_t Thread::queued_count() {
  CritScope lock(&queue_lock_);
  return queued_;
}

void Thread::Post(MessageHandler* handler, uint32_t id, MessageData* data) {
  if (stopping_) {
    delete data;
    return;
  }
  bool was_empty;
  {
    CritScope lock(&queue_lock_);
    was_empty = queue_.empty();
    Message m;
    m.handler = handler;
    m.message_id = id;
    m.data = data;
    queue_.push_back(m);
    ++queued_;
  }
  if (was_empty) task_manager_->AddTask(this, 0, false);
}

void Thread::OnTask() {
  Message m;
  size_t remaining;
  {
    CritScope lock(&queue_lock_);
    if (queue_.empty()) return;
    m = queue_.front();
    queue_.pop_front();
    --queued_;
    remaining = queued_;
  }
  if (m.handler) {
    m.handler->OnMessage(&m);
  } else {
    delete m.data;
  }
  if (remaining > 0 && !stopping_) task_manager_->AddTask(this, 0, false);
}

void Thread::PostDelayed(uint32_t delay_ms, MessageHandler* handler, uint32_t id, MessageData* data) {
  if (stopping_) {
    delete data;
    return;
  }
  Message m;
  m.handler = handler;
  m.message_id = id;
  m.data = data;
  XmppThreadDelayedTask* task;
  {
    CritScope lock(&delayed_lock_);
    task = new XmppThreadDelayedTask(m, this);
    delayed_.push_back(task);
  }
  task_manager_->AddTask(task, delay_ms, true);
}

void Thread::RemoveDelayed(XmppThreadDelayedTask* task) {
  CritScope lock(&delayed_lock_);
  delayed_.remove(task);
}

void Thread::Clear(MessageHandler* handler, uint32_t id) {
  {
    CritScope lock(&queue_lock_);
    for (auto it = queue_.begin(); it != queue_.end();) {
      if (Matches(*it, handler, id)) {
        delete it->data;
        it = queue_.erase(it);
        --queued_;
      } else {
        ++it;
      }
    }
  }
  std::vector<XmppThreadDelayedTask*> victims;
  {
    CritScope lock(&delayed_lock_);
    for (auto it = delayed_.begin(); it != delayed_.end();) {
      if (Matches((*it)->message(), handler, id)) {
        victims.push_back(*it);
        it = delayed_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // The manager owns the tasks: one removal drops every entry of a task and
  // deletes it, which deletes its undelivered data.
  for (auto* task : victims) task_manager_->RemoveTask(task);
}

Thread::XmppThreadDelayedTask::~XmppThreadDelayedTask() {
  thread_->RemoveDelayed(this);
  if (!delivered_) delete message_.data;
}

void Thread::XmppThreadDelayedTask::OnTask() {
  thread_->RemoveDelayed(this);
  Message m = message_;
  delivered_ = true;
  if (m.handler)
    m.handler->OnMessage(&m);
  else
    delete m.data;
}

}  // namespace xbase
