#pragma once

// The byte stream under the XMPP client.

#include <cstddef>
#include <string>

#include "engine/transport/transport_channel.h"

namespace xmpp {

class AsyncSocket {
 public:
  enum State {
    STATE_CLOSED = 0,
    STATE_OPEN = 3,
    STATE_TLS_CONNECTING = 4,
    STATE_TLS_OPEN = 5,
  };

  class Client {
   public:
    virtual ~Client() = default;
    virtual void OnSocketState(int state, int error) = 0;
    virtual void OnSocketRead(const char* bytes, size_t len) = 0;
  };

  virtual ~AsyncSocket() = default;
  virtual int state() = 0;
  virtual int error() = 0;
  virtual int GetError() = 0;
  virtual bool Connect(const Norvan::tsSockAddress& server) = 0;
  virtual bool Write(const char* bytes, size_t len) = 0;
  virtual bool Close() = 0;
  virtual bool StartTls(const std::string& domain) = 0;
  virtual void SetClient(Client* client) = 0;
};

// Error code an AsyncSocket reports when it closes during the TLS handshake.
constexpr int kSocketErrorTlsHandshake = -5;

}  // namespace xmpp
