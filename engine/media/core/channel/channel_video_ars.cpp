/*
 * Connects a video channel to the client that searches for its sending rate. The client calls back
 * into this object to read the encoder's size, choose codec and settings, respect the remote
 * side's limits, steer the send queue and read send counts. Callbacks that use the encoder stage
 * hold the channel's lock and cope with its absence, while the client's registry has a lock of its
 * own in shared_. The channel's operations at the end check the channel's kind where needed and
 * forward to the client.
 */
#include "engine/media/core/channel/channel_video_ars.h"

#include "engine/base/log/engine_log.h"
#include "engine/media/core/channel/channel_ars.h"
#include "engine/media/core/channel/media_channel.h"

// With a host, the registry and lock are looked up by the host's engine key; without one, by the
// channel itself. The client gets pointers into shared_, so shared_ must be declared before
// client_ in the class to be initialised first.
tChannelVideoArs::tChannelVideoArs(tEngineChannel* channel)
    : channel_(channel),
      shared_(channel->host_ ? ChannelArs_Shared(channel->host_->ArsEngineKey(), channel->host_->TraceManager(),
                                                 channel->host_->SampleTrace())
                             : ChannelArs_Shared(channel)),
      client_(new tVideoArsClient(this, &shared_->registry, &shared_->lock)) {
  // Off until asked: with the search on, its profile picks the codec and
  // the rate, not the encoder settings.
  tsArsVideoSearchParams off;
  off.enable = 0;
  client_->SetArsParams(off);
}

// The client leaves its group before the registry can go.
tChannelVideoArs::~tChannelVideoArs() { client_.reset(); }

tCriticalSection& tChannelVideoArs::Lock() { return shared_->lock; }

bool tChannelVideoArs::Enabled() {
  tsArsVideoSearchParams p;
  // If the parameters can't be read, the search counts as off.
  return client_->GetArsParams(&p) == ARS_VIDEO_OK && p.enable;
}

bool tChannelVideoArs::Running() {
  tAutoLock ars(shared_->lock);
  return client_->Running();
}

int tChannelVideoArs::SetProfile(uint32_t profile) {
  tsArsVideoSearchParams p;
  // The parameters are read, changed in one field and written back, so the rest of the search
  // settings survive a change of profile.
  int rc = client_->GetArsParams(&p);
  if (rc != ARS_VIDEO_OK) return rc;
  p.profile = int32_t(profile);
  return client_->SetArsParams(p);
}

void tChannelVideoArs::Tick(uint32_t tc) {
  // The size is updated at most once in 100 ms. The unsigned difference survives the clock's wrap:
  // from 0xFFFFFFF6 to 50 it is 60, so that tick is skipped.
  if (tc - lastSize_ < 100) return;
  lastSize_ = tc;
  client_->UpdateArsVideoSize(true);
}

uint32_t tChannelVideoArs::NowMs() { return channel_->NowMs(); }

const char* tChannelVideoArs::Name() { return channel_->name_; }

void tChannelVideoArs::Log(int level, const char* text) {
  if (channel_->log_ && channel_->log_->IsEnabled(level)) channel_->log_->Print(level, "%s", text);
}

bool tChannelVideoArs::ReadEncoderSize(tsArsVideoEncoderSize* out) {
  tAutoLock hold(channel_->lock_);
  tiChannelVideoStage* stage = channel_->video_->Stage();
  if (!stage) return false;
  tsVideoCodecParams p;
  p.mask = kCVP_Size | kCVP_VEQProfile;
  if (!stage->GetParams(&p)) return false;
  out->width = p.width;
  out->height = p.height;
  out->veqProfile = uint32_t(p.veqProfile);
  return true;
}

bool tChannelVideoArs::PresetCodec(uint32_t codecType) {
  tAutoLock hold(channel_->lock_);
  tiChannelVideoStage* stage = channel_->video_->Stage();
  if (!stage) return false;
  // A codec already in use is left alone, which avoids setting it again and marking the encoder
  // dirty for nothing.
  if (stage->GetCodecType() == codecType) return true;
  if (!stage->SetCodecType(codecType)) return false;
  // The next encoding step then refreshes the layered flag for the new codec, even while the
  // search is on.
  channel_->video_->MarkDirty();
  return true;
}

bool tChannelVideoArs::SetEncoder(const tsArsVideoEncoderSettings& s) {
  bool ok = false;
  {
    tAutoLock hold(channel_->lock_);
    tiChannelVideoStage* stage = channel_->video_->Stage();
    if (stage) {
      // The codec comes first, and the parameters are sent only if the stage has the right one.
      ok = stage->GetCodecType() == s.codecType || stage->SetCodecType(s.codecType);
      tsVideoCodecParams p;
      p.mask = kCVP_FrameRate | kCVP_BitRate | kCVP_KeyInterval | kCVP_Scale;
      p.frameRateNum = s.fpsNum;
      p.frameRateDen = s.fpsDen;
      p.bitRate = s.bitrate;
      p.keyInterval = s.keyInterval;
      p.scale = float(s.scale);
      p.limit = s.limit;
      ok = ok && stage->SetParams(p) == p.mask;
      // SetFec stands before && ok so that it runs even after an earlier failure; swapping the two
      // would skip it. Values out of range leave FEC as it is.
      if (s.fecK < 16 && s.fecM < 9) ok = stage->SetFec(uint8_t(s.fecK), uint8_t(s.fecM), uint8_t(s.fecFlag)) && ok;
    }
  }
  channel_->video_->MarkDirty();
  return ok;
}

void tChannelVideoArs::LimitRemoteBitrate(uint32_t total, uint32_t* payload) {
  bool layered = false;
  {
    // The channel's lock covers only the look at the stage and is released before the remote
    // requests are read, which take the session's lock.
    tAutoLock hold(channel_->lock_);
    if (tiChannelVideoStage* stage = channel_->video_->Stage()) layered = VideoCodecIsLayered(stage->GetCodecType());
  }
  const uint32_t limited =
      VideoRemoteLimit(*payload, total, channel_->RemoteRequest(), layered, channel_->RemoteBitrateLimit());
  // The rate is only ever lowered. With a payload of 900000, a limit of 600000 is taken, while 0
  // or 1200000 changes nothing.
  if (limited && limited < *payload) *payload = limited;
}

void tChannelVideoArs::SetQueueMaxDelay(uint32_t ms) {
  if (channel_->session_) channel_->session_->Queue().SetMaxDelay(ms);
}

void tChannelVideoArs::SetQueueMaxBitrate(uint32_t bps) {
  if (channel_->session_) channel_->session_->Queue().SetMaxBitrate(bps);
}

bool tChannelVideoArs::GetQueueRates(uint32_t* payload, uint32_t* overhead) {
  return channel_->session_ && channel_->session_->Queue().GetRates(payload, overhead);
}

bool tChannelVideoArs::GetSendCounts(tsArsVideoSendCounts* out) {
  tStatMeter* meter = channel_->session_ ? channel_->session_->OutMeter() : nullptr;
  if (!meter) return false;
  tStatRecord r{};
  meter->GetStatistics(channel_->NowMs(), &r, nullptr);
  out->mediaPackets = r.media.count;
  out->mediaBytes = r.mediaBytes.count;
  // Resent and FEC packets count together as extra: 5 resent and 10 FEC make 15, apart from the
  // media packets.
  out->extraPackets = r.resent.count + r.fec.count;
  out->extraBytes = r.resentBytes.count + r.fecBytes.count;
  // 12 is the fixed RTP header, without contributing sources or extensions.
  out->rtpHeader = 12;
  out->wireHeader = 8 + 20;  // UDP and IPv4
  return true;
}

const char* tChannelVideoArs::CodecName(uint32_t codecType) {
  tAutoLock hold(channel_->lock_);
  tiChannelVideoStage* stage = channel_->video_->Stage();
  return stage ? stage->CodecName(codecType) : nullptr;
}

void tChannelVideoArs::Notify(const tsArsVideoNotification& n) {
  // Without a host there is nobody to tell, and the notification is dropped.
  if (channel_->host_) channel_->host_->NotifyVideoArs(channel_->id_, n);
}

// ---- the channel's operations ---------------------------------------------------------

bool tEngineChannel::ArsEnabled() { return videoArs_->Enabled(); }

// SetVideoEncoder gets here through the owner interface when a codec name was replaced by a
// variant, and returns a nonzero code to its own caller.
int tEngineChannel::SetArsProfile(uint32_t profile) { return videoArs_->SetProfile(profile); }

int tEngineChannel::SetVideoARSParams(const tsArsVideoSearchParams& params) {
  // The kind must be video and nothing else, unlike the audio checks, which test a single bit. The
  // same holds for reading the parameters.
  if (typeMask_.load() != MC_KIND_VIDEO) return MC_FAILED;
  Printf(LOG_LEVEL_FULL, "SetARSParams(video:enable=%s; group=%p; profile=%d; bitrates=%u,%u,%u; fps=%.1f,%.1f)",
         params.enable ? "true" : "false", reinterpret_cast<void*>(params.group), int(params.profile),
         params.bitrate, params.minBitrate, params.maxBitrate, double(params.minFps), double(params.maxFps));
  return videoArs_->SetParams(params);
}

int tEngineChannel::GetVideoARSParams(tsArsVideoSearchParams* params) {
  if (typeMask_.load() != MC_KIND_VIDEO) return MC_FAILED;
  return videoArs_->GetParams(params);
}
