#pragma once

// The task runner of one login: owns the XMPP client and every XMPP task and
// runs them from the XMPP thread.

#include "engine/base/kelvo.h"
#include "engine/base/norvan_log.h"
#include "engine/signalling/xmpp/base/critical_section.h"
#include "engine/signalling/xmpp/base/task_runner.h"
#include "engine/signalling/xmpp/stream/xmpp_client.h"
#include "engine/signalling/xmpp/stream/xmpp_thread.h"

namespace xmpp {

class XmppPumpNotify {
 public:
  virtual ~XmppPumpNotify() = default;
  virtual void OnStateChange(XmppEngine::State state) = 0;
};

class XmppTaskPump : public xbase::MessageHandler, public xbase::TaskRunner {
 public:
  enum { MSG_RUN = 0, MSG_POLL = 1 };

  XmppTaskPump(xbase::Thread* wake_thread, XmppPumpNotify* notify, kelvo::intrusive_ptr<Norvan::tNorvanLog> log,
               xbase::Thread* client_thread);
  ~XmppTaskPump() override;

  // Null once the client task has ended and been deleted.
  XmppClient* client() const { return client_; }
  // The client's error, or the one it ended with.
  XmppEngine::Error GetError(int* subcode) const;
  void DoLogin(const XmppClientSettings& settings, AsyncSocket* socket);
  void DoDisconnect();
  XmppEngine::State last_state() const { return state_; }

  void OnStateChange(XmppEngine::State state);
  void WakeTasks() override;
  int64_t CurrentTime() override;
  void OnMessage(xbase::Message* message) override;

 private:
  void RunAndArmTimeout();
  void OnClientGone(XmppClient* client);

  XmppClient* client_;
  XmppEngine::State state_ = XmppEngine::STATE_NONE;
  XmppPumpNotify* notify_;
  xbase::Thread* wake_thread_;
  xbase::Thread* client_thread_;
  xbase::CriticalSection lock_;
  kelvo::intrusive_ptr<Norvan::tNorvanLog> log_;
  int64_t poll_armed_for_ = 0;
  bool client_started_ = false;
  XmppEngine::Error final_error_ = XmppEngine::ERROR_NONE;
  int final_subcode_ = 0;
};

}  // namespace xmpp
