// A media channel's information and statistics: RTP and RTCP information,
// TMMBR requests, playout position, participants, meters, network figures,
// alarms and the channel report.

#include <algorithm>

#include "engine/base/log/engine_log.h"
#include "engine/media/core/channel/audio_codec_control.h"
#include "engine/media/core/channel/channel_video.h"
#include "engine/media/core/channel/media_channel.h"

namespace {

// Matches the %lu of the log lines. Where unsigned long has 32 bits, the log shows the low half of
// the id.
unsigned long Part(uint64_t participant) { return static_cast<unsigned long>(participant); }

}  // namespace

// ---- RTP and RTCP information --------------------------------------------------------------

int tEngineChannel::RTP_GetChannelInfo(tRtpChannelParams* info, uint32_t* timestamp) {
  if (!info) return MC_BAD_ARGUMENT;
  // The mask is both request and answer, so bit 0x2 is read before the session gets the structure
  // and is set again once the timestamp is written.
  const bool wantTs = (info->mask & 0x2) && timestamp;
  tAutoLock hold(lock_);
  const int rc = session_->GetChannelParams(info);
  if (rc != RTPS_OK) {
    Printf(LOG_LEVEL_ERRORS, "RTP_GetChannelInfo: can't get channel info");
    return rc;
  }
  if (wantTs) {
    if (tAudioEncoder* enc = audio_->Encoder()) {
      // The encoder counts 8000 ticks a second, while the caller wants the codec's RTP clock: 160
      // ticks at a 48000 Hz clock give 960. The product is 64 bits wide and is cut to 32 only at
      // the end, so it wraps as an RTP timestamp does.
      const uint64_t ticks = enc->GetTimestamp();
      *timestamp = static_cast<uint32_t>(ticks * RtpClock(enc->CodecType()) / 8000);
      info->mask |= 0x2;
    }
  }
  return MC_OK;
}

int tEngineChannel::RTP_SetChannelInfo(const tRtpChannelParams& info) {
  Printf(LOG_LEVEL_FULL, "RTP_SetChannelInfo(mask=0x%08x)", info.mask);
  tAutoLock hold(lock_);
  // The caller's structure is const, so the mask is trimmed in a copy: with a transport attached,
  // 0x3 becomes 0x2 and the rest is still applied.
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
    // The time since the last known timestamp is counted in samples at 16000 a second and scaled
    // to the stream's clock: 320 samples at 8000 Hz add 160 ticks. A clock rate of 0 can't be
    // scaled and counts as no position.
    if (audio_->PartPlayout(reinterpret_cast<RTP_Handle>(participant), &p) && p.clockRate) {
      *timestamp = static_cast<uint32_t>(p.rtpTimestamp + p.samplesSince * p.clockRate / 16000);
      info->mask |= 0x2;
    } else {
      // The call still returns MC_OK, with *timestamp left as the caller passed it.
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
  // The session takes the sent report first, then the sender's and the received one, so the
  // arguments are reordered here. Its error code goes to the caller unchanged.
  const int rc = session_->GetPeerReports(participant, sent, sentElapsed, sender, received, receivedElapsed);
  if (rc != RTPS_OK)
    Printf(LOG_LEVEL_ERRORS, "RTCP_GetParticipantReports(part=%lu): failed, error=%d", Part(participant), rc);
  return rc;
}

int tEngineChannel::RTCP_XR_GetVoIPMetricsBlock(uint64_t participant, RTCP_VoipMetrics* local, uint32_t* localElapsed,
                                                RTCP_VoipMetrics* remote, uint32_t* remoteElapsed) {
  // Audio channels only; a channel without the audio kind gets MC_NO_CHANNEL before the session is
  // asked.
  if (!(typeMask_.load() & MC_KIND_AUDIO)) return MC_NO_CHANNEL;
  return session_->GetXrVoipMetricsBlock(participant, local, localElapsed, remote, remoteElapsed);
}

int tEngineChannel::RTCP_XR_ResetStatistics(uint64_t participant) {
  if (!(typeMask_.load() & MC_KIND_AUDIO)) return MC_NO_CHANNEL;
  return session_->ResetXrStatistics(participant);
}

// ---- TMMBR ----------------------------------------------------------------------------------

namespace {

// No limit: a rate no sender reaches (a TMMBR of 0 is ignored).
constexpr uint32_t kNoTmmbr = 1000000000u;
// The shortest time between two checks in AskForwardedTmmbr, unless RTCP_SetTMMBR asks for one at
// once.
constexpr uint32_t kTmmbrCheckMs = 250;

// Participant 0: the session's participant of the remote conference SSRC,
// or 0 (the session's first) while that is unknown.
uint64_t TmmbrPeer(tEngineChannel& channel, uint64_t participant) {
  if (participant) return participant;
  tsConfParticipant remote;
  // Reading the remote conference data takes the conference lock. The callers here resolve the
  // participant before they take lock_, so the two are not nested.
  channel.GetRemoteInfo(&remote);
  if (!(remote.mask & MC_CONF_SSRC) || !remote.ssrc) return 0;
  return channel.Session().FindPeerBySSRC(remote.ssrc);
}

}  // namespace

int tEngineChannel::RTCP_GetTMMBR(uint64_t participant, uint32_t* bitrate, uint32_t* overhead) {
  if (!bitrate || !overhead) return MC_BAD_ARGUMENT;
  // With TMMBR off the call succeeds but writes neither output, so the caller's own values remain.
  if (!session_->IsTmmbrEnabled()) return MC_OK;
  participant = TmmbrPeer(*this, participant);
  tAutoLock hold(lock_);
  return session_->GetTmmbr(participant, bitrate, overhead) ? MC_OK : MC_FAILED;
}

// In a forwarding group the limit asked of the peer is also bounded by
// what the group's receivers ask; the send thread asks it (AskForwardedTmmbr).
int tEngineChannel::RTCP_SetTMMBR(uint64_t participant, uint32_t bitrate, uint32_t overhead) {
  if (!session_->IsTmmbrEnabled()) return MC_OK;
  // Only the limit for participant 0 is remembered, with 0 standing for no limit: 500000 is kept
  // as it is, 1000000000 or more becomes 0. It is stored before the forwarding test, so
  // AskForwardedTmmbr finds it.
  if (!participant) ownTmmbr_ = bitrate >= kNoTmmbr ? 0 : bitrate;
  participant = TmmbrPeer(*this, participant);
  if (forwardGroup_.load() && !overhead) {
    // Clearing the time makes the next AskForwardedTmmbr run at once instead of waiting out the
    // 250 ms. A call with a nonzero overhead skips this path and goes straight to the session.
    tmmbrCheckedAt_ = 0;
    return MC_OK;
  }
  tAutoLock hold(lock_);
  if (!session_->SetTmmbr(participant, bitrate, overhead)) return MC_FAILED;
  // Written only after the session accepted the limit; AskForwardedTmmbr compares with it to avoid
  // asking the same again.
  sentTmmbr_ = bitrate;
  return MC_OK;
}

// Limits one participant's rate to what its size on screen needs. It does nothing, and returns
// MC_OK, for participant 0, with TMMBR off, with fewer than two peers, or for the call's own peer.
int tEngineChannel::RTCP_AskShownSize(uint64_t participant, uint32_t width, uint32_t height) {
  // One source is a call's peer, not a forwarded one.
  if (!participant || !session_->IsTmmbrEnabled() || session_->GetPeerCount() < 2 ||
      participant == TmmbrPeer(*this, 0))
    return MC_OK;
  // Called by a renderer after its draw, holding none of its own locks: the
  // conference lock (the call's peer) and the session's own lock only, as
  // for the participant's statistics.
  const uint32_t rate = ChannelVideo_ShownSizeRate(width, height, 0);
  // A rate of 0 is sent as kNoTmmbr: a TMMBR of 0 would be ignored and an earlier limit would stay
  // in force.
  return session_->SetTmmbr(participant, rate ? rate : kNoTmmbr, 0) ? MC_OK : MC_FAILED;
}

void tEngineChannel::AskForwardedTmmbr(uint32_t now) {
  const uint64_t group = forwardGroup_.load();
  const uint32_t checked = tmmbrCheckedAt_.load();
  // The unsigned difference stays right when the millisecond clock wraps: checked at 0xFFFFFFF0
  // and now 0x10 give 32 ms, so the check still waits.
  if (!group || (checked && now - checked < kTmmbrCheckMs)) return;
  // 0 is reserved for "check at once", so a clock that reads 0 is stored as 1.
  tmmbrCheckedAt_ = now ? now : 1;
  if (!session_->IsTmmbrEnabled()) return;
  const uint32_t own = ownTmmbr_.load(), asked = video_forwarding::ReceiversTmmbr(group, this);
  // 0 means no limit, so the minimum is taken only when both sides ask. Own 500000 and receivers
  // 300000 give 300000; own 0 and receivers 300000 give 300000 too. When neither asks, kNoTmmbr
  // lifts the limit sent before.
  uint32_t limit = own && asked ? std::min(own, asked) : own ? own : asked;
  if (!limit) limit = kNoTmmbr;
  if (limit == sentTmmbr_.load()) return;
  // Nothing asked yet and nothing to ask.
  if (limit == kNoTmmbr && !sentTmmbr_.load()) return;
  const uint64_t participant = TmmbrPeer(*this, 0);
  tAutoLock hold(lock_);
  // On failure sentTmmbr_ keeps its old value, so the limit still differs at the next check and is
  // asked again.
  if (!session_->SetTmmbr(participant, limit, 0)) return;
  sentTmmbr_ = limit;
  Printf(LOG_LEVEL_FULL, "Forwarded TMMBR=%u (own=%u, receivers=%u)", limit, own, asked);
}

// ---- playout --------------------------------------------------------------------------------

int tEngineChannel::GetAudioPlayoutPosition(uint64_t participant, uint32_t* timestamp, uint32_t* rate,
                                            uint32_t* ntpHigh, uint32_t* ntpLow) {
  // The two NTP halves must be given together or both left null, which is why only ntpHigh is
  // tested further down.
  if (!timestamp || (ntpHigh == nullptr) != (ntpLow == nullptr)) return MC_BAD_ARGUMENT;
  if (!(typeMask_.load() & MC_KIND_AUDIO)) return MC_NO_CHANNEL;
  // The host is asked before lock_ is taken, so it isn't called under the channel's lock. Without
  // a host 40 ms is assumed.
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
  // The 64-bit time is handed out as its upper and lower 32 bits.
  if (ntpHigh) {
    *ntpHigh = static_cast<uint32_t>(ntp >> 32);
    *ntpLow = static_cast<uint32_t>(ntp);
  }
  return MC_OK;
}

int tEngineChannel::SetPlayoutNotifyHandler(tPlayoutNotifyFn fn, void* user) {
  if (!(typeMask_.load() & MC_KIND_AUDIO)) return MC_FAILED;
  // A null fn removes the handler, and the user pointer is dropped with it. The playout delay is
  // the host's at the time of this call, or 40 ms without a host.
  audio_->SetPlayoutNotify(fn, fn ? user : nullptr, host_ ? host_->PlayoutDelayMs() : 40);
  return MC_OK;
}

// ---- statistics -----------------------------------------------------------------------------

int tEngineChannel::GetParticipantCount(uint32_t* count) {
  if (!count) return MC_BAD_ARGUMENT;
  *count = session_->GetPeerCount();
  Printf(LOG_LEVEL_FULL, "GetParticipantCount> count=%u", *count);
  return MC_OK;
}

// Without ids, *count receives the number of participants. With ids, *count goes in as the room in
// the array and comes back as the number the session reports. Participants may come or go between
// the two calls, so the second count is the one to use.
int tEngineChannel::EnumParticipants(uint32_t* count, uint64_t* ids, uint32_t start) {
  if (!count) return MC_BAD_ARGUMENT;
  if (!ids) {
    *count = session_->GetPeerCount();
    return MC_OK;
  }
  *count = session_->EnumPeers(*count, ids, start);
  return MC_OK;
}

// Joins the participant's meter, the decoder or video receiver, the channel's outgoing meter and
// the SRTP counters. The participant and decoder checks come before *out is touched, so an error
// leaves the caller's structure as it was.
int tEngineChannel::GetStatistics(uint64_t participant, tsChannelAudioStatistics* out) {
  if (!out) return MC_BAD_ARGUMENT;
  tAutoLock hold(lock_);
  tStatMeter* meter = session_->GetPeerStatMeter(participant);
  if (!meter) {
    Printf(LOG_LEVEL_ERRORS, "GetStatistics[audio]: part(%lu) isn't registered", static_cast<unsigned long>(participant));
    return MC_NO_PARTICIPANT;
  }
  tsDecoderPartStatus status{};
  status.size = sizeof(status);
  tAudioDecoder* d = audio_->Decoder();
  // The video receiver fills in only the codec and payload types; the rest of status stays zero,
  // so a video channel reports 0 for bufferedMs, msSinceArrival and decodeTimeMs.
  if (typeMask_.load() == MC_KIND_VIDEO) {
    if (!videoRecv_ || !videoRecv_->GetParticipant(participant, &status.codecType, &status.payloadType)) {
      Printf(LOG_LEVEL_ERRORS, "GetStatistics[video]: part(%lu) has no decoder", static_cast<unsigned long>(participant));
      return MC_FAILED;
    }
  } else if (!d || d->GetPartStatus(reinterpret_cast<RTP_Handle>(participant), &status) != DEC_OK) {
    Printf(LOG_LEVEL_ERRORS, "GetStatistics[audio]: part(%lu) can't get decoder params",
           static_cast<unsigned long>(participant));
    return MC_FAILED;
  }
  const uint32_t now = NowMs();
  tStatRecord r{}, o{};
  tStatAverages a{}, b{};
  meter->GetStatistics(now, &r, &a);
  // The sent figures are those of the whole channel, not of this participant, and stay 0 when
  // there is no outgoing meter.
  if (tStatMeter* om = session_->OutMeter()) om->GetStatistics(now, &o, &b);
  *out = tsChannelAudioStatistics{};
  out->ssrc = r.ssrc;
  out->codecType = status.codecType;
  out->payloadType = status.payloadType;
  out->packetsReceived = r.media.count;
  out->bytesReceived = r.mediaBytes.count;
  out->packetsLost = r.lost.count;
  out->packetsRepaired = r.repaired.count;
  out->packetRate = r.media.rate;
  // The meter counts bytes: a rate of 1000 is reported as 8000 bits.
  out->bitRate = r.mediaBytes.rate * 8;
  out->jitterMs = r.transit;
  // Eight ticks make a millisecond, so 480 buffered ticks are reported as 60 ms.
  out->bufferedMs = status.bufferedTicks / 8;
  out->msSinceArrival = status.msSinceArrival;
  out->decodeTimeMs = status.decodeTimeMs;
  out->packetsSent = o.media.count;
  out->bytesSent = o.mediaBytes.count;
  out->quality = r.quality;
  uint32_t rtp[SRTP_COUNTERS] = {}, rtcp[SRTP_COUNTERS] = {};
  // Looked up by the SSRC the meter has just given. If the lookup fails, the SRTP fields keep the
  // zeros set above.
  if (srtp_.GetInboundStats(r.ssrc, rtp, rtcp)) {
    out->srtpRtpCalls = rtp[SRTP_UNPROTECT_CALLS];
    // One figure for three causes: 2 authentication, 3 replay and 1 other failure are reported as
    // 6.
    out->srtpRtpFailures = rtp[SRTP_AUTH_FAILURES] + rtp[SRTP_REPLAY_FAILURES] + rtp[SRTP_OTHER_FAILURES];
    out->srtpRtcpCalls = rtcp[SRTP_UNPROTECT_CALLS];
    out->srtpRtcpFailures = rtcp[SRTP_AUTH_FAILURES] + rtcp[SRTP_REPLAY_FAILURES] + rtcp[SRTP_OTHER_FAILURES];
  }
  return MC_OK;
}

int tEngineChannel::ResetStatistics(uint64_t participant) {
  Printf(LOG_LEVEL_FULL, "ResetStatistics(part=%lu)", static_cast<unsigned long>(participant));
  tAudioDecoder* d = audio_->Decoder();
  // Only the decoder's figures for the participant are reset here, not the session's meters. A
  // channel without a decoder gives the same error as an unknown participant.
  if (!d || !d->ResetPartStatistics(reinterpret_cast<RTP_Handle>(participant))) {
    Printf(LOG_LEVEL_ERRORS, "part(%lu) isn't registered", static_cast<unsigned long>(participant));
    return MC_NO_PARTICIPANT;
  }
  return MC_OK;
}

// Either pointer may be null. A record whose meter is missing is left untouched and the result is
// still MC_OK, so callers should pass cleared records.
int tEngineChannel::GetChannelStatistics(tStatRecord* incoming, tStatRecord* outgoing) {
  const uint32_t now = NowMs();
  tStatAverages a{};
  if (incoming && session_->InMeter()) session_->InMeter()->GetStatistics(now, incoming, &a);
  if (outgoing && session_->OutMeter()) session_->OutMeter()->GetStatistics(now, outgoing, &a);
  return MC_OK;
}

int tEngineChannel::GetParticipantStatistics(uint64_t participant, tStatRecord* out) {
  if (!out) return MC_BAD_ARGUMENT;
  tStatMeter* m = session_->GetPeerStatMeter(participant);
  if (!m) return MC_NO_PARTICIPANT;
  // GetStatistics needs a place for the averages; they are not passed on.
  tStatAverages a{};
  m->GetStatistics(NowMs(), out, &a);
  return MC_OK;
}

// *out is reset once the participant is known, so a figure that can't be had keeps its default. A
// stored round trip of 32768 is reported as 500 ms.
int tEngineChannel::GetParticipantNetwork(uint64_t participant, tsChannelNetworkStatistics* out) {
  if (!out) return MC_BAD_ARGUMENT;
  if (!session_->HasPeer(participant)) return MC_NO_PARTICIPANT;
  *out = tsChannelNetworkStatistics();
  // The session keeps the round trip in 1/65536 s.
  out->roundTripMs = float(double(session_->GetPeerRoundTrip(participant)) * 1000.0 / 65536.0);
  // One value for the whole session, not this participant's own.
  out->smoothedRoundTripMs = float(session_->SmoothedRoundTrip());
  RTCP_ReportBlock sent{}, received{};
  uint32_t sentElapsed = 0, receivedElapsed = 0;
  // An elapsed time of 0 is taken as no report received yet, and both loss figures then keep their
  // defaults.
  if (session_->GetPeerReports(participant, &sent, &sentElapsed, &received, &receivedElapsed) == 0 &&
      receivedElapsed) {
    // The loss fraction is in 1/256: 64 is reported as 25 percent.
    out->lossPercent = float(received.fractionLost) * 100.0f / 256.0f;
    out->cumulativeLost = float(received.cumulativeLost);
  }
  return MC_OK;
}

int tEngineChannel::GetAlarmParams(tRtpAlarmParams* params) {
  if (!params) return MC_BAD_ARGUMENT;
  session_->GetAlarmParams(params);
  return MC_OK;
}

int tEngineChannel::SetAlarmParams(const tRtpAlarmParams& params) {
  session_->SetAlarmParams(params);
  return MC_OK;
}

int tEngineChannel::RTCP_GetChannelReport(tRtpChannelReport* report) {
  if (!report) return MC_BAD_ARGUMENT;
  // The result is the session's own code, passed on unchanged.
  return session_->GetChannelReport(report);
}
