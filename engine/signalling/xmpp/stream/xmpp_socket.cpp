/*
 * Carries bytes between the XMPP client and a transport channel. Writes are collected in a buffer
 * and sent when the state is open, in plain text or over TLS, so data written too early waits for
 * OnTransportConnect. StartTls begins the handshake through the channel's TLS control, and its
 * outcome arrives as another connect or close event on the same callback.
 */
#include "engine/signalling/xmpp/stream/xmpp_socket.h"

#include "engine/signalling/xmpp/base/xmpp_log.h"
#include "engine/transport/tls/tls_channel.h"

namespace xmpp {

XmppSocket::XmppSocket(Norvan::tTransportChannelPtr channel, bool tls_allowed,
                       kelvo::intrusive_ptr<Norvan::tNorvanLog> log)
    : channel_(channel), tls_allowed_(tls_allowed), log_(log) {
  if (channel_) channel_->SetClient(this);
}

XmppSocket::~XmppSocket() {
  Close();
  // Detached so that the channel no longer calls into this object once it is gone.
  if (channel_) channel_->SetClient(nullptr);
  channel_ = nullptr;
}

bool XmppSocket::Connect(const Norvan::tsSockAddress& server) {
  XmppLog(log_, "XMPP: socket connect %x:%d", static_cast<unsigned>(server.Ip()), server.port);
  remote_ = server;
  return channel_ && channel_->Connect(server);
}

// True means that the bytes were buffered, not that they were sent. The lock is released before
// Flush, which takes it again for the sending.
bool XmppSocket::Write(const char* bytes, size_t len) {
  {
    xbase::CritScope lock(&lock_);
    buffer_.WriteBytes(bytes, len);
  }
  Flush();
  return true;
}

void XmppSocket::Flush() {
  if (!channel_) return;
  xbase::CritScope lock(&lock_);
  // Nothing goes out while the TLS handshake runs or before the connection.
  if (state_ != STATE_OPEN && state_ != STATE_TLS_OPEN) return;
  if (buffer_.Length() == 0) return;
  // The bytes leave the buffer only when the channel accepts them; after a refused send they stay
  // for the next flush.
  if (channel_->Send(remote_, buffer_.Data(), buffer_.Length())) buffer_.Shift(buffer_.Length());
}

bool XmppSocket::Close() {
  XmppLog(log_, "XMPP: socket close");
  if (state_ == STATE_CLOSED) return false;
  // Set before the channel is closed, so that a close event raised by that call returns early in
  // OnTransportConnect and the client is told once.
  state_ = STATE_CLOSED;
  if (channel_) channel_->Close();
  if (client_) client_->OnSocketState(STATE_CLOSED, error_);
  return true;
}

bool XmppSocket::StartTls(const std::string& domain) {
  XmppLog(log_, "XMPP: socket start tls");
  if (!tls_allowed_ || !channel_) return false;
  auto* control = static_cast<Norvan::tiTlsChannelControl*>(channel_->GetTransportControl(Norvan::kControlTls));
  if (!control) return false;
  // The control verifies the server certificate against the domain.
  if (!control->StartSSL(domain.c_str(), false)) return false;
  // Held so that the reason for a refused certificate can still be read if the handshake ends in a
  // close.
  tls_ = dynamic_cast<Norvan::Tls::TlsSession*>(control);
  certificate_problem_.clear();
  state_ = STATE_TLS_CONNECTING;
  return true;
}

void XmppSocket::OnTransportRead(Norvan::tTransportChannelPtr, const Norvan::tsSockAddress*, const void* data,
                                 unsigned long length) {
  if (client_) client_->OnSocketRead(static_cast<const char*>(data), length);
}

void XmppSocket::OnTransportConnect(Norvan::tTransportChannelPtr, const Norvan::tsSockAddress*,
                                    Norvan::teConnState state) {
  if (state == Norvan::CS_CLOSED) {
    XmppLog(log_, "XMPP: socket On Closed");
    if (state_ == STATE_CLOSED) return;
    // A close during the handshake is a failed TLS negotiation.
    int error = state_ == STATE_TLS_CONNECTING ? kSocketErrorTlsHandshake : error_;
    if (state_ == STATE_TLS_CONNECTING && tls_)
      certificate_problem_ = static_cast<Norvan::Tls::TlsSession*>(tls_.get())->CertificateProblem();
    tls_ = nullptr;
    state_ = STATE_CLOSED;
    if (client_) client_->OnSocketState(STATE_CLOSED, error);
  } else if (state == Norvan::CS_CONNECTED) {
    // The same event arrives twice on a TLS stream: first for the transport connection, then for
    // the finished handshake. The state tells them apart.
    if (state_ == STATE_TLS_CONNECTING) {
      tls_ = nullptr;
      state_ = STATE_TLS_OPEN;
      // Sends what was buffered during the handshake before the client hears of the open stream
      // and writes more.
      Flush();
      if (client_) client_->OnSocketState(STATE_TLS_OPEN, 0);
    } else {
      XmppLog(log_, "XMPP: socket On Connected");
      state_ = STATE_OPEN;
      if (client_) client_->OnSocketState(STATE_OPEN, 0);
    }
  } else {
    return;
  }
  Flush();
}

}  // namespace xmpp
