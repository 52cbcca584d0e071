/*
 * Lets a test thread drive an XMPP client that lives on another thread. RunOn posts a job to the
 * manager and blocks until it has run, and WaitFor polls a condition through it; neither may be
 * called on the manager's own thread, which would then wait for itself. With LiveClient, Login
 * comes first because it creates the pump that the other calls use, then WaitState, then
 * StartTasks. Signals from the tasks append to the public records, which a test polls with
 * WaitFor. IqProbe is a task for a single request, started with the client as its parent.
 */
#pragma once

// One XMPP client over the real transport ("Tcp-Tls") on a running task
// manager, with its tasks and a record of what they reported. Everything of
// the client runs on the manager's thread; the test reads through RunOn.

#include <functional>
#include <future>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/task_manager.h"
#include "engine/signalling/xmpp/tasks/custom_data_tasks.h"
#include "engine/signalling/xmpp/tasks/disco_info_task.h"
#include "engine/signalling/xmpp/tasks/message_tasks.h"
#include "engine/signalling/xmpp/tasks/ping_task.h"
#include "engine/signalling/xmpp/tasks/presence_tasks.h"
#include "engine/signalling/xmpp/tasks/version_task.h"
#include "engine/signalling/xmpp/xml/xmpp_constants.h"
#include "engine/signalling/xmpp/stream/xmpp_pump.h"
#include "engine/signalling/xmpp/stream/xmpp_socket.h"
#include "engine/transport/transport.h"

namespace xmpp_test {

// A task manager running on its own thread for one test.
class RunningManager {
 public:
  RunningManager() : tm_(Norvan::CreateTaskManager("xmpp-test", nullptr)) { tm_->Start(); }
  // Clients on this manager must be gone by now, as their destructor still posts jobs to it and
  // waits for them. Declaring the manager before the client in a test gives that order.
  ~RunningManager() {
    tm_->Stop();
    delete tm_;
  }
  Norvan::tiTaskManager* get() const { return tm_; }

 private:
  Norvan::tiTaskManager* tm_;
};

// Because the call returns only after fn has finished, fn may capture the caller's locals by
// reference.
inline void RunOn(Norvan::tiTaskManager* manager, std::function<void()> fn) {
  struct Job : Norvan::tiTask {
    Job() : Norvan::tiTask("TestJob") {}
    void OnTask() override {
      fn();
      // Comes after fn, so whatever fn wrote is visible to the waiting thread once the future is
      // ready.
      done.set_value();
    }
    std::function<void()> fn;
    std::promise<void> done;
  };
  auto* job = new Job();
  job->fn = std::move(fn);
  // Taken before AddTask, since the job may already have run when that returns. From then on only
  // the future is used, never the job.
  std::future<void> f = job->done.get_future();
  manager->AddTask(job, 0, true);
  f.wait();
}

// Waits up to ms for cond (checked on the manager's thread).
inline bool WaitFor(Norvan::tiTaskManager* manager, std::function<bool()> cond, int ms = 10000) {
  // Counts the sleeps but not the time the jobs take, so a busy manager can stretch the wait
  // beyond ms. With ms = 50 the condition is checked three times, at 0, 20 and 40; with 0 it is
  // not checked at all.
  for (int waited = 0; waited < ms; waited += 20) {
    bool ok = false;
    RunOn(manager, [&] { ok = cond(); });
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Sends one IQ and keeps the answer.
class IqProbe : public xmpp::XmppTask {
 public:
  // Takes ownership of the request and replaces its id with the task's own, which is the id
  // HandleStanza later looks for in the reply.
  IqProbe(xbase::Task* parent, xmpp::XmlElement* request, const xmpp::Jid& to)
      : XmppTask(parent, xmpp::XmppEngine::HL_SINGLE), request_(request), to_(to) {
    request_->SetAttr(xmpp::QN_ID, task_id());
  }
  bool HandleStanza(const xmpp::XmlElement* stanza) override {
    if (!MatchResponseIq(stanza, to_, task_id())) return false;
    // Copied because the stanza is only lent for this call, while ProcessResponse reads the answer
    // in a later step of the task.
    answer.reset(new xmpp::XmlElement(*stanza));
    Wake();
    return true;
  }
  // Optional place for a second copy of the answer, for a test that reads it after the task has
  // ended. Set it before Start, and keep its target alive until the task is done.
  std::unique_ptr<xmpp::XmlElement>* sink = nullptr;

 protected:
  int ProcessStart() override {
    SendStanza(request_.get());
    return STATE_RESPONSE;
  }
  int ProcessResponse() override {
    // Reached straight after sending, usually before any reply. The task then sleeps until
    // HandleStanza stores the answer and calls Wake.
    if (!answer) return STATE_BLOCKED;
    if (sink) sink->reset(new xmpp::XmlElement(*answer));
    return STATE_DONE;
  }

 public:
  std::unique_ptr<xmpp::XmlElement> answer;

 private:
  std::unique_ptr<xmpp::XmlElement> request_;
  xmpp::Jid to_;
};

class LiveClient : public sigs::has_slots {
 public:
  LiveClient(Norvan::tiTaskManager* tm, const std::string& ca_file) : tm_(tm), ca_file_(ca_file) {}
  ~LiveClient() override {
    // The pump was built on thread_, so it has to go first. The thread and the transport are then
    // released on the manager's thread, where they were created.
    Disconnect();
    RunOn(tm_, [this] {
      thread_.reset();
      transport_ = nullptr;
    });
  }

  // Ends the stream and its tasks; the XMPP thread stays until destruction.
  void Disconnect() {
    RunOn(tm_, [this] {
      // The check allows repeated calls, such as one from the test followed by the one in the
      // destructor.
      if (pump_) pump_->DoDisconnect();
      pump_.reset();
    });
  }
  xbase::Thread* thread() const { return thread_.get(); }

  void Login(const std::string& user, const std::string& password, uint16_t port) {
    RunOn(tm_, [=] {
      // Created before the pump, which is built on it. A second Login needs a Disconnect first, or
      // this reset would destroy the thread under a pump still using it.
      thread_.reset(new xbase::Thread(tm_, nullptr));
      pump_.reset(new xmpp::XmppTaskPump(thread_.get(), nullptr, nullptr, thread_.get()));
      // Connected before DoLogin, so that states records the login from its first change.
      pump_->client()->SignalEngineState.connect(this, &LiveClient::OnState);
      transport_ = Norvan::CreateNorvanTransport(tm_, nullptr, nullptr);
      transport_->SetParam("tls.caFile", ca_file_.c_str());
      Norvan::tTransportChannelPtr channel = transport_->CreateChannel("Tcp-Tls");
      xmpp::XmppClientSettings s;
      s.user = user;
      // Matches the virtual host and the default certificate name of ProsodyServer. The connection
      // itself goes to the numeric address below, 127.0.0.1.
      s.host = "localhost";
      s.pass = xbase::SecretText::FromPlain(password);
      s.resource = "norvan";
      s.use_tls = true;
      s.allow_plain = false;
      s.server = Norvan::tsSockAddress(0x7F000001, port);
      s.login_timeout_ms = 15000;
      pump_->DoLogin(s, new xmpp::XmppSocket(channel, true, nullptr));
    });
  }

  bool WaitState(xmpp::XmppEngine::State s, int ms = 15000) {
    // A pump without a client counts as closed, but the pump itself must exist, so this is for use
    // between Login and Disconnect. Polling can miss a state that passes quickly; the states
    // record keeps those.
    return WaitFor(tm_, [=] { return (pump_->client() ? pump_->client()->GetState() : xmpp::XmppEngine::STATE_CLOSED) == s; }, ms);
  }
  xmpp::XmppEngine::Error Error() {
    xmpp::XmppEngine::Error e;
    RunOn(tm_, [&] { e = pump_->GetError(nullptr); });
    return e;
  }
  xmpp::Jid Jid() {
    xmpp::Jid j;
    // Unlike WaitState this has no fallback, so the client must still exist.
    RunOn(tm_, [&] { j = pump_->client()->jid(); });
    return j;
  }

  // Starts the receiving tasks, as the signalling engine does once open.
  void StartTasks() {
    RunOn(tm_, [this] {
      xmpp::XmppClient* c = pump_->client();
      // Each task has its signals connected before Start, so that nothing it reports is lost. The
      // client is the parent of these tasks and owns them.
      presence_ = new xmpp::PresencePushTask(c);
      presence_->SignalStatusUpdate.connect(this, &LiveClient::OnStatus);
      presence_->SignalSubscribeRequest.connect(this, &LiveClient::OnSubscribe);
      presence_->SignalSubscribeAccept.connect(this, &LiveClient::OnSubscribed);
      presence_->Start();
      messages_ = new xmpp::MessagePushTask(c);
      messages_->SignalTextMessage.connect(this, &LiveClient::OnText);
      messages_->Start();
      custom_ = new xmpp::CustomDataInTask(c);
      custom_->SignalCustomData.connect(this, &LiveClient::OnCustom);
      custom_->Start();
      (new xmpp::VersionTask(c, xmpp::tVersionInfo{"Parlavo Desk", "7.0.0", "Linux"}))->Start();
      (new xmpp::DiscoInfoOutTask(c))->Start();
      auto* ping = new xmpp::PingTask(c, thread_.get(), 500, 500);
      ping->SignalPingTimeout.connect(this, &LiveClient::OnPingTimeout);
      ping->Start();
    });
  }

  // Runs fn with the client task as parent, on the manager's thread.
  void With(std::function<void(xmpp::XmppClient*)> fn) {
    RunOn(tm_, [&] { fn(pump_->client()); });
  }
  Norvan::tiTaskManager* tm() const { return tm_; }

  void OnState(xmpp::XmppEngine::State s) { states.push_back(s); }
  void OnStatus(const xmpp::Status& s) { statuses.push_back(s); }
  void OnSubscribe(const xmpp::Jid& j) { subscribe_requests.push_back(j.Str()); }
  void OnSubscribed(const xmpp::Jid& j) { subscribe_accepts.push_back(j.Str()); }
  void OnText(const xmpp::Jid& from, const char* nick, const char*, const char* body, const char* type) {
    // Joins the fields into one string for easy comparison, for example
    // "bob@localhost/x|Bob|hi|chat". The unnamed third argument is left out.
    texts.push_back(from.Str() + "|" + nick + "|" + body + "|" + type);
  }
  void OnCustom(const xmpp::CustomDataSend& item) { custom.push_back(item.jid.Str() + "|" + item.name + "|" + item.data); }
  void OnAccepted(const xmpp::Jid& j) { accepted.push_back(j.Str()); }
  void OnPingTimeout() { ++ping_timeouts; }

  // Records, touched on the manager's thread only.
  std::vector<xmpp::XmppEngine::State> states;
  std::vector<xmpp::Status> statuses;
  std::vector<std::string> subscribe_requests, subscribe_accepts, texts, custom, accepted;
  int ping_timeouts = 0;

 private:
  Norvan::tiTaskManager* tm_;
  std::string ca_file_;
  std::unique_ptr<xbase::Thread> thread_;
  std::unique_ptr<xmpp::XmppTaskPump> pump_;
  Norvan::tTransportPtr transport_;
  // Borrowed pointers to tasks owned by the client, not to be used after Disconnect.
  xmpp::PresencePushTask* presence_ = nullptr;
  xmpp::MessagePushTask* messages_ = nullptr;
  xmpp::CustomDataInTask* custom_ = nullptr;
};

}  // namespace xmpp_test
