// A video channel's lip sync: every 100 ms on the decode thread, each
// participant's playout delay follows the audio of the same sender in the
// sync audio channel.

#include "engine/media/core/channel/audio_codec_control.h"
#include "engine/media/core/channel/lip_sync.h"
#include "engine/media/core/channel/media_channel.h"

// The channel lock guards the channel's own state only: the participants'
// decoders show pictures to callbacks that may call into the channel.
void tEngineChannel::SyncPass(uint32_t now) {
  uint64_t partner;
  {
    tAutoLock hold(lock_);
    if (now - lastSyncMs_ < 100) return;
    lastSyncMs_ = now;
    partner = syncAudio_;
  }
  if (!videoRecv_) return;
  void* token = nullptr;
  tEngineChannel* audio = partner && host_ ? host_->HoldChannel(partner, &token) : nullptr;
  const bool sync =
      audio && audio != this && audio->typeMask_.load() == MC_KIND_AUDIO && audio->audio_;
  for (uint32_t i = 0;; ++i) {
    uint64_t id = 0;
    if (session_->EnumPeers(1, &id, i) != 1) break;
    videoRecv_->SetPlayoutDelay(id, sync ? LipSyncDelay(id, audio) : 0);
  }
  if (token) host_->ReleaseChannel(token);
}

// 0 (no correction) whenever a figure is missing.
uint32_t tEngineChannel::LipSyncDelay(uint64_t participant, tEngineChannel* audio) {
  tRtpPeerSr sr{};
  if (session_->GetPeerReports(participant, nullptr, nullptr, &sr, nullptr, nullptr) != RTPS_OK ||
      !sr.ntpSec || !sr.rtpTs)
    return 0;
  uint32_t shown = 0, shownAge = 0;
  if (!videoRecv_->GetShown(participant, &shown, &shownAge) || !shown) return 0;
  tRtpParticipantInfo info{};
  info.mask = 0x0001 | 0x0010;
  if (session_->GetPeerInfo(participant, &info) != RTPS_OK) return 0;
  const uint64_t peer = audio->session_->FindSyncPeer(info, {sr.elapsedMs, sr.ntpSec, sr.ntpFrac});
  if (!peer) return 0;
  uint32_t played = 0, playedAge = 0, rate = 0;
  if (!audio->audio_->PartPlayed(reinterpret_cast<RTP_Handle>(peer), &played, &playedAge, &rate))
    return 0;
  tRtpPeerSr audioSr{};
  if (audio->session_->GetPeerReports(peer, nullptr, nullptr, &audioSr, nullptr, nullptr) !=
          RTPS_OK ||
      !audioSr.ntpSec || !audioSr.rtpTs)
    return 0;
  const uint32_t position = played + playedAge * (rate / 1000);
  const uint64_t audioNtp =
      LipSync_ToNtp(position, rate, {audioSr.ntpSec, audioSr.ntpFrac, audioSr.rtpTs});
  const uint64_t videoNtp =
      LipSync_ToNtp(shown + shownAge * 90, 90000, {sr.ntpSec, sr.ntpFrac, sr.rtpTs});
  uint32_t current = 0;
  if (!videoRecv_->GetPlayoutDelay(participant, &current)) return 0;
  return LipSync_Delay(audioNtp, videoNtp, current);
}
