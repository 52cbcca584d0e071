#pragma once

// One XMPP client on an in-memory socket and a pumped task manager, with a
// scripted server side for the login.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/base/fake_task_manager.h"
#include "engine/signalling/xmpp/stream/xmpp_pump.h"
#include "engine/signalling/xmpp/stream/xmpp_thread.h"
#include "tests/engine/signalling/xmpp/fake_socket.h"
#include "tests/engine/signalling/xmpp/login_script.h"

namespace xmpp_test {

class XmppHarness : public sigs::has_slots {
 public:
  XmppHarness() : thread_(&tm_, nullptr) {
    pump_.reset(new xmpp::XmppTaskPump(&thread_, nullptr, nullptr, &thread_));
    pump_->client()->SignalEngineState.connect(this, &XmppHarness::OnState);
  }
  ~XmppHarness() override {
    pump_.reset();
    tm_.RunUntilIdle();
  }

  xmpp::XmppClientSettings Settings() { return PlainSettings(); }

  void Start(const xmpp::XmppClientSettings& s) {
    socket_ = new FakeSocket(wire_);
    pump_->DoLogin(s, socket_);
    Run();
  }
  void Run() { tm_.RunUntilIdle(); }
  // Bytes for a socket that is gone (the client ended) reach nobody.
  void Feed(const std::string& text) {
    if (socket()) socket_->Feed(text);
    Run();
  }

  // Logs in without TLS up to the open stream; bind answered with the jid.
  void LoginPlain(const char* bind_features = kBindSessionFeatures) {
    Start(Settings());
    socket_->Open();
    Run();
    Feed(kServerHeader);
    Feed(kSaslFeatures);
    ASSERT_NE(socket_->Take().find("<auth"), std::string::npos);
    Feed("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>");
    Feed(kServerHeader);
    Feed(bind_features);
    std::string bind = socket_->Take();
    Feed("<iq type='result' id='" + LastId(bind) +
         "'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'><jid>alice@example.com/norvan</jid></bind></iq>");
    std::string session = socket_->Take();
    if (session.find("xmpp-session") != std::string::npos) Feed("<iq type='result' id='" + LastId(session) + "'/>");
    ASSERT_EQ(xmpp::XmppEngine::STATE_OPEN, client()->GetState());
    socket_->Take();
  }

  void OnState(xmpp::XmppEngine::State s) { states.push_back(s); }

  xmpp::XmppClient* client() { return pump_->client(); }
  xmpp::XmppTaskPump* pump() { return pump_.get(); }
  // The socket while the client has it; wire() outlives it.
  FakeSocket* socket() { return wire_->socket_gone ? nullptr : socket_; }
  Wire& wire() { return *wire_; }
  std::string TakeWire() {
    std::string s = wire_->written.substr(wire_taken_);
    wire_taken_ = wire_->written.size();
    return s;
  }
  Norvan::FakeTaskManager& tm() { return tm_; }
  xbase::Thread* thread() { return &thread_; }

  std::vector<xmpp::XmppEngine::State> states;

 private:
  Norvan::FakeTaskManager tm_;
  xbase::Thread thread_;
  std::unique_ptr<xmpp::XmppTaskPump> pump_;
  FakeSocket* socket_ = nullptr;
  std::shared_ptr<Wire> wire_ = std::make_shared<Wire>();
  size_t wire_taken_ = 0;
};

}  // namespace xmpp_test
