// A media channel's receiving side: the demultiplexer of packets from the
// transport or the application, transport errors, and the session's
// source, packet and control-packet callbacks.

#include "engine/media/core/channel/media_channel.h"

#include "engine/base/log/engine_log.h"
#include "engine/media/core/channel/channel_ars.h"
#include "engine/media/core/channel/audio_codec_control.h"
#include "engine/media/rtp/packet/rtp_bytes.h"

// ---- packets ------------------------------------------------------------------------

// No channel lock here: the session and the DTLS queue keep their own, and
// a packet never waits on a caller of the channel.
bool tEngineChannel::Demultiplex(int component, const uint8_t* data, uint32_t length, const RTP_Address* from) {
  if (!data || length == 0) return false;
  const uint8_t b = data[0];
  if (b >= 20 && b <= 63) {
    tAutoLock dtls(dtlsLock_);
    return dtls_->PushPacket(component, data, length);
  }
  if (b >= 128 && b <= 191) {
    RTP_Address none{};
    const RTP_Address& a = from ? *from : none;
    const bool ok = component == 0 ? session_->ReceiveRtp(a, data, length) : session_->ReceiveRtcp(a, data, length);
    if (forwardGroup_.load()) FlushForwarding();
    return ok;
  }
  ++dropped_;
  return false;
}

bool tEngineChannel::OnUdpRtpData(const RTP_Address& from, const uint8_t* data, uint32_t length) {
  return Demultiplex(0, data, length, &from);
}

bool tEngineChannel::OnUdpRtcpData(const RTP_Address& from, const uint8_t* data, uint32_t length) {
  return Demultiplex(1, data, length, &from);
}

int tEngineChannel::PushMediaPacket(int kind, const uint8_t* data, uint32_t length) {
  {
    tAutoLock hold(lock_);
    if (!transport_ || transport_->Type() != RTP_TRANSPORT_APP) return MC_NOT_PUSHABLE;
    if (kind != 0 && kind != 1) return MC_BAD_ARGUMENT;
    if (kind == 1 && rtcpDisabled_) return MC_BAD_ARGUMENT;
  }
  return Demultiplex(kind, data, length, nullptr) ? MC_OK : MC_FAILED;
}

// At most one notification of each kind per 2000 ms.
bool tEngineChannel::ErrorDue(bool* seen, uint32_t* last, uint32_t now) {
  tAutoLock hold(errorLock_);
  if (*seen && now - *last < 2000) return false;
  *seen = true;
  *last = now;
  return true;
}

void tEngineChannel::OnSendError(int) {
  if (ErrorDue(&sendErrorSeen_, &lastSendError_, NowMs())) Post(MC_NOTIFY_SEND_ERROR);
}

void tEngineChannel::OnReceiveError(int) {
  const uint32_t now = NowMs();
  if (tStatMeter* m = TrafficMeter()) m->OnIdle(now);
  if (ErrorDue(&receiveErrorSeen_, &lastReceiveError_, now)) Post(MC_NOTIFY_RECEIVE_ERROR);
}

tStatMeter* tEngineChannel::TrafficMeter() { return session_ ? session_->OutMeter() : nullptr; }

void tEngineChannel::Notify(const tRtpNotification& n) {
  if (!host_) return;
  tsChannelNotification c{};
  c.kind = n.code;
  c.channel = id_;
  c.param = n.participant;
  host_->Notify(c);
}

// ---- session owner ------------------------------------------------------------------

// Called under the session's lock: no channel lock here.
void tEngineChannel::OnSessionSourceChanged(uint64_t participant, bool added) {
  tAudioDecoder* d = audio_->Decoder();
  RTP_Handle source = reinterpret_cast<RTP_Handle>(participant);
  {
    tAutoLock hold(sourceLock_);
    if (sourceFn_) sourceEvents_.push_back({participant, added});
  }
  if (videoRecv_) {
    videoRecv_->OnSourceChanged(participant, added);
    tAutoLock renders(renderEventLock_);
    renderEvents_.push_back({participant, added});
  }
  if (added) {
    if (d) audio_->AddPart(source);
    Post(MC_NOTIFY_SOURCE_ADDED, participant);
    if (!firstSource_.exchange(true)) Post(MC_NOTIFY_FIRST_SOURCE, participant);
  } else {
    audio_->RemovePart(source);
    uint32_t ssrc = 0;
    if (secureMode_ == MC_SECURE_SRTP && session_->GetPeerSSRC(participant, &ssrc)) srtp_.RemoveInboundSSRC(ssrc);
    Post(MC_NOTIFY_SOURCE_REMOVED, participant);
  }
}

void tEngineChannel::OnLocalSsrcChanged(uint32_t) { confPending_ |= 4; }

void tEngineChannel::OnRtpPacket(RTP_PacketDesc* packet) {
  if (Held()) return;
  if (typeMask_.load() == MC_KIND_VIDEO) {
    // Forwarded as it came, after Demultiplex let go of the session.
    if (forwardGroup_.load()) {
      if (forwardSource_.load() && packet->header && packet->packetSize >= 12) {
        tAutoLock out(forwardOutLock_);
        if (forwardOut_.size() < 256) forwardOut_.emplace_back(packet->header, packet->header + packet->packetSize);
        if (forwardedSsrcs_.size() < video_forwarding::kMaxByeSsrcs) forwardedSsrcs_.insert(RTP_Read32(packet->header + 8));
      }
      return;
    }
    if (videoRecv_) videoRecv_->PushPacket(packet);
    return;
  }
  if (tAudioDecoder* d = audio_->Decoder()) d->OnPacket(packet);
}

// Under the session's lock: the packet waits for the send thread.
void tEngineChannel::OnConfControlPacket(uint64_t, const tConfControlRecord& packet) {
  if (!packet.data || !packet.length || ars_->OnControlPacket(packet)) return;
  tAutoLock hold(confInLock_);
  if (confIn_.size() >= 256) return;
  confIn_.push_back({std::vector<uint8_t>(packet.data, packet.data + packet.length), packet.time, packet.counter,
                     packet.ssrc});
}
