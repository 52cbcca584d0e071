// A media channel's RTP and RTCP information, TMMBR requests, playout
// position and the codecs brought from outside.

#include <strings.h>

#include <algorithm>

#include "engine/base/engine_log.h"
#include "engine/media/core/channel/audio_codec_control.h"
#include "engine/media/core/channel/media_channel.h"
#include "engine/media/voice/format/media_format.h"
#include "engine/media/voice/table/audio_codec_table.h"

namespace {

// The cast matches %lu on platforms where uint64_t is another type; where unsigned long has 32
// bits, the log shows only the low half of the participant.
unsigned long Part(uint64_t participant) { return static_cast<unsigned long>(participant); }

}  // namespace

// The payload table's clock wins, then the codec's own description if it gives a nonzero clock. A
// type unknown to both gets 8000, so a caller still has a rate to scale by.
uint32_t tEngineChannel::RtpClock(uint64_t codecType) {
  uint32_t clock = 0, second = 0, flags = 0;
  if (PayloadClock(codecType, &clock)) return clock;
  if (GetCodecInfo(codecType, &clock, &second, &flags) && clock) return clock;
  return 8000;
}

int tEngineChannel::RTP_GetChannelInfo(tRtpChannelParams* info, uint32_t* timestamp) {
  if (!info) return MC_BAD_ARGUMENT;
  // The request bit is read before the session call because that call gets the same struct to
  // fill. Bit 0x2 works both ways: set on entry it asks for the timestamp, and it is set again
  // below once one was written.
  const bool wantTs = (info->mask & 0x2) && timestamp;
  tAutoLock hold(lock_);
  const int rc = session_->GetChannelParams(info);
  if (rc != RTPS_OK) {
    Printf(LOG_LEVEL_ERRORS, "RTP_GetChannelInfo: can't get channel info");
    return rc;
  }
  if (wantTs) {
    if (tAudioEncoder* enc = audio_->Encoder()) {
      // The encoder's count is scaled as 8000 Hz ticks to the codec's RTP clock: 800 ticks at a
      // 16000 clock give 800 * 16000 / 8000 = 1600. Without an encoder *timestamp stays untouched
      // and the call still succeeds.
      const uint64_t ticks = enc->GetTimestamp();
      *timestamp = static_cast<uint32_t>(ticks * RtpClock(enc->CodecType()) / 8000);
      info->mask |= 0x2;
    }
  }
  return MC_OK;
}

// The caller's struct is const, so the mask is trimmed on a copy: with a transport, mask 0x3
// reaches the session as 0x2 and the other settings still apply. The session's code is returned
// unchanged.
int tEngineChannel::RTP_SetChannelInfo(const tRtpChannelParams& info) {
  Printf(LOG_LEVEL_FULL, "RTP_SetChannelInfo(mask=0x%08x)", info.mask);
  tAutoLock hold(lock_);
  tRtpChannelParams copy = info;
  // The SSRC stays while packets flow.
  if (transport_) copy.mask &= ~0x1u;
  const int rc = session_->SetChannelParams(&copy);
  if (rc != RTPS_OK) Printf(LOG_LEVEL_ERRORS, "can't set channel info");
  return rc;
}

int tEngineChannel::RTP_GetParticipantInfo(uint64_t participant, tRtpParticipantInfo* info, uint32_t* timestamp) {
  if (!info) return MC_BAD_ARGUMENT;
  const bool wantTs = (info->mask & 0x2) && timestamp;
  tAutoLock hold(lock_);
  // A participant can be asked about only while the channel has a transport; RTP_GetChannelInfo
  // has no such condition.
  if (!transport_) {
    Printf(LOG_LEVEL_ERRORS, "RTP_GetParticipantInfo(part=%lu): session isn't started (state=%X)", Part(participant),
           state_.load());
    return MC_NOT_STARTED;
  }
  const int rc = session_->GetPeerInfo(participant, info);
  if (rc != RTPS_OK) {
    Printf(LOG_LEVEL_ERRORS, "RTP_GetParticipantInfo(part=%lu): can't get participant info", Part(participant));
    return rc;
  }
  if (wantTs) {
    tsPartPlayout p;
    // The participant number doubles as the RTP handle of the audio side. The position is the last
    // RTP timestamp plus the samples played since, rescaled from 16000 Hz: 320 samples at a clock
    // of 8000 add 320 * 8000 / 16000 = 160. A missing decoder or a zero clock is only logged; the
    // session's data is still returned with MC_OK.
    if (audio_->PartPlayout(reinterpret_cast<RTP_Handle>(participant), &p) && p.clockRate) {
      *timestamp = static_cast<uint32_t>(p.rtpTimestamp + p.samplesSince * p.clockRate / 16000);
      info->mask |= 0x2;
    } else {
      Printf(LOG_LEVEL_ERRORS, "RTP_GetParticipantInfo(part=%lu): can't get voice decoder params", Part(participant));
    }
  }
  return MC_OK;
}

int tEngineChannel::RTCP_GetParticipantReports(uint64_t participant, tRtpPeerSr* sender, RTCP_ReportBlock* received,
                                               uint32_t* receivedElapsed, RTCP_ReportBlock* sent,
                                               uint32_t* sentElapsed) {
  tAutoLock hold(lock_);
  if (!transport_) {
    Printf(LOG_LEVEL_ERRORS, "RTCP_GetParticipantReports(part=%lu): session isn't started (state=%X)",
           Part(participant), state_.load());
    return MC_NOT_STARTED;
  }
  // The session takes the sent block and its age first, then the sender report and the received
  // block, so the order differs from this method's own parameters. Keep the pairs together when
  // changing either list.
  const int rc = session_->GetPeerReports(participant, sent, sentElapsed, sender, received, receivedElapsed);
  if (rc != RTPS_OK)
    Printf(LOG_LEVEL_ERRORS, "RTCP_GetParticipantReports(part=%lu): failed, error=%d", Part(participant), rc);
  return rc;
}

int tEngineChannel::RTCP_XR_GetVoIPMetricsBlock(uint64_t participant, RTCP_VoipMetrics* local, uint32_t* localElapsed,
                                                RTCP_VoipMetrics* remote, uint32_t* remoteElapsed) {
  // The audio bit is tested alone, so a channel that carries audio along with other kinds passes
  // too.
  if (!(typeMask_.load() & MC_KIND_AUDIO)) return MC_NO_CHANNEL;
  return session_->GetXrVoipMetricsBlock(participant, local, localElapsed, remote, remoteElapsed);
}

int tEngineChannel::RTCP_XR_ResetStatistics(uint64_t participant) {
  if (!(typeMask_.load() & MC_KIND_AUDIO)) return MC_NO_CHANNEL;
  return session_->ResetXrStatistics(participant);
}

// ---- TMMBR ----------------------------------------------------------------------------------

namespace {

// Participant 0: the session's participant of the remote conference SSRC,
// or 0 (the session's first) while that is unknown.
uint64_t TmmbrPeer(tEngineChannel& channel, uint64_t participant) {
  if (participant) return participant;
  tsConfParticipant remote;
  channel.ConfGetRemoteInfo(&remote);
  // Both the mask bit and a nonzero SSRC are needed before the lookup; otherwise 0 goes on to the
  // session as the participant.
  if (!(remote.mask & MC_CONF_SSRC) || !remote.ssrc) return 0;
  return channel.Session().FindPeerBySSRC(remote.ssrc);
}

}  // namespace

int tEngineChannel::RTCP_GetTMMBR(uint64_t participant, uint32_t* bitrate, uint32_t* overhead) {
  if (!bitrate || !overhead) return MC_BAD_ARGUMENT;
  // With TMMBR off the call succeeds but writes neither output, so callers should set both values
  // beforehand.
  if (!session_->IsTmmbrEnabled()) return MC_OK;
  // The participant is resolved before lock_ is taken, so ConfGetRemoteInfo and the SSRC lookup
  // run outside this method's hold on it.
  participant = TmmbrPeer(*this, participant);
  tAutoLock hold(lock_);
  return session_->GetTmmbr(participant, bitrate, overhead) ? MC_OK : MC_FAILED;
}

int tEngineChannel::RTCP_SetTMMBR(uint64_t participant, uint32_t bitrate, uint32_t overhead) {
  if (!session_->IsTmmbrEnabled()) return MC_OK;
  participant = TmmbrPeer(*this, participant);
  tAutoLock hold(lock_);
  return session_->SetTmmbr(participant, bitrate, overhead) ? MC_OK : MC_FAILED;
}

// ---- playout --------------------------------------------------------------------------------

int tEngineChannel::GetAudioPlayoutPosition(uint64_t participant, uint32_t* timestamp, uint32_t* rate,
                                            uint32_t* ntpHigh, uint32_t* ntpLow) {
  // The two NTP halves come as a pair: both pointers or neither. The rate is optional, the
  // timestamp is not.
  if (!timestamp || (ntpHigh == nullptr) != (ntpLow == nullptr)) return MC_BAD_ARGUMENT;
  if (!(typeMask_.load() & MC_KIND_AUDIO)) return MC_NO_CHANNEL;
  // The host's playout delay is read before lock_ is taken; a channel without a host counts on 40
  // ms.
  const uint32_t delay = host_ ? host_->PlayoutDelayMs() : 40;
  tAutoLock hold(lock_);
  tsPartPlayout p;
  if (!audio_->PartPlayout(reinterpret_cast<RTP_Handle>(participant), &p)) {
    Printf(LOG_LEVEL_ERRORS, "GetAudioPlayoutPosition: participant %d isn't registered", static_cast<int>(participant));
    return MC_NO_PARTICIPANT;
  }
  uint64_t ntp = 0;
  if (!tAudioCodecControl::PlayoutPosition(p, delay, timestamp, &ntp)) {
    Printf(LOG_LEVEL_ERRORS, "GetAudioPlayoutPosition: Failed to get timestamp for participant %d",
           static_cast<int>(participant));
    return MC_FAILED;
  }
  if (rate) *rate = p.clockRate;
  // The 64-bit NTP time is split into seconds and fraction: 0x0000000500000007 gives high 5 and
  // low 7. Testing one pointer is enough, as the pair was checked on entry.
  if (ntpHigh) {
    *ntpHigh = static_cast<uint32_t>(ntp >> 32);
    *ntpLow = static_cast<uint32_t>(ntp);
  }
  return MC_OK;
}

int tEngineChannel::SetPlayoutNotifyHandler(tPlayoutNotifyFn fn, void* user) {
  if (!(typeMask_.load() & MC_KIND_AUDIO)) return MC_FAILED;
  // A null function removes the handler, and its user pointer is dropped with it so that no stale
  // one stays behind.
  audio_->SetPlayoutNotify(fn, fn ? user : nullptr, host_ ? host_->PlayoutDelayMs() : 40);
  return MC_OK;
}

// ---- codecs from outside --------------------------------------------------------------------

const tEngineChannel::tExternal* tEngineChannel::FindExternal(uint64_t codecType) {
  for (const tExternal& e : external_)
    if (e.type == codecType) return &e;
  return nullptr;
}

const tiAudioEncoderClass* tEngineChannel::EncoderClass(uint64_t codecType) {
  {
    tAutoLock hold(extLock_);
    // Codecs from outside are looked up before the built-in table, so they win for the same type.
    // One registered with a decoder only answers null here, and the table is not asked. The class
    // pointer is copied out while the lock still protects the entry.
    if (const tExternal* e = FindExternal(codecType)) return e->encoder;
  }
  return AudioCodec_GetEncoderClass(static_cast<uint32_t>(codecType));
}

bool tEngineChannel::KnowsCodecType(uint32_t codecType) {
  {
    tAutoLock hold(extLock_);
    if (FindExternal(codecType)) return true;
  }
  // An encoder, a decoder or a default payload type is each enough to know the type; 255 is the
  // answer for no default payload type.
  return AudioCodec_GetEncoderClass(codecType) || AudioCodec_GetDecoderClass(codecType) ||
         MediaFormat_GetDefaultPayloadType(codecType) != 255;
}

bool tEngineChannel::HasExternalCodec(const char* name) {
  tAutoLock hold(extLock_);
  // Names compare without regard to case, so "ABC" finds "abc". A null name matches nothing.
  for (const tExternal& e : external_)
    if (name && strcasecmp(e.name.c_str(), name) == 0) return true;
  return false;
}

int tEngineChannel::AddExternalCodec(uint32_t codecType, const char* name, const tiAudioEncoderClass* encoder,
                                     const tiAudioDecoderClass* decoder) {
  Printf(LOG_LEVEL_FULL, "RegisterCodec[audio]");
  // lock_ is held to the end, so no other registration or removal can come between the name check
  // and push_back. extLock_ is taken inside it, and RemoveExternalCodec keeps the same order;
  // reversing it in one place could deadlock.
  tAutoLock hold(lock_);
  if (transport_) {
    Printf(LOG_LEVEL_ERRORS, "can't register, because channel is started");
    return MC_FAILED;
  }
  if (!name || !*name || (!encoder && !decoder)) {
    Printf(LOG_LEVEL_ERRORS, "can't register due to invalid arguments");
    return MC_BAD_ARGUMENT;
  }
  if (HasExternalCodec(name)) {
    Printf(LOG_LEVEL_ERRORS, "can't register, because there is codec with the same name");
    return MC_BAD_VALUE;
  }
  tAudioEncoder* enc = audio_->Encoder();
  tAudioDecoder* dec = audio_->Decoder();
  uint32_t bytes = 0, rateCode = 0;
  // Each step runs only if those before it succeeded. A side that was not supplied is skipped, but
  // a supplied class needs its encoder or decoder object. FrameFigures comes before any
  // registration, so its failure leaves nothing to undo.
  bool ok = (!encoder || enc) && (!decoder || dec);
  ok = ok && (!encoder || tAudioCodecControl::FrameFigures(codecType, &bytes, &rateCode, encoder));
  ok = ok && (!encoder || enc->RegisterCodec(encoder, codecType));
  if (ok && decoder && !dec->RegisterCodec(decoder, codecType)) {
    // The encoder was registered a step earlier and is taken back, so a failed call leaves neither
    // half behind.
    if (encoder) enc->UnregisterCodec(codecType);
    ok = false;
  }
  if (!ok) {
    Printf(LOG_LEVEL_ERRORS, "registeration fail");
    return MC_FAILED;
  }
  tAutoLock ext(extLock_);
  external_.push_back({codecType, name, rateCode, encoder});
  Printf(LOG_LEVEL_FULL, "codec is registered");
  return MC_OK;
}

int tEngineChannel::RemoveExternalCodec(uint32_t codecType) {
  Printf(LOG_LEVEL_FULL, "UnregisterCodec[audio]");
  tAutoLock hold(lock_);
  if (transport_) {
    Printf(LOG_LEVEL_ERRORS, "can't unregister, because channel is started");
    return MC_FAILED;
  }
  {
    // The entry goes first, under extLock_, so EncoderClass stops handing the class out before the
    // encoder and decoder drop it. The inner lock ends before those calls.
    tAutoLock ext(extLock_);
    auto it = std::find_if(external_.begin(), external_.end(), [&](const tExternal& e) { return e.type == codecType; });
    if (it == external_.end()) {
      Printf(LOG_LEVEL_ERRORS, "can't unregister codec due to invalid arguments");
      return MC_BAD_ARGUMENT;
    }
    external_.erase(it);
  }
  Printf(LOG_LEVEL_FULL, "codec is unregistered");
  // The list doesn't record whether a decoder was supplied, so both sides are told to drop the
  // type and their answers are ignored.
  if (tAudioEncoder* enc = audio_->Encoder()) enc->UnregisterCodec(codecType);
  if (tAudioDecoder* dec = audio_->Decoder()) dec->UnregisterCodec(codecType);
  return MC_OK;
}
