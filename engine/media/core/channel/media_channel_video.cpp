// The video side of the media channel: open, the send path's start and
// stop, the encoder settings and key frames.

#include <stdio.h>
#include <strings.h>

#include "engine/base/log/engine_log.h"
#include "engine/media/core/channel/media_channel.h"
#include "engine/media/rtp/confctl/conf_info.h"

int tEngineChannel::OpenVideo() {
  typeMask_ = MC_KIND_VIDEO;
  FormatName();
  tAutoLock hold(lock_);
  Printf(LOG_LEVEL_FULL, "Open(type=%X)", MC_KIND_VIDEO);
  if (!session_->Open(false, true)) {
    Printf(LOG_LEVEL_ERRORS, "Can't open session");
    return MC_FAILED;
  }
  session_->SetOwner(this);
  session_->SetSenderListener(this);
  // FEC packets go out and are told apart under their fixed payload type.
  const tRtpPayloadItem fec{NRV_FEC, 125, 90000};
  if (!session_->SetPayloadMapping(&fec, 1, &fec, 1, 3)) Printf(LOG_LEVEL_ERRORS, "Can't set payload (125) for FEC");
  // A missing encoder shows at start as "video encoder is null".
  video_->Open(session_.get(), id_);
  videoRecv_.reset(ChannelVideo_MakeReceiver(log_.get(), id_, session_.get()));
  if (!videoRecv_) Printf(LOG_LEVEL_ERRORS, "Fail to create video decoder");
  {
    tConfParticipantInfo local;
    local.mask = CONF_INFO_SSRC;
    local.ssrc = session_->GetLocalSSRC();
    tAutoLock conf(confLock_);
    conf_->SendLocalInfo(nullptr, NowMs(), local);
  }
  Printf(LOG_LEVEL_FULL, "Channel successfully opened");
  return MC_OK;
}

// The limit holds the RTP headers too: a twenty-sixth is the 12 bytes of
// the smallest packets (300 bytes of payload). The next encode step takes it.
bool tEngineChannel::OnBitrateLimit(uint32_t bitrate) {
  peerTmmbr_ = bitrate;
  const uint32_t media = bitrate - bitrate / 26;
  if (remoteLimit_.exchange(media) == media) return true;
  Printf(LOG_LEVEL_FULL, "Remote bitrate limit=%u (%u)", media, bitrate);
  if (video_) video_->MarkDirty();
  return true;
}

// The encoder linked to the default video source and its thread, unless
// muted or held or without a remote end.
int tEngineChannel::StartVideoSend() {
  if (!remoteEnd_) return MC_OK;
  state_ |= MC_STATE_VIDEO;
  if (Muted() || Held() || forwardGroup_.load()) return MC_OK;
  if (!video_->PrepareBeforeStart(maxPayload_ + 98)) return MC_OK;
  if (!StartThread(*encodeThread_, 'E')) {
    Printf(LOG_LEVEL_ERRORS, "Can't start video encode thread");
    return MC_FAILED;
  }
  Printf(LOG_LEVEL_FULL, "Video encode thread is started");
  if (!video_->Stage()->LinkDefaultSource()) {
    Printf(LOG_LEVEL_ERRORS, "Can't start video source, err = %X", MC_FAILED);
    return MC_FAILED;
  }
  videoLinked_ = true;
  return MC_OK;
}

int tEngineChannel::LinkVideoSource(uint64_t source) {
  if (!video_ || !video_->HasStage()) return MC_FAILED;
  return int(video_->Stage()->LinkSource(source));
}

int tEngineChannel::UnlinkVideoSource() {
  if (!video_ || !video_->HasStage()) return MC_FAILED;
  video_->Stage()->DetachSource();
  return MC_OK;
}

void tEngineChannel::StopVideoSend() {
  if (videoLinked_ && video_->HasStage()) video_->Stage()->UnlinkSource();
  videoLinked_ = false;
  if (typeMask_.load() == MC_KIND_VIDEO) StopThread(*encodeThread_);
}

// Ordinary scheduling: the codec's worker threads take this thread's, and
// libvpx's spin on each other's rows, which at real-time priority starves
// the threads they wait for.
void tEngineChannel::VideoEncodeThreadProc(Event_Handle stop) {
  Printf(LOG_LEVEL_FULL, "EncodeThreadProc()");
  Thread_SetCurrentPriority(THREAD_PRIORITY_NORMAL);
  tiChannelVideoStage* stage = video_->Stage();
  Event_Handle events[2] = {stop, stage ? stage->GetEncodeEvent() : stop};
  for (;;) {
    const int r = Event_WaitMultiple(2, events, 20);
    if (r == 1) break;
    video_->ProcessEncoder();
  }
}

tsVideoRemoteRequest tEngineChannel::RemoteRequest() {
  tsVideoRemoteRequest r;
  tAutoLock conf(confLock_);
  const tConfParticipantInfo& info = conf_->RemoteInfo();
  r.mask = info.mask;
  r.requestBitrate = info.requestBitrate;
  r.requestPayloadBitrate = info.requestPayloadBitrate;
  return r;
}

void tEngineChannel::OnKeyFrameRequest() {
  if (typeMask_.load() == MC_KIND_VIDEO) video_->RequestKeyFrame(0);
}

void tEngineChannel::NotifyCaptureChanged(uint32_t flags) {
  if (typeMask_.load() != MC_KIND_VIDEO) return;
  confPending_ |= 0x10000;
  if (!(flags & 0x50)) return;
  keyFrameOrSize_ = true;
  Printf(LOG_LEVEL_FULL, "Capture changed (flags=%X)", flags);
  video_->RequestKeyFrame(1);
}

void tEngineChannel::OnEncoderParamsChanged(uint32_t mask) {
  if (typeMask_.load() != MC_KIND_VIDEO) return;
  confPending_ |= 0x10000;
  if (mask & 0x50) keyFrameOrSize_ = true;
}

int tEngineChannel::SendKeyFrame() {
  if (typeMask_.load() != MC_KIND_VIDEO) return MC_NO_CHANNEL;
  if (!(state_.load() & MC_STATE_VIDEO)) return MC_NOT_STARTED;
  video_->RequestKeyFrame(1);
  return MC_OK;
}

int tEngineChannel::SetVideoEncoder(const tChannelVideoEncoder::tsSettings& settings, uint8_t payloadType) {
  if (typeMask_.load() != MC_KIND_VIDEO) return MC_NO_CHANNEL;
  uint32_t type = 0;
  const int rc = video_->SetVideoEncoder(settings, maxPayload_ + 98, &type, &payloadType);
  if (rc != MC_OK || payloadType == 0 || type == 0) return rc;
  if (payloadType > 127) return MC_BAD_ARGUMENT;
  const tRtpPayloadItem item{type, payloadType, 90000};
  tAutoLock hold(lock_);
  if (!session_->SetPayloadMapping(&item, 1, &item, 1, 3)) {
    Printf(LOG_LEVEL_ERRORS, "Can't set payload (%d) for codec %s(%X)", payloadType,
           settings.codecName ? settings.codecName : "", type);
    return MC_FAILED;
  }
  Printf(LOG_LEVEL_FULL, "New payload (%d) is assigned for codec %s(%X)", payloadType,
         settings.codecName ? settings.codecName : "", type);
  return MC_OK;
}

int tEngineChannel::GetVideoEncoder(tsVideoCodecParams* params, const char** name, uint8_t* payloadType,
                                    uint8_t* fecK, uint8_t* fecM, uint8_t* fecFlag) {
  if (typeMask_.load() != MC_KIND_VIDEO) return MC_NO_CHANNEL;
  uint32_t type = 0;
  if (!video_->GetEncoder(params, name, &type, fecK, fecM, fecFlag)) return MC_FAILED;
  *payloadType = 255;
  tRtpPayloadItem in[128], out[128];
  uint32_t inCount = 128, outCount = 128;
  if (session_->GetPayloadMapping(in, &inCount, out, &outCount))
    for (uint32_t i = 0; i < outCount; ++i)
      if (out[i].codecType == type) {
        *payloadType = out[i].payloadType;
        break;
      }
  return MC_OK;
}

int tEngineChannel::StartVideo(const tsChannelStartParams& params, uint64_t sync, uint32_t rtxDelay,
                               uint32_t rtxTime) {
  Printf(LOG_LEVEL_FULL, "Start[video](sync=%p; rtx.delay=%u; rtx.time=%u)", reinterpret_cast<void*>(sync),
         rtxDelay, rtxTime);
  if (typeMask_.load() != MC_KIND_VIDEO) return MC_NO_CHANNEL;
  if (IsStarted()) return MC_ALREADY_STARTED;
  {
    tAutoLock hold(lock_);
    if (sync) syncAudio_ = sync;
    // The delay is the receive side's; the time is the send history kept.
    if (params.rtcpStatus & 1) rtxTime = 0;
    session_->SetSendHistoryLength(rtxTime);
    if (videoRecv_) videoRecv_->SetDecodeSettings(rtxDelay, rtxTime);
  }
  const int rc = Start(params);
  if (rc != MC_OK || !videoRecv_) return rc;
  if (!StartThread(*decodeThread_, 'D')) {
    Printf(LOG_LEVEL_ERRORS, "Can't start video decode thread");
    return MC_FAILED;
  }
  Printf(LOG_LEVEL_FULL, "Video decode thread is started");
  return MC_OK;
}

namespace {
// Copies the members of `src` that `mask` (0: all) and its own mask select.
uint32_t MergeDecodeSettings(_HXVideo_tDecodeSettings* dst, const _HXVideo_tDecodeSettings& src, uint32_t mask) {
  const uint32_t m = (mask ? mask : ~0u) & src.mask;
  if (m & 0x01) {
    if (dst->mask & 0x01) {
      dst->flagMask |= src.flagMask;
      dst->flags = (dst->flags & ~src.flagMask) | (src.flags & src.flagMask);
    } else {
      dst->flags = src.flags, dst->flagMask = src.flagMask;
    }
  }
  if (m & 0x10) dst->jbMinSize = src.jbMinSize;
  if (m & 0x20) dst->jbMaxSize = src.jbMaxSize;
  if (m & 0x40) dst->rtxJbDelay = src.rtxJbDelay;
  if (m & 0x80) dst->rtxTime = src.rtxTime;
  dst->mask |= m & 0xF1;
  return m;
}
}  // namespace

int tEngineChannel::SetVideoDecodeSettings(uint64_t participant, const _HXVideo_tDecodeSettings& s) {
  Printf(LOG_LEVEL_FULL, "SetVideoDecodeSettings(part=%lu; m=%08X)", static_cast<unsigned long>(participant),
         s.mask);
  if (typeMask_.load() != MC_KIND_VIDEO) return MC_NO_CHANNEL;
  tAutoLock hold(lock_);
  if (participant) {
    uint32_t codec = 0, payload = 0;
    if (!videoRecv_ || !videoRecv_->GetParticipant(participant, &codec, &payload)) {
      Printf(LOG_LEVEL_ERRORS, "part(%lu) isn't registered", static_cast<unsigned long>(participant));
      return 16;
    }
    _HXVideo_tDecodeSettings own = {};
    if (!MergeDecodeSettings(&own, s, ~0x80u)) return MC_OK;
    if (own.mask & 0x40) videoRecv_->SetDecodeSettings(own.rtxJbDelay, decodeDefaults_.rtxTime);
    if (own.mask & 0x01) videoRecv_->SetDecoderFlags(own.flags, own.flagMask);
    return MC_OK;
  }
  MergeDecodeSettings(&decodeDefaults_, s, 0);
  if (s.mask & 0x80) session_->SetSendHistoryLength(decodeDefaults_.rtxTime);
  if (videoRecv_ && (s.mask & 0xC0)) videoRecv_->SetDecodeSettings(decodeDefaults_.rtxJbDelay, decodeDefaults_.rtxTime);
  if (videoRecv_ && (s.mask & 0x01)) videoRecv_->SetDecoderFlags(s.flags, s.flagMask);
  return MC_OK;
}

int tEngineChannel::GetVideoDecodeSettings(uint64_t participant, _HXVideo_tDecodeSettings* s) {
  if (typeMask_.load() != MC_KIND_VIDEO) return MC_NO_CHANNEL;
  tAutoLock hold(lock_);
  if (participant) {
    uint32_t codec = 0, payload = 0;
    if (!videoRecv_ || !videoRecv_->GetParticipant(participant, &codec, &payload)) return 16;
  }
  // Every participant decodes with the channel's settings; its flags are
  // those its decoder runs with.
  const uint32_t asked = s->mask;
  *s = _HXVideo_tDecodeSettings{};
  MergeDecodeSettings(s, decodeDefaults_, asked);
  uint32_t flags = 0, mask = 0;
  if (participant && (asked & 0x01) && videoRecv_->GetDecoderFlags(participant, &flags, &mask)) {
    s->mask |= 0x01;
    s->flags = flags, s->flagMask = mask;
  }
  return MC_OK;
}

// The participants' decoder step every 20 ms, and the lip sync.
void tEngineChannel::VideoDecodeThreadProc(Event_Handle stop) {
  Printf(LOG_LEVEL_FULL, "DecodeThreadProc()");
  Thread_SetCurrentPriority(5);
  while (Event_Wait(stop, 20) == 0) {
    videoRecv_->Process();
    ApplyRenderEvents();
    SyncPass(NowMs());
  }
}

int tEngineChannel::VideoHook(bool add, void (*hook)(void*), void* user) {
  if (!videoRecv_) return MC_NOT_AVAILABLE;
  const bool ok = add ? videoRecv_->AddHook(hook, user) : videoRecv_->RemoveHook(hook, user);
  return ok ? MC_OK : MC_BAD_ARGUMENT;
}

int tEngineChannel::SetSyncAudioChannel(uint64_t handle) {
  tAutoLock hold(lock_);
  if (typeMask_.load() != MC_KIND_VIDEO) {
    Printf(LOG_LEVEL_ERRORS, "SetSyncAudioChannel: channel isn't started (state=%X)", state_.load());
    return MC_FAILED;
  }
  syncAudio_ = handle;
  return MC_OK;
}

int tEngineChannel::GetSyncAudioChannel(uint64_t* handle) {
  tAutoLock hold(lock_);
  if (typeMask_.load() != MC_KIND_VIDEO || !handle) {
    Printf(LOG_LEVEL_ERRORS, "GetSyncAudioChannel: channel isn't started (state=%X)", state_.load());
    return MC_FAILED;
  }
  *handle = syncAudio_;
  return MC_OK;
}

int tEngineChannel::RegisterVideoCodec(const _HXVideo_tCodecRegistration* registration) {
  if (!registration) return MC_BAD_ARGUMENT;
  const char* name = registration->name ? registration->name : "";
  Printf(LOG_LEVEL_FULL, "RegisterCodec[video](%s)", name);
  if (typeMask_.load() != MC_KIND_VIDEO) return MC_NO_CHANNEL;
  if (IsStarted()) {
    Printf(LOG_LEVEL_ERRORS, "can't register, because channel is started");
    return MC_FAILED;
  }
  bool named = false;
  {
    std::lock_guard<std::mutex> hold(videoCodecLock_);
    for (const auto& [t, e] : videoCodecs_) named = named || strcasecmp(e->name.c_str(), name) == 0;
  }
  if (named) UnregisterVideoCodec(name, nullptr);
  const uint32_t type = 0x48000u | ++videoCodecCounter_;
  tVideoCodecEntry* entry;
  {
    std::lock_guard<std::mutex> hold(videoCodecLock_);
    if (videoCodecs_.count(type)) {
      Printf(LOG_LEVEL_ERRORS, "can't add codec in list");
      return MC_FAILED;
    }
    auto e = std::make_unique<tVideoCodecEntry>();
    e->name = name;
    e->record = *registration;
    e->record.name = e->name.c_str();
    entry = e.get();
    videoCodecs_[type] = std::move(e);
  }
  if (entry->record.encode) video_->RegisterCodec(type, &entry->record);
  if (entry->record.decode && videoRecv_) videoRecv_->RegisterCodec(type, &entry->record);
  const uint8_t pt = entry->record.payloadType;
  const tRtpPayloadItem item{type, pt, 90000};
  tAutoLock hold(lock_);
  if (pt > 127 || !session_->SetPayloadMapping(&item, 1, &item, 1, 3)) {
    Printf(LOG_LEVEL_ERRORS, "Can't set payload (%d) for codec %s(%X)", pt, name, type);
    return MC_FAILED;
  }
  Printf(LOG_LEVEL_FULL, "New payload (%d) is assigned for codec %s(%X)", pt, name, type);
  Printf(LOG_LEVEL_WARNINGS, "codec is registered");
  return MC_OK;
}

// Only an application codec's name: a built-in codec of that name stays.
int tEngineChannel::UnregisterVideoCodec(const char* name, _HXVideo_tCodecRegistration* out) {
  if (!name) return MC_BAD_ARGUMENT;
  Printf(LOG_LEVEL_FULL, "UnregisterCodec[video](%s)", name);
  if (typeMask_.load() != MC_KIND_VIDEO) return MC_NO_CHANNEL;
  if (IsStarted()) {
    Printf(LOG_LEVEL_ERRORS, "can't unregister, because channel is started");
    return MC_FAILED;
  }
  uint32_t type = 0;
  {
    std::lock_guard<std::mutex> hold(videoCodecLock_);
    for (const auto& [t, e] : videoCodecs_)
      if (strcasecmp(e->name.c_str(), name) == 0) type = t;
  }
  if (type == 0) {
    Printf(LOG_LEVEL_ERRORS, "can't unregister, because codec isn't found");
    return MC_FAILED;
  }
  // The codec managers' rows point to the record: they go first. By type:
  // a built-in codec of the same name stays.
  video_->UnregisterCodec(type);
  if (videoRecv_) videoRecv_->UnregisterCodec(type);
  std::unique_ptr<tVideoCodecEntry> gone;
  {
    std::lock_guard<std::mutex> hold(videoCodecLock_);
    auto it = videoCodecs_.find(type);
    gone = std::move(it->second);
    videoCodecs_.erase(it);
  }
  if (out) {
    *out = gone->record;
    out->name = name;
  }
  const tRtpPayloadItem item{type, 255, 90000};
  tAutoLock hold(lock_);
  session_->SetPayloadMapping(&item, 1, &item, 1, 3);
  Printf(LOG_LEVEL_WARNINGS, "codec is unregistered");
  return MC_OK;
}

bool tEngineChannel::KnowsVideoCodec(uint64_t type) {
  std::lock_guard<std::mutex> hold(videoCodecLock_);
  auto it = videoCodecs_.find(uint32_t(type));
  return type <= 0xffffffffu && it != videoCodecs_.end() && (it->second->record.encode || it->second->record.decode);
}
