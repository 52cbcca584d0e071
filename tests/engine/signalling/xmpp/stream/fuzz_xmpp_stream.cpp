// Feeds arbitrary bytes to an XMPP client as if they came from the server.
// Once through the login itself; then, after a scripted login that answers
// whatever ids the client picks, as stanzas to the client's receiving tasks;
// and to a bare stanza parser with small limits, so that stanzas over them
// are skipped and the parse goes on after them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <cstdio>
#include <string>

#include "engine/base/fake_task_manager.h"
#include "engine/signalling/xmpp/jingle/phone_session_client.h"
#include "engine/signalling/xmpp/jingle/session_manager_task.h"
#include "engine/signalling/xmpp/tasks/chat_state_tasks.h"
#include "engine/signalling/xmpp/tasks/custom_data_tasks.h"
#include "engine/signalling/xmpp/tasks/disco_info_task.h"
#include "engine/signalling/xmpp/tasks/message_tasks.h"
#include "engine/signalling/xmpp/tasks/ping_task.h"
#include "engine/signalling/xmpp/tasks/presence_tasks.h"
#include "engine/signalling/xmpp/tasks/roster_fetch_task.h"
#include "engine/signalling/xmpp/tasks/version_task.h"
#include "engine/signalling/xmpp/stream/xmpp_pump.h"
#include "engine/signalling/xmpp/stream/xmpp_stanza_parser.h"
#include "tests/engine/signalling/xmpp/fake_socket.h"
#include "tests/engine/signalling/xmpp/login_script.h"

namespace {

using xmpp_test::kServerHeader;
using xmpp_test::LastId;

Norvan::tsSignCodecDescription Codec(const char* name, int pt, int rate) {
  Norvan::tsSignCodecDescription c;
  std::snprintf(c.name, sizeof c.name, "%s", name);
  c.payloadType = static_cast<uint8_t>(pt);
  c.clockRate = rate;
  return c;
}

class Session {
 public:
  Session() : thread_(&tm_, nullptr) {
    pump_.reset(new xmpp::XmppTaskPump(&thread_, nullptr, nullptr, &thread_));
  }
  ~Session() {
    if (pump_->client()) pump_->DoDisconnect();
    pump_.reset();
    phone_.reset();
    manager_.reset();
    tm_.RunUntilIdle(1000);
  }

  void Start() {
    xmpp::XmppClientSettings s = xmpp_test::PlainSettings();
    socket_ = new xmpp_test::FakeSocket(wire_);
    pump_->DoLogin(s, socket_);
    Run();
    socket_->Open();
    Run();
  }

  // Answers the login whatever ids it uses; true once the stream is open.
  bool Login() {
    Feed(kServerHeader);
    Feed(xmpp_test::kSaslFeatures);
    Feed("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>");
    Feed(kServerHeader);
    Feed(xmpp_test::kBindSessionFeatures);
    Feed("<iq type='result' id='" + LastId(Take()) +
         "'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'><jid>alice@example.com/norvan</jid></bind></iq>");
    Feed("<iq type='result' id='" + LastId(Take()) + "'/>");
    xmpp::XmppClient* c = pump_->client();
    return c && c->GetState() == xmpp::XmppEngine::STATE_OPEN;
  }

  // The receiving tasks the signalling engine starts once the stream is open.
  void StartTasks() {
    xmpp::XmppClient* c = pump_->client();
    (new xmpp::PresencePushTask(c))->Start();
    // One joined room, whose occupants and messages the input may speak for.
    auto* rooms = new xmpp::RoomRoleTask(c);
    rooms->Join(xmpp::Jid("room@conf.example.com/me"));
    rooms->Start();
    auto* messages = new xmpp::MessagePushTask(c);
    messages->SetRoomSenders(rooms);
    messages->Start();
    (new xmpp::ChatStatePushTask(c))->Start();
    (new xmpp::CustomDataInTask(c))->Start();
    (new xmpp::VersionTask(c, xmpp::tVersionInfo{"Parlavo Desk", "7.0.0", "Linux"}))->Start();
    (new xmpp::DiscoInfoOutTask(c))->Start();
    (new xmpp::PingTask(c, &thread_, 1000, 1000))->Start();
    // The roster: the sign-in's answer and the pushes after it.
    (new xmpp::RosterPushTask(c))->Start();
    (new xmpp::RosterPushAnswerTask(c))->Start();
    (new xmpp::RosterFetchTask(c))->Start();
    // Call sessions, as the signalling engine sets them up.
    manager_.reset(new jingle::SessionManager(&thread_));
    auto* sessions = new jingle::SessionManagerTask(c, manager_.get());
    manager_->SignalOutgoingMessage.connect(sessions, &jingle::SessionManagerTask::OnOutgoingMessage);
    sessions->Start();
    jingle::Codecs lists[4];
    lists[0] = {Codec("PCMU", 0, 8000)};
    phone_.reset(new jingle::PhoneSessionClient(&thread_, lists));
    phone_->Start(c->jid(), manager_.get());
    Run();
  }

  void Feed(const std::string& text) { Feed(text.data(), text.size()); }
  void Feed(const char* bytes, size_t len) {
    if (!wire_->socket_gone) socket_->Feed(std::string(bytes, len));
    Run();
  }
  void Run() { tm_.RunUntilIdle(1000); }
  void Advance(unsigned ms) { tm_.Advance(ms); }
  std::string Take() {
    std::string s = wire_->written.substr(taken_);
    taken_ = wire_->written.size();
    return s;
  }

 private:
  Norvan::FakeTaskManager tm_;
  xbase::Thread thread_;
  std::unique_ptr<xmpp::XmppTaskPump> pump_;
  std::unique_ptr<jingle::SessionManager> manager_;
  std::unique_ptr<jingle::PhoneSessionClient> phone_;
  xmpp_test::FakeSocket* socket_ = nullptr;
  std::shared_ptr<xmpp_test::Wire> wire_ = std::make_shared<xmpp_test::Wire>();
  size_t taken_ = 0;
};

void DuringLogin(const char* bytes, size_t size) {
  Session s;
  s.Start();
  s.Feed(kServerHeader);
  s.Feed(bytes, size);
}

void AfterLogin(const char* bytes, size_t size, size_t split) {
  Session s;
  s.Start();
  if (!s.Login()) __builtin_trap();
  s.StartTasks();
  s.Feed(bytes, split);
  s.Feed(bytes + split, size - split);
  // Let ping and task time-outs fire over what the input left behind.
  s.Advance(3000);
}

struct CountingHandler : xmpp::XmppStanzaParseHandler {
  void StartStream(const xmpp::XmlElement*) override {}
  void Stanza(const xmpp::XmlElement* e) override {
    if (!e) __builtin_trap();
    ++stanzas;
  }
  void EndStream() override {}
  void XmlError() override { ++errors; }
  int stanzas = 0;
  int errors = 0;
};

// Small limits, and the input cut in reads of 7 bytes: a parse fails
// exactly when the handler heard of an error.
void SmallLimits(const char* bytes, size_t size) {
  Norvan::FakeTaskManager tm;
  xbase::Thread thread(&tm, nullptr);
  CountingHandler handler;
  xmpp::XmppStanzaParser parser(&handler, &thread);
  parser.set_max_depth(4);
  parser.set_max_stanza_bytes(64);
  static const char kHead[] = "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>";
  bool ok = parser.Parse(kHead, sizeof kHead - 1, false);
  for (size_t at = 0; ok && at < size; at += 7) ok = parser.Parse(bytes + at, size - at < 7 ? size - at : 7, false);
  tm.RunUntilIdle(1000);
  if (ok != (handler.errors == 0)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  const char* bytes = reinterpret_cast<const char*>(data);
  DuringLogin(bytes, size);
  AfterLogin(bytes, size, size);
  AfterLogin(bytes, size, size / 2);
  SmallLimits(bytes, size);
  return 0;
}
