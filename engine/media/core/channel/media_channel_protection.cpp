// A media channel's protection: the DTLS-SRTP adapter and its events, SRTP
// keys given by the application, and the external protection callbacks.

#include "engine/media/core/channel/media_channel.h"

#include <cstring>
#include <new>

#include "engine/base/log/engine_log.h"

// ---- DTLS adapter --------------------------------------------------------------

namespace {

// Carries handshake packets out through the channel's transport, component 1 as RTCP and the other
// as RTP. It holds the address of the channel's transport pointer, so it follows a transport that
// is set or cleared after the queue was made.
class tDtlsQueue : public Norvan::tDtlsPacketQueue {
 public:
  tDtlsQueue(tEngineChannel* channel, int component, tiRtpTransport** transport)
      : tDtlsPacketQueue(component), channel_(channel), transport_(transport) {}
  bool Send(const uint8_t* bytes, uint32_t count) override {
    // Read once, so the null test and the send use the same pointer. Without a transport the
    // packet is not sent and the caller gets false.
    tiRtpTransport* t = *transport_;
    if (!bytes || !count || !t) return false;
    if (Component() == 1) t->SendRtcp(bytes, count);
    else t->SendRtp(bytes, count);
    return true;
  }
  void* GetOwner() override { return channel_; }

 private:
  tEngineChannel* channel_;
  tiRtpTransport** transport_;
};

}  // namespace

// Returns null when memory runs out. The queue points into the channel and must not outlive it.
Norvan::tDtlsPacketQueue* tChannelDtls::CreateQueue(int component, const Norvan::tsDtlsParams*) {
  return new (std::nothrow) tDtlsQueue(channel_, component, &channel_->transport_);
}

// The handshake runs under the DTLS lock: events are kept and handled by the
// send thread once the step is over.
void tChannelDtls::OnDtlsSuccess(const tSrtpPolicyTemplate& inbound, const tSrtpPolicyTemplate& outbound,
                                 int component) {
  tDtlsSrtpTransport::OnDtlsSuccess(inbound, outbound, component);
  // The policies travel in the event because the keys are put to use later, in HandleDtlsEvent.
  // The mask keeps the component at 0 or 1.
  tEvent e{kSuccess, component & 1, 0, inbound, outbound};
  events_.push_back(e);
}

void tChannelDtls::OnDtlsFailure(int code, int component) {
  tEvent e{kFailure, component & 1, code, {}, {}};
  events_.push_back(e);
}

void tChannelDtls::OnDtlsFingerprintMatch(int component) {
  tEvent e{kMatch, component & 1, 0, {}, {}};
  events_.push_back(e);
}

// ---- DTLS-SRTP -------------------------------------------------------------------

void tEngineChannel::HandleDtlsEvent(const tChannelDtls::tEvent& e) {
  // Takes lock_ before dtlsLock_, the order the DTLS setters below keep too. What follows from the
  // states is decided under the locks, while SetHold, SetMute and Post run after they are
  // released.
  if (e.kind == tChannelDtls::kSuccess) {
    Printf(LOG_LEVEL_FULL, "doDtlsSuccessCallback(type=%u)", e.component);
    bool handshaking;
    {
      tAutoLock hold(lock_);
      // If the keys are refused the handler ends here: the mode stays as it was and this event
      // does not lift the hold.
      if (!srtp_.SetPolicy(&e.inbound, &e.outbound, e.component)) {
        Printf(LOG_LEVEL_ERRORS, "Can't apply SRTP params");
        return;
      }
      // RTCP shares the RTP socket without its own handshake: same keys.
      if (e.component == 0 && rtcpDisabled_) srtp_.SetPolicy(&e.inbound, &e.outbound, 1);
      secureMode_ = MC_SECURE_SRTP;
      if (session_->GetEncryption() != &srtp_) session_->SetEncryption(&srtp_);
      srtp_.Clear();
      Printf(LOG_LEVEL_FULL, "Apply SRTP params for %s", e.component ? "RTCP" : "RTP");
      tAutoLock dtls(dtlsLock_);
      handshaking = dtls_->State(0) == Norvan::tDtlsSrtpTransport::DTLS_STARTED ||
                    dtls_->State(1) == Norvan::tDtlsSrtpTransport::DTLS_STARTED;
    }
    // While either component is still in its handshake the hold stays: with RTP done and RTCP
    // started, the event of RTCP lifts it.
    if (!handshaking) {
      Printf(LOG_LEVEL_FULL, "Both RTP and RTCP handshakes were successful, unholding channel by dtls");
      SetHold(false, 1);
    }
  } else if (e.kind == tChannelDtls::kMatch) {
    bool done;
    {
      tAutoLock hold(lock_);
      tAutoLock dtls(dtlsLock_);
      dtls_->ReleaseComponent(e.component);
      auto finished = [&](int c) {
        const auto s = dtls_->State(c);
        return s == Norvan::tDtlsSrtpTransport::DTLS_IDLE || s == Norvan::tDtlsSrtpTransport::DTLS_DONE;
      };
      // Idle counts as finished, so a channel that runs DTLS on RTP alone is unmuted by that one
      // match. The application is notified of each match, whether or not the mute is lifted.
      done = finished(0) && finished(1);
    }
    Printf(LOG_LEVEL_FULL, "doDtlsFingerprintMatchCallback(type=%u)", e.component);
    if (done) SetMute(false, 1);
    Post(MC_NOTIFY_DTLS_VERIFIED, e.component);
  } else if (e.code != 5) {
    // A failure changes neither hold nor mute; the application gets its code, except for code 5,
    // which is passed over.
    Post(MC_NOTIFY_DTLS_EVENT, static_cast<uint64_t>(e.code));
  }
}

int tEngineChannel::SetDtlsParams(int type, const Norvan::tsDtlsParams* params) {
  Printf(LOG_LEVEL_FULL, "SetDtlsParams(Type=%u)", static_cast<unsigned>(type));
  // The parameters start a component, so they must be given before the channel runs. The
  // fingerprint calls below make no such check.
  if (IsStarted()) {
    Printf(LOG_LEVEL_ERRORS, "Channel is running. Can't set DTLS-SRTP params.");
    return MC_NOT_ALLOWED;
  }
  tAutoLock hold(lock_);
  tAutoLock dtls(dtlsLock_);
  // Type 1 selects the RTCP component; any other value selects RTP.
  return dtls_->StartComponent(type == 1 ? 1 : 0, params) ? MC_OK : MC_FAILED;
}

int tEngineChannel::SetDtlsRemoteFingerprint(int type, int digest, const uint8_t* fingerprint, uint32_t length) {
  Printf(LOG_LEVEL_FULL, "SetDtlsRemoteFingerprint");
  tAutoLock hold(lock_);
  tAutoLock dtls(dtlsLock_);
  return dtls_->SetRemoteFingerprint(type == 1 ? 1 : 0, digest, fingerprint, length) ? MC_OK : MC_FAILED;
}

int tEngineChannel::GetDtlsLocalFingerprint(int type, uint8_t* buffer, uint32_t size, uint32_t* length) {
  Printf(LOG_LEVEL_FULL, "GetDtlsLocalFingerprint");
  tAutoLock hold(lock_);
  tAutoLock dtls(dtlsLock_);
  return dtls_->GetLocalFingerprint(type == 1 ? 1 : 0, buffer, size, length) ? MC_OK : MC_FAILED;
}

// ---- encryption -------------------------------------------------------------------

static bool ToPolicy(const tsChannelSrtpParams& p, tSrtpPolicyTemplate* out) {
  const uint32_t both = p.cipher | p.auth;
  // Bit 1 brings in the cipher key and bit 16 the authentication key and tag, in either field,
  // since the two are joined in both.
  auto valid = [](uint32_t v) { return v == 0 || v == 1 || v == 16 || v == 17; };
  if (!valid(p.cipher) || !valid(p.auth)) return false;
  uint32_t cipherBits = p.cipherKeyBits, authBits = p.authKeyBits;
  // A length of 0 asks for the default: services of 17 with both lengths 0 give 128 and 160 bits.
  // The tag has no default and must be given as 32 or 80 with bit 16.
  if (cipherBits == 0 && (both & 1)) cipherBits = 128;
  if (authBits == 0 && (both & 16)) authBits = 160;
  if (cipherBits != 0 && cipherBits < 128) return false;
  if (authBits != 0 && authBits < 160) return false;
  if (both & 16) {
    if (p.tagBits != 32 && p.tagBits != 80) return false;
  } else if (p.tagBits != 0) {
    return false;
  }
  if (both && !p.key) return false;
  if (p.optionCode > 9 || p.optionValue > 2000) return false;
  *out = tSrtpPolicyTemplate{};
  out->rtpServices = out->rtcpServices = static_cast<uint16_t>(both);
  out->cipherKeyBits = cipherBits;
  out->authKeyBits = authBits;
  out->tagBits = p.tagBits;
  // Copies 30 bytes whatever the lengths say, so the caller's buffer must hold that many: 16 of
  // key and 14 of salt for a 128-bit cipher.
  if (p.key) std::memcpy(out->key, p.key, 30);
  out->optionCode = p.optionCode;
  out->optionValue = p.optionValue;
  return true;
}

int tEngineChannel::SetSRTPParams(const tsChannelSrtpParams* incoming, const tsChannelSrtpParams* outgoing,
                                  int kind) {
  if (kind != 0 && kind != 1) return MC_BAD_ARGUMENT;
  tSrtpPolicyTemplate in{}, out{};
  // Both directions are converted before either is applied, so a bad one leaves the other
  // unchanged too. A direction given as null is passed on as null.
  if ((incoming && !ToPolicy(*incoming, &in)) || (outgoing && !ToPolicy(*outgoing, &out))) return MC_BAD_ARGUMENT;
  tAutoLock hold(lock_);
  return srtp_.SetPolicy(incoming ? &in : nullptr, outgoing ? &out : nullptr, kind) ? MC_OK : MC_FAILED;
}

int tEngineChannel::SetEncryption(bool on) {
  Printf(LOG_LEVEL_FULL, "SetEncryption(enc=%d)", on);
  tAutoLock hold(lock_);
  if (!transport_) return MC_NOT_STARTED;
  // Turning it off detaches the protection from the session but keeps secureMode_, which tells a
  // later call what to attach again. In external mode that is the channel itself, through its four
  // methods below.
  if (!on) session_->SetEncryption(nullptr);
  else if (secureMode_ == MC_SECURE_SRTP) session_->SetEncryption(&srtp_);
  else if (secureMode_ == MC_SECURE_EXTERNAL) session_->SetEncryption(this);
  return MC_OK;
}

int tEngineChannel::GetEncryption(bool* on) {
  if (!on) return MC_BAD_ARGUMENT;
  tAutoLock hold(lock_);
  if (!transport_) return MC_NOT_STARTED;
  *on = session_->GetEncryption() != nullptr;
  return MC_OK;
}

// The output needs 16 bytes more than the packet even when protection is off: 1200 bytes in need
// room for 1216.
int tEngineChannel::ProtectOutgoingRtp(const uint8_t* packet, uint32_t length, uint8_t* out, uint32_t capacity,
                                       uint32_t* outLength) {
  // Room for the largest tag; a header of 12 bytes at least.
  if (!packet || !out || !outLength || length < 12 || (packet[0] >> 6) != 2 || capacity < length + 16)
    return MC_BAD_ARGUMENT;
  tAutoLock hold(lock_);
  if (!transport_) return MC_NOT_STARTED;
  tiPacketProtection* protection = session_->GetEncryption();
  if (!protection) {
    // With no protection attached the packet is handed back as it came, and that counts as
    // success.
    std::memcpy(out, packet, length);
    *outLength = length;
    return MC_OK;
  }
  *outLength = capacity;
  // outLength goes in as the room available and comes back as the size written.
  return protection->ProtectRtp(packet, length, out, outLength) ? MC_OK : MC_PROTECTION_INCOMPLETE;
}

// Without a callback the result is false, so the packet is reported as not protected. The third
// argument tells the callback RTP (0) from RTCP (1), and a nonzero return means success.
bool tEngineChannel::ProtectRtp(const uint8_t* packet, uint32_t length, uint8_t* out, uint32_t* outLength) {
  return protect_ && protect_(protectUser_, id_, 0, packet, length, out, outLength) != 0;
}
bool tEngineChannel::ProtectRtcp(const uint8_t* packet, uint32_t length, uint8_t* out, uint32_t* outLength) {
  return protect_ && protect_(protectUser_, id_, 1, packet, length, out, outLength) != 0;
}
bool tEngineChannel::UnprotectRtp(const uint8_t* packet, uint32_t length, uint8_t* out, uint32_t* outLength) {
  return unprotect_ && unprotect_(protectUser_, id_, 0, packet, length, out, outLength) != 0;
}
bool tEngineChannel::UnprotectRtcp(const uint8_t* packet, uint32_t length, uint8_t* out, uint32_t* outLength) {
  return unprotect_ && unprotect_(protectUser_, id_, 1, packet, length, out, outLength) != 0;
}

void tEngineChannel::OnSrtpFailures(uint32_t ssrc, int kind, const uint32_t failures[3]) {
  if (!host_) return;
  tsChannelNotification n{};
  n.kind = kind == 0 ? MC_NOTIFY_SRTP_EVENT_0 : MC_NOTIFY_SRTP_EVENT_1;
  n.channel = id_;
  // 0 when no peer has this SSRC; the SSRC itself is sent along as well.
  n.param = session_->FindPeerBySSRC(ssrc);
  n.ssrc = ssrc;
  // The three counters are reported as one sum: 2, 0 and 1 give 3.
  n.value = failures[0] + failures[1] + failures[2];
  host_->Notify(n);
}
