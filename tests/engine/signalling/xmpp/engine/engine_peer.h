/*
 * Lets a test run a signalling engine and wait for its reports as plain lines of text. EnginePeer
 * creates, starts and destroys the engine inside RunOn, and the engine reports into the peer's
 * RecordingSink. The sink has no lock: it relies on being written and read on the task manager's
 * thread. A test makes a peer, sets its public settings, calls Start or SignIn, and then waits for
 * lines or calls the engine through Do.
 */
#pragma once

// One XMPP signalling engine signed in over the real transport, with a sink
// that records every report as a line of text. Reports arrive on the task
// manager's thread; the test reads them through RunOn.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/signalling/xmpp/engine/xmpp_signalling_engine.h"
#include "engine/transport/route/route_manager.h"
#include "engine/transport/transport.h"
#include "tests/engine/signalling/xmpp/live_client.h"

namespace xmpp_test {

// The line formats are what tests match, so changing a separator or the order of fields breaks
// their expectations.
class RecordingSink : public Norvan::tiSignNotify, public Norvan::tiChatRoomNotify {
 public:
  void OnCallNotify(Norvan::tiSignallingEngine*, int32_t event, uint32_t callId) override {
    Add("call " + std::to_string(event) + " " + std::to_string(callId));
    // Kept apart so that a test can use the id of the latest call event without parsing a line.
    last_call = callId;
  }
  void OnRegNotify(Norvan::tiSignallingEngine*, int32_t state, int32_t error) override {
    Add("reg " + std::to_string(state) + " " + std::to_string(error));
  }
  // Both strings are appended as they come, so neither may be null.
  void OnUserNotify(Norvan::tiSignallingEngine*, int32_t state, const char* uri, const char* attributes) override {
    Add("user " + std::to_string(state) + " " + uri + " " + attributes);
  }
  void OnTextMessage(Norvan::tiSignallingEngine*, const char* nick, const char* stamp, const char* text,
                     const char* uri) override {
    (void)stamp;
    Add(std::string("text ") + nick + "|" + text + "|" + uri);
  }
  // Add and remove lines differ only in their sign, so a test can derive one from the other.
  void OnRemoteMediaPortsAdd(Norvan::tiSignallingEngine*, const Norvan::tsSignMediaPort* port,
                             uint32_t callId) override {
    char buf[64];
    Add("port+ " + std::to_string(port->mediaType) + " " + port->rtp.toString(buf, sizeof buf) + " " +
        std::to_string(callId));
  }
  void OnRemoteMediaPortsRemove(Norvan::tiSignallingEngine*, const Norvan::tsSignMediaPort* port,
                                uint32_t callId) override {
    char buf[64];
    Add("port- " + std::to_string(port->mediaType) + " " + port->rtp.toString(buf, sizeof buf) + " " +
        std::to_string(callId));
  }
  void OnChatMessage(const char* room, const char* nick, const char*, const char* sender, const char* text) override {
    Add(std::string("chat ") + room + "|" + nick + "|" + sender + "|" + text);
  }
  void OnChatModerationMessage(const char* room, const char* nick, const char*, const char* sender, const char* name,
                               const char* data) override {
    // A null nick is spelled out, since a std::string cannot be built from a null pointer.
    Add(std::string("moderation ") + room + "|" + (nick ? nick : "(null)") + "|" + sender + "|" + name + "|" + data);
  }
  // Leaves no line, so a test cannot wait for a room event.
  void OnChatRoomEvent(const char*, const char*) override {}

  void Add(const std::string& line) { lines.push_back(line); }
  bool Has(const std::string& line) const {
    for (auto& l : lines)
      if (l == line) return true;
    return false;
  }
  bool HasPrefix(const std::string& prefix) const {
    // A line shorter than the prefix compares unequal, so it needs no length check.
    for (auto& l : lines)
      if (l.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
  }
  // Tells a repeated report from a single one, which Has cannot.
  int Count(const std::string& line) const {
    int n = 0;
    for (auto& l : lines) n += l == line;
    return n;
  }
  std::string All() const {
    std::string s;
    for (auto& l : lines) s += l + "\n";
    return s;
  }

  std::vector<std::string> lines;
  uint32_t last_call = 0;
};

// The task manager must outlive the peer, because the destructor still runs work on it.
class EnginePeer {
 public:
  EnginePeer(Norvan::tiTaskManager* tm, const std::string& ca) : tm_(tm), ca_(ca) {
    RunOn(tm_, [this] {
      engine_ = Norvan::CreateNorvanXmpp(Norvan::tiCallIdHelper::GetSimpleCallIdHelper(), tm_, nullptr, nullptr);
      // Connected before Start, so the first report is not missed.
      engine_->SetNotify(&sink);
    });
  }
  ~EnginePeer() {
    RunOn(tm_, [this] {
      // The sink is detached first so that the engine cannot report into it while being deleted;
      // the transport goes last, because the engine was given a channel made from it.
      engine_->SetNotify(nullptr);
      delete engine_;
      transport_ = nullptr;
    });
  }

  // Starts the sign-in; the outcome arrives as reports.
  void Start(const std::string& user, const std::string& password, uint16_t port, uint32_t ring_ms = 0) {
    RunOn(tm_, [=] {
      transport_ = Norvan::CreateNorvanTransport(tm_, nullptr, transport_notify);
      // The server's certificate comes from a test CA, so the transport must know that CA before
      // it connects.
      transport_->SetParam("tls.caFile", ca_.c_str());
      if (transport_notify) {
        // A route manager's channel, which hands out the transport's notify.
        Norvan::tTransportManagerPtr routes = transport_->CreateTransportManager();
        routes->AddRoute("Tcp-Tls");
        engine_->SetTransport(routes->CreateParallelChannel());
      } else {
        engine_->SetTransport(transport_->CreateChannel("Tcp-Tls"));
      }
      Norvan::tsXmppSignallingConfiguration c;
      // snprintf cuts a value that is too long for the fixed array and still terminates it.
      std::snprintf(c.user, sizeof c.user, "%s", user.c_str());
      std::snprintf(c.password, sizeof c.password, "%s", password.c_str());
      std::snprintf(c.domain, sizeof c.domain, "localhost");
      std::snprintf(c.displayName, sizeof c.displayName, "%s display", user.c_str());
      std::snprintf(c.server, sizeof c.server, "%s", server.c_str());
      c.port = port;
      c.useTls = true;
      c.callSetupTimeout = ring_ms;
      c.pingPeriod = ping_ms;
      std::snprintf(c.clientInfo.name, sizeof c.clientInfo.name, "Parlavo Desk");
      std::snprintf(c.clientInfo.version, sizeof c.clientInfo.version, "7.0.0");
      std::snprintf(c.clientInfo.os, sizeof c.clientInfo.os, "Linux");
      engine_->Start(&c);
    });
  }
  // The password is fixed, so the account must be registered with "pw". A refused sign-in gives
  // another "reg" line and shows here as false after the wait.
  bool SignIn(const std::string& user, uint16_t port, uint32_t ring_ms = 0) {
    Start(user, "pw", port, ring_ms);
    return Wait("reg 1 0");
  }

  // Looks at all lines kept so far: a line from before the call satisfies it at once. To wait for
  // a repeat, compare Count.
  bool Wait(const std::string& line, int ms = 10000) {
    return WaitFor(tm_, [&] { return sink.Has(line); }, ms);
  }
  bool WaitPrefix(const std::string& prefix, int ms = 10000) {
    return WaitFor(tm_, [&] { return sink.HasPrefix(prefix); }, ms);
  }
  std::string Lines() {
    std::string s;
    // s is a local captured by reference, so this depends on RunOn returning only after the lambda
    // has run.
    RunOn(tm_, [&] { s = sink.All(); });
    return s;
  }
  template <typename F>
  auto Do(F fn) {
    // The call inside decltype is not evaluated; it only names the result type, which must not be
    // void and must be default-constructible and assignable. The cast holds because the engine
    // comes from CreateNorvanXmpp.
    decltype(fn(static_cast<Norvan::NorvanXmppWrapper*>(nullptr))) r{};
    RunOn(tm_, [&] { r = fn(static_cast<Norvan::NorvanXmppWrapper*>(engine_)); });
    return r;
  }

  RecordingSink sink;
  // The server as configured: an address or a host name.
  std::string server = "127.0.0.1";
  // Set before Start: the transport's notify (reached through its route
  // manager's channel) and the keep-alive period, 0 for the engine's own.
  Norvan::tiTransportNotify* transport_notify = nullptr;
  uint32_t ping_ms = 0;
  // The peer keeps ownership and deletes the engine itself.
  Norvan::tiSignallingEngine* engine() const { return engine_; }

 private:
  Norvan::tiTaskManager* tm_;
  std::string ca_;
  Norvan::tiSignallingEngine* engine_ = nullptr;
  // Empty until Start, then held until the engine is deleted.
  Norvan::tTransportPtr transport_;
};

}  // namespace xmpp_test
