#pragma once

// The XMPP byte stream over one transport channel, with the switch to TLS
// through the channel's TLS control.

#include <string>

#include "engine/base/kelvo.h"
#include "engine/base/norvan_log.h"
#include "engine/signalling/xmpp/stream/async_socket.h"
#include "engine/signalling/xmpp/base/byte_buffer.h"
#include "engine/signalling/xmpp/base/critical_section.h"
#include "engine/signalling/xmpp/base/sigs.h"
#include "engine/transport/transport_channel.h"

namespace xmpp {

class XmppSocket : public AsyncSocket, public sigs::has_slots, public Norvan::tiTransportClient {
 public:
  XmppSocket(Norvan::tTransportChannelPtr channel, bool tls_allowed, kelvo::intrusive_ptr<Norvan::tNorvanLog> log);
  ~XmppSocket() override;

  int state() override { return state_; }
  int error() override { return error_; }
  int GetError() override { return error_; }
  bool Connect(const Norvan::tsSockAddress& server) override;
  bool Write(const char* bytes, size_t len) override;
  bool Close() override;
  bool StartTls(const std::string& domain) override;
  void SetClient(Client* client) override { client_ = client; }
  // Why the TLS layer refused the server's certificate, when a handshake
  // failed on it (its subject, fingerprint and the failed check).
  const std::string& certificate_problem() const { return certificate_problem_; }

  void OnTransportRead(Norvan::tTransportChannelPtr channel, const Norvan::tsSockAddress* from, const void* data,
                       unsigned long length) override;
  void OnTransportConnect(Norvan::tTransportChannelPtr channel, const Norvan::tsSockAddress* address,
                          Norvan::teConnState state) override;

 private:
  void Flush();

  Norvan::tTransportChannelPtr channel_;
  // The TLS layer while its handshake runs.
  Norvan::tTransportChannelPtr tls_;
  std::string certificate_problem_;
  int state_ = STATE_CLOSED;
  xbase::ByteBuffer buffer_;
  bool tls_allowed_;
  int error_ = 0;
  Norvan::tsSockAddress remote_;
  xbase::CriticalSection lock_;
  kelvo::intrusive_ptr<Norvan::tNorvanLog> log_;
  Client* client_ = nullptr;
};

}  // namespace xmpp
