/*
 * Plays the network under an XMPP client in memory, so that a test decides when the connection
 * opens, turns to TLS, delivers bytes and closes. What the client writes collects in a shared
 * Wire, and Take returns the part not yet taken. The test-side calls set the state first and then
 * tell the client, so SetClient must come before them. StartTls only enters the connecting state;
 * TlsUp or TlsFails ends the handshake.
 */
#pragma once

// An in-memory byte stream standing in for the transport channel.

#include <memory>
#include <string>

#include "engine/signalling/xmpp/stream/async_socket.h"

namespace xmpp_test {

// What the socket wrote; kept by the test, since the client deletes its
// socket on disconnect.
struct Wire {
  std::string written;
  std::string written_during_handshake;
  int closes = 0;
  bool socket_gone = false;
};

class FakeSocket : public xmpp::AsyncSocket {
 public:
  explicit FakeSocket(std::shared_ptr<Wire> wire = std::make_shared<Wire>())
      : wire_(std::move(wire)), written(wire_->written), written_during_handshake(wire_->written_during_handshake),
        closes(wire_->closes) {}
  ~FakeSocket() override { wire_->socket_gone = true; }
  int state() override { return state_; }
  int error() override { return 0; }
  int GetError() override { return 0; }
  bool Connect(const Norvan::tsSockAddress&) override {
    ++connects;
    return connect_ok;
  }
  bool Write(const char* bytes, size_t len) override {
    written.append(bytes, len);
    if (state_ == STATE_TLS_CONNECTING) written_during_handshake.append(bytes, len);
    return true;
  }
  bool Close() override {
    if (state_ == STATE_CLOSED) return false;
    state_ = STATE_CLOSED;
    ++closes;
    // Told last: the client may delete this socket inside the call, so no member is touched
    // afterwards.
    if (client_) client_->OnSocketState(STATE_CLOSED, 0);
    return true;
  }
  bool StartTls(const std::string& domain) override {
    tls_domain = domain;
    if (!tls_ok) return false;
    state_ = STATE_TLS_CONNECTING;
    return true;
  }
  void SetClient(Client* client) override { client_ = client; }

  // Test side.
  void Open() {
    state_ = STATE_OPEN;
    client_->OnSocketState(STATE_OPEN, 0);
  }
  void TlsUp() {
    state_ = STATE_TLS_OPEN;
    client_->OnSocketState(STATE_TLS_OPEN, 0);
  }
  void TlsFails() {
    state_ = STATE_CLOSED;
    client_->OnSocketState(STATE_CLOSED, xmpp::kSocketErrorTlsHandshake);
  }
  // Like TlsFails, this leaves closes alone, which counts only what Close itself shut.
  void PeerCloses() {
    state_ = STATE_CLOSED;
    client_->OnSocketState(STATE_CLOSED, 0);
  }
  void Feed(const std::string& text) { client_->OnSocketRead(text.data(), text.size()); }
  // Everything written since the last call.
  std::string Take() {
    std::string s = written.substr(taken_);
    taken_ = written.size();
    return s;
  }

  // Declared before the references below, which are bound to its fields during construction.
  std::shared_ptr<Wire> wire_;
  bool connect_ok = true;
  bool tls_ok = true;
  int connects = 0;
  std::string tls_domain;
  std::string& written;
  std::string& written_during_handshake;
  int& closes;

 private:
  int state_ = STATE_CLOSED;
  Client* client_ = nullptr;
  size_t taken_ = 0;
};

}  // namespace xmpp_test
