#pragma once

// The XMPP stack's message loop: a task on the signalling task manager that
// delivers one posted message per run. Delayed messages are tasks of their own.

#include <cstdint>
#include <deque>
#include <list>

#include "engine/base/kelvo.h"
#include "engine/base/norvan_log.h"
#include "engine/base/task_manager.h"
#include "engine/signalling/xmpp/base/critical_section.h"

namespace xbase {

class MessageData {
 public:
  virtual ~MessageData() = default;
};

template <typename T>
class MessagePayload : public MessageData {
 public:
  explicit MessagePayload(const T& value) : value_(value) {}
  const T& value() const { return value_; }
  T& value() { return value_; }

 private:
  T value_;
};

class MessageHandler;

struct Message {
  MessageHandler* handler = nullptr;
  uint32_t message_id = 0;
  MessageData* data = nullptr;
  uint32_t ts = 0;
};

class MessageHandler {
 public:
  virtual ~MessageHandler() = default;
  virtual void OnMessage(Message* message) = 0;
};

constexpr uint32_t kAnyMessageId = 0xFFFFFFFFu;

class Thread : public Norvan::tiTask {
 public:
  Thread(Norvan::tiTaskManager* task_manager, kelvo::intrusive_ptr<Norvan::tNorvanLog> log);
  ~Thread() override;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  void Post(MessageHandler* handler, uint32_t id = 0, MessageData* data = nullptr);
  void PostDelayed(uint32_t delay_ms, MessageHandler* handler, uint32_t id = 0, MessageData* data = nullptr);
  void Clear(MessageHandler* handler, uint32_t id = kAnyMessageId);

  void OnTask() override;

  Norvan::tiTaskManager* task_manager() const { return task_manager_; }
  const kelvo::intrusive_ptr<Norvan::tNorvanLog>& log() const { return log_; }
  size_t queued_count();

 private:
  class XmppThreadDelayedTask : public Norvan::tiTask {
   public:
    XmppThreadDelayedTask(const Message& message, Thread* thread)
        : Norvan::tiTask("XmppThreadDelayedTask"), message_(message), thread_(thread) {}
    ~XmppThreadDelayedTask() override;
    void OnTask() override;
    const Message& message() const { return message_; }

   private:
    Message message_;
    Thread* thread_;
    bool delivered_ = false;
  };

  static bool Matches(const Message& m, MessageHandler* handler, uint32_t id);
  void RemoveDelayed(XmppThreadDelayedTask* task);

  Norvan::tiTaskManager* task_manager_;
  kelvo::intrusive_ptr<Norvan::tNorvanLog> log_;
  std::deque<Message> queue_;
  size_t queued_ = 0;
  CriticalSection queue_lock_;
  std::list<XmppThreadDelayedTask*> delayed_;
  CriticalSection delayed_lock_;
  bool stopping_ = false;
};

}  // namespace xbase
